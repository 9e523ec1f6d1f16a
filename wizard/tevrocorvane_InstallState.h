// The record of the last installation run on this machine, kept by root in
// the state file (StateDirectory/state, mode 0600), so that a run without a
// window with the same answers on the same version changes nothing.
//
// The file holds "key=value" lines: the program's version, the product, the
// package the last pass ran, a SHA-256 digest of the answers without the
// passwords, the time, the verdict, and a stamp (size and modification
// time) of the setup script's log as the run left it. Every installation
// run appends to that log, so a run of the wizard in between, which keeps
// no record, makes the next run without a window install again.
#pragma once

#include <optional>
#include <string>
#include <vector>

class TCorvaneData;
class TRunCommandElevated;

/// The name of the state file in its directory.
inline constexpr const char* StateFileName = "state";

struct TInstallRecord {
  std::string ProgramVersion;  ///< "4.3.1-1": Mainversion-Subversion of the version file
  std::string Product;         ///< "tevro 4.3"
  std::string Package;         ///< the package directory of the last pass ("downloaded_l-tevro-server_4.3.1.6-1")
  std::string PackageVersion;  ///< its version ("4.3.1.6-1")
  std::string AnswersDigest;   ///< AnswersDigest of the answers
  std::string Time;            ///< when the run ended (UTC, ISO 8601); when it began for "running"
  /// "success", "failed", or "running" (the run began and did not end, for
  /// example when it was interrupted).
  std::string Verdict;
  std::string ScriptLog;       ///< the setup script's log
  std::string ScriptLogStamp;  ///< ScriptLogStamp of it after the run
};

/// The lines of the state file (a comment first).
std::vector<std::string> StateFileLines(const TInstallRecord& record);
/// Reads the state file's text; false, with `error`, for a line that is no
/// key=value or without the keys of a record.
bool ParseStateFile(const std::string& text, TInstallRecord& record, std::string& error);

/// What the digest of the answers is taken of: the 21 lines of
/// properties.conf without the two passwords' values, and the distribution.
std::string AnswersDigestText(const TCorvaneData& data);
/// SHA-256 of AnswersDigestText, in hexadecimal.
std::string AnswersDigest(const TCorvaneData& data);

/// "SIZE SECONDS.NANOSECONDS" of the file at `path` (its size and
/// modification time); empty when there is none.
std::string ScriptLogStamp(const std::string& path);

/// Whether a run would change anything, and why.
struct TRerunDecision {
  bool Unchanged = false;
  /// "no-record", "unreadable", "last-run-failed", "answers-changed",
  /// "program-changed", "newer-package", "script-log-changed" or
  /// "unchanged".
  std::string ReasonId;
  std::string Reason;  ///< one sentence
};

/// What the run would install now: `wanted` (program version, product,
/// answers digest), `newestPackageVersion` (the newest of the delivered and
/// the offered setup packages; empty: not known) and `scriptLogStamp` (the
/// setup script's log now), against `record` (none: nothing recorded).
TRerunDecision DecideRerun(const std::optional<TInstallRecord>& record, const TInstallRecord& wanted,
                           const std::string& newestPackageVersion, const std::string& scriptLogStamp);

/// Root reads the state file in `directory` through `runner`: true with
/// `record` (or none, when there is no file there); false, with `error`,
/// when it cannot be read or parsed.
bool ReadStateFile(TRunCommandElevated& runner, const std::string& directory, std::optional<TInstallRecord>& record,
                   std::string& error);
/// Root writes the state file in `directory` through `runner`: the
/// directory made with mode 0700 when missing, refused unless it is root's
/// and writable by root alone, the file (0600) replaced as a whole. False,
/// with `error`, when it was not written.
bool WriteStateFile(TRunCommandElevated& runner, const std::string& directory, const TInstallRecord& record,
                    std::string& error);

/// The newest version of `packageName`'s archives ("NAME_VERSION.tevro")
/// that the package server lists at `url` (with scheme), fetched without
/// root rights; false, with `error`, when the listing cannot be fetched.
/// An empty `version` with true: the listing names none.
bool NewestListedPackageVersion(const std::string& url, const std::string& packageName, std::string& version,
                                std::string& error);

// What is kept of the last run of this user, for tevro-corvane --retry (the
// last failed run again, from its failed step) and --report (the support
// report of the last run): the file "last-run" in the user's state
// directory, mode 0600, written at the end of every run of the wizard and of
// the run without a window. It holds no password.
#pragma once

#include <string>
#include <vector>

#include "TevroLinuxInstaller_InstallationScriptExecuter.h"
#include "TevroLinuxInstaller_StepList.h"

struct TInstallationResult;
class TCorvaneData;

struct TRunRecord {
  /// Local time of the run's end, "YYYY-MM-DD hh:mm:ss".
  std::string Time;
  bool Succeeded = false;
  /// The signal that stopped it (0: the user's Stop); -1: not stopped.
  int StoppedBy = -1;
  /// The answers file of a run without a window; empty for the wizard's.
  std::string AnswersFile;
  bool UseSudo = true;
  std::string Product;
  std::string Distribution;
  /// The wizard's main log as shown, its part file, the setup script's log.
  std::string ProgramLog;
  std::string PartLog;
  std::string ScriptLog;
  /// Where the run worked (its "../" holds the setup packages), and the
  /// package directory of its last script pass (properties.conf, result.conf).
  std::string RunDirectory;
  std::string ScriptDirectory;
  /// Where a retry starts and what it takes over.
  TRunResume Retry;
  /// Every step with its outcome, time and notes.
  std::vector<TStepRow> Steps;
  /// The lines of the checks before the installation; empty: none ran.
  std::vector<std::string> Preflight;
  /// The keys of properties.conf whose passwords the run had (not their
  /// values): what a report must be given before it holds the setup
  /// script's own files.
  std::vector<std::string> Passwords;
};

/// StateDirectoryOf(HostPaths()) + "/last-run".
std::string RunRecordPath();

/// What `result` of `run` leaves as the record (`answersFile`: the run
/// without a window's; `preflight`: the lines of its checks; `data`: the
/// answers it ran with, for the keys of their passwords).
TRunRecord RecordOf(const TInstallationResult& result, bool useSudo, const std::string& answersFile,
                    const std::vector<std::string>& preflight, const TCorvaneData* data = nullptr);

/// The record as lines ("key=value"; a value's line breaks and backslashes
/// written as \n and \\), and back; the steps are "step=" lines of
/// "name|state|seconds|detail|note|note...".
std::vector<std::string> RunRecordLines(const TRunRecord& record);
bool ParseRunRecord(const std::string& text, TRunRecord& record, std::string& error);

/// Writes the record at RunRecordPath (mode 0600 from the start, never
/// through a link, the state directory made with mode 0700); false with
/// `error`.
bool WriteRunRecord(const TRunRecord& record, std::string& error);
/// Reads it; false with `error` when there is none or it cannot be read.
bool ReadRunRecord(TRunRecord& record, std::string& error);

/// The step of `name` (StepName), or false.
bool StepOfName(const std::string& name, TInstallStep& step);

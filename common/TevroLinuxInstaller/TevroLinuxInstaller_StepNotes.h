// Why a step of the installation run failed, said to the user: the notes a
// failing step carries on the progress page and on the console, in the
// current language of the run's texts. Each note names the cause in a
// sentence of the catalogue and, after it, what it concerns as the run knows
// it (an address, a file name, an exit status).
#pragma once

#include <string>

struct TSignatureVerdict;

/// What wget's exit status says about a failed download.
enum class TDownloadFailure {
  None,         ///< 0: it worked
  Unreachable,  ///< 4: no connection, or the connection broke off
  Certificate,  ///< 5: the server's certificate was not accepted
  ServerError,  ///< 8: the server answered with an error (a listing that is not there)
  NotSaved,     ///< 3: the file could not be written
  Other,        ///< any other status, also a command that did not run
};

/// wget's exit status `exitCode` (ExitCodeNotStarted when it did not run).
TDownloadFailure DownloadFailureOf(int exitCode);

/// A download from `url` that failed with wget's `exitCode`; `wgetSays`,
/// when not empty, is wget's own line on why (WgetFailureReason), added
/// after the cause.
std::string DownloadFailedNote(int exitCode, const std::string& url, const std::string& wgetSays = std::string());
/// A download that wget redirected away from HTTPS; nothing of it is used.
std::string LeftHttpsNote(const std::string& url);
/// No private directory for the download could be made.
std::string NoDownloadDirectoryNote();
/// The listing at `url` was read and held no tevro-script tarball.
std::string NoTarballNote(const std::string& url);
/// The listing at `url` was read and held no archive of `packageName`.
std::string NoPackageNote(const std::string& packageName, const std::string& url);
/// The interpreter's tarball `tarball`, or the package archive `archive`,
/// is not used: the signature check's `verdict` refused it (the note says
/// why, in the words of the signature check).
std::string InterpreterSignatureNote(const std::string& tarball, const TSignatureVerdict& verdict);
std::string PackageSignatureNote(const std::string& archive, const TSignatureVerdict& verdict);
/// The tarball could not be unpacked.
std::string TarballNotUnpackedNote(const std::string& tarball);
/// The archive `archive` was refused before extraction for `problem` (as
/// the archive check gives it), or could not be unpacked.
std::string ArchiveRefusedNote(const std::string& archive, const std::string& problem);
std::string ArchiveNotUnpackedNote(const std::string& archive);
/// properties.conf or result.conf could not be written: `error` says why.
std::string AnswersNotWrittenNote(const std::string& error);
std::string ResultFileNotPreparedNote(const std::string& error);
/// No interpreter to start the setup script with.
std::string NoInterpreterNote();
/// The setup script ended with `exitCode` and result.conf says "failed",
/// or cannot be read.
std::string SetupScriptFailedNote(int exitCode);
std::string ResultFileUnreadableNote(int exitCode);
/// The retry with the older package did not succeed either.
std::string RetryFailedNote();
/// The interpreter's directory `directory` could not be removed.
std::string InterpreterNotRemovedNote(const std::string& directory);

/// The result's line after a run that succeeded with another package than
/// the newer one: `installed` is the package directory that ran last;
/// after a retry `failedFirst` is the one whose script failed before,
/// otherwise `whyNotUsed` is the note of the newer package's download or
/// unpacking.
std::string FallbackLine(const std::string& installed, const std::string& failedFirst, const std::string& whyNotUsed);

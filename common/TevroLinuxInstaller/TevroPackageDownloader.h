// Fetching the newest setup package from the package server and unpacking it
// beside the default package.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tvRunCommandElevated.h"

class TProgress;

/// What every wget of a run is allowed, so that no server can hold a run or
/// fill the disk: seconds of silence on a name lookup, a connection or a
/// read, tries of a download, and bytes of any file it writes.
struct TWgetLimits {
  int TimeoutSeconds = 30;
  int Tries = 3;
  uint64_t MaxFileBytes = 512ull << 20;
};
/// The largest signature file a download may write.
inline constexpr uint64_t SignatureLimitBytes = 1 << 20;

/// Downloads the newest package archive and unpacks it. Everything happens in
/// a fresh private directory of this run beside the program's directory
/// (../downloading_NAME.XXXXXX, mode 0700), which is removed completely in
/// the end: a failed download or extraction leaves nothing behind, and an
/// earlier download in ../downloaded_NAME_VERSION/ is replaced only once the
/// new one has been unpacked without a failure.
class TTevroPackageDownloader {
public:
  TTevroPackageDownloader(const std::string& packageName, const std::string& packageUrl, TRunCommandElevated* runner,
                          const std::string& packageManagerCommand);

  /// Makes `directory` (relative to the downloader's directory, or absolute)
  /// the directory the downloader works in, as a chdir would; false, with a
  /// level-3 line, when it cannot be entered.
  bool ChangeDirectory(const std::string& directory);
  void InstallWget();
  /// Creates the private directory, makes it the downloader's directory and
  /// fetches the archives into it.
  void DownloadPackage();
  /// The newest archive in the private directory by version; others there
  /// are removed, so the archive pattern names this one only.
  void ReadDownloadedVersion();
  void ReadDefaultVersion();
  bool AreVersionsEqual();
  /// Fetches the signature published beside the chosen archive
  /// (SignatureUrl) and checks it with `trustedKeyring` alone
  /// (VerifyDetachedSignature). Missing or not good: Success false, a
  /// level-3 line saying why and a note for the user.
  void CheckSignature(const std::string& trustedKeyring);
  void RemoveDownloadedPackage();
  void RemoveOldDownloads();
  void CreateDownloadDirectories();
  void InstallUnpackTools();
  void ExtractArchiveStep(const std::string& file);
  /// Refuses (Success false, a level-3 line naming the member) an archive
  /// with a link, device or escaping name among its members.
  void CheckArchive(const std::string& file);
  void UnpackPackageFile();
  void CheckOutputForError();
  void MoveInnerArchives();
  void ExtractInnerArchives();
  void RemoveArchives();
  /// Puts the unpacked package in place of earlier downloads.
  void InstallDownload();
  void UnpackDownloadedPackage();
  void LogDownloadResult();
  /// Makes the program's directory the downloader's directory again and
  /// removes the private directory with everything left in it.
  void RemoveWorkDirectory();
  /// The same without a command, for a run that is being stopped.
  void RemoveWorkDirectoryNow();

  std::string PackageName;
  std::string PackageUrl;
  bool Success = true;
  std::string PackageManagerCommand;
  std::string DownloadedVersion;
  std::string DefaultVersion;
  std::string DownloadDirName;
  TRunCommandElevated* ElevatedRunner;
  std::string CommandOutput;
  /// Scheme put before PackageUrl ("https://").
  std::string UrlScheme = "https://";
  /// The private directory, relative to the program's directory; empty until
  /// it exists.
  std::string WorkDirectory;
  /// File name of the archive that is unpacked.
  std::string ChosenArchive;
  /// The run directory, whose "../" takes the downloads (as the wizard
  /// reaches it, RunDirectoryAccessOf, at construction).
  std::string RunDirectoryPath;
  /// Told about an archive that is not used (not owned); null: nobody.
  TProgress* Progress = nullptr;
  /// Why the download or its unpacking failed, for the user (the first
  /// cause, TevroLinuxInstaller_StepNotes); empty while nothing failed.
  std::string Note;
  /// The exit code of the last command (ExitCodeNotStarted when it did not
  /// run or exit by itself).
  int LastExitCode = -1;
  /// Whether wget read the listing and its files without a failure, and
  /// otherwise the note of its failure.
  bool ListingRead = false;
  std::string ListingFailure;
  /// What its wget commands are allowed.
  TWgetLimits Limits;
  /// Why the download failed when wget said so (WgetFailureReason); empty
  /// else.
  std::string Failure;
  /// An archive kept from an earlier attempt of the run (its name, without
  /// KeptPrefix): used in place of a download, its signature checked again.
  std::string FromKept;
  /// The archive kept for a retry once its signature was good; empty: none.
  std::string KeptArchive;
  /// Whether KeepArchive keeps anything (a run that can be retried).
  bool KeepForRetry = false;

  /// Clears Success; the first cause given is the one Note keeps.
  void Refuse(const std::string& note);
  /// Keeps the chosen archive and its signature beside the run directory
  /// (../KeptPrefix + name), for a retry.
  void KeepArchive();
  /// Removes what KeepArchive kept (an archive that did not unpack).
  void DropKeptArchive();

private:
  /// Runs an unelevated command into CommandOutput; a failure clears Success
  /// with the archive's note.
  void Require(const std::string& command);
  /// RunShellCommand with /bin/sh in the downloader's directory.
  bool RunCommand(const std::string& command, std::string& output);
  bool EnterWorkDirectory();
  /// `name` in the downloader's directory (an absolute name as it is).
  std::string InDirectory(const std::string& name) const;

  /// Where the downloader's commands run and its names are found: the run
  /// directory, its private directory or a directory of the unpacked
  /// package. The wizard's own working directory is never changed.
  std::string directory_;
};

/// Downloads and unpacks the newest package beside `runDirectory` (into its
/// "../"); true when one with a version other than the default package's,
/// signed by a key of `trustedKeyring`, was unpacked without a detected
/// failure. Nothing of an archive without a good signature is unpacked. The
/// download and unpacking steps and their notes are reported to `progress`,
/// which is installed for the commands meanwhile; a failed step's note says
/// why, and when the result is false for a failure (not for an archive of
/// the default's version) that note goes into `notUsedBecause` too.
/// `keptArchive`, when not empty, names the archive kept by an earlier
/// attempt (../KeptPrefix + name), used instead of a download once its
/// signature is good again; `kept`, when given, receives the name of the
/// archive kept now for a retry (empty: none); without it nothing is kept.
bool DownloadLatestPackage(const std::string& packageName, const std::string& packageUrl, TRunCommandElevated& runner,
                           const std::string& packageManagerCommand, const std::string& urlScheme,
                           const std::string& trustedKeyring, const std::string& runDirectory, TProgress& progress,
                           const TWgetLimits& limits = TWgetLimits(), const std::string& keptArchive = std::string(),
                           std::string* kept = nullptr, std::string* notUsedBecause = nullptr);

/// What a downloaded archive kept for a retry is called beside the run
/// directory: KeptPrefix + its name, and its signature beside it.
inline constexpr const char* KeptPrefix = "kept_";
/// Removes the kept archives of `packageName` (and their signatures) in
/// `directory`.
void RemoveKeptArchives(const std::string& directory, const std::string& packageName);

/// Runs `command` with `shell` -c, unelevated, error output merged. True on
/// exit status 0; `output` gets the captured text either way.
bool RunShellCommand(const std::string& command, std::string& output, const std::string& shell = "/bin/sh");
/// The same, started in `workingDirectory` (empty: the wizard's working
/// directory).
bool RunShellCommand(const std::string& command, std::string& output, const std::string& shell,
                     const std::string& workingDirectory);
/// The same, with the command's exit code in `exitCode` (ExitCodeNotStarted
/// when it did not run or exit by itself).
bool RunShellCommand(const std::string& command, std::string& output, const std::string& shell,
                     const std::string& workingDirectory, int& exitCode);

/// "cpio --extract" of `file` (a name or a pattern, given as shell text) into
/// the working directory, through /bin/bash. It fails also when cpio exits 0
/// but reports anything (a member it refused to create, for example).
bool ExtractCpioArchive(const std::string& file);
/// The same in `directory`, which `file` is relative to (empty: the working
/// directory).
bool ExtractCpioArchive(const std::string& file, const std::string& directory);

/// Runs packageManagerCommand + step elevated. A distribution without a
/// package-manager command has an empty one: the step is then skipped with a
/// level-5 line (it would run the bare words, "install" being a real program).
void RunPackageManagerStep(TRunCommandElevated& runner, const std::string& packageManagerCommand,
                           const std::string& step, std::string& output);

/// " --https-only" for an https:// address (wget then follows no plain-HTTP
/// link of the listing), "" otherwise.
std::string HttpsOnlyOption(const std::string& url);

/// The shell text of a wget with `arguments` (shell text, after the
/// program's name) under `limits`: the shell's file-size limit (ulimit -f,
/// in 512-byte blocks) for every file it writes, wget's messages in English
/// (so that WgetFailureReason reads them), its time-outs and tries. A file
/// that would pass the limit ends wget (SIGXFSZ), and the text then prints a
/// line saying so before it fails.
std::string LimitedWget(const std::string& arguments, const TWgetLimits& limits);

/// What wget's own messages say about why it failed: the last line of
/// `wgetOutput` that reports a failure ("Cannot write to 'x' (No space left
/// on device).", "failed: Connection refused.", "ERROR 404: Not Found.",
/// the size limit of LimitedWget, ...); empty when there is none.
std::string WgetFailureReason(const std::string& wgetOutput);
/// The addresses wget requested, in order, as its output lists them (each
/// request, a redirect or a retry included, has a request line, see
/// WgetRequestAddress).
std::vector<std::string> RequestedUrls(const std::string& wgetOutput);
/// False, with a level-3 line naming the download, when wget's output holds
/// none of its request lines (nothing then tells where it went), and, for a
/// download from an https:// address, when wget requested any address that
/// is not https (a redirect to plain HTTP). A download from a plain-HTTP
/// address, which only a build setting can give (the configuration warns
/// about it), may request anything.
bool DownloadStayedOnHttps(const std::string& url, const std::string& wgetOutput);

/// Byte-wise order of two version texts, the setup package's rule (4.3.1.10
/// before 4.3.1.9): below, at or above 0 as `a` is before, equal to or after
/// `b`; when one is the beginning of the other, the shorter comes first.
int CompareVersionsByteWise(const std::string& a, const std::string& b);
/// Version-aware order, the interpreter's rule: both texts are read as runs
/// of digits and runs of other bytes in turn; runs of digits compare as
/// numbers (4.3.1.9 before 4.3.1.10; leading zeros count for nothing), other
/// runs byte-wise; when one text runs out first it comes first. Texts equal
/// so far are ordered byte-wise, so that the order is total.
int CompareVersions(const std::string& a, const std::string& b);

/// Of `names`, the one whose version (`versionOf`) is greatest in the order
/// `compare`, the first of equal ones; empty for no names.
std::string NewestByVersion(
    const std::vector<std::string>& names, const std::function<std::string(const std::string&)>& versionOf,
    const std::function<int(const std::string&, const std::string&)>& compare = CompareVersionsByteWise);

/// Names in `directory` matching the shell pattern `pattern` (directories
/// included), in the order the system lists them.
std::vector<std::string> FindMatches(const std::string& directory, const std::string& pattern);
/// Of `names` (a directory's entries), those matching `pattern` as
/// FindMatches takes them ("." and ".." never, a leading dot only by a dot).
std::vector<std::string> MatchingNames(const std::vector<std::string>& names, const std::string& pattern);

/// Version texts: after the first "_" of a directory name; after the second
/// for a downloaded_ directory; from the first "_" to ".tevro" for an archive.
std::string VersionOfDirectory(const std::string& name);
std::string VersionOfDownloadedDirectory(const std::string& name);
std::string VersionOfArchive(const std::string& name);

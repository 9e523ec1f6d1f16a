// Fetching the newest setup package from the package server and unpacking it
// beside the default package.
#pragma once

#include <string>
#include <vector>

#include "tvRunCommandElevated.h"

class TTevroPackageDownloader {
public:
  TTevroPackageDownloader(const std::string& packageName, const std::string& packageUrl,
                          TRunCommandElevated* runner, const std::string& packageManagerCommand);

  void InstallWget();
  void DownloadPackage();
  void ReadDownloadedVersion();
  void ReadDefaultVersion();
  bool AreVersionsEqual();
  void RemoveDownloadedPackage();
  void RemoveOldDownloads();
  void CreateDownloadDirectories();
  void InstallUnpackTools();
  void ExtractArchiveStep(const std::string& file);
  void UnpackPackageFile();
  void CheckOutputForError();
  void MoveInnerArchives();
  void ExtractInnerArchives();
  void RemoveArchives();
  void UnpackDownloadedPackage();
  void LogDownloadResult();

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
};

/// Downloads and unpacks the newest package; true when one with a version
/// other than the default package's was unpacked without a detected failure.
bool DownloadLatestPackage(const std::string& packageName, const std::string& packageUrl,
                           TRunCommandElevated& runner, const std::string& packageManagerCommand,
                           const std::string& urlScheme = "https://");

/// Runs `command` with `shell` -c, unelevated, error output merged. True on
/// exit status 0; `output` gets the captured text either way.
bool RunShellCommand(const std::string& command, std::string& output, const std::string& shell = "/bin/sh");

/// "cpio --extract" of `file` (a name or a pattern, given as shell text) into
/// the working directory, through /bin/bash.
bool ExtractCpioArchive(const std::string& file);

/// Names in `directory` matching the shell pattern `pattern` (directories
/// included), in the order the system lists them.
std::vector<std::string> FindMatches(const std::string& directory, const std::string& pattern);

/// Version texts: after the first "_" of a directory name; after the second
/// for a downloaded_ directory; from the first "_" to ".tevro" for an archive.
std::string VersionOfDirectory(const std::string& name);
std::string VersionOfDownloadedDirectory(const std::string& name);
std::string VersionOfArchive(const std::string& name);

// Reading a file that an administrator hands to the unattended run (an
// answers file, a password file) together with who else could read or change
// it: the run acts as root on what such a file says.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

/// What was read, and the file's rights as they were when it was read.
struct TInputFile {
  std::string Content;
  /// Group or others have read permission.
  bool OthersMayRead = false;
  /// The file belongs to none of the trusted owners, or group or others have
  /// write permission.
  bool OthersMayChange = false;
  uid_t Owner = 0;
  mode_t Mode = 0;  ///< permission bits only
};

/// Root, this process's user and, when root runs the program through sudo,
/// the user who called sudo (SUDO_UID): the users whose files the run trusts.
std::vector<uid_t> TrustedFileOwners();

/// Reads the whole of `path`: a regular file or a pipe (such as a shell's
/// <(...)), at most `limit` bytes. The rights are those of the opened file
/// itself, whatever link led to it. False with `error` ("cannot open PATH:
/// reason", "PATH is a directory, not a file", "PATH is larger than N bytes").
bool ReadInputFile(const std::string& path, size_t limit, const std::vector<uid_t>& trustedOwners, TInputFile& file,
                   std::string& error);

/// Permission bits as four octal digits, e.g. "0644".
std::string ModeText(mode_t mode);

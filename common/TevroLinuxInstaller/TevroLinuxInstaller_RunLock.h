// One installation at a time. Two locks keep runs apart:
// - the user's own, taken at start before the log or the working tree is
//   touched: a second wizard (or run without a window) of the same user
//   changes neither the first one's working tree nor its log;
// - a root-owned one for the elevated part, taken before the first command
//   of a run as root: runs of different users do not meet in root's
//   directories, the script's log or the server they set up.
// A lock is an exclusive flock(2) on an open descriptor: the kernel releases
// it when the process ends, however it ends, so a lock file left by a process
// that is gone is simply taken over.
#pragma once

#include <string>

#include "TevroLinuxInstaller_FileDescriptor.h"
#include "tvRunCommandElevated.h"

class TRunLock {
public:
  TRunLock() = default;
  TRunLock(const TRunLock&) = delete;
  TRunLock& operator=(const TRunLock&) = delete;

  /// Takes the lock on `path`, a file of this process's user that is made
  /// (mode 0600, with the directories up to it, mode 0700) when missing. A
  /// link, or anything but a regular file of the user's with one name, is
  /// not used (Error). False when another process holds it (Holder).
  bool TakeOwn(const std::string& path);
  /// Takes the lock on `path`, a file of root's that root makes through
  /// `runner` when it is missing (mode 0644, its directory root's with mode
  /// 0755): anybody may take a lock on it, nobody but root may replace it.
  /// Only a regular file of root's with one name that nobody else may write
  /// is used (Error). False when another process holds it (Holder).
  bool TakeRootOwned(const std::string& path, TRunCommandElevated& runner);

  bool Taken() const { return taken_; }
  /// Who holds the lock: "process PID (COMMAND LINE)", or "another process"
  /// when the system does not tell; empty unless the lock is held by another.
  const std::string& Holder() const { return holder_; }
  /// Why the lock could not be tried; empty when it could.
  const std::string& Error() const { return error_; }
  /// Lets the lock go (the descriptor is closed).
  void Release();

private:
  bool Lock(const std::string& path);
  TFd fd_;
  bool taken_ = false;
  std::string holder_;
  std::string error_;
};

/// "process PID (COMMAND LINE)" of a process other than this one that holds
/// a flock on the file open as `fd` (from /proc/locks), or "another process"
/// when none is found there.
std::string LockHolderOf(int fd);

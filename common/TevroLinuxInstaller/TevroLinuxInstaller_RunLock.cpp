/*
 * Keeps runs apart with an exclusive flock on a file that is first checked through its open
 * descriptor. The two Take methods drop any lock the object held, open the path without following
 * a link, compare what fstat reports with what they demand, and leave the rest to Lock, which
 * tries once without waiting. When another process has the lock, LockHolderOf searches /proc/locks
 * for the file and names that process. A failed attempt ends with the descriptor closed and either
 * the holder or the error text set.
 */
#include "TevroLinuxInstaller_RunLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "TevroLinuxInstaller_RunCommand.h"

namespace {

// A /proc file reports size 0, so it is streamed to its end; one that cannot be opened gives empty
// text.
std::string ReadProcFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

/// The command line of process `pid`, its words joined by blanks (at most
/// 200 bytes); empty when it is gone.
std::string CommandLineOf(const std::string& pid) {
  std::string words = ReadProcFile("/proc/" + pid + "/cmdline");
  while (!words.empty() && words.back() == '\0') words.pop_back();
  for (char& c : words)
    if (c == '\0') c = ' ';
  if (words.size() > 200) words = words.substr(0, 200) + "...";
  return words;
}

}  // namespace

std::string LockHolderOf(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return "another process";
  char file[64];
  // Spelled as in /proc/locks, so that a text comparison is enough: device 8,1 with inode 5678
  // becomes "08:01:5678".
  std::snprintf(file, sizeof file, "%02x:%02x:%lu", major(info.st_dev), minor(info.st_dev),
                static_cast<unsigned long>(info.st_ino));
  // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF", one line per lock;
  // a waiting one is marked "->".
  std::istringstream locks(ReadProcFile("/proc/locks"));
  const std::string self = std::to_string(getpid());
  for (std::string line; std::getline(locks, line);) {
    if (line.find("->") != std::string::npos || line.find(" FLOCK ") == std::string::npos) continue;
    std::istringstream fields(line);
    std::string number, kind, mode, access, pid, where;
    // A line with fewer than six words is skipped, and so is a lock that this process holds
    // through another descriptor.
    if (!(fields >> number >> kind >> mode >> access >> pid >> where) || where != file || pid == self) continue;
    const std::string command = CommandLineOf(pid);
    return "process " + pid + (command.empty() ? std::string() : " (" + command + ")");
  }
  return "another process";
}

bool TRunLock::Lock(const std::string& path) {
  if (flock(fd_.Get(), LOCK_EX | LOCK_NB) == 0) {
    taken_ = true;
    return true;
  }
  if (errno != EWOULDBLOCK) {
    error_ = "Cannot lock " + path + ": " + std::strerror(errno);
  } else {
    // Has to happen before the close below, because the holder is looked up by the file behind the
    // descriptor.
    holder_ = LockHolderOf(fd_.Get());
  }
  fd_.Close();
  return false;
}

bool TRunLock::TakeOwn(const std::string& path) {
  // A flock belongs to one open of the file, so a lock still held by this object would refuse the
  // new descriptor.
  Release();
  std::error_code ignored;
  const std::filesystem::path directory = std::filesystem::path(path).parent_path();
  if (!directory.empty() && !std::filesystem::exists(directory, ignored)) {
    // The umask counts for the whole process, so it is put back right after the directories are
    // made.
    const mode_t previous = umask(077);
    std::filesystem::create_directories(directory, ignored);
    umask(previous);
  }
  fd_.Reset(open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
  if (!fd_.Open()) {
    error_ = "Cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat info {};
  if (fstat(fd_.Get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid() || info.st_nlink != 1) {
    error_ = path + " is not a file of this user's own with one name";
    fd_.Close();
    return false;
  }
  return Lock(path);
}

bool TRunLock::TakeRootOwned(const std::string& path, TRunCommandElevated& runner) {
  Release();
  fd_.Reset(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd_.Open() && errno == ENOENT) {
    // Root makes it once; later runs of every user find it there.
    const std::string directory = std::filesystem::path(path).parent_path().string();
    std::string output;
    // The command's result is not looked at: the second open and the checks after it decide
    // whether the file can be used.
    runner.Run("mkdir -p -m 0755 " + QuoteForShell(directory) + " && umask 022 && touch " + QuoteForShell(path),
               output);
    fd_.Reset(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  }
  if (!fd_.Open()) {
    error_ = "Cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat info {};
  if (fstat(fd_.Get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != 0 || info.st_nlink != 1 ||
      (info.st_mode & 022) != 0) {
    error_ = path + " is not a file of root's that only root may change";
    fd_.Close();
    return false;
  }
  return Lock(path);
}

void TRunLock::Release() {
  fd_.Close();
  taken_ = false;
  holder_.clear();
  error_.clear();
}

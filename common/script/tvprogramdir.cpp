/*
 * Works out the directories the program runs in and keeps its state in, from one shared set of
 * paths where an empty run, program or state directory is worked out anew on each call. The
 * functions ending in Of take the set as an argument; RunDirectory and ProgramDirectory apply them
 * to the shared one. The run directory falls back to the program directory, which comes from the
 * /proc/self/exe link.
 */
#include "tvprogramdir.h"

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include "TevroSettings.h"  // DefaultLogDir

namespace {
/// A descriptor of the wizard's own as a path.
const std::string HeldDirectoryPrefix = "/proc/self/fd/";

THostPaths& Paths() {
  static THostPaths paths = DefaultHostPaths();
  return paths;
}
}  // namespace

THostPaths DefaultHostPaths() {
  THostPaths paths;
  paths.LogDirectory = DefaultLogDir;
  return paths;
}

const THostPaths& HostPaths() { return Paths(); }

void SetHostPaths(const THostPaths& paths) { Paths() = paths; }

std::string RunDirectory() { return RunDirectoryOf(HostPaths()); }

std::string StateDirectoryOf(const THostPaths& paths) {
  if (!paths.StateDirectory.empty()) return paths.StateDirectory;
  const char* state = std::getenv("XDG_STATE_HOME");
  // A relative value is passed over like an unset one, as it would move with the working
  // directory.
  if (state != nullptr && state[0] == '/') return std::string(state) + "/tevro-corvane";
  std::string home;
  if (const char* variable = std::getenv("HOME"); variable != nullptr && variable[0] == '/') home = variable;
  if (home.empty()) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry gives 0 with found still null, so both are tested. pw_dir points
    // into buffer and is copied while that lives.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr)
      home = found->pw_dir;
  }
  return (home.empty() ? std::string("/tmp") : home) + "/.local/state/tevro-corvane";
}

std::string ProgramDirectory() { return ProgramDirectoryOf(HostPaths()); }

std::string RunDirectoryOf(const THostPaths& paths) {
  return paths.RunDirectory.empty() ? ProgramDirectoryOf(paths) : paths.RunDirectory;
}

std::string RunDirectoryAccessOf(const THostPaths& paths) {
  return paths.RunDirectoryFd >= 0 ? HeldDirectoryPrefix + std::to_string(paths.RunDirectoryFd) : RunDirectoryOf(paths);
}

std::string PathForChild(const std::string& path, const std::string& workingDirectory) {
  // With the working directory /proc/self/fd/7, /proc/self/fd/7/../a becomes ../a, while
  // /proc/self/fd/71/a stays whole because a 1 stands where the slash must be. The size test keeps
  // the directory itself from becoming an empty path.
  if (workingDirectory.rfind(HeldDirectoryPrefix, 0) != 0 || path.size() <= workingDirectory.size() + 1 ||
      path.compare(0, workingDirectory.size(), workingDirectory) != 0 || path[workingDirectory.size()] != '/')
    return path;
  return path.substr(workingDirectory.size() + 1);
}

std::string ProgramDirectoryOf(const THostPaths& paths) {
  if (!paths.ProgramDirectory.empty()) return paths.ProgramDirectory;
  std::vector<char> buffer(PATH_MAX + 1);
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return std::string();
    // readlink cuts a long target without an error and adds no NUL, so a completely filled buffer
    // may hold a cut path and is doubled for another try.
    if (static_cast<size_t>(n) < buffer.size()) {
      std::string path(buffer.data(), static_cast<size_t>(n));
      const auto slash = path.rfind('/');
      if (slash == std::string::npos) return std::string();
      if (slash == 0) return "/";
      return path.substr(0, slash);
    }
    buffer.resize(buffer.size() * 2);
  }
}

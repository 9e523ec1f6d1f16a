/*
 * Marks a directory with the process that owns it and removes directories whose owner is gone.
 * MarkOwner writes the process id and start time; OwnerAlive compares that start time with the one
 * ProcessStartTime reads now. RemoveDeadDirectories applies this test in the process itself, while
 * DeadInterpreterRemoval states a similar one as shell text for the elevated runner. Both read the
 * same owner line, so a change to its format must be made in both.
 */
#include "TevroLinuxInstaller_Leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "TevroLinuxInstaller_RunCommand.h"
#include "tvlog.h"

namespace {

std::string ReadSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text;
  if (!in) return text;
  char buffer[512];
  // A file shorter than the buffer sets the stream's fail bit, but gcount still tells how much
  // arrived; a longer one is cut at 512 bytes.
  in.read(buffer, sizeof buffer);
  text.assign(buffer, static_cast<size_t>(in.gcount()));
  return text;
}

}  // namespace

std::string ProcessStartTime(long pid) {
  // "pid (comm) state ppid ...": the command's name may hold blanks and
  // parentheses, so the fields are counted after its last ')'.
  const std::string stat = ReadSmallFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t end = stat.rfind(')');
  if (end == std::string::npos) return {};
  std::istringstream fields(stat.substr(end + 1));
  std::string field;
  // After the name come state (field 3) ... starttime (field 22).
  for (int i = 3; i <= 22; ++i)
    if (!(fields >> field)) return {};
  return field;
}

std::string OwnerOfThisProcess() {
  const long pid = static_cast<long>(getpid());
  return std::to_string(pid) + " " + ProcessStartTime(pid);
}

bool OwnerAlive(const std::string& ownerLine) {
  std::istringstream words(ownerLine);
  long pid = 0;
  std::string start;
  // A missing owner file arrives here as an empty line and counts as dead.
  if (!(words >> pid >> start) || pid <= 0) return false;
  // start is not empty here, so the empty time of a vanished process cannot match it.
  return ProcessStartTime(pid) == start;
}

bool MarkOwner(const std::string& directory, std::string& error) {
  const std::string path = directory + "/" + OwnerFileName;
  // O_EXCL makes an existing owner file an error, so a mark is not overwritten.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = "Cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  const std::string line = OwnerOfThisProcess() + "\n";
  const bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  // close stands first so that the descriptor is closed after a failed write too.
  if (close(fd) != 0 || !written) {
    error = "Cannot write " + path;
    return false;
  }
  return true;
}

std::vector<std::string> RemoveDeadDirectories(const std::string& directory, const std::string& pattern) {
  std::vector<std::string> removed;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return removed;
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    // FNM_PERIOD keeps a leading wildcard from matching "." and "..".
    if (fnmatch(pattern.c_str(), name.c_str(), FNM_PERIOD) == 0) names.push_back(name);
  }
  closedir(dir);
  // Removal waits until the listing is closed, so it does not change the directory under readdir.
  for (const std::string& name : names) {
    const std::string path = directory + "/" + name;
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
    if (OwnerAlive(ReadSmallFile(path + "/" + OwnerFileName))) continue;
    std::error_code error;
    std::filesystem::remove_all(path, error);
    if (error) {
      LogIfOpen("Cannot remove " + path + ", left by an earlier run: " + error.message(), 3);
      continue;
    }
    LogIfOpen("Removed what an earlier run left: " + std::filesystem::path(path).lexically_normal().string(), 5);
    removed.push_back(path);
  }
  return removed;
}

std::vector<std::string> RemoveDeadDownloads(const std::string& runDirectory, const std::string& packageName) {
  return RemoveDeadDirectories(runDirectory + "/..", "downloading_" + packageName + ".*");
}

// The pattern stands outside the quoted parent so that the shell expands it; with no match it
// stays literal and the -d test drops it. An empty or non-numeric pid becomes 0 and counts as
// dead. The final "true" gives the loop status 0 even when a removal fails.
std::string DeadInterpreterRemoval(const std::string& parent) {
  // The owner's start time is field 22 of /proc/PID/stat, the 20th after the
  // command's name in parentheses.
  return "for d in " + QuoteForShell(parent) +
         "/tevro-script.*; do "
         "[ -d \"$d\" ] && [ ! -L \"$d\" ] || continue; "
         "if [ -f \"$d/owner\" ]; then "
         "read -r pid start < \"$d/owner\"; "
         "case \"$pid\" in ''|*[!0-9]*) pid=0 ;; esac; "
         "[ \"$pid\" -gt 0 ] && [ \"$(sed 's/.*) //' /proc/$pid/stat 2>/dev/null | cut -d' ' -f20)\" = \"$start\" ] "
         "&& continue; "
         "else "
         "[ -n \"$(find \"$d\" -maxdepth 0 -mmin +1)\" ] || continue; "
         "fi; "
         "rm -rf -- \"$d\" && printf 'removed: %s\\n' \"$d\"; "
         "done; true";
}

std::vector<std::string> RemoveDeadInterpreters(TRunCommandElevated& runner, const std::string& parent) {
  std::vector<std::string> removed;
  std::string output;
  runner.Run(DeadInterpreterRemoval(parent), output);
  for (const std::string& line : SplitOutputLines(output)) {
    const std::string marker = "removed: ";
    // The printed lines decide, not the result of Run; text before the marker is skipped.
    const size_t at = line.find(marker);
    if (at == std::string::npos) continue;
    removed.push_back(line.substr(at + marker.size()));
    LogIfOpen("Removed what an earlier run left: " + removed.back(), 5);
  }
  return removed;
}

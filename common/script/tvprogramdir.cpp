// The directory that holds the program's executable.
#include "tvprogramdir.h"

#include <unistd.h>

#include <climits>
#include <vector>

namespace {
std::string& Override() {
  static std::string directory;
  return directory;
}
}  // namespace

std::string ProgramDirectory() {
  if (!Override().empty()) return Override();
  std::vector<char> buffer(PATH_MAX + 1);
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return std::string();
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

void SetProgramDirectoryOverride(const std::string& directory) { Override() = directory; }

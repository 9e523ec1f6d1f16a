/*
 * Makes a directory of its own through mkdtemp and deletes it with its owner. The constructor goes
 * through the places from Candidates in order, passes over those that already carry a problem, and
 * stops at the first success. Afterwards either path_ or error_ is filled, and the destructor goes
 * by path_ alone.
 */
#include "TevroLinuxInstaller_PrivateDirectory.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "tvprogramdir.h"

namespace {

/// The places to try, each with the reason it is passed over (empty: usable).
std::vector<std::pair<std::string, std::string>> Candidates(const std::string& fallbackParent) {
  std::vector<std::pair<std::string, std::string>> places;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime != '\0') {
    const std::string dir = runtime;
    struct stat info {};
    // lstat does not follow a link, so a link to a directory is refused as well. Mode 0750 leaves
    // 050 under the mask and is refused; 0700 leaves 0.
    std::string problem;
    if (dir.front() != '/')
      problem = "not an absolute path";
    else if (lstat(dir.c_str(), &info) != 0)
      problem = std::strerror(errno);
    else if (!S_ISDIR(info.st_mode))
      problem = "not a directory";
    else if (info.st_uid != geteuid())
      problem = "not this user's own";
    else if ((info.st_mode & 077) != 0)
      problem = "open to other users";
    places.emplace_back(dir, problem);
  }
  places.emplace_back(
      fallbackParent.empty() ? std::filesystem::path(RunDirectory()).parent_path().string() : fallbackParent,
      std::string());
  return places;
}

}  // namespace

TPrivateDirectory::TPrivateDirectory(const std::string& prefix, const std::string& fallbackParent) {
  for (const auto& [place, problem] : Candidates(fallbackParent)) {
    std::string why = problem;
    if (why.empty()) {
      std::string pattern = place + "/" + prefix + ".XXXXXX";
      // mkdtemp writes the final name over the X's in pattern itself.
      if (mkdtemp(pattern.data()) != nullptr) {
        path_ = pattern;
        error_.clear();
        return;
      }
      why = std::strerror(errno);
    }
    error_ += (error_.empty() ? "" : "; ") + ("in " + place + ": " + why);
  }
  error_ = "no private directory could be made (" + error_ + ")";
}

TPrivateDirectory::~TPrivateDirectory() {
  if (path_.empty()) return;
  // With an error code, a failed removal does not throw out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

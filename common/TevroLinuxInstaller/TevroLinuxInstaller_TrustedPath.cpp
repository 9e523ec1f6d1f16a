// Whether a path can be changed by nobody but root and this process's user.
#include "TevroLinuxInstaller_TrustedPath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <vector>

namespace {

std::vector<std::string> PathComponents(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    if (slash > start) parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

std::string CurrentDirectory() {
  std::vector<char> buffer(PATH_MAX);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return "/";
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

}  // namespace

TTrustedPathCheck CheckTrustedPath(const std::string& path, bool entriesMadeIn) {
  TTrustedPathCheck check;
  auto untrusted = [&check](const std::string& problem) {
    check.Trust = TPathTrust::Untrusted;
    check.Problem = problem;
    return check;
  };
  // Checks the entry `name` (already looked up); true to go on below it.
  auto verify = [&](const std::string& name, const struct stat& info, bool last) -> bool {
    if (info.st_uid != 0 && info.st_uid != geteuid()) {
      untrusted(name + " belongs to another user (uid " + std::to_string(info.st_uid) + ")");
      return false;
    }
    const bool onTheWay = !last || entriesMadeIn;
    if (onTheWay && !S_ISDIR(info.st_mode)) return false;  // nothing below it: missing
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (!onTheWay || (info.st_mode & S_ISVTX) == 0)) {
      untrusted(name + " is writable by group or others");
      return false;
    }
    if (last) {
      check.Trust = TPathTrust::Trusted;
      check.Mode = info.st_mode;
    }
    return !last;
  };
  auto look = [&](const std::string& name, struct stat& info) -> bool {
    if (lstat(name.c_str(), &info) == 0) return true;
    if (errno != ENOENT && errno != ENOTDIR) untrusted(name + " cannot be checked: " + std::strerror(errno));
    return false;
  };

  const std::string absolute = !path.empty() && path.front() == '/' ? path : CurrentDirectory() + "/" + path;
  std::deque<std::string> pending;
  for (auto& part : PathComponents(absolute)) pending.push_back(std::move(part));
  std::string current = "/";
  struct stat info {};
  if (!look(current, info) || !verify(current, info, pending.empty())) return check;
  int links = 0;
  while (!pending.empty()) {
    const std::string name = pending.front();
    pending.pop_front();
    if (name == "." || name == "..") {
      // `current` holds no link, so its parent is plain text; it was
      // checked on the way down.
      if (name == "..") current = current.substr(0, std::max<size_t>(current.rfind('/'), 1));
      if (pending.empty() && look(current, info)) verify(current, info, true);
      continue;
    }
    const std::string next = current == "/" ? "/" + name : current + "/" + name;
    if (!look(next, info)) return check;
    if (S_ISLNK(info.st_mode)) {
      // The link lies in a checked directory; it must belong to root or the
      // user as well (in a sticky directory anybody may place one).
      if (info.st_uid != 0 && info.st_uid != geteuid())
        return untrusted(next + " belongs to another user (uid " + std::to_string(info.st_uid) + ")");
      if (++links > 40) return untrusted(next + ": too many symbolic links");
      std::vector<char> target(PATH_MAX + 1);
      const ssize_t n = readlink(next.c_str(), target.data(), target.size() - 1);
      if (n < 0) return untrusted(next + " cannot be read: " + std::strerror(errno));
      const std::string text(target.data(), static_cast<size_t>(n));
      const auto parts = PathComponents(text);
      pending.insert(pending.begin(), parts.begin(), parts.end());
      if (!text.empty() && text.front() == '/') current = "/";
      if (pending.empty() && look(current, info)) verify(current, info, true);
      continue;
    }
    if (!verify(next, info, pending.empty())) return check;
    current = next;
  }
  return check;
}

// The per-user working tree of an installed copy.
#include "TevroLinuxInstaller_WorkingTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "TevroLinuxInstaller_FileDescriptor.h"
#include "TevroLinuxInstaller_TrustedPath.h"
#include "tvprogramdir.h"

namespace {

// Reads errno, so it has to be called before any other call can change it.
std::string Reason(const std::string& what) { return what + ": " + std::strerror(errno); }

bool IsAbsolute(const char* path) { return path != nullptr && path[0] == '/'; }

/// The names in the directory `fd` refers to (without "." and ".."), or
/// false with the reason.
bool ListDirectory(int fd, const std::string& path, std::vector<std::string>& names, std::string& error) {
  // closedir() closes the descriptor it was given; working on a copy leaves `fd` open for the
  // caller.
  const int copy = dup(fd);
  if (copy < 0) {
    error = Reason(path);
    return false;
  }
  DIR* dir = fdopendir(copy);
  if (dir == nullptr) {
    error = Reason(path);
    close(copy);
    return false;
  }
  // The copy shares its position with `fd`, which an earlier listing left at
  // the end.
  rewinddir(dir);
  // readdir() returns null both at the end and on an error; only errno, cleared beforehand, tells
  // them apart. It is judged before closedir() can change it.
  errno = 0;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  const bool ok = errno == 0;
  if (!ok) error = Reason(path);
  closedir(dir);
  return ok;
}

/// Opens the directory `name` in `parent` without following a link and
/// checks that it belongs to this process's user.
bool OpenOwnDirectory(int parent, const std::string& name, const std::string& path, TFd& fd, std::string& error) {
  const int opened = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (opened < 0) {
    error =
        errno == ELOOP || errno == ENOTDIR ? path + " is not a directory of its own (a link or a file)" : Reason(path);
    return false;
  }
  TFd result(opened);
  struct stat info {};
  if (fstat(result.Get(), &info) != 0) {
    error = Reason(path);
    return false;
  }
  if (info.st_uid != geteuid()) {
    error = path + " belongs to another user (uid " + std::to_string(info.st_uid) + ")";
    return false;
  }
  if ((info.st_mode & 077) != 0 && fchmod(result.Get(), 0700) != 0) {
    error = Reason(path);
    return false;
  }
  fd.Reset(result.Release());
  return true;
}

/// `name` in `parent` as a directory of this user's own, made (mode 0700)
/// when it is missing.
bool MakeOwnDirectory(int parent, const std::string& name, const std::string& path, TFd& fd, std::string& error) {
  // An existing entry is no error yet: OpenOwnDirectory decides whether it is a real directory of
  // this user.
  if (mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) {
    error = Reason(path);
    return false;
  }
  return OpenOwnDirectory(parent, name, path, fd, error);
}

/// Removes `name` in `parent` and, for a directory, everything below it,
/// never following a link.
bool RemoveEntry(int parent, const std::string& name, const std::string& path, std::string& error) {
  struct stat info {};
  if (fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    // An entry that is already gone counts as removed.
    if (errno == ENOENT) return true;
    error = Reason(path);
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    const int opened = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (opened < 0) {
      error = Reason(path);
      return false;
    }
    TFd dir(opened);
    // The names are read in full before anything is deleted, so removing entries cannot disturb
    // the listing. The first child that fails ends the work, and what has been removed by then
    // stays removed.
    std::vector<std::string> names;
    if (!ListDirectory(dir.Get(), path, names, error)) return false;
    for (const std::string& child : names)
      if (!RemoveEntry(dir.Get(), child, path + "/" + child, error)) return false;
  }
  // AT_REMOVEDIR works on empty directories only, which is why the children go first. A link is
  // not a directory here, so the link itself is removed and its target stays.
  if (unlinkat(parent, name.c_str(), S_ISDIR(info.st_mode) ? AT_REMOVEDIR : 0) != 0) {
    error = Reason(path);
    return false;
  }
  return true;
}

std::string RandomSuffix() {
  // Seeded once per process; the suffix always has six digits.
  static std::mt19937 generator{std::random_device{}()};
  return std::to_string(std::uniform_int_distribution<unsigned>(100000, 999999)(generator));
}

/// Takes `name` in `parent` out of the way at once (renamed to a hidden
/// name, which no search of the run matches), then removes it. What cannot be
/// removed (say, a directory the setup script made as root) stays under the
/// hidden name and is tried again next time.
bool DiscardEntry(int parent, const std::string& name, const std::string& path, std::string& error) {
  // For example, "name_1" becomes ".old-name_1.123456". The new name lies in the same directory,
  // so the rename is a single step and `name` is free right after it, however long the removal
  // takes.
  const std::string hidden = ".old-" + name + "." + RandomSuffix();
  if (renameat(parent, name.c_str(), parent, hidden.c_str()) != 0) {
    if (errno == ENOENT) return true;
    error = Reason(path);
    return false;
  }
  std::string ignored;
  // A failure is ignored on purpose: the name is free, and PrepareWorkingTree tries ".old-"
  // entries again on its next call.
  RemoveEntry(parent, hidden, path, ignored);
  return true;
}

/// Copies the directory `name` of `from` into `to` as `copyName`, only
/// directories and plain files; directories get mode 0700, files 0600 or 0700
/// when the delivered one is executable.
bool CopyDirectory(int from, const std::string& name, int to, const std::string& copyName, const std::string& source,
                   std::string& error) {
  const int openedSource = openat(from, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (openedSource < 0) {
    error = Reason(source);
    return false;
  }
  TFd sourceDir(openedSource);
  // The target has to be new: an existing `copyName` fails here instead of being mixed with the
  // copy. On any later failure the partial copy stays, and the caller removes it.
  if (mkdirat(to, copyName.c_str(), 0700) != 0) {
    error = Reason(source + " (copy)");
    return false;
  }
  const int openedTarget = openat(to, copyName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (openedTarget < 0) {
    error = Reason(source + " (copy)");
    return false;
  }
  TFd targetDir(openedTarget);
  std::vector<std::string> names;
  if (!ListDirectory(sourceDir.Get(), source, names, error)) return false;
  for (const std::string& child : names) {
    const std::string path = source + "/" + child;
    struct stat info {};
    if (fstatat(sourceDir.Get(), child.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      error = Reason(path);
      return false;
    }
    if (S_ISDIR(info.st_mode)) {
      if (!CopyDirectory(sourceDir.Get(), child, targetDir.Get(), child, path, error)) return false;
      continue;
    }
    // A link, pipe or device ends the whole copy with an error, so a package is never copied with
    // entries silently left out.
    if (!S_ISREG(info.st_mode)) {
      error = path + " is neither a directory nor a plain file";
      return false;
    }
    TFd in(openat(sourceDir.Get(), child.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    // Only the owner's execute bit counts: 0755 becomes 0700 and 0644 becomes 0600.
    const mode_t mode = (info.st_mode & S_IXUSR) != 0 ? 0700 : 0600;
    TFd out(openat(targetDir.Get(), child.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!in.Open() || !out.Open()) {
      error = Reason(path);
      return false;
    }
    char buffer[65536];
    for (;;) {
      const ssize_t n = read(in.Get(), buffer, sizeof buffer);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        error = Reason(path);
        return false;
      }
      // write() may take fewer bytes than asked. If 4096 of 65536 are written, the next round goes
      // on at buffer + 4096 with the remaining 61440.
      for (ssize_t done = 0; done < n;) {
        const ssize_t written = write(out.Get(), buffer + done, static_cast<size_t>(n - done));
        if (written < 0) {
          if (errno == EINTR) continue;
          error = Reason(path + " (copy)");
          return false;
        }
        done += written;
      }
    }
  }
  return true;
}

/// `name` in `dir` as a link to `target`; an earlier link or file there is
/// replaced.
bool Link(int dir, const std::string& name, const std::string& target, const std::string& path, std::string& error) {
  // The entry itself is examined, not what it points to, so a link whose target is gone is still
  // found and replaced.
  struct stat info {};
  if (fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(info.st_mode)) {
      std::vector<char> text(PATH_MAX + 1);
      const ssize_t n = readlinkat(dir, name.c_str(), text.data(), text.size());
      // readlinkat() adds no terminating zero, so the text is built from the length it returns. A
      // link that is already right is left alone, which makes repeated runs cheap.
      if (n >= 0 && std::string(text.data(), static_cast<size_t>(n)) == target) return true;
    }
    // Whatever else holds the name is discarded, a directory with all its contents too.
    if (!DiscardEntry(dir, name, path, error)) return false;
  }
  if (symlinkat(target.c_str(), dir, name.c_str()) != 0) {
    error = Reason(path);
    return false;
  }
  return true;
}

// With the package name "pkg", "pkg_1.4" matches, but "pkg" alone does not, nor does a hidden
// ".old-pkg_1.4.123456" or ".new-pkg_1.4.123456".
bool IsPackageName(const std::string& name, const std::string& packageName) {
  return fnmatch((packageName + "_*").c_str(), name.c_str(), FNM_PERIOD) == 0;
}

/// Links each entry of `from` (the installed directory `fromPath`) into `to`,
/// except those `skip` names; removes the links into `fromPath` of entries
/// that are gone.
template <typename Skip>
bool LinkEntries(int from, const std::string& fromPath, int to, const std::string& toPath, Skip skip,
                 std::string& error) {
  std::vector<std::string> names;
  if (!ListDirectory(from, fromPath, names, error)) return false;
  std::vector<std::string> present;
  if (!ListDirectory(to, toPath, present, error)) return false;
  // Stale links go first. If `fromPath` is /opt/t, a link to /opt/t/a is dropped once "a" is no
  // longer delivered or is now skipped; a link to a place outside /opt/t stays.
  for (const std::string& name : present) {
    std::vector<char> text(PATH_MAX + 1);
    const ssize_t n = readlinkat(to, name.c_str(), text.data(), text.size());
    // Not a link, so it was not made by Link and is left alone in this pass.
    if (n < 0) continue;
    const std::string target(text.data(), static_cast<size_t>(n));
    bool wanted = false;
    for (const std::string& shipped : names) wanted = wanted || (!skip(shipped) && target == fromPath + "/" + shipped);
    if (target.compare(0, fromPath.size() + 1, fromPath + "/") == 0 && !wanted &&
        !DiscardEntry(to, name, toPath + "/" + name, error))
      return false;
  }
  for (const std::string& name : names)
    if (!skip(name) && !Link(to, name, fromPath + "/" + name, toPath + "/" + name, error)) return false;
  return true;
}

/// True when nobody but root and this user can change what `path` reaches
/// (CheckTrustedPath; with `entriesMadeIn`, as a directory to make entries
/// in); otherwise false with the reason.
bool SafePlace(const std::string& path, bool entriesMadeIn, std::string& error) {
  const TTrustedPathCheck check = CheckTrustedPath(path, entriesMadeIn);
  if (check.Trust == TPathTrust::Trusted) return true;
  error = check.Trust == TPathTrust::Untrusted ? "another user could change it: " + check.Problem
                                               : path + " is missing or not a directory";
  return false;
}

/// The working tree this process uses, held open until it ends.
struct THeldTree {
  /// Its bin/ directory (HostPaths().RunDirectoryFd).
  TFd RunDirectory;
  /// A private tree in the temporary directory, removed when the process
  /// ends: its parent, its name there and the tree itself.
  TFd FallbackParent;
  std::string FallbackName;
  TFd FallbackRoot;
};

THeldTree& Held() {
  static THeldTree held;
  return held;
}

/// Removes the fallback tree in use, when its name still leads to it.
void RemoveFallbackTree() {
  THeldTree& held = Held();
  if (!held.FallbackRoot.Open()) return;
  struct stat kept {
  }, named{};
  if (fstat(held.FallbackRoot.Get(), &kept) == 0 &&
      fstatat(held.FallbackParent.Get(), held.FallbackName.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      kept.st_dev == named.st_dev && kept.st_ino == named.st_ino) {
    std::string ignored;
    RemoveEntry(held.FallbackParent.Get(), held.FallbackName, held.FallbackName, ignored);
  }
  held.FallbackRoot.Close();
  held.FallbackParent.Close();
  held.FallbackName.clear();
}

/// `fd` moved to a number above standard input, output and error (a child
/// gets its pipes there before it enters "/proc/self/fd/N").
void AboveStandardDescriptors(TFd& fd) {
  if (!fd.Open() || fd.Get() > 2) return;
  fd.Reset(fcntl(fd.Get(), F_DUPFD_CLOEXEC, 3));
}

}  // namespace

// The marker has to be a regular file, or a link to one; if it is missing or cannot be reached,
// the tree counts as not installed.
bool IsInstalledTree(const std::string& tree) {
  struct stat info {};
  return stat((tree + "/" + InstalledTreeMarker).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Tries XDG_CACHE_HOME, then HOME, then the home directory in the user database, and passes over a
// value that is unset or relative. An empty result means that none was usable; PrepareWorkingTree
// refuses it.
std::string WorkingTreeRoot() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (IsAbsolute(cache)) return std::string(cache) + "/tevro-corvane";
  const char* home = std::getenv("HOME");
  if (!IsAbsolute(home)) {
    const passwd* entry = getpwuid(geteuid());
    home = entry != nullptr ? entry->pw_dir : nullptr;
  }
  if (!IsAbsolute(home)) return std::string();
  std::string root = home;
  // Keeps a home directory of "/" from giving "//.cache".
  if (root.back() != '/') root += '/';
  return root + ".cache/tevro-corvane";
}

bool PrepareWorkingTree(const std::string& tree, const std::string& root, const std::string& packageName,
                        std::string& runDirectory, std::string& error, TFd* heldRunDirectory) {
  error.clear();
  if (root.empty() || root.front() != '/') {
    error = "no working tree: the home directory is unknown";
    return false;
  }
  // Nothing is made where another user could move it away or put something
  // else in its place: the deepest part of the path that exists must be
  // safe to make entries in (or, when the root exists, safe as it is).
  std::string existing = root;
  struct stat existingInfo {};
  while (stat(existing.c_str(), &existingInfo) != 0) {
    const size_t slash = existing.find_last_of('/');
    existing = slash == 0 ? "/" : existing.substr(0, slash);
  }
  if (!SafePlace(existing, existing != root, error)) return false;
  // The parents (such as ~/.cache) are made as the XDG directories are: 0700.
  for (size_t slash = root.find('/', 1); slash != std::string::npos; slash = root.find('/', slash + 1)) {
    const std::string parent = root.substr(0, slash);
    if (mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) {
      error = Reason(parent);
      return false;
    }
  }
  const size_t last = root.find_last_of('/');
  const std::string above = last == 0 ? "/" : root.substr(0, last);
  TFd aboveDir(open(above.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!aboveDir.Open()) {
    error = Reason(above);
    return false;
  }
  TFd rootDir, binDir;
  if (!MakeOwnDirectory(aboveDir.Get(), root.substr(last + 1), root, rootDir, error) ||
      !MakeOwnDirectory(rootDir.Get(), "bin", root + "/bin", binDir, error))
    return false;
  // The whole path, now that it exists, and that it leads to the directory
  // held from here on.
  if (!SafePlace(root, false, error)) return false;
  struct stat held {
  }, reached{};
  if (fstat(rootDir.Get(), &held) != 0 || stat(root.c_str(), &reached) != 0 || held.st_dev != reached.st_dev ||
      held.st_ino != reached.st_ino) {
    error = root + " changed while it was checked";
    return false;
  }

  TFd treeDir(open(tree.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  TFd treeBin(open((tree + "/bin").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!treeDir.Open() || !treeBin.Open()) {
    error = Reason(treeDir.Open() ? tree + "/bin" : tree);
    return false;
  }
  const auto nothing = [](const std::string&) { return false; };
  const auto notLinked = [&packageName](const std::string& name) {
    return name == "bin" || name == InstalledTreeMarker || IsPackageName(name, packageName);
  };
  if (!LinkEntries(treeBin.Get(), tree + "/bin", binDir.Get(), root + "/bin", nothing, error) ||
      !LinkEntries(treeDir.Get(), tree, rootDir.Get(), root, notLinked, error))
    return false;

  // Fresh copies of the delivered packages: what an earlier run wrote into a
  // copy (its properties.conf with the passwords) goes with it.
  std::vector<std::string> present, shipped;
  if (!ListDirectory(rootDir.Get(), root, present, error) || !ListDirectory(treeDir.Get(), tree, shipped, error))
    return false;
  for (const std::string& name : present) {
    const bool leftover = name.compare(0, 5, ".old-") == 0 || name.compare(0, 5, ".new-") == 0;
    if (leftover) {
      std::string ignored;
      RemoveEntry(rootDir.Get(), name, root + "/" + name, ignored);
    } else if (IsPackageName(name, packageName) && !DiscardEntry(rootDir.Get(), name, root + "/" + name, error)) {
      return false;
    }
  }
  for (const std::string& name : shipped) {
    struct stat info {};
    if (!IsPackageName(name, packageName) || fstatat(treeDir.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISDIR(info.st_mode))
      continue;
    // Copied under a hidden name first, so that a copy cut short is never
    // taken for a package.
    const std::string partial = ".new-" + name + "." + RandomSuffix();
    if (!CopyDirectory(treeDir.Get(), name, rootDir.Get(), partial, tree + "/" + name, error) ||
        renameat(rootDir.Get(), partial.c_str(), rootDir.Get(), name.c_str()) != 0) {
      if (error.empty()) error = Reason(root + "/" + name);
      std::string ignored;
      RemoveEntry(rootDir.Get(), partial, root + "/" + partial, ignored);
      return false;
    }
  }
  runDirectory = root + "/bin";
  if (heldRunDirectory != nullptr) heldRunDirectory->Reset(binDir.Release());
  return true;
}

std::vector<std::pair<int, std::string>> UseWorkingTreeIfInstalled(const std::string& packageName) {
  THostPaths paths = HostPaths();
  paths.RunDirectory.clear();
  paths.RunDirectoryFd = -1;
  SetHostPaths(paths);
  const std::string tree = std::filesystem::path(ProgramDirectory()).parent_path().string();
  if (!IsInstalledTree(tree)) return {};

  std::vector<std::pair<int, std::string>> lines;
  std::string root = WorkingTreeRoot();
  std::string runDirectory;
  std::string error;
  TFd runDirectoryFd;
  bool ready = PrepareWorkingTree(tree, root, packageName, runDirectory, error, &runDirectoryFd);
  bool fallback = false;
  if (!ready) {
    lines.emplace_back(
        3, "Cannot use the working tree " + (root.empty() ? std::string("(no home directory)") : root) + ": " + error);
    std::error_code ignored;
    std::string pattern = (std::filesystem::temp_directory_path(ignored) / "tevro-corvane.XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) {
      root = pattern;
      fallback = true;
      ready = PrepareWorkingTree(tree, root, packageName, runDirectory, error, &runDirectoryFd);
    } else {
      error = Reason(pattern);
    }
  }
  THeldTree& held = Held();
  RemoveFallbackTree();
  if (fallback) {
    // Held from here on, so that the tree removed at the end is this one.
    const size_t slash = root.find_last_of('/');
    held.FallbackParent.Reset(
        open(slash == 0 ? "/" : root.substr(0, slash).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    held.FallbackName = root.substr(slash + 1);
    held.FallbackRoot.Reset(
        openat(held.FallbackParent.Get(), held.FallbackName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    static const bool removedAtExit = std::atexit(RemoveFallbackTree) == 0;
    (void)removedAtExit;
    if (!ready) RemoveFallbackTree();
  }
  if (!ready) {
    lines.emplace_back(
        3, "No working tree for the installed program (" + error + "): the run works in " + ProgramDirectory());
    return lines;
  }
  AboveStandardDescriptors(runDirectoryFd);
  held.RunDirectory.Reset(runDirectoryFd.Release());
  paths.RunDirectory = runDirectory;
  paths.RunDirectoryFd = held.RunDirectory.Get();
  SetHostPaths(paths);
  lines.emplace_back(1, "Installed program in " + tree + ": the run works in " + root);
  return lines;
}

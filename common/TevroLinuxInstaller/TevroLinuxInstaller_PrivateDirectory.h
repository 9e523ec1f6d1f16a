// Private directories of one call (sudo's password pipe, gpgv's empty home):
// made where nothing of another user lies and where a read-only or full /tmp
// plays no part, and removed with everything in them at the end.
#pragma once

#include <string>

/// A new directory `prefix`.XXXXXX (mode 0700), removed with its content on
/// destruction. It is made in $XDG_RUNTIME_DIR when that is an absolute path
/// to a real directory of this process's user that nobody else may enter,
/// else (or when it cannot be made there) in `fallbackParent`: the working
/// tree, by default the directory above the run directory of the places in
/// use (HostPaths); never in /tmp. Path() is empty when it could not
/// be made; Error() then names each place tried and why it failed there.
class TPrivateDirectory {
public:
  explicit TPrivateDirectory(const std::string& prefix, const std::string& fallbackParent = std::string());
  ~TPrivateDirectory();
  TPrivateDirectory(const TPrivateDirectory&) = delete;
  TPrivateDirectory& operator=(const TPrivateDirectory&) = delete;

  const std::string& Path() const { return path_; }
  const std::string& Error() const { return error_; }

private:
  std::string path_;
  std::string error_;
};

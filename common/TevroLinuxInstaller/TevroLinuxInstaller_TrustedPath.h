// Whether a path can be changed by nobody but root and this process's user:
// the check behind the translation files the program reads and the working
// tree it installs from.
#pragma once

#include <sys/types.h>

#include <string>

enum class TPathTrust {
  Trusted,
  /// Nothing there (or something on the way that is no directory).
  Missing,
  /// Someone else could change what the path reaches (Problem says how).
  Untrusted,
};

struct TTrustedPathCheck {
  TPathTrust Trust = TPathTrust::Missing;
  /// The final component's mode (Trusted only).
  mode_t Mode = 0;
  /// What makes the path untrusted, naming the entry.
  std::string Problem;
};

/// Follows `path` component by component from "/" (a relative path from the
/// working directory), symbolic links included, and checks every directory
/// on the way and the final component: each must belong to root or to this
/// process's user, and so must each link on the way. The final component
/// must not be writable by group or others; a directory on the way may only
/// be when it has the sticky bit, like /tmp, where nobody can rename or
/// remove an entry of another user (and the next entry is checked for its
/// owner in turn). So nobody but root and the user can change what the path
/// reaches. With `entriesMadeIn`, the final component is a directory in
/// which the caller makes an entry of its own, and is judged as a directory
/// on the way (a sticky /tmp passes).
TTrustedPathCheck CheckTrustedPath(const std::string& path, bool entriesMadeIn = false);

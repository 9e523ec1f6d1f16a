// A second, unprivileged user for the attack tests: user ids that no account
// uses, reached with setpriv (root only).
#pragma once

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>

#include <string>

#include "TevroLinuxInstaller_RunCommand.h"

/// The `index`-th user id (and group id of the same number) from 64123 on
/// that no account and no group uses; 0 when none is free.
inline uid_t UnusedUserId(int index = 0) {
  for (uid_t id = 64123; id < 64300; ++id)
    if (getpwuid(id) == nullptr && getgrgid(id) == nullptr && index-- == 0) return id;
  return 0;
}

/// The attacker of the tests.
inline uid_t AttackerId() { return UnusedUserId(0); }

/// `command` run by /bin/sh as user `id` (group `id`, no others); true when
/// it exits 0.
inline bool RunAsUser(uid_t id, const std::string& command, std::string* output = nullptr) {
  const std::string number = std::to_string(id);
  std::string captured;
  const bool ok = RunProgramCapture(
      "setpriv", {"--reuid=" + number, "--regid=" + number, "--clear-groups", "/bin/sh", "-c", command}, captured,
      true);
  if (output != nullptr) *output = captured;
  return ok;
}

inline bool RunAsAttacker(const std::string& command, std::string* output = nullptr) {
  return RunAsUser(AttackerId(), command, output);
}

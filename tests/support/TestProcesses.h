// Watching child processes in tests.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "TestFiles.h"

/// True once `pid` has ended (no longer there, or a zombie waiting for its
/// parent), looked at `tries` times 10 ms apart.
inline bool ProcessEnded(pid_t pid, int tries = 200) {
  for (int i = 0; i < tries; ++i) {
    if (kill(pid, 0) != 0 && errno == ESRCH) return true;
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') return true;
    usleep(10000);
  }
  return false;
}

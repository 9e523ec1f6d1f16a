// What the benchmark programs share: a temporary directory removed at exit,
// clocks, the peak memory, medians, and `cat` of a file into a pipe as the
// yardstick the runners are measured against. The benchmarks end with a
// status of their own (2 to 9) where their set-up fails.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace tevro_bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

/// The wall clock in nanoseconds, comparable between processes.
inline long long NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

inline long MaxRssKiB() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

/// The middle value (the upper one of an even count); `values` not empty.
inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

/// A new directory from the mkdtemp(3) `pattern`, removed with all in it at
/// exit, also after a failed check; empty when it cannot be made.
inline std::string MakeBenchDir(std::string pattern) {
  static std::string made;
  if (mkdtemp(pattern.data()) == nullptr) return {};
  made = pattern;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(made, ignored);
  });
  return made;
}

/// Starts `cat path` with its output into a new pipe, enlarged to
/// `pipeBytes` where that is not 0 and allowed; the pipe's read end in
/// `readEnd`, the child's pid returned.
inline pid_t SpawnCat(const std::string& path, int& readEnd, int pipeBytes = 0) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) std::exit(3);
  if (pipeBytes != 0) fcntl(fds[0], F_SETPIPE_SZ, pipeBytes);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  const char* argv[] = {"cat", path.c_str(), nullptr};
  pid_t pid = -1;
  if (posix_spawnp(&pid, "cat", &actions, nullptr, const_cast<char**>(argv), environ) != 0) std::exit(4);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  readEnd = fds[0];
  return pid;
}

/// `cat path` into a pipe, read in large pieces and dropped; the seconds it
/// took. Ends the program when the bytes are not `expected`.
inline double CatIntoPipe(const std::string& path, size_t expected) {
  const auto start = Clock::now();
  int readEnd = -1;
  const pid_t pid = SpawnCat(path, readEnd);
  static char buffer[1 << 16];
  size_t total = 0;
  ssize_t n;
  while ((n = read(readEnd, buffer, sizeof buffer)) > 0) total += static_cast<size_t>(n);
  close(readEnd);
  int status = 0;
  waitpid(pid, &status, 0);
  if (total != expected) std::exit(5);
  return Seconds(start);
}

/// Peak memory growth of `work` against `bytes`, measured in a child
/// process of its own so that each figure starts from the same low peak;
/// -1 when the child gave none.
inline double MemoryFactor(const std::function<void()>& work, size_t bytes) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(8);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const long before = MaxRssKiB();
    work();
    const double factor = static_cast<double>(MaxRssKiB() - before) * 1024.0 / static_cast<double>(bytes);
    if (write(fds[1], &factor, sizeof factor) != sizeof factor) _exit(9);
    _exit(0);
  }
  close(fds[1]);
  double factor = -1;
  if (read(fds[0], &factor, sizeof factor) != sizeof factor) factor = -1;
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return factor;
}

}  // namespace tevro_bench

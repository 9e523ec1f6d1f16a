// Throughput and memory of RunCommandAndCaptureOut on a command printing
// 10 MB, side by side with `cat` of the same file into a pipe read by this
// program. Prints figures only.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "TevroLinuxInstaller_RunCommand.h"

extern char** environ;

namespace {

// 10 MiB rounded up to whole lines of 100 bytes.
constexpr size_t kLineBytes = 100;
constexpr size_t kOutputBytes = (10 * 1024 * 1024 + kLineBytes - 1) / kLineBytes * kLineBytes;
constexpr int kRounds = 15;

using Clock = std::chrono::steady_clock;

std::string benchDir;  // removed at exit, also after a failed check

void RemoveBenchDir() {
  std::error_code ignored;
  if (!benchDir.empty()) std::filesystem::remove_all(benchDir, ignored);
}

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

long MaxRssKiB() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A text file of 10 MB in lines of 100 bytes, written in small pieces so that
// writing it does not raise this process's peak memory.
void WriteSample(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::exit(2);
  std::string line;
  size_t written = 0;
  for (long n = 0; written < kOutputBytes; ++n) {
    char head[32];
    std::snprintf(head, sizeof head, "line %09ld ", n);
    line = head;
    line.append(kLineBytes - 1 - line.size(), 'x');
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), file);
    written += line.size();
  }
  std::fclose(file);
}

// `cat path` into a pipe, read in large pieces and dropped.
double CatIntoPipe(const std::string& path) {
  const auto start = Clock::now();
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) std::exit(3);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  const char* argv[] = {"cat", path.c_str(), nullptr};
  pid_t pid = -1;
  if (posix_spawnp(&pid, "cat", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
    std::exit(4);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  static char buffer[1 << 16];
  size_t total = 0;
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) total += static_cast<size_t>(n);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (total != kOutputBytes) std::exit(5);
  return Seconds(start);
}

double Runner(const std::string& path) {
  const auto start = Clock::now();
  std::vector<std::string> lines;
  int32_t exitCode = -1;
  if (!RunCommandAndCaptureOut("cat " + path, lines, exitCode, 0) || exitCode != 0) std::exit(6);
  const double seconds = Seconds(start);
  size_t total = 0;
  for (const auto& line : lines) total += line.size() + 1;
  if (total != kOutputBytes) std::exit(7);
  return seconds;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  char pattern[] = "/tmp/tvbenchXXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string dir = pattern;
  benchDir = dir;
  std::atexit(RemoveBenchDir);
  const std::string sample = dir + "/sample.txt";
  WriteSample(sample);

  // Memory first, while the process's peak is still low.
  CatIntoPipe(sample);
  const long before = MaxRssKiB();
  Runner(sample);
  const long growth = MaxRssKiB() - before;

  std::vector<double> cat, runner;
  for (int i = 0; i < kRounds; ++i) {
    cat.push_back(CatIntoPipe(sample));
    runner.push_back(Runner(sample));
  }
  const double catSeconds = Median(cat), runnerSeconds = Median(runner);
  const double mb = static_cast<double>(kOutputBytes) / (1024.0 * 1024.0);

  std::printf("bench_runners: 10 MB output in lines of 100 bytes, median of %d rounds\n", kRounds);
  std::printf("  cat into a pipe:          %8.2f ms  %8.1f MB/s\n", catSeconds * 1e3, mb / catSeconds);
  std::printf("  RunCommandAndCaptureOut:  %8.2f ms  %8.1f MB/s\n", runnerSeconds * 1e3,
              mb / runnerSeconds);
  std::printf("  throughput ratio (runner / cat): %.2f  (target >= 0.5)\n", catSeconds / runnerSeconds);
  std::printf("  peak memory growth: %.1f MB for %.1f MB of output = %.2f x  (target <= about 2)\n",
              static_cast<double>(growth) / 1024.0, mb,
              static_cast<double>(growth) / 1024.0 / mb);
  return 0;
}

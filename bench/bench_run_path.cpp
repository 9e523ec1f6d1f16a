// The installation's own way of running a command: RunShellCommand (through
// RunAndLogShellCommand, with the program's log open) and the elevated
// runner with a stand-in sudo, on a child printing 64 MiB in lines of 2,
// 10, 100 and 1000 bytes, without and with a progress that takes every
// output line (as the progress page does). Figures:
// - throughput against `cat` of the same file read by a plain reader in
//   the runners' own way (a pipe of 1 MiB where allowed, poll, non-blocking
//   reads of 2048 bytes) that keeps the bytes in a text reserved for the
//   whole output: the floor of a capture that reads in pieces of that size
//   (median of paired rounds; target >= 0.9 x at 100 and 1000 bytes with a
//   progress, >= 0.5 x at 2 bytes). The output is large enough that the
//   start of the shells and of the stand-in sudo (1-2 ms each) weighs
//   little. The same reads dropping the bytes, and `cat` read in 64 KiB
//   pieces, are printed beside it;
// - peak memory growth of one run against the output (target <= 2 x);
// - a one-letter secret in every other byte of the output against the same
//   output with a secret that does not occur (time and memory; target <= 2 x).
// Prints figures only; asserts nothing.
//
// Usage: bench_run_path [rounds]   (default 7)
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "TevroLinuxInstaller_Progress.h"
#include "TevroPackageDownloader.h"
#include "tvRunCommandElevated.h"
#include "tvlog.h"
#include "tvprogramdir.h"

extern char** environ;

namespace {

constexpr size_t kOutputBytes = 64 * 1024 * 1024;

using Clock = std::chrono::steady_clock;

std::string benchDir;

void RemoveBenchDir() {
  std::error_code ignored;
  if (!benchDir.empty()) std::filesystem::remove_all(benchDir, ignored);
}

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

long MaxRssKiB() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void WriteScript(const std::string& path, const std::string& body) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::exit(2);
  std::fputs(("#!/bin/sh\n" + body).c_str(), file);
  std::fclose(file);
  chmod(path.c_str(), 0755);
}

/// kOutputBytes in whole lines of `lineBytes` (line break included) made of
/// `fill` (with fill x: "x." pairs, a secret x in every other byte).
size_t WriteSample(const std::string& path, size_t lineBytes, char fill = 'y') {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::exit(2);
  std::string line;
  for (size_t i = 0; i + 1 < lineBytes; ++i) line += (fill == 'x' && i % 2 == 1) ? '.' : fill;
  line += '\n';
  size_t written = 0;
  while (written < kOutputBytes) {
    std::fwrite(line.data(), 1, line.size(), file);
    written += line.size();
  }
  std::fclose(file);
  return written;
}

/// `cat path` into a pipe, read in large pieces and dropped.
double CatIntoPipe(const std::string& path, size_t expected) {
  const auto start = Clock::now();
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) std::exit(3);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  const char* argv[] = {"cat", path.c_str(), nullptr};
  pid_t pid = -1;
  if (posix_spawnp(&pid, "cat", &actions, nullptr, const_cast<char**>(argv), environ) != 0) std::exit(4);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  static char buffer[1 << 16];
  size_t total = 0;
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) total += static_cast<size_t>(n);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (total != expected) std::exit(5);
  return Seconds(start);
}

/// `cat path` into a pipe read as the runners read it: the pipe enlarged to
/// 1 MiB where allowed, non-blocking, poll(2) and then reads of 2048 bytes
/// until it is empty; the bytes kept in a text reserved for them, or dropped.
double CatRead2048(const std::string& path, size_t expected, bool keep) {
  const auto start = Clock::now();
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) std::exit(3);
  fcntl(fds[0], F_SETPIPE_SZ, 1 << 20);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  const char* argv[] = {"cat", path.c_str(), nullptr};
  pid_t pid = -1;
  if (posix_spawnp(&pid, "cat", &actions, nullptr, const_cast<char**>(argv), environ) != 0) std::exit(4);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  char chunk[2048];
  std::string kept;
  if (keep) kept.reserve(expected);
  size_t total = 0;
  for (bool open = true; open;) {
    pollfd waiting{fds[0], POLLIN, 0};
    if (poll(&waiting, 1, 100) < 0) std::exit(3);
    for (;;) {
      const ssize_t n = read(fds[0], chunk, sizeof chunk);
      if (n > 0) {
        total += static_cast<size_t>(n);
        if (keep) kept.append(chunk, static_cast<size_t>(n));
        continue;
      }
      if (n == 0) open = false;
      break;
    }
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (total != expected) std::exit(5);
  return Seconds(start);
}

/// Takes every output line, as the progress page does.
class TLineProgress : public TProgress {
public:
  void CommandOutputLine(std::string_view line) override { bytes_ += line.size() + 1; }
  bool WantsOutput() const override { return true; }
  size_t Bytes() const { return bytes_; }
  void Reset() { bytes_ = 0; }

private:
  size_t bytes_ = 0;
};

enum class TPath { Shell, Elevated };

/// One command of the run's path on `sample`; the seconds it took.
double RunPath(TPath path, const std::string& sample, size_t expected, bool withProgress,
               const std::vector<std::string>& secrets = {}) {
  TLineProgress progress;
  std::string output;
  const TScopedSecrets scopedSecrets(secrets);
  const auto start = Clock::now();
  bool ok;
  if (withProgress) {
    const TScopedProgress watching(progress);
    ok = path == TPath::Shell ? RunShellCommand("cat " + sample, output)
                              : TRunCommandElevated("Bench-S3cret", true, "/bin/sh", "-c").Run("cat " + sample, output);
  } else {
    ok = path == TPath::Shell ? RunShellCommand("cat " + sample, output)
                              : TRunCommandElevated("Bench-S3cret", true, "/bin/sh", "-c").Run("cat " + sample, output);
  }
  const double seconds = Seconds(start);
  if (!ok || output.size() != expected) std::exit(6);
  if (withProgress && secrets.empty() && progress.Bytes() != expected) std::exit(7);
  return seconds;
}

/// Peak memory growth of `work` against `bytes`, measured in a child
/// process of its own so that each figure starts from the same low peak.
double MemoryFactor(const std::function<void()>& work, size_t bytes) {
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

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  char pattern[] = "/tmp/tvbenchpathXXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  benchDir = pattern;
  std::atexit(RemoveBenchDir);
  const std::string dir = benchDir;

  // A stand-in sudo first on PATH: reads the password from its askpass
  // pipe, as sudo does, and runs the command.
  std::filesystem::create_directories(dir + "/bin");
  WriteScript(dir + "/bin/sudo",
              "while [ $# -gt 0 ]; do case $1 in -p) cat \"$2\" >/dev/null; shift 2;; -A) shift;; *) break;; esac; "
              "done\nexec \"$@\"\n");
  setenv("PATH", (dir + "/bin:" + std::getenv("PATH")).c_str(), 1);

  // The log open, as during a run (the program's directory is the bench's).
  THostPaths paths = DefaultHostPaths();
  paths.LogDirectory = dir + "/";
  paths.ProgramDirectory = dir;
  SetHostPaths(paths);
  CreateProgramLog("bench_run_path.log");

  std::printf("bench_run_path: RunShellCommand and the elevated runner (stand-in sudo) on `cat` of %zu MiB, the\n",
              kOutputBytes >> 20);
  std::printf(
      "  log open; throughput against cat read in 2048-byte pieces and kept, median of %d paired rounds; peak\n",
      rounds);
  std::printf("  memory growth / output\n");
  for (const size_t lineBytes : {2, 10, 100, 1000}) {
    const std::string sample = dir + "/lines" + std::to_string(lineBytes) + ".txt";
    const size_t bytes = WriteSample(sample, lineBytes);
    CatIntoPipe(sample, bytes);  // the file in the page cache
    std::vector<double> bigReads, dropped, cat, shell, shellProgress, elevated, elevatedProgress;
    for (int i = 0; i < rounds; ++i) {
      bigReads.push_back(CatIntoPipe(sample, bytes));
      dropped.push_back(CatRead2048(sample, bytes, false));
      cat.push_back(CatRead2048(sample, bytes, true));
      shell.push_back(RunPath(TPath::Shell, sample, bytes, false));
      shellProgress.push_back(RunPath(TPath::Shell, sample, bytes, true));
      elevated.push_back(RunPath(TPath::Elevated, sample, bytes, false));
      elevatedProgress.push_back(RunPath(TPath::Elevated, sample, bytes, true));
    }
    const double c = Median(cat);
    const char* target = lineBytes >= 100 ? ">= 0.9" : lineBytes == 2 ? ">= 0.5" : "none";
    std::printf("  cat of %zu-byte lines: %.2f ms in 2048-byte reads kept (%.2f ms dropped, %.2f ms in 64 KiB reads)\n",
                lineBytes, c * 1e3, Median(dropped) * 1e3, Median(bigReads) * 1e3);
    std::printf("  figure: shell, %zu-byte lines: %.2f x cat (no target)\n", lineBytes, c / Median(shell));
    std::printf("  figure: shell with a progress, %zu-byte lines: %.2f x cat (target %s)\n", lineBytes,
                c / Median(shellProgress), target);
    std::printf("  figure: elevated, %zu-byte lines: %.2f x cat (no target)\n", lineBytes, c / Median(elevated));
    std::printf("  figure: elevated with a progress, %zu-byte lines: %.2f x cat (target %s)\n", lineBytes,
                c / Median(elevatedProgress), target);
    std::printf("  figure: peak memory, shell with a progress, %zu-byte lines: %.2f x output (target <= 2)\n",
                lineBytes, MemoryFactor([&] { RunPath(TPath::Shell, sample, bytes, true); }, bytes));
    std::printf("  figure: peak memory, elevated with a progress, %zu-byte lines: %.2f x output (target <= 2)\n",
                lineBytes, MemoryFactor([&] { RunPath(TPath::Elevated, sample, bytes, true); }, bytes));
    std::remove(sample.c_str());
  }

  // A one-letter secret in every other byte, against the same output with
  // a secret that does not occur.
  const std::string secretSample = dir + "/secret.txt";
  const size_t secretBytes = WriteSample(secretSample, 100, 'x');
  std::vector<double> frequent, absent;
  for (int i = 0; i < rounds; ++i) {
    frequent.push_back(RunPath(TPath::Shell, secretSample, secretBytes, true, {"x"}));
    absent.push_back(RunPath(TPath::Shell, secretSample, secretBytes, true, {"#"}));
  }
  const double memFrequent =
      MemoryFactor([&] { RunPath(TPath::Shell, secretSample, secretBytes, true, {"x"}); }, secretBytes);
  const double memAbsent =
      MemoryFactor([&] { RunPath(TPath::Shell, secretSample, secretBytes, true, {"#"}); }, secretBytes);
  std::printf("  a one-letter secret in every other byte, shell with a progress: %.2f ms, %.2f x output;\n",
              Median(frequent) * 1e3, memFrequent);
  std::printf("  the same output with a secret that does not occur: %.2f ms, %.2f x output\n", Median(absent) * 1e3,
              memAbsent);
  std::printf("  figure: frequent secret, time: %.2f x secret-free (target <= 2)\n", Median(frequent) / Median(absent));
  std::printf("  figure: frequent secret, memory: %.2f x secret-free (target <= 2)\n",
              memAbsent > 0 ? memFrequent / memAbsent : 0.0);
  FreeProgramLog();
  return 0;
}

// The command runners on a child printing 10 MB: throughput of
// RunCommandAndCaptureOut side by side with `cat` of the same file into a
// pipe read by this program (without and with a progress that takes every
// output line, as the progress page does), the peak memory of the captured
// lines for lines of 2, 10 and 100 bytes, and the longest time the installed
// progress waits to be kept responsive while a fast child floods the pipe
// and while a child is silent. Prints figures only.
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

#include "TevroLinuxInstaller_Progress.h"
#include "TevroLinuxInstaller_RunCommand.h"

extern char** environ;

namespace {

constexpr size_t kOutputBytes = 10 * 1024 * 1024;
constexpr int kRounds = 15;

using Clock = std::chrono::steady_clock;

std::string benchDir;  // removed at exit, also after a failed check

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

/// 10 MiB rounded up to whole lines of `lineBytes` (line break included),
/// written in small pieces so that writing does not raise the peak memory.
size_t WriteSample(const std::string& path, size_t lineBytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::exit(2);
  std::string line;
  size_t written = 0;
  for (long n = 0; written < kOutputBytes; ++n) {
    line = std::to_string(n % 10);
    if (lineBytes > 12) {
      char head[32];
      std::snprintf(head, sizeof head, "line %09ld ", n);
      line = head;
    }
    line.resize(lineBytes - 1, 'x');
    line += '\n';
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

/// Takes every output line, as the progress page does, and notes the
/// longest wait between two calls that keep it responsive.
class TTimingProgress : public TProgress {
public:
  void CommandOutputLine(std::string_view line) override { bytes_ += line.size() + 1; }
  void KeepResponsive() override {
    const auto now = Clock::now();
    if (last_ != Clock::time_point{}) longest_ = std::max(longest_, std::chrono::duration<double>(now - last_).count());
    last_ = now;
  }
  bool WantsOutput() const override { return wantsOutput_; }
  void Start(bool wantsOutput) {
    wantsOutput_ = wantsOutput;
    last_ = Clock::now();
    longest_ = 0;
    bytes_ = 0;
  }
  double LongestGap() const { return longest_; }
  size_t Bytes() const { return bytes_; }

private:
  bool wantsOutput_ = false;
  Clock::time_point last_{};
  double longest_ = 0;
  size_t bytes_ = 0;
};

template <typename Lines>
double Runner(const std::string& path, size_t expected) {
  const auto start = Clock::now();
  Lines lines;
  int32_t exitCode = -1;
  if (!RunCommandAndCaptureOut("cat " + path, lines, exitCode, 0) || exitCode != 0) std::exit(6);
  const double seconds = Seconds(start);
  size_t total = 0;
  for (const auto& line : lines) total += line.size() + 1;
  if (total != expected) std::exit(7);
  return seconds;
}

/// Peak memory growth of one capture, measured in a child process of its
/// own so that each figure starts from the same low peak.
template <typename Lines>
double MemoryFactor(const std::string& path, size_t expected) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(8);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const long before = MaxRssKiB();
    Runner<Lines>(path, expected);
    const double factor = static_cast<double>(MaxRssKiB() - before) * 1024.0 / static_cast<double>(expected);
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

  std::printf("bench_runners: RunCommandAndCaptureOut on `cat` of 10 MB\n");
  std::printf("  peak memory of the captured lines (growth / output; target < 3 x):\n");
  for (const size_t lineBytes : {2, 10, 100}) {
    const std::string sample = dir + "/lines" + std::to_string(lineBytes) + ".txt";
    const size_t bytes = WriteSample(sample, lineBytes);
    CatIntoPipe(sample, bytes);  // the file in the page cache
    std::printf("    lines of %3zu bytes: compact %5.2f x   (std::vector<std::string>: %5.2f x)\n", lineBytes,
                MemoryFactor<TOutputLines>(sample, bytes), MemoryFactor<std::vector<std::string>>(sample, bytes));
  }

  const std::string sample = dir + "/lines100.txt";
  const size_t bytes = WriteSample(sample, 100);
  TTimingProgress progress;
  std::vector<double> cat, quiet, streaming, gaps;
  for (int i = 0; i < kRounds; ++i) {
    cat.push_back(CatIntoPipe(sample, bytes));
    quiet.push_back(Runner<TOutputLines>(sample, bytes));
    // As in a run: three passwords to mask in every line.
    const TScopedSecrets secrets({"Auth-S3cret!", "Adm1n-S3cret", "Ucs-S3cret"});
    const TScopedProgress watching(progress);
    progress.Start(true);
    streaming.push_back(Runner<TOutputLines>(sample, bytes));
    if (progress.Bytes() != bytes) return 10;
    gaps.push_back(progress.LongestGap());
  }
  const double mb = static_cast<double>(bytes) / (1024.0 * 1024.0);
  const double catSeconds = Median(cat), quietSeconds = Median(quiet), streamingSeconds = Median(streaming);
  std::printf("  throughput, lines of 100 bytes, median of %d rounds:\n", kRounds);
  std::printf("    cat into a pipe:                        %8.2f ms  %8.1f MB/s\n", catSeconds * 1e3, mb / catSeconds);
  std::printf("    runner:                                 %8.2f ms  %8.1f MB/s  ratio %.2f\n", quietSeconds * 1e3,
              mb / quietSeconds, catSeconds / quietSeconds);
  std::printf(
      "    runner, every line masked to a progress: %7.2f ms  %8.1f MB/s  ratio %.2f  (target >= 0.5, aim 0.9)\n",
      streamingSeconds * 1e3, mb / streamingSeconds, catSeconds / streamingSeconds);

  std::printf("  longest wait of the progress to be kept responsive (target <= 100 ms):\n");
  std::printf("    while capturing 10 MB from a fast child: %6.1f ms (worst of %d rounds)\n",
              *std::max_element(gaps.begin(), gaps.end()) * 1e3, kRounds);
  double silent = 0;
  for (int i = 0; i < 3; ++i) {
    const TScopedProgress watching(progress);
    progress.Start(true);
    std::string output;
    if (!RunProgramCapture("/bin/sleep", {"2"}, output, true)) return 11;
    silent = std::max(silent, progress.LongestGap());
  }
  std::printf("    while a child is silent for 2 s:         %6.1f ms (worst of 3 runs)\n", silent * 1e3);
  std::printf("  figure: RunCommandAndCaptureOut, 100-byte lines: %.2f x cat (no target)\n", catSeconds / quietSeconds);
  std::printf("  figure: RunCommandAndCaptureOut with a progress, 100-byte lines: %.2f x cat (target >= 0.5)\n",
              catSeconds / streamingSeconds);
  return 0;
}

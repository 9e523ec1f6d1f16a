// Start-up inspection (the data object's detection and the host name)
// against a shell script that runs the same command lines back to back. Uses this machine's real lsb_release, uname and
// hostname; prints the times and their ratio (target: at most 1.3).
//
// Usage: bench_inspection [rounds]   (default 7)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DistributionInfo.h"
#include "TevroLinuxInstaller_HostName.h"
#include "TevroLinuxInstaller_QueryData.h"
#include "tvlog.h"
#include "tvprogramdir.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// What start-up runs: the release getter, the name getter (each reads the
// release info and the eight uname facts), then the host name.
std::string ScriptText() {
  std::string uname;
  for (const char* option : {"-s", "-n", "-r", "-v", "-m", "-p", "-i", "-o"}) {
    uname += std::string("uname ") + option + "\n";
  }
  return "lsb_release --all\n" + uname + "lsb_release --all\n" + uname + "hostname -f\n";
}

/// Runs `/bin/sh script`, its output (errors merged) read from a pipe to the end.
bool RunScript(const std::string& script) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  char sh[] = "/bin/sh";
  std::string path = script;
  char* argv[] = {sh, path.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return false;
  }
  char buffer[4096];
  while (read(fds[0], buffer, sizeof buffer) > 0) {
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;

  char pattern[] = "/tmp/tevro-bench-inspect-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string dir = pattern;
  const std::string script = dir + "/startup.sh";
  std::ofstream(script) << ScriptText();

  // The program logs during start-up; so does the benchmark, into its own
  // directory.
  THostPaths paths = DefaultHostPaths();
  paths.LogDirectory = dir;
  SetHostPaths(paths);
  const std::filesystem::path cwd = std::filesystem::current_path();
  CreateProgramLog("bench_inspection.log");
  std::filesystem::current_path(cwd);

  std::string release, name, fqdn;
  auto inspect = [&] {
    {
      // The start-up's detection: the data object asks for the release, then
      // the name.
      const TTevroLinuxInstallerData data;
      release = data.DistrInfo->DistributionRelease;
      name = data.DistrInfo->DistributionName;
    }
    fqdn = GetFQDN();
  };

  // One warm-up pass each, so that both start from warm caches.
  inspect();
  RunScript(script);

  std::vector<double> ours, theirs;
  for (int i = 0; i < rounds; ++i) {
    const auto a = Clock::now();
    inspect();
    const auto b = Clock::now();
    RunScript(script);
    const auto c = Clock::now();
    ours.push_back(Millis(b - a));
    theirs.push_back(Millis(c - b));
  }

  const double oursMedian = Median(ours);
  const double scriptMedian = Median(theirs);
  std::printf("start-up inspection (%d rounds, 19 commands each): detected '%s' '%s', host '%s'\n", rounds,
              name.c_str(), release.c_str(), fqdn.c_str());
  std::printf("  inspection  median %8.2f ms  min %8.2f ms\n", oursMedian, *std::min_element(ours.begin(), ours.end()));
  std::printf("  shell script median %8.2f ms  min %8.2f ms\n", scriptMedian,
              *std::min_element(theirs.begin(), theirs.end()));
  std::printf("  ratio inspection/script: %.2f (target <= 1.3)\n", oursMedian / scriptMedian);
  std::printf("  figure: start-up inspection: %.2f x the commands one after another (target <= 1.3)\n",
              oursMedian / scriptMedian);

  FreeProgramLog();
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return 0;
}

// Start-up speed: from launching the wizard to the welcome page's host-name
// check, against the time the inspection commands it runs before that check
// take on their own. Target: at most 1.3 x the commands' time + 150 ms.
//
// The wizard runs as a child of this program (same libraries and start-up
// as the real program, but with its log in a temporary directory) on the
// offscreen platform. Small wrappers first on PATH note every inspection
// command; the one for hostname also notes the moment of the check. The
// noted commands are then run again directly, one after the other, for their
// own time. A second figure, measured inside this process, splits the start
// into the detection and the cost of creating the ten windows.
//
// Usage: bench_startup [runs]   (default 5). Prints figures; asserts nothing.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "TevroLinuxInstaller_LanguageObject.h"
#include "tevro_corvane_pages.h"
#include "tevrocorvane_QueryData.h"
#include "tvlog.h"
#include "tvprogramdir.h"
#include "tvuserdialogs.h"

extern char** environ;

namespace {

long long NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

std::string FindOnPath(const std::string& name, const std::string& path) {
  std::string::size_type start = 0;
  while (start <= path.size()) {
    std::string::size_type end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    const std::string dir = path.substr(start, end - start);
    if (!dir.empty()) {
      const std::string candidate = dir + "/" + name;
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    start = end + 1;
  }
  return {};
}

void WriteScript(const std::string& path, const std::string& body) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
  file.write(("#!/bin/sh\n" + body).c_str());
  file.close();
  chmod(path.c_str(), 0755);
}

// Starts `argv` with its output thrown away; returns the child's pid.
pid_t Spawn(const std::vector<std::string>& argv, char** env) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return lines;
  while (!file.atEnd()) {
    QByteArray line = file.readLine();
    while (line.endsWith('\n')) line.chop(1);
    lines.push_back(line.toStdString());
  }
  return lines;
}

int RunChild(char** argv) {
  // The wizard itself, with its log kept in the bench's directory.
  const std::string dir = argv[2];
  THostPaths paths = DefaultHostPaths();
  paths.LogDirectory = dir + "/log";
  paths.ProgramDirectory = TEVRO_STAGE_DIR "/bin";
  SetHostPaths(paths);
  char* childArgv[] = {argv[0], nullptr};
  return WizardMain(1, childArgv);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::strcmp(argv[1], "--child") == 0) return RunChild(argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

  QTemporaryDir temp;
  const std::string dir = temp.path().toStdString();
  const std::string wrappers = dir + "/wrappers";
  QDir().mkpath(QString::fromStdString(wrappers));
  QDir().mkpath(QString::fromStdString(dir + "/log"));
  const std::string calls = dir + "/calls";
  const std::string stamp = dir + "/check-stamp";
  const std::string oldPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin";

  std::vector<std::pair<std::string, std::string>> tools;  // name, real path
  for (const char* name : {"lsb_release", "uname", "hostname", "nmcli"}) {
    const std::string real = FindOnPath(name, oldPath);
    tools.emplace_back(name, real);
    std::string body;
    if (std::strcmp(name, "hostname") == 0)
      body +=
          "[ -e '" + stamp + "' ] || { date +%s%N > '" + stamp + ".tmp'; mv '" + stamp + ".tmp' '" + stamp + "'; }\n";
    body += "echo \"" + std::string(name) + " $*\" >> '" + calls + "'\n";
    body += real.empty() ? "exit 127\n" : "exec '" + real + "' \"$@\"\n";
    WriteScript(wrappers + "/" + name, body);
  }
  auto realPath = [&tools](const std::string& name) {
    for (const auto& tool : tools)
      if (tool.first == name) return tool.second;
    return std::string();
  };

  setenv("PATH", (wrappers + ":" + oldPath).c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);

  std::vector<double> startupMs;
  std::vector<double> commandsMs;
  std::size_t commandCount = 0;
  const std::string self = "/proc/self/exe";
  char selfPath[4096] = {};
  const ssize_t selfLength = readlink(self.c_str(), selfPath, sizeof selfPath - 1);
  if (selfLength <= 0) return 2;

  for (int run = 0; run < runs; ++run) {
    std::remove(calls.c_str());
    std::remove(stamp.c_str());
    const long long start = NowNs();
    const pid_t child = Spawn({selfPath, "--child", dir}, environ);
    if (child < 0) {
      std::printf("could not start the wizard\n");
      return 2;
    }
    bool seen = false;
    for (int i = 0; i < 4000 && !seen; ++i) {
      seen = access(stamp.c_str(), F_OK) == 0;
      if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    if (!seen) {
      std::printf("run %d: the host-name check was not reached within 8 s\n", run + 1);
      continue;
    }
    const std::vector<std::string> stampLines = ReadLines(stamp);
    const long long checkAt = stampLines.empty() ? 0 : std::atoll(stampLines[0].c_str());
    startupMs.push_back(static_cast<double>(checkAt - start) / 1e6);

    // The commands that ran before the check, on their own.
    std::vector<std::vector<std::string>> before;
    for (const std::string& line : ReadLines(calls)) {
      if (line.rfind("hostname", 0) == 0) break;
      std::vector<std::string> words;
      std::string::size_type from = 0;
      while (from < line.size()) {
        std::string::size_type to = line.find(' ', from);
        if (to == std::string::npos) to = line.size();
        if (to > from) words.push_back(line.substr(from, to - from));
        from = to + 1;
      }
      if (words.empty() || realPath(words[0]).empty()) continue;
      words[0] = realPath(words[0]);
      before.push_back(words);
    }
    commandCount = before.size();
    const long long replayStart = NowNs();
    for (const auto& words : before) {
      const pid_t pid = Spawn(words, environ);
      if (pid > 0) waitpid(pid, &status, 0);
    }
    commandsMs.push_back(static_cast<double>(NowNs() - replayStart) / 1e6);
  }

  const double startup = Median(startupMs);
  const double commands = Median(commandsMs);
  const double target = 1.3 * commands + 150.0;
  std::printf("start-up to the host-name check (median of %zu runs): %.1f ms\n", startupMs.size(), startup);
  std::printf("inspection commands before the check (%zu commands), run alone: %.1f ms\n", commandCount, commands);
  std::printf("target 1.3 x commands + 150 ms: %.1f ms -> %s (ratio start-up / commands: %.2f)\n", target,
              startup <= target ? "within target" : "OVER TARGET", commands > 0 ? startup / commands : 0.0);
  std::printf("  figure: start-up to the host-name check: %.1f ms (target <= %.1f)\n", startup, target);

  // Inside this process: the detection alone and the ten windows.
  setenv("PATH", oldPath.c_str(), 1);
  {
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    THostPaths paths = DefaultHostPaths();
    paths.LogDirectory = dir + "/log";
    paths.ProgramDirectory = TEVRO_STAGE_DIR "/bin";
    SetHostPaths(paths);
    QElapsedTimer timer;
    timer.start();
    CreatePages();
    const double pagesMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    delete CorvaneData;
    CorvaneData = new TCorvaneData();
    const double detectionMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    std::printf("in process: creating the ten pages %.1f ms, of which the detection %.1f ms; windows alone %.1f ms\n",
                pagesMs, detectionMs, pagesMs - detectionMs);
    DestroyPages();
    delete CorvaneData;
    CorvaneData = nullptr;
    delete LanguageObject;
    LanguageObject = nullptr;
    FreeProgramLog();
  }
  return 0;
}

// The first picture: from starting the wizard to the first paint of its
// welcome page, against the same for a minimal Qt Widgets program (one
// window with a label) that this benchmark is itself. Both run as children
// of this program, with the same libraries, on the offscreen platform
// unless a display is set; each notes the moment its window is first
// painted and ends. The wizard's inspection commands are this machine's
// own, but for `hostname`: a stand-in prints a valid DNS name, as a server
// has one, so that the welcome page's warning about a host name that is
// none (which a test machine's short name brings) is not part of the
// picture. Its log goes to a temporary directory. Target: at most 1.6 x the
// minimal program. Prints figures only.
//
// Usage: bench_first_picture [runs]   (default 9)
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QTemporaryDir>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tevro_corvane_pages.h"
#include "tvprogramdir.h"

extern char** environ;

namespace {

long long NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

/// In a child: notes the end of the first paint of the window named in
/// TEVRO_BENCH_PICTURE_OF (any window when empty) on the descriptor in
/// TEVRO_BENCH_PICTURE_FD, and ends the process.
class TFirstPaint : public QObject {
protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    const char* name = std::getenv("TEVRO_BENCH_PICTURE_OF");
    const QWidget* window = widget->window();
    if (name != nullptr && name[0] != '\0' && window->objectName() != QLatin1String(name)) return false;
    // Once the paint is done: the next turn of the event loop.
    QMetaObject::invokeMethod(
        qApp,
        [] {
          const long long at = NowNs();
          const int fd = std::atoi(std::getenv("TEVRO_BENCH_PICTURE_FD"));
          if (write(fd, &at, sizeof at) != sizeof at) _exit(3);
          _exit(0);
        },
        Qt::QueuedConnection);
    return false;
  }
};

void WatchFirstPaint() {
  if (std::getenv("TEVRO_BENCH_PICTURE_FD") != nullptr) qApp->installEventFilter(new TFirstPaint);
}
Q_COREAPP_STARTUP_FUNCTION(WatchFirstPaint)

int MinimalProgram(int argc, char** argv) {
  QApplication app(argc, argv);
  QLabel label("tevro-Corvane");
  label.resize(400, 300);
  label.show();
  return app.exec();
}

int Wizard(const std::string& dir) {
  THostPaths paths = DefaultHostPaths();
  paths.LogDirectory = dir + "/log";
  paths.ProgramDirectory = TEVRO_STAGE_DIR "/bin";
  SetHostPaths(paths);
  char name[] = "tevro-corvane";
  char* childArgv[] = {name, nullptr};
  return WizardMain(1, childArgv);
}

/// Milliseconds from the start of `mode` to its first picture; -1 when it
/// did not come within 10 s.
double FirstPicture(const char* self, const char* mode, const std::string& dir, const char* window) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  setenv("TEVRO_BENCH_PICTURE_FD", std::to_string(fds[1]).c_str(), 1);
  setenv("TEVRO_BENCH_PICTURE_OF", window, 1);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string dirArgument = dir;
  char* argv[] = {const_cast<char*>(self), const_cast<char*>(mode), dirArgument.data(), nullptr};
  const long long start = NowNs();
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, self, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  unsetenv("TEVRO_BENCH_PICTURE_FD");
  if (spawned != 0) {
    close(fds[0]);
    return -1;
  }
  long long at = 0;
  pollfd wait{fds[0], POLLIN, 0};
  const bool painted = poll(&wait, 1, 10000) == 1 && read(fds[0], &at, sizeof at) == sizeof at;
  close(fds[0]);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return painted ? static_cast<double>(at - start) / 1e6 : -1;
}

double Median(std::vector<double> values) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--minimal") == 0) return MinimalProgram(1, argv);
  if (argc > 2 && std::strcmp(argv[1], "--wizard") == 0) return Wizard(argv[2]);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr)
    setenv("QT_QPA_PLATFORM", "offscreen", 1);

  QTemporaryDir temp;
  const std::string dir = temp.path().toStdString();
  const std::string bin = dir + "/bin";
  mkdir(bin.c_str(), 0755);
  const std::string hostname = bin + "/hostname";
  FILE* script = std::fopen(hostname.c_str(), "w");
  if (script == nullptr) return 2;
  std::fputs("#!/bin/sh\necho server.tevro.example.org\n", script);
  std::fclose(script);
  chmod(hostname.c_str(), 0755);
  setenv("PATH", (bin + ":" + std::getenv("PATH")).c_str(), 1);
  char self[4096] = {};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return 2;
  std::vector<double> wizard, minimal;
  for (int run = 0; run < runs; ++run) {
    const double w = FirstPicture(self, "--wizard", dir, "Corvane");
    const double m = FirstPicture(self, "--minimal", dir, "");
    if (w > 0) wizard.push_back(w);
    if (m > 0) minimal.push_back(m);
  }
  const double w = Median(wizard), m = Median(minimal);
  std::printf("bench_first_picture: start to the first paint, median of %zu and %zu runs (%s)\n", wizard.size(),
              minimal.size(), std::getenv("QT_QPA_PLATFORM") != nullptr ? "offscreen" : "display");
  std::printf("  the welcome page %.1f ms, a minimal Qt Widgets program %.1f ms\n", w, m);
  std::printf("  figure: first picture: %.2f x the minimal program (target <= 1.6)\n", m > 0 ? w / m : 0.0);
  return 0;
}

// The event loop of the progress page while the run's children run: a
// 5 ms timer in a window kept responsive by the wait page's progress (with
// the page's step list taking every output line, as in a run), and the
// longest gap between two of its ticks while the runner captures 10 MB from
// a fast child and while a child is silent for 2 s. Prints figures only.
// Without a display it uses Qt's offscreen platform.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "TevroLinuxInstaller_Progress.h"
#include "TevroLinuxInstaller_RunCommand.h"
#include "TevroLinuxInstaller_StepList.h"
#include "tevro_corvane_unit_wait.h"

namespace {

constexpr int kRounds = 5;

/// The longest time between two ticks of a 5 ms timer (or the start or the
/// end of `work`) while `work` runs, in milliseconds.
template <typename Work>
double LongestTickGap(Work work) {
  QElapsedTimer clock;
  qint64 last = 0, longest = 0;
  QTimer timer;
  timer.setInterval(5);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    longest = std::max(longest, now - last);
    last = now;
  });
  clock.start();
  timer.start();
  work();
  longest = std::max(longest, clock.nsecsElapsed() - last);
  return static_cast<double>(longest) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr &&
      std::getenv("QT_QPA_PLATFORM") == nullptr)
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  QLabel window("Installing l-tevro-server:");
  window.resize(560, 200);
  window.show();
  TWaitProgress progress(&window, &window);
  TStepList steps(false);
  const TScopedProgress shown(progress);
  const TScopedProgress listed(steps);

  char pattern[] = "/tmp/tvbenchwaitXXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string dir = pattern;
  const std::string sample = dir + "/lines.txt";
  std::string line(99, 'x');
  line += '\n';
  if (FILE* file = std::fopen(sample.c_str(), "wb")) {
    for (int i = 0; i < 10 * 1024 * 1024 / 100; ++i) std::fwrite(line.data(), 1, line.size(), file);
    std::fclose(file);
  } else {
    return 2;
  }

  std::printf("bench_wait_page: the event loop of the progress page (5 ms timer; target: gaps <= 100 ms)\n");
  double fast = 0, silent = 0;
  for (int i = 0; i < kRounds; ++i)
    fast = std::max(fast, LongestTickGap([&] {
                      TOutputLines lines;
                      int32_t exitCode = -1;
                      if (!RunCommandAndCaptureOut("cat " + sample, lines, exitCode, 0) || exitCode != 0) std::exit(3);
                    }));
  std::printf("  longest gap while capturing 10 MB from a fast child: %6.1f ms (worst of %d rounds)\n", fast, kRounds);
  for (int i = 0; i < 2; ++i)
    silent = std::max(silent, LongestTickGap([] {
                        std::string output;
                        if (!RunProgramCapture("/bin/sleep", {"2"}, output, true)) std::exit(4);
                      }));
  std::printf("  longest gap while a child is silent for 2 s:        %6.1f ms (worst of 2 runs)\n", silent);
  std::remove(sample.c_str());
  rmdir(dir.c_str());
  return 0;
}

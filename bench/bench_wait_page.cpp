// The event loop of the progress page while the run's commands run: the
// real wait page, shown and kept responsive by its progress (with a step
// list taking every output line, as in a run), repaints its label at every
// tick of a 5 ms timer; the figure is the longest gap between two ticks while
// RunShellCommand captures 10 MiB from a fast child, while one child is
// silent for 2 s and while twenty short silent children run one after the
// other. Target: gaps <= 16 ms. Prints figures only. Without a display it
// uses Qt's offscreen platform.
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
#include "TevroLinuxInstaller_StepList.h"
#include "TevroPackageDownloader.h"
#include "tevro_corvane_unit_wait.h"

namespace {

constexpr int kRounds = 5;

/// The longest time between two ticks of a 5 ms timer that repaints
/// `label` (or the start or the end of `work`) while `work` runs, in
/// milliseconds.
template <typename Work>
double LongestTickGap(QLabel* label, Work work) {
  QElapsedTimer clock;
  qint64 last = 0, longest = 0;
  int ticks = 0;
  QTimer timer;
  timer.setInterval(5);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    longest = std::max(longest, now - last);
    last = now;
    label->setText(QString::number(++ticks));
    label->repaint();
  });
  clock.start();
  timer.start();
  work();
  longest = std::max(longest, clock.nsecsElapsed() - last);
  return static_cast<double>(longest) / 1e6;
}

void Run(const std::string& command) {
  std::string output;
  if (!RunShellCommand(command, output)) std::exit(3);
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr &&
      std::getenv("QT_QPA_PLATFORM") == nullptr)
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  TWait page;
  page.LabelWait->setText("Installing l-tevro-server:");
  page.show();
  TWaitProgress progress(&page, page.LabelWait);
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

  double fast = 0, silent = 0, series = 0;
  for (int i = 0; i < kRounds; ++i)
    fast = std::max(fast, LongestTickGap(page.LabelWait, [&] { Run("cat " + sample); }));
  for (int i = 0; i < 2; ++i) silent = std::max(silent, LongestTickGap(page.LabelWait, [] { Run("sleep 2"); }));
  for (int i = 0; i < 2; ++i)
    series = std::max(series, LongestTickGap(page.LabelWait, [] {
                        for (int n = 0; n < 20; ++n) Run("sleep 0.05");
                      }));
  std::printf("bench_wait_page: the wait page repainting at every 5 ms tick while the run's commands run\n");
  std::printf("  figure: longest gap, a child printing 10 MiB: %.1f ms (target <= 16; worst of %d)\n", fast, kRounds);
  std::printf("  figure: longest gap, a child silent for 2 s: %.1f ms (target <= 16; worst of 2)\n", silent);
  std::printf("  figure: longest gap, 20 silent children in a row: %.1f ms (target <= 16; worst of 2)\n", series);
  std::remove(sample.c_str());
  rmdir(dir.c_str());
  return 0;
}

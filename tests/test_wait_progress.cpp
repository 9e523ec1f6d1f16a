// The wait page's view of the run: what happens to user input, painting and
// close requests while a long command keeps the window answering.
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "TevroLinuxInstaller_RunCommand.h"

#include "tevro_corvane_unit_wait.h"

class TestWaitProgress : public QObject {
  Q_OBJECT

private slots:
  void inputToOtherWindowsIsDroppedNotKept() {
    QLineEdit other;
    other.show();
    QLineEdit own;  // stands for the wait page's window
    own.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other) && QTest::qWaitForWindowExposed(&own));
    QLabel label;
    TWaitProgress progress(&own, &label);
    for (const char* key : {"a", "b"}) {
      QCoreApplication::postEvent(&other, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, key));
      QCoreApplication::postEvent(&own, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, key));
      progress.KeepResponsive();
    }
    // The next event loop, a dialog's, must not receive them either.
    QCoreApplication::processEvents();
    QCOMPARE(other.text(), QString());
    QCOMPARE(own.text(), QStringLiteral("ab"));
    // Outside the run input works as usual.
    QTest::keyClicks(&other, "c");
    QCOMPARE(other.text(), QStringLiteral("c"));
  }

  void paintingAndOtherEventsStillRun() {
    QLabel label;
    label.show();
    QVERIFY(QTest::qWaitForWindowExposed(&label));
    TWaitProgress progress(&label, &label);
    bool ran = false;
    QMetaObject::invokeMethod(
        &label, [&ran] { ran = true; }, Qt::QueuedConnection);
    progress.KeepResponsive();
    QVERIFY(ran);
    // Texts are shown as plain text with product names kept whole.
    progress.ShowText("Installing l-tevro-server:");
    QCOMPARE(label.text().remove(QChar(0x2060)), QStringLiteral("Installing l-tevro-server:"));
  }

  // While a child is silent for two seconds the event loop keeps running: a
  // timer keeps ticking in the first second and in the second one. A loop
  // blocked for the child's time would deliver one late tick at its end. The
  // longest gap is printed here and measured by tools/bench.sh.
  void eventLoopRunsWhileAChildIsSilent() {
    QLabel label;
    TWaitProgress progress(nullptr, &label);
    const TScopedProgress watching(progress);
    QElapsedTimer clock;
    std::vector<qint64> ticks;
    QTimer timer;
    timer.setInterval(5);
    connect(&timer, &QTimer::timeout, [&] { ticks.push_back(clock.elapsed()); });
    clock.start();
    timer.start();
    std::string output;
    QVERIFY(RunProgramCapture("/bin/sleep", {"2"}, output, true));
    const qint64 end = clock.elapsed();
    timer.stop();
    QVERIFY(end >= 2000);
    qint64 longest = 0, last = 0;
    for (qint64 tick : ticks) longest = std::max(longest, tick - std::exchange(last, tick));
    longest = std::max(longest, end - last);
    qInfo("longest gap between timer ticks during a silent child of 2 s: %lld ms (%zu ticks)", longest, ticks.size());
    const auto in = [&ticks](qint64 from, qint64 to) {
      return std::count_if(ticks.begin(), ticks.end(), [=](qint64 t) { return t >= from && t < to; });
    };
    QVERIFY2(in(0, 1000) > 0 && in(1000, end) > 0, qPrintable(QString::number(ticks.size())));
  }

  // The runner's wait happens in the event loop: it returns as soon as a
  // descriptor is ready (with its revents) or at the time-out, and timers
  // and posted events run meanwhile.
  void waitForChildRunsTheEventLoopUntilADescriptorIsReady() {
    QLabel label;
    TWaitProgress progress(nullptr, &label);
    QVERIFY(progress.WaitsInEventLoop());
    int fds[2];
    QVERIFY(pipe(fds) == 0);
    int ticks = 0;
    QTimer timer;
    timer.setInterval(5);
    connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    QTimer::singleShot(60, [&] { QVERIFY(write(fds[1], "x", 1) == 1); });
    pollfd watched[] = {{fds[0], POLLIN, 0}, {fds[1], 0, 0}};
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(progress.WaitForChild(watched, 2, 5000), 1);
    QVERIFY(watched[0].revents & POLLIN);
    QVERIFY2(clock.elapsed() >= 50 && clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(ticks > 0);

    // Ready already: at once. Nothing ready: the time-out.
    QCOMPARE(progress.WaitForChild(watched, 1, 5000), 1);
    char byte;
    QVERIFY(read(fds[0], &byte, 1) == 1);
    clock.restart();
    QCOMPARE(progress.WaitForChild(watched, 1, 80), 0);
    QVERIFY(clock.elapsed() >= 70);
    close(fds[0]);
    close(fds[1]);
  }

  void closeRequestsOfPagesAreRefusedButDialogsClose() {
    QWidget page;
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    {
      const TCloseRefusal refusal;
      QVERIFY(!page.close());
      QVERIFY(page.isVisible());
      // A message box of the run (the result dialog) still closes.
      QMessageBox box(QMessageBox::Information, "t", "x", QMessageBox::Ok);
      QTimer::singleShot(0, &box, [&box] { box.button(QMessageBox::Ok)->click(); });
      QCOMPARE(box.exec(), int(QMessageBox::Ok));
      QVERIFY(!box.isVisible());
    }
    QVERIFY(page.close());
  }
};

QTEST_MAIN(TestWaitProgress)
#include "test_wait_progress.moc"

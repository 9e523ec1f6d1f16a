// The wait page's view of the run: what happens to user input, painting and
// close requests while a long command keeps the window answering.
#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QtTest>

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
    QMetaObject::invokeMethod(&label, [&ran] { ran = true; }, Qt::QueuedConnection);
    progress.KeepResponsive();
    QVERIFY(ran);
    // Texts are shown as plain text with product names kept whole.
    progress.ShowText("Installing l-tevro-server:");
    QCOMPARE(label.text().remove(QChar(0x2060)), QStringLiteral("Installing l-tevro-server:"));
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

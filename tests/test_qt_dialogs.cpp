// The Qt message-box adapter: what happens to user input while a long
// command keeps the window painted.
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QtTest>

#include "TevroLinuxInstaller_QtDialogs.h"

class TestQtDialogs : public QObject {
  Q_OBJECT

private slots:
  void inputDuringALongCommandIsDroppedNotKept() {
    QLineEdit edit;
    edit.show();
    edit.setFocus();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    TQtUserDialogs dialogs;
    for (const char* key : {"a", "b"}) {
      QCoreApplication::postEvent(&edit, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, key));
      dialogs.ProcessPendingEvents();
    }
    // The next event loop, a dialog's, must not receive them either.
    QCoreApplication::processEvents();
    QCOMPARE(edit.text(), QString());
    // Outside the run input works as usual.
    QTest::keyClicks(&edit, "c");
    QCOMPARE(edit.text(), QStringLiteral("c"));
  }

  void paintingAndOtherEventsStillRun() {
    QLineEdit edit;
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    bool ran = false;
    QMetaObject::invokeMethod(&edit, [&ran] { ran = true; }, Qt::QueuedConnection);
    TQtUserDialogs().ProcessPendingEvents();
    QVERIFY(ran);
  }
};

QTEST_MAIN(TestQtDialogs)
#include "test_qt_dialogs.moc"

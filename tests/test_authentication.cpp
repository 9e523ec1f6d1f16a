// The password page as a user meets it, offscreen, with the real message
// boxes and the real elevated runner starting stand-ins for sudo and su that
// count their calls: every press starts exactly one attempt (also when a key
// queued during the proof or the key that closes the box would start
// another), the box stands over the page that stays on top, the field is
// ready for the next try, the box says why sudo refused when sudo's answer
// tells, and the wizard started as root leaves the page out.
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QtTest>

#include <chrono>
#include <memory>
#include <thread>

#include "TevroLinuxInstaller_QtDialogs.h"
#include "support/PageTestSupport.h"
#include "tevro_corvane_unit_overview.h"
#include "tevro_corvane_unit_password.h"
#include "tevro_corvane_unit_wait.h"
#include "tvRunCommandElevated.h"

namespace {

/// Keeps the wait page from running the installation when it is shown.
class TWaitActivationBlocker : public QObject {
public:
  int Shown = 0;

protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Show) ++Shown;
    return event->type() == QEvent::WindowActivate;
  }
};

/// What a message box looked like when it was up; it is closed with Return.
struct TSeenBox {
  QString Text;
  QWidget* Parent = nullptr;
  bool StaysOnTop = false;
  bool Visible = false;
};

/// Watches for the program's message boxes and closes each with a press of
/// Return on it, as a user at the keyboard does.
class TBoxCloser {
public:
  TBoxCloser() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || !box->isVisible()) return;
      Seen.push_back(
          {box->text(), box->parentWidget(), bool(box->windowFlags() & Qt::WindowStaysOnTopHint), box->isVisible()});
      QWidget* focus = box->focusWidget() != nullptr ? box->focusWidget() : box;
      QTest::keyClick(focus, Qt::Key_Return);
    });
    timer_.start(10);
  }
  std::vector<TSeenBox> Seen;

private:
  QTimer timer_;
};

}  // namespace

class TestAuthentication : public QObject {
  Q_OBJECT

private slots:
  void init() {
    env = std::make_unique<TPageTestEnvironment>();
    env->CreatePages();
    runner = std::make_unique<TElevationStandIn>(*env);
    blocker.Shown = 0;
    Wait->installEventFilter(&blocker);
  }
  void cleanup() {
    SetUserDialogs(&env->Dialogs);
    Wait->removeEventFilter(&blocker);
    runner.reset();
    env.reset();
  }

  void onePressOneAttempt_data() {
    QTest::addColumn<QString>("press");
    QTest::newRow("Finish clicked") << "click";
    QTest::newRow("Return in the field") << "return";
    QTest::newRow("Enter in the field") << "enter";
    QTest::newRow("Return on the page") << "page";
  }

  // A wrong password, pressed once: sudo is asked once, however the box is
  // closed and whatever was pressed while sudo took its time. The box stands
  // over the password page, which stays on top, and stays on top itself.
  void onePressOneAttempt() {
    QFETCH(QString, press);
    TQtUserDialogs real;
    SetUserDialogs(&real);
    runner->SetAnswers({{false, "Sorry, try again."}, {false, "Sorry, try again."}, {false, "Sorry, try again."}});
    runner->SetDelay("0.4");
    Password->show();
    QVERIFY(QTest::qWaitForWindowActive(Password));
    QVERIFY(WaitFor([] { return Password->EditPassword->hasFocus(); }));
    QTest::keyClicks(Password->EditPassword, "wrong");
    TBoxCloser closer;
    // Return pressed again while sudo is still checking: it waits in the
    // queue for the next event loop, the box's.
    std::thread impatient([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      QCoreApplication::postEvent(Password->EditPassword,
                                  new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r"));
    });
    if (press == "click") {
      ClickButton(Password->BtnFinish);
    } else if (press == "page") {
      Password->RadioBtnSudo->setFocus();
      QTest::keyClick(Password->RadioBtnSudo, Qt::Key_Return);
    } else {
      QTest::keyClick(Password->EditPassword, press == "enter" ? Qt::Key_Enter : Qt::Key_Return);
    }
    impatient.join();
    QTest::qWait(600);

    QCOMPARE(int(runner->Calls().size()), 1);
    QCOMPARE(int(closer.Seen.size()), 1);
    const TSeenBox& box = closer.Seen.front();
    QCOMPARE(box.Text, QStringLiteral("Authentication failed.\nPlease check your password!"));
    QCOMPARE(box.Parent, static_cast<QWidget*>(Password));
    QVERIFY(box.StaysOnTop && box.Visible);
    // Ready for the next try.
    QVERIFY(Password->isVisible() && !Password->Authenticated);
    QVERIFY(Password->EditPassword->hasFocus());
    QCOMPARE(Password->EditPassword->selectedText(), QStringLiteral("wrong"));
    QCOMPARE(blocker.Shown, 0);

    // The next press is the next attempt, and the right password goes on.
    runner->SetDelay("");
    runner->Clear();
    QTest::keyClicks(Password->EditPassword, "right");
    QTest::keyClick(Password->EditPassword, Qt::Key_Return);
    QCOMPARE(runner->Commands(), (std::vector<std::string>{"mkdir /root/testDir", "rm -rf /root/testDir"}));
    QCOMPARE(runner->Calls()[0].Password, std::string("right"));
    QVERIFY(Password->Authenticated);
    QCOMPARE(blocker.Shown, 1);
    QCOMPARE(int(closer.Seen.size()), 1);
  }

  void boxSaysWhy_data() {
    QTest::addColumn<QString>("sudoSays");
    QTest::addColumn<QString>("line");  // below the two lines of every refusal; empty: none
    QTest::newRow("wrong password") << "Sorry, try again.\nsudo: 1 incorrect password attempt"
                                    << "";
    QTest::newRow("not in sudoers") << "tester is not in the sudoers file.  This incident will be reported."
                                    << "This account may not use sudo (it is not in the sudoers file): choose "
                                       "Root with root's password, or ask an administrator.";
    QTest::newRow("locked by faillock") << "The account is locked due to 3 failed logins.\n(10 minutes left to unlock)"
                                        << "The account is locked or has expired (for example after too many "
                                           "failed attempts): wait or ask an administrator.";
    QTest::newRow("sudo's account check") << "sudo: account validation failure, is your account locked?"
                                          << "The account is locked or has expired (for example after too many "
                                             "failed attempts): wait or ask an administrator.";
  }

  void boxSaysWhy() {
    QFETCH(QString, sudoSays);
    QFETCH(QString, line);
    runner->SetAnswers({{false, sudoSays.toStdString()}});
    Password->show();
    QVERIFY(QTest::qWaitForWindowActive(Password));
    Password->EditPassword->setText("pw");
    ClickButton(Password->BtnFinish);
    QCOMPARE(int(env->Dialogs.Messages.size()), 1);
    const std::string expected =
        "Authentication failed.\nPlease check your password!" + (line.isEmpty() ? "" : "\n" + line.toStdString());
    QCOMPARE(env->Dialogs.Messages[0], expected);
  }

  // What the output says, and whether a new login would bring the group that
  // sudo needs: the group database lists the user in it, the login lacks it.
  void refusalReasons_data() {
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QStringList>("current");
    QTest::addColumn<int>("reason");
    const QString notSudoer = "Error in RunCommand: anna is not in the sudoers file.  This incident will be reported.";
    QTest::newRow("no group") << notSudoer << QStringList{"anna"} << QStringList{"anna"} << int(TRefusal::NotAllowed);
    QTest::newRow("joined sudo, same login")
        << notSudoer << QStringList{"anna", "sudo"} << QStringList{"anna"} << int(TRefusal::NewLoginNeeded);
    QTest::newRow("joined wheel, same login") << "anna is not allowed to run sudo on host." << QStringList{"wheel"}
                                              << QStringList{} << int(TRefusal::NewLoginNeeded);
    QTest::newRow("in sudo already") << notSudoer << QStringList{"sudo"} << QStringList{"sudo"}
                                     << int(TRefusal::NotAllowed);
    QTest::newRow("expired") << "Your account has expired; please contact your system administrator" << QStringList{}
                             << QStringList{} << int(TRefusal::AccountLocked);
    QTest::newRow("su's plain failure") << "su: Authentication failure" << QStringList{"sudo"} << QStringList{}
                                        << int(TRefusal::Unknown);
  }

  void refusalReasons() {
    QFETCH(QString, output);
    QFETCH(QStringList, listed);
    QFETCH(QStringList, current);
    QFETCH(int, reason);
    TGroupMembership groups;
    for (const QString& name : listed) groups.Listed.push_back(name.toStdString());
    for (const QString& name : current) groups.Current.push_back(name.toStdString());
    QCOMPARE(int(RefusalReason(output.toStdString(), groups)), reason);
  }

  // Started as root, nothing is asked: the overview says so on its last
  // line, and its Finish starts the installation without the password page.
  void rootLeavesThePasswordPageOut() {
    env->DestroyPages();
    env->LetChecksBeforeInstallationPass();
    env->CreatePages();
    Wait->installEventFilter(&blocker);
    Overview->RunsAsRoot = true;
    Overview->show();
    QVERIFY(QTest::qWaitForWindowActive(Overview));
    QVERIFY2(Overview->LabelFinish->text().endsWith(
                 "\nThe wizard runs as root: no password is asked for, and the installation starts right away."),
             qPrintable(Overview->LabelFinish->text()));
    ClickButton(Overview->BtnFinish);
    QVERIFY(WaitFor([this] { return blocker.Shown == 1; }));
    QVERIFY(!Password->isVisible());
    QVERIFY(Password->Authenticated && Password->RadioBtnRoot->isChecked() && Password->EditPassword->text().isEmpty());
    QVERIFY(runner->Calls().empty());
  }

private:
  std::unique_ptr<TPageTestEnvironment> env;
  std::unique_ptr<TElevationStandIn> runner;
  TWaitActivationBlocker blocker;
};

QTEST_MAIN(TestAuthentication)
#include "test_authentication.moc"

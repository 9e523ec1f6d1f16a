#include "PageTestSupport.h"

#include "tvRunCommandElevated.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "DistributionInfo.h"
#include "TevroLinuxInstaller_Keyboard.h"
#include "TevroLinuxInstaller_LanguageObject.h"
#include "TevroLinuxInstaller_ResourceStrings.h"
#include "TevroLinuxInstaller_RunCommand.h"
#include "tevro_corvane_pages.h"
#include "tevro_corvane_unit_distr.h"
#include "tevro_corvane_unit_language.h"
#include "tevro_corvane_unit_overview.h"
#include "tevrocorvane_Installation.h"
#include "tevrocorvane_QueryData.h"
#include "tvlog.h"
#include "tvprogramdir.h"

namespace {

QString ShellQuoted(const QString& text) { return QString::fromStdString(QuoteForShell(text.toStdString())); }

// True only if all bytes were written; an existing file is replaced.
bool WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  return file.write(bytes) == bytes.size();
}

}  // namespace

// --- recording dialogs ---------------------------------------------------------

bool TRecordingUserDialogs::AskYesNo(const std::string& /*caption*/, const std::string& text) {
  Questions.push_back(text);
  return Answer;
}

void TRecordingUserDialogs::ShowMessage(const std::string& text) {
  Messages.push_back(text);
  // Runs after the message is recorded and before ShowMessage returns, so the callback acts while
  // the code that showed the message is still waiting.
  if (OnMessage) OnMessage(text);
}

std::string TRecordingUserDialogs::AskSaveFileName(const std::string& caption, const std::string& proposedPath) {
  SaveDialogs.push_back(caption + "|" + proposedPath);
  return SaveAnswer;
}

void TRecordingUserDialogs::ExitProgram(int status) {
  // _Exit neither flushes C streams nor runs destructors or exit handlers, so pending output is
  // written first.
  std::fflush(nullptr);
  std::_Exit(status);
}

// --- environment ----------------------------------------------------------------

TPageTestEnvironment::TPageTestEnvironment(const QString& baseDir)
    : temp_(baseDir.isEmpty() ? QDir::tempPath() + QStringLiteral("/tevro-pages-XXXXXX")
                              : baseDir + QStringLiteral("/env-XXXXXX")) {
  // The directories come first because WriteTool and the log need them.
  QDir().mkpath(BinDir());
  QDir().mkpath(LogDir());

  oldPath_ = qgetenv("PATH");
  qputenv("PATH", BinDir().toLocal8Bit() + ':' + oldPath_);
  // Remembered separately because qgetenv cannot tell an unset variable from an empty one, and the
  // destructor restores exactly what was there.
  hadLang_ = qEnvironmentVariableIsSet("LANG");
  oldLang_ = qgetenv("LANG");
  qputenv("LANG", "en_US.UTF-8");
  oldCwd_ = QDir::currentPath();

  oldPaths_ = HostPaths();
  THostPaths paths = DefaultHostPaths();
  paths.LogDirectory = LogDir().toStdString();
  paths.OsReleasePath = (Dir() + QStringLiteral("/os-release")).toStdString();
  paths.ProgramDirectory = TEVRO_STAGE_DIR "/bin";
  paths.StateDirectory = (Dir() + QStringLiteral("/state")).toStdString();
  SetHostPaths(paths);
  // A lock file and a cache of its own keep this environment apart from a real installation and
  // from other tests.
  Settings.RunLockFile = (Dir() + QStringLiteral("/run/installation.lock")).toStdString();
  Settings.InterpreterCacheDirectory = (Dir() + QStringLiteral("/interpreter-cache")).toStdString();
  SetUserDialogs(&Dialogs);

  // Answers one option per call: "uname -r" prints 6.1.0-test. Anything else prints "unknown".
  WriteTool(QStringLiteral("uname"),
            QStringLiteral("case \"$1\" in\n"
                           "  -s) echo Linux ;;\n  -n) echo server ;;\n  -r) echo 6.1.0-test ;;\n"
                           "  -v) echo '#1 SMP' ;;\n  -m) echo x86_64 ;;\n  -o) echo GNU/Linux ;;\n"
                           "  *) echo unknown ;;\nesac\n"));
  SetDistribution(QStringLiteral("Ubuntu"), QStringLiteral("22.04"));
  SetHostName(QStringLiteral("server.example.org"));
  SetNmcliOutput(QString());
}

TPageTestEnvironment::~TPageTestEnvironment() {
  // The pages go first, while dialogs, paths and environment are still those they were created
  // with.
  DestroyPages();
  SetUserDialogs(nullptr);
  SetHostPaths(oldPaths_);
  qputenv("PATH", oldPath_);
  if (hadLang_) {
    qputenv("LANG", oldLang_);
  } else {
    qunsetenv("LANG");
  }
  // Leaves the temporary directory before the members, temp_ among them, are destroyed after this
  // body.
  QDir::setCurrent(oldCwd_);
}

QString TPageTestEnvironment::Dir() const { return temp_.path(); }
QString TPageTestEnvironment::BinDir() const { return temp_.path() + QStringLiteral("/fakebin"); }
QString TPageTestEnvironment::LogDir() const { return temp_.path() + QStringLiteral("/log"); }

// The script takes effect at the next call of the tool, so a test may rewrite it while pages
// exist. Without the execute permission the PATH lookup would not use it.
void TPageTestEnvironment::WriteTool(const QString& name, const QString& scriptBody) {
  const QString path = BinDir() + QLatin1Char('/') + name;
  WriteFile(path, ("#!/bin/sh\n" + scriptBody).toUtf8());
  QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                  QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                  QFileDevice::ExeOther);
}

void TPageTestEnvironment::SetDistribution(const QString& distributor, const QString& release) {
  // An empty distributor stands for a machine without a working lsb_release: a message on standard
  // error and status 1.
  if (distributor.isEmpty()) {
    WriteTool(QStringLiteral("lsb_release"), QStringLiteral("echo 'lsb_release: not here' >&2\nexit 1\n"));
    return;
  }
  // The single arg call with two values fills in %1 and %2 together, so a "%2" inside the
  // distributor's name is not replaced again. The %s fields are left for the shell's printf:
  // Ubuntu and 22.04 give the description "Ubuntu 22.04".
  WriteTool(QStringLiteral("lsb_release"),
            QStringLiteral("printf 'Distributor ID:\\t%s\\nDescription:\\t%s %s\\nRelease:\\t%s\\nCodename:\\ttest\\n' "
                           "%1 %1 %2 %2\n")
                .arg(ShellQuoted(distributor), ShellQuoted(release)));
}

void TPageTestEnvironment::SetHostName(const QString& fqdn) {
  // An empty name gives a hostname that succeeds but prints nothing.
  if (fqdn.isEmpty()) {
    WriteTool(QStringLiteral("hostname"), QStringLiteral("exit 0\n"));
  } else {
    WriteTool(QStringLiteral("hostname"), QStringLiteral("echo %1\n").arg(ShellQuoted(fqdn)));
  }
}

void TPageTestEnvironment::SetNmcliOutput(const QString& text) {
  // The text goes through a file and cat, so it needs no quoting and comes out unchanged.
  const QString dataPath = Dir() + QStringLiteral("/nmcli-output");
  WriteFile(dataPath, text.toUtf8());
  WriteTool(QStringLiteral("nmcli"), QStringLiteral("cat %1\n").arg(ShellQuoted(dataPath)));
}

void TPageTestEnvironment::SetLanguageEnvironment(const QString& lang) {
  if (lang.isEmpty()) {
    qunsetenv("LANG");
  } else {
    qputenv("LANG", lang.toLocal8Bit());
  }
}

void TPageTestEnvironment::SetProgramDirectory(const QString& dir) {
  THostPaths paths = HostPaths();
  paths.ProgramDirectory = dir.toStdString();
  SetHostPaths(paths);
}

// Copies the chosen parts of the staged program into one tree per environment and makes its bin
// the program directory. QFile::copy does not replace existing files and nothing is deleted, so a
// second call can add files but not take away pictures or the version file.
QString TPageTestEnvironment::MakeProgramTree(bool withPictures, bool withVersionFile) {
  const QString tree = Dir() + QStringLiteral("/tree");
  const QString bin = tree + QStringLiteral("/bin");
  QDir().mkpath(bin);
  QDir().mkpath(tree + QStringLiteral("/locale"));
  const QString stage = QStringLiteral(TEVRO_STAGE_DIR);
  if (withPictures) {
    for (const char* name : {"tevrobeemix.png", "dialog-information.png"})
      QFile::copy(stage + QStringLiteral("/bin/") + QLatin1String(name), bin + QLatin1Char('/') + QLatin1String(name));
  }
  if (withVersionFile) QFile::copy(stage + QStringLiteral("/version.txt"), tree + QStringLiteral("/version.txt"));
  QDir().mkpath(tree + QStringLiteral("/keys"));
  const QDir keys(stage + QStringLiteral("/keys"));
  for (const QString& key : keys.entryList(QDir::Files))
    QFile::copy(keys.filePath(key), tree + QStringLiteral("/keys/") + key);
  const QDir locale(stage + QStringLiteral("/locale"));
  for (const QString& po : locale.entryList({QStringLiteral("*.po")}, QDir::Files))
    QFile::copy(locale.filePath(po), tree + QStringLiteral("/locale/") + po);
  SetProgramDirectory(bin);
  return bin;
}

void TPageTestEnvironment::CreatePages(bool showMainWindow) {
  // Lets a test call this repeatedly; the former pages and their global data are gone before new
  // ones are made.
  DestroyPages();
  UseVisibleFocusFrames();  // as the program does before it creates the pages
  ::CreatePages(Settings);
  pagesCreated_ = true;
  // With limits of zero, the free space of the test machine cannot fail the checks. The flag is
  // read only here, so LetChecksBeforeInstallationPass must be called before the pages are
  // created.
  if (checksPass_) Overview->PreflightLimits.DownloadSpaceBytes = Overview->PreflightLimits.InterpreterSpaceBytes = 0;
  // The tests run as root and as others alike: the password page is shown
  // unless a test asks for the wizard of root.
  Overview->RunsAsRoot = false;
  if (showMainWindow) {
    Corvane->show();
    // A window that does not become active gives a warning only, and the test goes on.
    if (!QTest::qWaitForWindowActive(Corvane)) std::fprintf(stderr, "warning: welcome page did not become active\n");
  }
}

// Safe to call with no pages: the flag guards their destruction, and deleting a null pointer does
// nothing. The globals are set to null after deletion so that a repeated call, as from the
// destructor, does not delete them twice.
void TPageTestEnvironment::DestroyPages() {
  QToolTip::hideText();
  if (pagesCreated_) {
    // A modal window still open would keep its event loop; close it first.
    while (QWidget* modal = QApplication::activeModalWidget()) modal->hide();
    ::DestroyPages();
    pagesCreated_ = false;
  }
  delete CorvaneData;
  CorvaneData = nullptr;
  delete LanguageObject;
  LanguageObject = nullptr;
  FreeProgramLog();
  ReleaseUserRunLock();
  ResetResourceStrings();
  // processEvents alone does not carry out deleteLater requests made outside a running event loop,
  // so they are sent explicitly, before the next pages are built.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

void TPageTestEnvironment::LetChecksBeforeInstallationPass() {
  // The loop looks at each argument and succeeds at the first --spider; a real download ends with
  // status 1.
  WriteTool(QStringLiteral("wget"), QStringLiteral("for a; do [ \"$a\" = --spider ] && exit 0; done\n"
                                                   "echo 'wget: this stand-in only answers --spider' >&2\nexit 1\n"));
  checksPass_ = true;
}

std::string TPageTestEnvironment::LogText() const {
  QFile file(LogDir() + QStringLiteral("/tevro_corvane.log"));
  // A log not yet created reads as empty text.
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// --- sudo and su stand-ins ---------------------------------------------------------

TElevationStandIn::TElevationStandIn(TPageTestEnvironment& env) : dir_(env.Dir() + QStringLiteral("/elevation")) {
  // The pages' runners compose the su form of a desktop user's wizard, also
  // when the test runs as root.
  RunsAsRootOverride = false;
  QDir().mkpath(dir_ + QStringLiteral("/calls"));
  // The scripts below embed this directory as a quoted shell word, so its path may hold blanks.
  const QString d = ShellQuoted(dir_);
  // The answer of call n: "ok" or "fail:TEXT" on line n + 1 of the answers.
  const QString answer = QStringLiteral(
                             "a=$(sed -n \"$((n + 1))p\" %1/answers 2>/dev/null)\n"
                             "case \"$a\" in fail:*) printf '%s' \"${a#fail:}\"; exit 1 ;; esac\nexit 0\n")
                             .arg(d);
  const QString count = QStringLiteral(
                            "n=$(ls %1/calls | grep -c 'mode$')\n"
                            "[ -s %1/delay ] && sleep \"$(cat %1/delay)\"\n")
                            .arg(d);
  // Expects -A, -p and the prompt first, and the command as the sixth argument. Like the real sudo
  // it runs the askpass program with the prompt as argument and takes its output as the password.
  // Another form ends with status 99.
  env.WriteTool(QStringLiteral("sudo"), count +
                                            QStringLiteral("[ \"$1\" = -A ] && [ \"$2\" = -p ] || exit 99\n"
                                                           "\"$SUDO_ASKPASS\" \"$3\" > %1/calls/$n.password\n"
                                                           "printf '%s' \"$6\" > %1/calls/$n.command\n"
                                                           "printf sudo > %1/calls/$n.mode\n")
                                                .arg(d) +
                                            answer);
  // The password is one line on standard input; an empty IFS and -r keep its blanks and
  // backslashes. The command is the argument after -c.
  env.WriteTool(QStringLiteral("su"),
                count +
                    QStringLiteral("[ \"$1\" = -c ] || exit 98\n"
                                   "IFS= read -r pw\nprintf '%s\\n' \"$pw\" > %1/calls/$n.password\n"
                                   "printf '%s' \"$2\" > %1/calls/$n.command\n"
                                   "printf su > %1/calls/$n.mode\n")
                        .arg(d) +
                    answer);
  Clear();
}

// Removes the override, so code in later tests decides about root for itself again.
TElevationStandIn::~TElevationStandIn() { RunsAsRootOverride.reset(); }

// Writes one line per call, so an output must not contain a line break, which would shift the
// answers after it. A pair of false and "bad" becomes "fail:bad": that call prints "bad" and ends
// with status 1. Output given with true is not used, and calls beyond the list succeed.
void TElevationStandIn::SetAnswers(const std::vector<std::pair<bool, std::string>>& answers) {
  QByteArray text;
  for (const auto& [ok, output] : answers)
    text += ok ? QByteArray("ok\n") : "fail:" + QByteArray::fromStdString(output) + "\n";
  WriteFile(dir_ + QStringLiteral("/answers"), text);
}

// The text is passed to sleep. An empty one removes the delay, since the scripts test for a
// non-empty file; Clear leaves the delay as it is.
void TElevationStandIn::SetDelay(const QString& seconds) {
  WriteFile(dir_ + QStringLiteral("/delay"), seconds.toUtf8());
}

// Removing the records also restarts the numbering at 0, because the scripts count the files.
void TElevationStandIn::Clear() {
  QDir(dir_ + QStringLiteral("/calls")).removeRecursively();
  QDir().mkpath(dir_ + QStringLiteral("/calls"));
  SetAnswers({});
}

std::vector<TElevationStandIn::TCall> TElevationStandIn::Calls() const {
  std::vector<TCall> calls;
  const auto read = [this](int n, const char* part) {
    QFile file(dir_ + QStringLiteral("/calls/%1.%2").arg(n).arg(QLatin1String(part)));
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
  };
  for (int n = 0;; ++n) {
    const std::string mode = read(n, "mode");
    // The first number without a mode file ends the list; numbers have no gaps as long as calls do
    // not overlap.
    if (mode.empty()) break;
    std::string command = read(n, "command");
    // su's form starts the output on a line of its own.
    for (const std::string inRootShell : {"echo; exec </dev/null; ", "exec </dev/null; "})
      if (command.rfind(inRootShell, 0) == 0) command.erase(0, inRootShell.size());
    std::string password = read(n, "password");
    // Takes off the one line end that the recording added, so that a test can compare the bare
    // password.
    if (!password.empty() && password.back() == '\n') password.pop_back();
    calls.push_back({command, password, mode == "sudo"});
  }
  return calls;
}

std::vector<std::string> TElevationStandIn::Commands() const {
  std::vector<std::string> commands;
  for (const auto& call : Calls()) commands.push_back(call.Command);
  return commands;
}

// Events are processed while waiting, so timers and page updates go on.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs) { return QTest::qWaitFor(condition, timeoutMs); }

std::vector<QWidget*> VisibleTopLevels() {
  std::vector<QWidget*> result;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->isVisible()) result.push_back(widget);
  return result;
}

void ClickButton(QAbstractButton* button) {
  // Radio buttons and check boxes react to their indicator and caption only,
  // which sit at their left end.
  const bool indicatorAtLeft =
      qobject_cast<QRadioButton*>(button) != nullptr || qobject_cast<QCheckBox*>(button) != nullptr;
  // The click lands 8 pixels from the left, or in the middle of a button narrower than 16: a width
  // of 10 gives 5.
  const QPoint at =
      indicatorAtLeft ? QPoint(std::min(8, button->width() / 2), button->height() / 2) : button->rect().center();
  QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, at);
}

bool PassWelcomePage(bool custom, const std::function<bool()>& clickNext) {
  (custom ? Corvane->RadioBtnCustom : Corvane->RadioBtnDefault)->setChecked(true);
  // The timer must run before clickNext, which may not return until the distribution page is
  // closed; its ticks then come from the event loop inside that call. Being local, it ends with
  // this function and cannot click a page shown later.
  QTimer accept;
  accept.setInterval(10);
  QObject::connect(&accept, &QTimer::timeout, [&accept] {
    if (Distribution->isVisible() && Distribution->isActiveWindow()) {
      // Stopped before the click, because the click may run an event loop of its own in which
      // another tick would press the button again.
      accept.stop();
      Distribution->BtnNext->click();
    }
  });
  accept.start();
  return clickNext();
}

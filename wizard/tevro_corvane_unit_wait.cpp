#include "tevro_corvane_unit_wait.h"

#include <QCloseEvent>
#include <QEvent>
#include <QLabel>
#include <QShowEvent>

#include <exception>
#include <memory>

#include "IndependentMessageDisplayer.h"
#include "TevroLinuxInstaller_Accessibility.h"
#include "TevroLinuxInstaller_BaseForm.h"
#include "TevroSettings.h"
#include "tevro_corvane_unit_password.h"
#include "tevrocorvane_InstallationScriptExecuter.h"
#include "tevrocorvane_QueryData.h"
#include "tvlog.h"
#include "tvuserdialogs.h"

namespace {

/// Hands the run's progress texts to the wait page's label.
class TWaitLabel : public TMessageLabel {
public:
  explicit TWaitLabel(QLabel* label) : Label(label) {}
  void SetCaption(const std::string& caption) override {
    Label->setText(KeepProductNamesWhole(QString::fromStdString(caption)));
  }

private:
  QLabel* Label;
};

}  // namespace

TWait::TWait(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint),
      PackageUrl43(PackageServerUrl43),
      PackageUrl42(PackageServerUrl42),
      InterpreterUrl(ScriptInterpreterRepository) {
  setObjectName("Wait");
  resize(320, 83);
  LabelWait = new QLabel(this);
  LabelWait->setObjectName("LabelWait");
  LabelWait->setTextFormat(Qt::PlainText);
  LabelWait->setAlignment(Qt::AlignCenter);
  LabelWait->setWordWrap(true);
  LabelWait->setGeometry(0, 0, width(), height());
  AnnounceAsStatus(LabelWait);
  LabelAdapter = std::make_unique<TWaitLabel>(LabelWait);
}

TWait::~TWait() = default;

bool TWait::event(QEvent* e) {
  const bool handled = QWidget::event(e);
  if (e->type() == QEvent::WindowActivate) FormActivate();
  if (e->type() == QEvent::Resize) LabelWait->setGeometry(0, 0, width(), height());
  return handled;
}

void TWait::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // A bare X server activates nothing by itself.
  activateWindow();
  raise();
  // Screen readers follow the focus: they read the progress text and each
  // change of it.
  LabelWait->setFocus(Qt::OtherFocusReason);
}

void TWait::closeEvent(QCloseEvent* e) {
  if (CloseRequestsRefused) {
    e->ignore();
    return;
  }
  e->accept();
  FormClose();
}

void TWait::FormActivate() {
  if (Started) return;  // the result dialog closing activates the page again
  Started = true;
  if (Password == nullptr || CorvaneData == nullptr) {
    if (LogInfo) LogInfo->Log("Wait page: no installation data, nothing to install", 3);
    close();
    return;
  }
  CenterOverForm(this, Password);

  auto* displayer = new TIndependentMessageDisplayer(LabelAdapter.get());
  const std::string& packageUrl = CorvaneData->TevroVersion == "tevro 4.3" ? PackageUrl43 : PackageUrl42;
  const std::string packageManager =
      CorvaneData->DistrInfo ? CorvaneData->DistrInfo->PackageManagerCommand : std::string();

  Running = true;
  CloseRequestsRefused = true;
  {
    TLTevroServerInstallationScriptExecuter executer(
        Password->EditPassword->text().toStdString(), Password->RadioBtnSudo->isChecked(),
        packageManager, "l-tevro-server", packageUrl, displayer);
    executer.ScriptInterpreterUrl = InterpreterUrl;
    UserDialogs().ProcessPendingEvents();
    try {
      executer.Execute();
    } catch (const std::exception& error) {
      // Execute reports its own errors; this only keeps the close chain going.
      if (LogInfo) LogInfo->Log(std::string("Installation stopped: ") + error.what(), 3);
      ProgramExitStatus = 1;
    }
  }
  CloseRequestsRefused = false;
  Running = false;
  close();
}

void TWait::FormClose() {
  // The page stays allocated (other code still reaches it through Wait); the
  // password page's close ends the wizard through the close chain.
  hide();
  if (Password) Password->close();
}

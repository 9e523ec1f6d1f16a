#include "tevro_corvane_unit_wait.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QShowEvent>
#include <QWindow>


#include "TevroLinuxInstaller_Accessibility.h"
#include "TevroLinuxInstaller_BaseForm.h"
#include "tevro_corvane_unit_password.h"
#include "tevrocorvane_Installation.h"
#include "tevrocorvane_QueryData.h"
#include "tvlog.h"
#include "tvuserdialogs.h"

namespace {

/// Swallows keyboard, mouse, wheel and touch events for every window but
/// `own` while it exists.
class TUserInputDropper : public QObject {
public:
  explicit TUserInputDropper(QWidget* own) : own_(own) { QCoreApplication::instance()->installEventFilter(this); }
  ~TUserInputDropper() override { QCoreApplication::instance()->removeEventFilter(this); }
  TUserInputDropper(const TUserInputDropper&) = delete;
  TUserInputDropper& operator=(const TUserInputDropper&) = delete;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Shortcut:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::ContextMenu:
      case QEvent::InputMethod:
        return !Owned(watched);
      default:
        return false;
    }
  }

private:
  bool Owned(QObject* receiver) const {
    if (own_ == nullptr) return false;
    if (auto* widget = qobject_cast<QWidget*>(receiver)) return widget->window() == own_;
    if (auto* window = qobject_cast<QWindow*>(receiver)) return window == own_->windowHandle();
    return false;
  }
  QWidget* own_;
};

}  // namespace

TCloseRefusal::TCloseRefusal() { QCoreApplication::instance()->installEventFilter(this); }

TCloseRefusal::~TCloseRefusal() { QCoreApplication::instance()->removeEventFilter(this); }

bool TCloseRefusal::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::Close) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (widget == nullptr || !widget->isWindow() || qobject_cast<QDialog*>(widget) != nullptr) return false;
  event->ignore();
  return true;
}

TWaitProgress::TWaitProgress(QWidget* ownWindow, QLabel* label) : ownWindow_(ownWindow), label_(label) {}

void TWaitProgress::ShowText(const std::string& text) {
  if (label_ != nullptr) label_->setText(KeepProductNamesWhole(QStr(text)));
}

void TWaitProgress::KeepResponsive() {
  // Excluding user input would only postpone it until the next event loop,
  // the result dialog's; so let it come and drop it.
  const TUserInputDropper dropper(ownWindow_);
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

TWait::TWait(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint), Settings(DefaultInstallationSettings()) {
  setObjectName("Wait");
  resize(320, 83);
  LabelWait = new QLabel(this);
  LabelWait->setObjectName("LabelWait");
  LabelWait->setTextFormat(Qt::PlainText);
  LabelWait->setAlignment(Qt::AlignCenter);
  LabelWait->setWordWrap(true);
  LabelWait->setGeometry(0, 0, width(), height());
  AnnounceAsStatus(LabelWait);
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

  Running = true;
  {
    const TCloseRefusal refusal;
    TWaitProgress progress(this, LabelWait);
    const TScopedProgress shown(progress);
    KeepProgressResponsive();
    RunServerInstallation(StdStr(Password->EditPassword->text()), Password->RadioBtnSudo->isChecked(), Settings);
  }
  Running = false;
  close();
}

void TWait::FormClose() {
  // The page stays allocated (other code still reaches it through Wait); the
  // password page's close ends the wizard through the close chain.
  hide();
  if (Password) Password->close();
}

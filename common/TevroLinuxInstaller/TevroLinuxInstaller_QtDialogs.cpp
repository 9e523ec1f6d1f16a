#include "TevroLinuxInstaller_QtDialogs.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>

#include "TevroLinuxInstaller_BaseForm.h"

namespace {

/// Swallows keyboard, mouse, wheel and touch events while it exists.
class TUserInputDropper : public QObject {
public:
  TUserInputDropper() { QCoreApplication::instance()->installEventFilter(this); }
  ~TUserInputDropper() override { QCoreApplication::instance()->removeEventFilter(this); }
  TUserInputDropper(const TUserInputDropper&) = delete;
  TUserInputDropper& operator=(const TUserInputDropper&) = delete;

protected:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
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
        return true;
      default:
        return false;
    }
  }
};

}  // namespace

bool TQtUserDialogs::AskYesNo(const std::string& caption, const std::string& text) {
  QMessageBox box(QMessageBox::Question, QStr(caption), KeepProductNamesWhole(QStr(text)),
                  QMessageBox::Yes | QMessageBox::No,
                  QApplication::activeWindow());
  box.setDefaultButton(QMessageBox::Yes);
  return box.exec() == QMessageBox::Yes;
}

void TQtUserDialogs::ShowMessage(const std::string& text) {
  QMessageBox box(QMessageBox::Information, QGuiApplication::applicationDisplayName(),
                  KeepProductNamesWhole(QStr(text)),
                  QMessageBox::Ok, QApplication::activeWindow());
  box.exec();
}

void TQtUserDialogs::ProcessPendingEvents() {
  // Excluding user input would only postpone it until the next event loop,
  // the result dialog's; so let it come and drop it.
  const TUserInputDropper dropper;
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TQtUserDialogs::ExitProgram(int status) {
  // Leave at once: the toolkit's objects are still alive on the stack, and
  // running their teardown from here is neither needed nor safe.
  std::fflush(nullptr);
  std::_Exit(status);
}

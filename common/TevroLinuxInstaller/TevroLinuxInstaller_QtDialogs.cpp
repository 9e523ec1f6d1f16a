#include "TevroLinuxInstaller_QtDialogs.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>

namespace {
QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
}  // namespace

bool TQtUserDialogs::AskYesNo(const std::string& caption, const std::string& text) {
  QMessageBox box(QMessageBox::Question, FromUtf8(caption), FromUtf8(text), QMessageBox::Yes | QMessageBox::No,
                  QApplication::activeWindow());
  box.setDefaultButton(QMessageBox::Yes);
  return box.exec() == QMessageBox::Yes;
}

void TQtUserDialogs::ShowMessage(const std::string& text) {
  QMessageBox box(QMessageBox::Information, QGuiApplication::applicationDisplayName(), FromUtf8(text),
                  QMessageBox::Ok, QApplication::activeWindow());
  box.exec();
}

void TQtUserDialogs::ProcessPendingEvents() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

void TQtUserDialogs::ExitProgram(int status) {
  // Leave at once: the toolkit's objects are still alive on the stack, and
  // running their teardown from here is neither needed nor safe.
  std::fflush(nullptr);
  std::_Exit(status);
}

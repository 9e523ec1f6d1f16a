#include "TevroLinuxInstaller_QtDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>

#include "TevroLinuxInstaller_BaseForm.h"

bool TQtUserDialogs::AskYesNo(const std::string& caption, const std::string& text) {
  QMessageBox box(QMessageBox::Question, QStr(caption), KeepProductNamesWhole(QStr(text)),
                  QMessageBox::Yes | QMessageBox::No, QApplication::activeWindow());
  box.setDefaultButton(QMessageBox::Yes);
  return box.exec() == QMessageBox::Yes;
}

void TQtUserDialogs::ShowMessage(const std::string& text) {
  QMessageBox box(QMessageBox::Information, QGuiApplication::applicationDisplayName(),
                  KeepProductNamesWhole(QStr(text)), QMessageBox::Ok, QApplication::activeWindow());
  box.exec();
}

std::string TQtUserDialogs::AskSaveFileName(const std::string& caption, const std::string& proposedPath) {
  // Not resolved: the writer refuses a link instead of writing through it.
  const QString chosen = QFileDialog::getSaveFileName(QApplication::activeWindow(), QStr(caption), QStr(proposedPath),
                                                      QString(), nullptr, QFileDialog::DontResolveSymlinks);
  return StdStr(chosen);
}

void TQtUserDialogs::ExitProgram(int status) {
  // Leave at once: the toolkit's objects are still alive on the stack, and
  // running their teardown from here is neither needed nor safe.
  std::fflush(nullptr);
  std::_Exit(status);
}

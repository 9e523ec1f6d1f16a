#include "TevroLinuxInstaller_QtDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QScreen>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "TevroLinuxInstaller_BaseForm.h"

namespace {

/// A box stands over a window of the program, never below it: over a page
/// that stays on top it stays on top itself.
Qt::WindowFlags BoxFlags(const QWidget* parent) {
  Qt::WindowFlags flags = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint;
  if (parent != nullptr && (parent->windowFlags() & Qt::WindowStaysOnTopHint)) flags |= Qt::WindowStaysOnTopHint;
  return flags;
}

/// Shows `box` modally, raised and given the activation, which a bare X
/// server gives nothing by itself. (Setting a modality by hand would drop
/// the stay-on-top flag; exec makes it modal for the application.)
int RunBox(QMessageBox& box) {
  box.show();
  box.raise();
  box.activateWindow();
  return box.exec();
}

}  // namespace

QPoint PlaceBeside(const QRect& window, const QSize& box, const QScreen* screen) {
  const QRect room = screen != nullptr ? screen->availableGeometry() : QRect(window.topLeft(), window.size() * 3);
  const int gap = 8;
  const int top = std::clamp(window.top(), room.top(), std::max(room.top(), room.bottom() + 1 - box.height()));
  if (window.right() + gap + box.width() <= room.right() + 1) return {window.right() + 1 + gap, top};
  if (window.left() - gap - box.width() >= room.left()) return {window.left() - gap - box.width(), top};
  const int left = std::clamp(window.left(), room.left(), std::max(room.left(), room.right() + 1 - box.width()));
  if (window.bottom() + gap + box.height() <= room.bottom() + 1) return {left, window.bottom() + 1 + gap};
  // No room that leaves the window free: the screen's top left corner.
  return room.topLeft();
}

bool TQtUserDialogs::AskYesNo(const std::string& caption, const std::string& text) {
  QWidget* parent = MessageBoxParent();
  QMessageBox box(QMessageBox::Question, QStr(caption), KeepProductNamesWhole(QStr(text)),
                  QMessageBox::Yes | QMessageBox::No, parent, BoxFlags(parent));
  box.setDefaultButton(QMessageBox::Yes);
  return RunBox(box) == QMessageBox::Yes;
}

void TQtUserDialogs::ShowMessage(const std::string& text) {
  QWidget* parent = MessageBoxParent();
  QMessageBox box(QMessageBox::Information, QGuiApplication::applicationDisplayName(),
                  KeepProductNamesWhole(QStr(text)), QMessageBox::Ok, parent, BoxFlags(parent));
  RunBox(box);
}

void TQtUserDialogs::ShowMessageAside(const std::string& text) {
  QWidget* parent = MessageBoxParent();
  auto* box = new QMessageBox(QMessageBox::Information, QGuiApplication::applicationDisplayName(),
                              KeepProductNamesWhole(QStr(text)), QMessageBox::Ok, parent, BoxFlags(parent));
  box->setObjectName(QStringLiteral("ResultBox"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::NonModal);
  if (parent != nullptr && (parent->windowFlags() & Qt::WindowStaysOnTopHint))
    box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
  box->adjustSize();
  if (parent != nullptr) box->move(PlaceBeside(parent->frameGeometry(), box->frameGeometry().size(), parent->screen()));
  box->show();
  box->raise();
  // Read at once, as the modal box was: its OK has the keyboard, and the
  // page behind it keeps its own focus for when the box is closed.
  box->activateWindow();
}

std::string TQtUserDialogs::AskSaveFileName(const std::string& caption, const std::string& proposedPath) {
  // Not resolved: the writer refuses a link instead of writing through it.
  const QString chosen = QFileDialog::getSaveFileName(MessageBoxParent(), QStr(caption), QStr(proposedPath), QString(),
                                                      nullptr, QFileDialog::DontResolveSymlinks);
  return StdStr(chosen);
}

void TQtUserDialogs::ExitProgram(int status) {
  // Leave at once: the toolkit's objects are still alive on the stack, and
  // running their teardown from here is neither needed nor safe.
  std::fflush(nullptr);
  std::_Exit(status);
}

// The message boxes of the program as real Qt message boxes.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include "tvuserdialogs.h"

class QScreen;

/// Where a box of `box`'s size stands beside `window` on `screen` without
/// covering it: right of it when there is room, else left, else below
/// (its top level with the window's, kept on the screen).
QPoint PlaceBeside(const QRect& window, const QSize& box, const QScreen* screen);

class TQtUserDialogs : public TUserDialogs {
public:
  /// Question box with a question icon, Yes and No.
  bool AskYesNo(const std::string& caption, const std::string& text) override;
  /// Information box with an OK button, over the active window.
  void ShowMessage(const std::string& text) override;
  /// The same, not modal, beside the window in front (right of it where the
  /// screen has room, else left, else below), raised above it.
  void ShowMessageAside(const std::string& text) override;
  /// The toolkit's save dialog over the active window.
  std::string AskSaveFileName(const std::string& caption, const std::string& proposedPath) override;
  /// Ends the process at once with `status` (files of the log are unbuffered).
  [[noreturn]] void ExitProgram(int status) override;
};

// The message boxes of the program as real Qt message boxes.
#pragma once

#include "tvuserdialogs.h"

class TQtUserDialogs : public TUserDialogs {
public:
  /// Question box with a question icon, Yes and No.
  bool AskYesNo(const std::string& caption, const std::string& text) override;
  /// Information box with an OK button, over the active window.
  void ShowMessage(const std::string& text) override;
  /// The toolkit's save dialog over the active window.
  std::string AskSaveFileName(const std::string& caption, const std::string& proposedPath) override;
  /// Ends the process at once with `status` (files of the log are unbuffered).
  [[noreturn]] void ExitProgram(int status) override;
};

// The message boxes of the program as real Qt message boxes.
#pragma once

#include "tvuserdialogs.h"

class TQtUserDialogs : public TUserDialogs {
public:
  /// Question box with a question icon, Yes and No.
  bool AskYesNo(const std::string& caption, const std::string& text) override;
  /// Information box with an OK button, over the active window.
  void ShowMessage(const std::string& text) override;
  /// Pending events; user input that arrives meanwhile is dropped, not kept
  /// for later: keys pressed during a long command must not answer the
  /// dialog that follows it.
  void ProcessPendingEvents() override;
  /// Ends the process at once with `status` (files of the log are unbuffered).
  [[noreturn]] void ExitProgram(int status) override;
};

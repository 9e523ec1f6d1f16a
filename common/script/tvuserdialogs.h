// What the widget-free logic needs from the screen: a Yes/No question, a
// message with an OK button, and ending the program. (Repainting while a
// long command runs is the business of the run's progress,
// TevroLinuxInstaller_Progress.h.) The wizard installs a Qt implementation at start; tests install
// their own.
#pragma once

#include <string>

class TUserDialogs {
public:
  virtual ~TUserDialogs() = default;
  /// Modal question with a question icon and the buttons Yes and No.
  /// Returns true for Yes.
  virtual bool AskYesNo(const std::string& caption, const std::string& text) = 0;
  /// Modal information box with an OK button; returns when it is closed.
  virtual void ShowMessage(const std::string& text) = 0;
  /// An information box with an OK button that leaves the window in front
  /// usable: it stands beside that window, not over it, and returns at once.
  /// Without a screen the same as ShowMessage.
  virtual void ShowMessageAside(const std::string& text) { ShowMessage(text); }
  /// A save dialog titled `caption` that proposes `proposedPath`, asks
  /// before it replaces a file and gives a symbolic link's own path, never
  /// its target's. Returns the chosen path; empty when cancelled (and
  /// always without a screen).
  virtual std::string AskSaveFileName(const std::string& /*caption*/, const std::string& /*proposedPath*/) {
    return {};
  }
  /// Ends the program at once with the given exit status.
  [[noreturn]] virtual void ExitProgram(int status);
};

/// The dialogs in use. Without an installed implementation: questions are
/// answered Yes, messages go to standard error, nothing is repainted.
TUserDialogs& UserDialogs();
/// Installs `dialogs` (not owned); nullptr restores the default.
void SetUserDialogs(TUserDialogs* dialogs);

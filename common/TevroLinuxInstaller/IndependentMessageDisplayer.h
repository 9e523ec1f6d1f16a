// Progress texts of the installation run: to whoever watches the run (the
// installed progresses: the wait page's label, a console, a test), or in a
// modal message box.
#pragma once

#include <string>

class TIndependentMessageDisplayer {
public:
  TIndependentMessageDisplayer() = default;
  virtual ~TIndependentMessageDisplayer() = default;

  /// With `onLabel`: hands `text` to the installed progresses (ShowText) and
  /// lets them repaint at once (KeepResponsive), so the text is shown before
  /// the next long command starts. Without: shows `text` in a modal message
  /// box with an OK button and returns when it is closed.
  virtual void DisplayMessage(const std::string& text, bool onLabel);
};

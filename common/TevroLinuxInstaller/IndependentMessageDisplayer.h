// Progress texts of the installation run: to the progress that watches the
// run (the wait page's label, a console, a test), or in a modal message box.
#pragma once

#include <string>

class TProgress;

class TIndependentMessageDisplayer {
public:
  /// Shows the run's texts to `progress` (not owned), the run's observer.
  explicit TIndependentMessageDisplayer(TProgress& progress) : Progress(progress) {}
  virtual ~TIndependentMessageDisplayer() = default;
  TIndependentMessageDisplayer(const TIndependentMessageDisplayer&) = delete;
  TIndependentMessageDisplayer& operator=(const TIndependentMessageDisplayer&) = delete;

  /// With `onLabel`: hands `text` (masked) to the progress (ShowText) and
  /// lets it repaint at once (KeepResponsive), so the text is shown before
  /// the next long command starts. Without: shows `text` in a modal message
  /// box with an OK button and returns when it is closed.
  virtual void DisplayMessage(const std::string& text, bool onLabel);

  TProgress& Progress;
};

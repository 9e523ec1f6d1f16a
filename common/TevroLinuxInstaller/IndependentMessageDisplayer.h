// Progress texts of the installation run: on the wait page's label, or in a
// modal message box.
#pragma once

#include <string>

/// The label that shows progress texts. The wait page adapts its QLabel to
/// it; tests record the captions.
class TMessageLabel {
public:
  virtual ~TMessageLabel() = default;
  virtual void SetCaption(const std::string& caption) = 0;
};

class TIndependentMessageDisplayer {
public:
  /// `label` is not owned and may be null (then on-label texts only repaint).
  explicit TIndependentMessageDisplayer(TMessageLabel* label);
  virtual ~TIndependentMessageDisplayer() = default;

  /// With `onLabel`: sets the label's caption to `text` and at once processes
  /// pending window events, so the label is painted before the next long
  /// command starts. Without: shows `text` in a modal message box with an OK
  /// button and returns when it is closed.
  virtual void DisplayMessage(const std::string& text, bool onLabel);

  TMessageLabel* MessageLabel;
};

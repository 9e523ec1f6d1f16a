// Using the pages and dialogs from the keyboard alone: where the focus goes
// when a window appears, what Return, Escape and F1 do, radio groups as one
// Tab stop, the tab order, and a focus frame that can be seen.
#pragma once

#include <QObject>
#include <QPointer>

#include <vector>

class QAbstractButton;
class QEvent;
class QKeyEvent;
class QRadioButton;
class QWidget;
class TInfoImage;

/// The keyboard rules of one page or dialog window:
/// - Shown/Activated: when the window appears, the focus goes to the control
///   the user had focused there before (a page returned to keeps its field),
///   else to FirstInput, else to the first input in tab order (information
///   icons and push buttons are no inputs).
/// - Return clicks the focused push button; elsewhere, unless the focused
///   control handles Return itself (HandlesReturnItself, or a text field that
///   accepts an inline completion), it clicks ReturnButton (Next or Finish).
///   Escape first closes a shown hint (or only takes the place of the one
///   that went away by itself before it, TakeHintVanishedByItself), else
///   clicks EscapeButton (Back). A held key's repeats do nothing, and a
///   hidden or disabled button is not clicked.
/// - F1 shows the hint of the focused control's information icon.
/// - The arrow keys move through a radio group (KeepRadioGroupsOneTabStop).
/// - Every group of radio buttons is one Tab stop (KeepRadioGroupsOneTabStop).
class TKeyboardNavigation : public QObject {
public:
  /// Watches `window`'s keys and focus; owned by the window.
  explicit TKeyboardNavigation(QWidget* window);

  QPointer<QAbstractButton> ReturnButton;  ///< Next or Finish
  QPointer<QAbstractButton> EscapeButton;  ///< Back
  QPointer<QWidget> FirstInput;            ///< null: the first input in tab order

  /// The window was shown by the program: its next activation places the focus.
  void Shown();
  /// Call after the window's activation handler: places a pending focus and
  /// makes each radio group one Tab stop again (the handler may show or hide
  /// controls).
  void Activated();
  /// Where the focus goes now: the control the user last focused in this
  /// window when it can take the focus, else the first input.
  QWidget* FocusTarget() const;
  /// The first control in tab order that is an input.
  QWidget* FirstInputInTabOrder() const;
  /// Sets the window's tab order: the controls in this order. Pages list
  /// their controls from top to bottom and left to right, then Back, then
  /// Next or Finish.
  void SetTabOrder(const std::vector<QWidget*>& chain);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  bool HandleKey(QKeyEvent* key);
  bool CanTakeFocus(const QWidget* widget) const;
  static bool Click(QAbstractButton* button);

  QWidget* window_;
  std::vector<QPointer<QWidget>> order_;
  QPointer<QWidget> lastFocused_;
  bool focusPending_ = false;
};

/// Makes every group of auto-exclusive radio buttons of `window` (the buttons
/// with one parent) a single Tab stop: its checked visible button, else its
/// first visible one. The arrow keys move inside a group and check as they
/// go: Down and Right to the next choice (NextInGroup), Up and Left to the
/// previous one.
void KeepRadioGroupsOneTabStop(QWidget* window);

/// The choice `step` (1 or -1) places after `radio` in its group, in the
/// order of the buttons in their parent, wrapping from the last to the first
/// and back, passing over hidden and disabled ones; null when there is no
/// other.
QRadioButton* NextInGroup(QRadioButton* radio, int step);

/// Marks `control` as handling Return itself (the password field): its
/// Return never reaches the window's Return button.
void HandlesReturnItself(QWidget* control);

/// The information icon whose hint explains `control` (F1); null for none.
void SetInfoImageOf(QWidget* control, TInfoImage* icon);
TInfoImage* InfoImageOf(const QWidget* control);

/// Installs the application style's focus frame: every focused control (also
/// text fields, text boxes and information icons) shows a solid frame in the
/// palette's highlight colour, from the moment it has the focus. Call once
/// after the application object exists, before the pages are created.
void UseVisibleFocusFrames();

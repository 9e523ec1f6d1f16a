// The hints of the information icons: where they appear (beside or away
// from the question they explain, never over it), how long they stay, and
// what screen readers hear when one appears.
#pragma once

#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QSize>

class QWidget;
class TInfoImage;

/// Room between a hint and what it must not cover, in pixels.
inline constexpr int HintGap = 2;

/// The top-left corner, in screen coordinates, of a hint of `size` that
/// explains a question: `icon` is the information icon, `question` the
/// question with its controls, `screen` the room on the screen. The first
/// place that lies on the screen and covers neither the question nor the
/// icon wins: below the icon (its anchor, one pixel in), right of it, below
/// the question, above it, left of it. When none fits, the hint stands below
/// the icon as far as the screen allows.
QPoint HintPlacement(const QRect& icon, const QRegion& question, const QSize& size, const QRect& screen);

/// How long a shown hint stays.
enum class THintLasting {
  /// Until Escape, a click or a focus change (the mouse moved to another
  /// control, or its window losing the activation, closes it too; a resting
  /// pointer that the hint happens to cover does not).
  UntilDismissed,
  /// As a hover hint: the toolkit's time, or until the mouse leaves.
  Ordinary,
};

/// Shows the hint of `icon` (its tool tip text) at HintPlacement, on the
/// icon's screen, no wider than a page (a longer line wraps). The question it explains is the area SetQuestionOf gave,
/// with every visible control whose information icon it is (InfoImageOf).
void ShowHintOf(TInfoImage* icon, THintLasting lasting);

/// Names `question` (a panel with the question and its controls) as what
/// `icon` explains; its hint never covers it.
void SetQuestionOf(TInfoImage* icon, QWidget* question);

/// The area, in screen coordinates, that the hint of `icon` must not cover.
QRegion ExplainedArea(const TInfoImage* icon);

/// The hint window shown now (the toolkit's tool tip window), or null.
QWidget* ShownHintWindow();

/// Starts watching the program's hints, once: each hint that appears is
/// announced to screen readers (it is a tool tip that shows), and a hint
/// that goes away by itself (its time ran out, its window lost the
/// activation) is noted for TakeHintVanishedByItself.
void WatchHints();

/// Whether a hint went away by itself since the last key press, mouse click
/// or focus change; taking it forgets it. Asked once for each key press.
bool TakeHintVanishedByItself();

#include "TevroLinuxInstaller_Hints.h"

#include <QAccessible>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <QToolTip>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <limits>

#include "TevroLinuxInstaller_Accessibility.h"
#include "TevroLinuxInstaller_BaseForm.h"
#include "TevroLinuxInstaller_Keyboard.h"

namespace {

constexpr const char* QuestionProperty = "tevroQuestion";

bool IsHintWindow(const QObject* object) {
  if (!object->isWidgetType()) return false;
  const auto* widget = static_cast<const QWidget*>(object);
  return widget->isWindow() &&
         (widget->inherits("QTipLabel") || widget->objectName() == QLatin1String("qtooltip_label"));
}

QRect OnScreen(const QWidget* widget) { return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()); }

/// Watches every event of the program for the hint windows: announces each
/// one that appears, and tells a hint that went away by itself from one that
/// the user closed.
class THintWatch : public QObject {
public:
  static THintWatch* Instance() {
    static QPointer<THintWatch> watch;
    if (watch == nullptr && QCoreApplication::instance() != nullptr) {
      watch = new THintWatch(QCoreApplication::instance());
      QCoreApplication::instance()->installEventFilter(watch);
    }
    return watch;
  }

  bool Vanished = false;

  /// Keeps the hint shown now against the crossings of a pointer that does
  /// not move. The toolkit closes a hint when the mouse leaves any control,
  /// and a hint that appears under a resting pointer makes the control
  /// below it report just that: the hint would go as soon as it came.
  void HoldWhilePointerRests() {
    holding_ = true;
    restingAt_ = QCursor::pos();
    // In front of the hint's own filter, which the hint installed after.
    QCoreApplication::instance()->installEventFilter(this);
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Show:
        if (IsHintWindow(watched)) {
          shown_ = true;
          holding_ = false;
          userEnded_ = false;
          Vanished = false;
          Announce(static_cast<QWidget*>(watched));
        }
        break;
      case QEvent::Hide:
        if (shown_ && IsHintWindow(watched)) {
          shown_ = false;
          holding_ = false;
          // The click or focus change that closes a hint reaches the hint's
          // own filter first, which closes it at once: the event comes here
          // only after the window is gone. Decided once it has.
          QTimer::singleShot(0, this, [this] {
            if (!shown_ && !userEnded_) Vanished = true;
          });
        }
        break;
      case QEvent::ShortcutOverride:  // sent for every key press before the press
      case QEvent::KeyPress:
        userEnded_ = true;
        break;
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
      case QEvent::FocusIn:
      case QEvent::FocusOut:
        userEnded_ = true;
        Vanished = false;
        break;
      case QEvent::Leave:
        // A hint (or its move) under the resting pointer: not the user's.
        if (holding_ && shown_ && QCursor::pos() == restingAt_) return true;
        userEnded_ = true;  // the user moved the mouse away
        break;
      default:
        break;
    }
    return false;
  }

private:
  using QObject::QObject;

  static void Announce(QWidget* hint) {
    // The toolkit sends no showing event for a tool tip; a screen reader
    // reads one that it is told about.
    InstallAccessibleInterfaces();
    QAccessibleEvent shown(hint, QAccessible::ObjectShow);
    SendAccessibleEvent(&shown);
  }

  bool shown_ = false;
  bool userEnded_ = false;
  bool holding_ = false;
  QPoint restingAt_;
};

}  // namespace

QPoint HintPlacement(const QRect& icon, const QRegion& question, const QSize& size, const QRect& screen) {
  const QRegion covered = question + QRegion(icon);
  const QRect around = covered.boundingRect();
  const auto clampX = [&](int x) {
    return std::clamp(x, screen.left(), std::max(screen.left(), screen.right() + 1 - size.width()));
  };
  const auto clampY = [&](int y) {
    return std::clamp(y, screen.top(), std::max(screen.top(), screen.bottom() + 1 - size.height()));
  };
  const QPoint anchor(icon.left() + 1, icon.bottom() + 1 + HintGap);
  const QPoint places[] = {
      anchor,
      QPoint(icon.right() + 1 + HintGap, icon.top() + 1),
      QPoint(clampX(around.left()), around.bottom() + 1 + HintGap),
      QPoint(clampX(around.left()), around.top() - HintGap - size.height()),
      QPoint(around.left() - HintGap - size.width(), clampY(icon.top() + 1)),
  };
  for (const QPoint& place : places) {
    const QRect hint(place, size);
    if (screen.contains(hint) && !covered.intersects(hint)) return place;
  }
  return QPoint(clampX(anchor.x()), clampY(anchor.y()));
}

void SetQuestionOf(TInfoImage* icon, QWidget* question) {
  icon->setProperty(QuestionProperty, QVariant::fromValue(static_cast<QObject*>(question)));
}

QRegion ExplainedArea(const TInfoImage* icon) {
  QRegion area(OnScreen(icon));
  auto* question = qobject_cast<QWidget*>(icon->property(QuestionProperty).value<QObject*>());
  if (question != nullptr && question->isVisible()) area += OnScreen(question);
  for (QWidget* control : icon->window()->findChildren<QWidget*>())
    if (control->isVisible() && InfoImageOf(control) == icon) area += OnScreen(control);
  return area;
}

QWidget* ShownHintWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->isVisible() && IsHintWindow(widget)) return widget;
  return nullptr;
}

void ShowHintOf(TInfoImage* icon, THintLasting lasting) {
  WatchHints();
  // The toolkit's longest time: in effect, until something closes it.
  const int time = lasting == THintLasting::UntilDismissed ? std::numeric_limits<int>::max() : -1;
  QToolTip::showText(InfoHintPosition(icon), icon->Hint(), icon, QRect(), time);
  QWidget* hint = ShownHintWindow();
  if (hint == nullptr) return;
  if (lasting == THintLasting::UntilDismissed) THintWatch::Instance()->HoldWhilePointerRests();
  const QScreen* screen = icon->screen();
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  // No wider than a page: a longer line wraps.
  const int widest = std::min(PageWidth, screen->availableGeometry().width());
  if (auto* label = qobject_cast<QLabel*>(hint); label != nullptr && label->width() > widest) {
    label->setWordWrap(true);
    label->resize(widest, label->heightForWidth(widest));
  }
  // The place of the hint itself (a desktop may give it a frame around it).
  hint->setGeometry(QRect(HintPlacement(OnScreen(icon), ExplainedArea(icon), hint->size(), screen->availableGeometry()),
                          hint->size()));
}

void WatchHints() { THintWatch::Instance(); }

bool TakeHintVanishedByItself() {
  THintWatch* watch = THintWatch::Instance();
  if (watch == nullptr || !watch->Vanished) return false;
  watch->Vanished = false;
  return true;
}

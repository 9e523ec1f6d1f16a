#include "TevroLinuxInstaller_Keyboard.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QHash>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPen>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleFactory>
#include <QStyleOption>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "TevroLinuxInstaller_BaseForm.h"
#include "TevroLinuxInstaller_Hints.h"

namespace {

constexpr const char* HandlesReturnProperty = "tevroHandlesReturn";
constexpr const char* InfoImageProperty = "tevroInfoImage";

/// Notes which widget a key press was sent to first, before any handler can
/// move the focus: by the time an unhandled key reaches its window, a
/// handler (the password field's Return) may have opened other windows.
class TKeyOrigin : public QObject {
public:
  static TKeyOrigin* Instance() {
    static QPointer<TKeyOrigin> origin;
    if (origin == nullptr && QCoreApplication::instance() != nullptr) {
      origin = new TKeyOrigin(QCoreApplication::instance());
      QCoreApplication::instance()->installEventFilter(origin);
    }
    return origin;
  }

  QPointer<QWidget> Widget;
  /// Whether a hint was shown when the key went down (a handler may close
  /// it before the window sees the key).
  bool HintWasShown = false;
  /// Whether a hint had gone away by itself before the key went down (the
  /// user may be pressing Escape to close it).
  bool HintVanished = false;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr) return false;
    // The first delivery goes to the focus widget (or to a window without
    // one); the steps up to the parents come after it.
    QWidget* focus = QApplication::focusWidget();
    const bool first = widget == focus || (focus != nullptr && widget->focusProxy() == focus) ||
                       (focus == nullptr && widget->isWindow());
    if (!first) return false;
    if (event->type() == QEvent::ShortcutOverride) {
      // Sent for every press before the press itself.
      hintAtOverride_ = QToolTip::isVisible();
      return false;
    }
    Widget = widget;
    HintWasShown = hintAtOverride_ || QToolTip::isVisible();
    HintVanished = TakeHintVanishedByItself();
    hintAtOverride_ = false;
    return false;
  }

private:
  using QObject::QObject;
  bool hintAtOverride_ = false;
};

/// The arrow keys of the radio buttons: Down and Right choose the next
/// choice of the group, Up and Left the previous one, in the group's order
/// (the order of the buttons in their panel) and from the last back to the
/// first; hidden and disabled choices are passed over. The toolkit's own
/// rule goes by the buttons' places on the screen, which side-by-side
/// groups and rows of differing widths defeat.
class TRadioGroupArrows : public QObject {
public:
  static TRadioGroupArrows* Instance() {
    static QPointer<TRadioGroupArrows> arrows;
    if (arrows == nullptr && QCoreApplication::instance() != nullptr)
      arrows = new TRadioGroupArrows(QCoreApplication::instance());
    return arrows;
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if ((key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != Qt::NoModifier) return false;
    int step = 0;
    switch (key->key()) {
      case Qt::Key_Down:
      case Qt::Key_Right:
        step = 1;
        break;
      case Qt::Key_Up:
      case Qt::Key_Left:
        step = -1;
        break;
      default:
        return false;
    }
    auto* radio = qobject_cast<QRadioButton*>(watched);
    if (radio == nullptr || !radio->autoExclusive()) return false;
    key->accept();
    if (QRadioButton* next = NextInGroup(radio, step)) {
      next->setFocus(Qt::TabFocusReason);
      // Chosen at once, as a click would: the page sees the user's choice.
      if (!next->isChecked()) next->click();
    }
    return true;
  }

private:
  using QObject::QObject;
};

bool IsInput(const QWidget* widget) {
  return qobject_cast<const QPushButton*>(widget) == nullptr && qobject_cast<const TInfoImage*>(widget) == nullptr;
}

bool PlainKey(const QKeyEvent* key) { return (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier; }

double RelativeLuminance(const QColor& colour) {
  const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

/// The contrast ratio of two colours (1 to 21).
double ContrastRatio(const QColor& a, const QColor& b) {
  const double la = RelativeLuminance(a);
  const double lb = RelativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

/// The colour of the focus frame: the highlight colour, unless it stands out
/// less than 3:1 from the window or field background; then the text colour.
QColor FocusFrameColour(const QPalette& palette) {
  const QColor highlight = palette.color(QPalette::Active, QPalette::Highlight);
  if (ContrastRatio(highlight, palette.color(QPalette::Active, QPalette::Window)) >= 3.0 &&
      ContrastRatio(highlight, palette.color(QPalette::Active, QPalette::Base)) >= 3.0)
    return highlight;
  return palette.color(QPalette::Active, QPalette::WindowText);
}

/// Draws the focus frame: two pixels inside `rect`.
void DrawFocusFrame(QPainter* painter, const QRect& rect, const QPalette& palette) {
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, false);
  QPen pen(FocusFrameColour(palette), 2);
  pen.setJoinStyle(Qt::MiterJoin);
  painter->setPen(pen);
  painter->setBrush(Qt::NoBrush);
  painter->drawRect(QRectF(rect).adjusted(1, 1, -1, -1));
  painter->restore();
}

/// The application's style with a focus frame that shows whenever a control
/// has the focus, not only after the keyboard moved it, and that is drawn as
/// a solid line rather than the faint dotted or tinted one.
class TFocusFrameStyle : public QProxyStyle {
public:
  using QProxyStyle::QProxyStyle;

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    if (element == PE_FrameFocusRect) {
      DrawFocusFrame(painter, option->rect, option->palette);
      return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    // Text fields and text boxes mark their focus with their frame.
    const bool framedField = element == PE_FrameLineEdit ||
                             (element == PE_Frame && qobject_cast<const QAbstractScrollArea*>(widget) != nullptr);
    if (framedField && (option->state & State_HasFocus) && (option->state & State_Enabled))
      DrawFocusFrame(painter, option->rect, option->palette);
  }

  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    const int value = QProxyStyle::pixelMetric(metric, option, widget);
    // Room for the whole frame around a text box: its contents would cover
    // the inner half.
    if (metric == PM_DefaultFrameWidth && qobject_cast<const QAbstractScrollArea*>(widget) != nullptr)
      return std::max(value, 2);
    return value;
  }

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    QProxyStyle::drawControl(element, option, painter, widget);
    // Not every style asks for a focus frame on a push button.
    if (element == CE_PushButton && (option->state & State_HasFocus) && (option->state & State_Enabled))
      DrawFocusFrame(painter, subElementRect(SE_PushButtonFocusRect, option, widget), option->palette);
  }

  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget) const override {
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    if (control == CC_ComboBox && (option->state & State_HasFocus) && (option->state & State_Enabled))
      DrawFocusFrame(painter, option->rect, option->palette);
  }
};

}  // namespace

// --- one window ---------------------------------------------------------------

TKeyboardNavigation::TKeyboardNavigation(QWidget* window) : QObject(window), window_(window) {
  window->installEventFilter(this);
  TKeyOrigin::Instance();
  WatchHints();
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget* /*old*/, QWidget* now) {
    // Push buttons are left with the focus they got by a click; the page
    // keeps the field the user worked in.
    if (now != nullptr && now->window() == window_ && now != window_ && qobject_cast<QPushButton*>(now) == nullptr)
      lastFocused_ = now;
  });
}

void TKeyboardNavigation::Shown() { focusPending_ = true; }

void TKeyboardNavigation::Activated() {
  KeepRadioGroupsOneTabStop(window_);
  if (!focusPending_ || !window_->isVisible()) return;
  focusPending_ = false;
  // The control the user left is taken back as it was; a first visit
  // enters the page as Tab would (a field's text selected, ready to be
  // typed over).
  const bool returning = CanTakeFocus(lastFocused_);
  if (QWidget* target = FocusTarget()) target->setFocus(returning ? Qt::ActiveWindowFocusReason : Qt::TabFocusReason);
}

bool TKeyboardNavigation::CanTakeFocus(const QWidget* widget) const {
  return widget != nullptr && widget->focusPolicy() != Qt::NoFocus && widget->isEnabled() &&
         widget->isVisibleTo(window_);
}

QWidget* TKeyboardNavigation::FocusTarget() const {
  if (CanTakeFocus(lastFocused_)) return lastFocused_;
  if (CanTakeFocus(FirstInput)) return FirstInput;
  return FirstInputInTabOrder();
}

QWidget* TKeyboardNavigation::FirstInputInTabOrder() const {
  // The focus chain is a ring that the window itself sits in somewhere; the
  // page's order starts where SetTabOrder says.
  QWidget* start = order_.empty() ? window_->nextInFocusChain() : order_.front().data();
  QWidget* widget = start;
  do {
    if (widget == nullptr) return nullptr;
    if (widget != window_ && widget->focusProxy() == nullptr && (widget->focusPolicy() & Qt::TabFocus) &&
        CanTakeFocus(widget) && IsInput(widget))
      return widget;
    widget = widget->nextInFocusChain();
  } while (widget != start);
  return nullptr;
}

void TKeyboardNavigation::SetTabOrder(const std::vector<QWidget*>& chain) {
  order_.assign(chain.begin(), chain.end());
  for (std::size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
  for (QWidget* widget : chain)
    if (qobject_cast<QComboBox*>(widget) != nullptr) widget->installEventFilter(this);
}

bool TKeyboardNavigation::Click(QAbstractButton* button) {
  if (button == nullptr || !button->isVisible() || !button->isEnabled()) return false;
  button->click();
  return true;
}

bool TKeyboardNavigation::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if (watched == window_) return HandleKey(key);
  // An editable list keeps Return, Escape and F1 to itself; only a name
  // it completes while the user types is its own business.
  auto* list = qobject_cast<QComboBox*>(watched);
  if (list == nullptr || !list->isEditable() || !PlainKey(key)) return false;
  if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter && key->key() != Qt::Key_Escape &&
      key->key() != Qt::Key_F1)
    return false;
  const QLineEdit* field = list->lineEdit();
  const bool completing = field != nullptr && field->hasSelectedText() && field->selectionStart() > 0 &&
                          field->selectionStart() + field->selectedText().size() == field->text().size();
  if (completing && key->key() != Qt::Key_F1) return false;
  return HandleKey(key);
}

bool TKeyboardNavigation::HandleKey(QKeyEvent* key) {
  // Only keys that no control of the window took reach it here.
  if (!PlainKey(key)) return false;
  const TKeyOrigin* pressed = TKeyOrigin::Instance();
  QWidget* origin = pressed != nullptr ? pressed->Widget.data() : nullptr;
  if (origin == nullptr || origin->window() != window_) return false;  // another window's press
  switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
      key->accept();
      if (key->isAutoRepeat() || origin->property(HandlesReturnProperty).toBool()) return true;
      if (auto* button = qobject_cast<QPushButton*>(origin)) {
        Click(button);
        return true;
      }
      Click(ReturnButton);
      return true;
    }
    case Qt::Key_Escape:
      key->accept();
      if (pressed->HintWasShown || pressed->HintVanished || QToolTip::isVisible()) {
        QToolTip::hideText();
        return true;
      }
      if (!key->isAutoRepeat()) Click(EscapeButton);
      return true;
    case Qt::Key_F1: {
      TInfoImage* icon = InfoImageOf(origin);
      if (icon == nullptr) icon = qobject_cast<TInfoImage*>(origin);
      if (icon == nullptr) return false;
      key->accept();
      TTevroLinuxInstallerBaseForm::ShowInfoHint(icon);
      return true;
    }
    default:
      return false;
  }
}

// --- free helpers ---------------------------------------------------------------

void KeepRadioGroupsOneTabStop(QWidget* window) {
  std::map<QWidget*, std::vector<QRadioButton*>> groups;
  std::vector<QWidget*> order;  // parents in the order their first button comes
  for (QRadioButton* radio : window->findChildren<QRadioButton*>()) {
    if (!radio->autoExclusive()) continue;
    auto& group = groups[radio->parentWidget()];
    if (group.empty()) order.push_back(radio->parentWidget());
    group.push_back(radio);
  }
  for (QWidget* parent : order) {
    const std::vector<QRadioButton*>& group = groups[parent];
    QRadioButton* stop = nullptr;
    for (QRadioButton* radio : group)
      if (stop == nullptr && radio->isChecked() && !radio->isHidden()) stop = radio;
    for (QRadioButton* radio : group)
      if (stop == nullptr && !radio->isHidden()) stop = radio;
    if (stop == nullptr) stop = group.front();
    for (QRadioButton* radio : group) {
      const Qt::FocusPolicy policy = radio->focusPolicy();
      radio->setFocusPolicy(radio == stop ? Qt::FocusPolicy(policy | Qt::TabFocus)
                                          : Qt::FocusPolicy(policy & ~Qt::TabFocus));
    }
    // A check by the program (an "Other" field that selects its choice)
    // moves the stop as well.
    for (QRadioButton* radio : group) {
      if (radio->property("tevroOneTabStop").toBool()) continue;
      radio->setProperty("tevroOneTabStop", true);
      radio->installEventFilter(TRadioGroupArrows::Instance());
      QObject::connect(radio, &QRadioButton::toggled, radio, [window](bool checked) {
        if (checked) KeepRadioGroupsOneTabStop(window);
      });
    }
  }
}

QRadioButton* NextInGroup(QRadioButton* radio, int step) {
  std::vector<QRadioButton*> group;
  for (QObject* child : radio->parent()->children()) {
    auto* sibling = qobject_cast<QRadioButton*>(child);
    if (sibling != nullptr && sibling->autoExclusive()) group.push_back(sibling);
  }
  const auto at = std::find(group.begin(), group.end(), radio);
  if (at == group.end() || step == 0) return nullptr;
  const auto size = static_cast<std::ptrdiff_t>(group.size());
  std::ptrdiff_t index = at - group.begin();
  for (std::ptrdiff_t tried = 1; tried < size; ++tried) {
    index = ((index + (step > 0 ? 1 : -1)) % size + size) % size;
    QRadioButton* candidate = group[static_cast<std::size_t>(index)];
    if (!candidate->isHidden() && candidate->isEnabled()) return candidate;
  }
  return nullptr;
}

void HandlesReturnItself(QWidget* control) { control->setProperty(HandlesReturnProperty, true); }

void SetInfoImageOf(QWidget* control, TInfoImage* icon) {
  control->setProperty(InfoImageProperty, QVariant::fromValue(static_cast<QObject*>(icon)));
}

TInfoImage* InfoImageOf(const QWidget* control) {
  if (control == nullptr) return nullptr;
  return qobject_cast<TInfoImage*>(control->property(InfoImageProperty).value<QObject*>());
}

void UseVisibleFocusFrames() {
  if (dynamic_cast<TFocusFrameStyle*>(QApplication::style()) != nullptr) return;
  QStyle* base = QStyleFactory::create(QApplication::style()->name());
  QApplication::setStyle(new TFocusFrameStyle(base));
}

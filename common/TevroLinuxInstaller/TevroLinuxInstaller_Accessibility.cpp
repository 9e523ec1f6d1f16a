#include "TevroLinuxInstaller_Accessibility.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>

#include <utility>

#include "TevroLinuxInstaller_BaseForm.h"
#include "TevroLinuxInstaller_Hints.h"
#include "TevroLinuxInstaller_Keyboard.h"
#include "TevroLinuxInstaller_LanguageObject.h"

namespace {

constexpr const char* StatusTextProperty = "tevroStatusText";
constexpr const char* ExpanderProperty = "tevroExpander";

/// An information icon: a button whose press shows the hint.
class TInfoImageAccessible : public QAccessibleWidget {
public:
  explicit TInfoImageAccessible(QWidget* icon) : QAccessibleWidget(icon, QAccessible::Button) {}

  QString text(QAccessible::Text t) const override {
    // A description set by DescribeQuestion wins; an icon without one falls back to its tooltip.
    if (t == QAccessible::Description && widget()->accessibleDescription().isEmpty())
      return SpokenText(widget()->toolTip());
    return QAccessibleWidget::text(t);
  }
  QStringList actionNames() const override { return QAccessibleWidget::actionNames() << pressAction(); }
  void doAction(const QString& action) override {
    if (action == pressAction()) {
      TTevroLinuxInstallerBaseForm::ShowInfoHint(static_cast<TInfoImage*>(widget()));
      return;
    }
    QAccessibleWidget::doAction(action);
  }
};

/// What a status text says now: the news announced in its place, else its
/// own text as it is spoken.
QString StatusSaid(const QLabel* label) {
  return label->accessibleName().isEmpty() ? SpokenText(label->text()) : label->accessibleName();
}

/// A status text: its name is what it says now, and so is its text, whose
/// changes carry the new words (a screen reader hears them even when the
/// next change comes before it asked for the name).
class TStatusTextAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
  explicit TStatusTextAccessible(QWidget* label) : QAccessibleWidget(label, QAccessible::StatusBar) {}

  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return StatusSaid(static_cast<QLabel*>(widget()));
    return QAccessibleWidget::text(t);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.readOnly = true;
    return s;
  }

  // The text: read-only, without a selection or a cursor of its own.
  QString text(int startOffset, int endOffset) const override {
    return Said().mid(startOffset, endOffset - startOffset);
  }
  int characterCount() const override { return static_cast<int>(Said().size()); }
  void selection(int /*selectionIndex*/, int* startOffset, int* endOffset) const override {
    *startOffset = *endOffset = 0;
  }
  int selectionCount() const override { return 0; }
  void addSelection(int /*startOffset*/, int /*endOffset*/) override {}
  void removeSelection(int /*selectionIndex*/) override {}
  void setSelection(int /*selectionIndex*/, int /*startOffset*/, int /*endOffset*/) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int /*position*/) override {}
  QRect characterRect(int /*offset*/) const override { return {}; }
  int offsetAtPoint(const QPoint& /*point*/) const override { return -1; }
  void scrollToSubstring(int /*startIndex*/, int /*endIndex*/) override {}
  QString attributes(int /*offset*/, int* startOffset, int* endOffset) const override {
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
  }

private:
  QString Said() const { return StatusSaid(static_cast<QLabel*>(widget())); }
};

/// A button that opens and closes a part of its window: a toggle button
/// whose state says whether the part is open.
class TExpanderAccessible : public QAccessibleWidget {
public:
  explicit TExpanderAccessible(QWidget* button) : QAccessibleWidget(button, QAccessible::Button) {}

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
      return SpokenText(static_cast<QAbstractButton*>(widget())->text());
    return QAccessibleWidget::text(t);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    const bool open = static_cast<QAbstractButton*>(widget())->isChecked();
    s.checkable = true;
    s.checked = open;
    s.expandable = true;
    s.expanded = open;
    s.collapsed = !open;
    return s;
  }
  QStringList actionNames() const override {
    return QAccessibleWidget::actionNames() << pressAction() << toggleAction();
  }
  void doAction(const QString& action) override {
    if (action == pressAction() || action == toggleAction()) {
      static_cast<QAbstractButton*>(widget())->click();
      return;
    }
    QAccessibleWidget::doAction(action);
  }
};

QAccessibleInterface* ProgramAccessibleFactory(const QString& key, QObject* object) {
  if (key == QLatin1String("TInfoImage")) return new TInfoImageAccessible(static_cast<QWidget*>(object));
  if (key == QLatin1String("QLabel") && object->property(StatusTextProperty).toBool())
    return new TStatusTextAccessible(static_cast<QWidget*>(object));
  if (object->property(ExpanderProperty).toBool()) return new TExpanderAccessible(static_cast<QWidget*>(object));
  return nullptr;
}

/// An interface made before a property chose another kind (a screen reader
/// asked already) is dropped, so that the next question makes the right one.
template <typename TWanted>
void ForgetOtherInterface(QWidget* widget) {
  if (!QAccessible::isActive()) return;
  QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget);
  if (made != nullptr && dynamic_cast<TWanted*>(made) == nullptr)
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

/// The status text `label` says something else than `before`: its text
/// changed (the toolkit tells the change of its name itself).
void SendStatusChange(QLabel* label, const QString& before) {
  const QString now = StatusSaid(label);
  if (now == before) return;
  QAccessibleTextUpdateEvent changed(label, 0, before, now);
  SendAccessibleEvent(&changed);
}

QString Joined(const QString& first, const QString& second) {
  if (first.isEmpty()) return second;
  if (second.isEmpty()) return first;
  return first + QLatin1Char(' ') + second;
}

}  // namespace

QString SpokenText(const QString& shown) {
  // For example "tevro-", U+2060, "server\n" becomes "tevro-server": the line break turns into a
  // blank, which trimming drops.
  QString text = shown;
  text.remove(QChar(0x2060));
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return text.trimmed();
}

void NameChoice(QAbstractButton* choice, const QLabel* question, const QString& caption) {
  choice->setAccessibleName(Joined(SpokenText(question->text()), SpokenText(caption)));
}

void DescribeQuestion(QWidget* panel, QLabel* question, TInfoImage* info, const QString& informationWord) {
  const QString asked = SpokenText(question->text());
  const QString hint = info != nullptr ? SpokenText(info->Hint()) : QString();
  for (QWidget* control : panel->findChildren<QWidget*>()) {
    if (auto* radio = qobject_cast<QRadioButton*>(control)) {
      NameChoice(radio, question, radio->text());
    } else if (auto* box = qobject_cast<QCheckBox*>(control)) {
      box->setAccessibleName(SpokenText(box->text()));
    } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
      if (edit->focusProxy() != nullptr) continue;  // the text part of a list
      edit->setAccessibleName(edit->isReadOnly() ? SpokenText(edit->text()) : asked);
    } else if (auto* list = qobject_cast<QComboBox*>(control)) {
      question->setBuddy(list);
    } else if (qobject_cast<QPlainTextEdit*>(control) != nullptr) {
      control->setAccessibleName(asked);
    } else {
      continue;
    }
    control->setAccessibleDescription(hint);
    SetInfoImageOf(control, info);
  }
  if (info != nullptr) {
    SetQuestionOf(info, panel);
    info->setAccessibleName(Joined(SpokenText(informationWord) + QStr(PunctuationMark(":")), asked));
    info->setAccessibleDescription(hint);
  }
}

void AnnounceAsStatus(QLabel* label) {
  InstallAccessibleInterfaces();
  label->setProperty(StatusTextProperty, true);
  ForgetOtherInterface<TStatusTextAccessible>(label);
}

void AnnounceStatus(QLabel* label, const QString& text) {
  const QString before = StatusSaid(label);
  const QString spoken = SpokenText(text);
  if (spoken == before) return;
  label->setAccessibleName(spoken);
  SendStatusChange(label, before);
}

void SetStatusText(QLabel* label, const QString& text) {
  label->setText(text);
  // Back to the label's own text. The toolkit tells the change of the
  // label's name and text itself.
  if (!label->accessibleName().isEmpty()) label->setAccessibleName(QString());
}

void MakeExpander(QAbstractButton* button) {
  InstallAccessibleInterfaces();
  button->setCheckable(true);
  button->setProperty(ExpanderProperty, true);
  ForgetOtherInterface<TExpanderAccessible>(button);
  QObject::connect(button, &QAbstractButton::toggled, button, [button] {
    QAccessible::State changed;
    changed.checked = true;
    changed.expanded = true;
    changed.collapsed = true;
    QAccessibleStateChangeEvent event(button, changed);
    SendAccessibleEvent(&event);
  });
}

namespace {
TAccessibleEventWatcher& EventWatcher() {
  static TAccessibleEventWatcher watcher;
  return watcher;
}
}  // namespace

void SendAccessibleEvent(QAccessibleEvent* event) {
  if (EventWatcher()) EventWatcher()(event);
  QAccessible::updateAccessibility(event);
}

TAccessibleEventWatcher WatchAccessibleEvents(TAccessibleEventWatcher watcher) {
  return std::exchange(EventWatcher(), std::move(watcher));
}

void InstallAccessibleInterfaces() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  QAccessible::installFactory(ProgramAccessibleFactory);
}

#include "TevroLinuxInstaller_Accessibility.h"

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

/// An information icon: a button whose press shows the hint.
class TInfoImageAccessible : public QAccessibleWidget {
public:
  explicit TInfoImageAccessible(QWidget* icon) : QAccessibleWidget(icon, QAccessible::Button) {}

  QString text(QAccessible::Text t) const override {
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

/// A status text: its name is what it says now.
class TStatusTextAccessible : public QAccessibleWidget {
public:
  explicit TStatusTextAccessible(QWidget* label) : QAccessibleWidget(label, QAccessible::StatusBar) {}

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
      return SpokenText(static_cast<QLabel*>(widget())->text());
    return QAccessibleWidget::text(t);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.readOnly = true;
    return s;
  }
};

QAccessibleInterface* ProgramAccessibleFactory(const QString& key, QObject* object) {
  if (key == QLatin1String("TInfoImage")) return new TInfoImageAccessible(static_cast<QWidget*>(object));
  if (key == QLatin1String("QLabel") && object->property(StatusTextProperty).toBool())
    return new TStatusTextAccessible(static_cast<QWidget*>(object));
  return nullptr;
}

QString Joined(const QString& first, const QString& second) {
  if (first.isEmpty()) return second;
  if (second.isEmpty()) return first;
  return first + QLatin1Char(' ') + second;
}

}  // namespace

QString SpokenText(const QString& shown) {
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
  // An interface made before (a screen reader asked already) is a plain one.
  if (!QAccessible::isActive()) return;
  QAccessibleInterface* made = QAccessible::queryAccessibleInterface(label);
  if (made != nullptr && dynamic_cast<TStatusTextAccessible*>(made) == nullptr)
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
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

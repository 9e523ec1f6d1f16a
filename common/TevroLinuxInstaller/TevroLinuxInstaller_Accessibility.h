// What screen readers learn about the pages: every control's name from its
// visible caption or question, the hint of an information icon as the
// description of the controls it explains, the icons as buttons, and texts
// that report progress as status texts.
#pragma once

#include <QString>

#include <functional>

class QAbstractButton;
class QAccessibleEvent;
class QLabel;
class QWidget;
class TInfoImage;

/// A shown text as it is spoken: without the word joiners that keep product
/// names whole, line breaks as blanks, blanks at both ends removed.
QString SpokenText(const QString& shown);

/// Names the controls of one question, in the current language (call each
/// time the page sets its texts): a text field or text box by the question;
/// a drop-down list gets the question as its label (the label's buddy: on
/// this desktop a list's name is its current item); a radio button by the
/// question followed by its caption (so that the Yes of one question is not
/// the Yes of another); a check box by its caption; a read-only field by the
/// text it shows. With `info`, every
/// one of them gets the icon's hint as its description and is explained by
/// the icon under F1, and the icon is named `informationWord` + ":" and the
/// question.
void DescribeQuestion(QWidget* panel, QLabel* question, TInfoImage* info = nullptr,
                      const QString& informationWord = QString());

/// Names a choice by its question and `caption` (for a choice whose caption
/// is not its text: shortened, or shown by a field beside it).
void NameChoice(QAbstractButton* choice, const QLabel* question, const QString& caption);

/// Makes `label` a status text: screen readers know it as a status line and
/// hear each new text (the label announces its changes). For the texts a
/// page shows while it works, such as the installation's progress.
void AnnounceAsStatus(QLabel* label);

/// Says `text` through the status text `label` (AnnounceAsStatus): it
/// becomes what the status text says, its name and its text, until the
/// label shows a new text of its own (SetStatusText). For news that is not
/// the label's text, such as the step an installation has reached. Screen
/// readers hear each change: the name's change (the toolkit's event) and
/// the text's, which carries the new words (a text-update event).
void AnnounceStatus(QLabel* label, const QString& text);
/// Shows `text` in the status text `label`, which then says it again (the
/// toolkit's events of the label's name and text).
void SetStatusText(QLabel* label, const QString& text);

/// Makes the checkable `button` an expander for screen readers: a toggle
/// button, expandable, expanded while checked, each change of it sent as a
/// change of state (for a button that opens a part of the window, such as
/// Details).
void MakeExpander(QAbstractButton* button);

/// Sends `event` to the screen readers: the toolkit passes it on while one
/// listens. Every event the program sends of its own goes through here, and
/// reaches the watcher of WatchAccessibleEvents too.
void SendAccessibleEvent(QAccessibleEvent* event);

/// Watches the events SendAccessibleEvent sends, whether or not a screen
/// reader listens (empty: none); returns the watcher it replaces.
using TAccessibleEventWatcher = std::function<void(QAccessibleEvent*)>;
TAccessibleEventWatcher WatchAccessibleEvents(TAccessibleEventWatcher watcher);

/// Installs the accessible interfaces of the program's own controls
/// (information icons, status texts); done once, on first use.
void InstallAccessibleInterfaces();

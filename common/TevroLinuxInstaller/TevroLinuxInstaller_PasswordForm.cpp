#include "TevroLinuxInstaller_PasswordForm.h"

#include <QCloseEvent>
#include <QKeyEvent>

#include <algorithm>
#include <cctype>

#include "TevroLinuxInstaller_Accessibility.h"
#include "TevroLinuxInstaller_LanguageObject.h"
#include "TevroLinuxInstaller_ResourceStrings.h"
#include "TevroLinuxInstaller_Text.h"
#include "tvlog.h"
#include "tvuserdialogs.h"

namespace {

constexpr int FormWidth = 338;
constexpr int FormHeight = 267;
constexpr int Margin = 16;
constexpr int PanelGap = 10;
constexpr int CarriageReturn = 13;

QString Text(std::string_view identifier) { return QStr(ResourceText(PasswordFormCatalogue, identifier)); }

// Places the widget at the left edge of its parent and returns the y where the next one starts: a
// widget 20 high placed at 40 returns 60.
int PlaceStacked(QWidget* widget, int top, int width) {
  int height = widget->sizeHint().height();
  // The size hint of a wrapping label does not know the final width, so the height is asked for
  // that width; otherwise a long translation could be cut off.
  if (auto* label = qobject_cast<QLabel*>(widget); label != nullptr && label->wordWrap()) {
    height = std::max(height, label->heightForWidth(width));
  }
  // Buttons are as wide as their caption, so only the caption reacts to clicks.
  const int placedWidth =
      qobject_cast<QAbstractButton*>(widget) != nullptr ? std::min(width, widget->sizeHint().width()) : width;
  widget->setGeometry(0, top, placedWidth, height);
  return top + height;
}

}  // namespace

TTevroLinuxInstallerPasswordForm::TTevroLinuxInstallerPasswordForm(QWidget* parent)
    : TTevroLinuxInstallerBaseForm(parent) {
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  setFixedSize(FormWidth, FormHeight);  // the page frame's fixed size, made this dialog's
  BtnNext->hide();
  BackgroundImage->hide();

  PanelRights = MakeComponent<TPanel>(this, "PanelRights");
  PanelRights->setFrameShape(QFrame::NoFrame);
  LabelRights = MakeComponent<QLabel>(PanelRights, "LabelRights");
  LabelRights->setWordWrap(true);
  RadioBtnRoot = MakeComponent<QRadioButton>(PanelRights, "RadioBtnRoot");
  RadioBtnRoot->setText(QStringLiteral("Root"));
  RadioBtnSudo = MakeComponent<QRadioButton>(PanelRights, "RadioBtnSudo");
  RadioBtnSudo->setText(QStringLiteral("Sudo"));
  RadioBtnSudo->setChecked(true);

  PanelPassword = MakeComponent<TPanel>(this, "PanelPassword");
  PanelPassword->setFrameShape(QFrame::NoFrame);
  LabelPassword = MakeComponent<QLabel>(PanelPassword, "LabelPassword");
  EditPassword = MakeComponent<QLineEdit>(PanelPassword, "EditPassword");
  EditPassword->setEchoMode(QLineEdit::Password);
  EditPassword->installEventFilter(this);
  CheckBoxShowPassword = MakeComponent<QCheckBox>(PanelPassword, "CheckBoxShowPassword");

  BtnBack = MakeComponent<QPushButton>(this, "BtnBack");
  BtnFinish = MakeComponent<QPushButton>(this, "BtnFinish");

  // Return in the password field is the field's own (once per press).
  HandlesReturnItself(EditPassword);
  Keyboard->ReturnButton = BtnFinish;
  Keyboard->EscapeButton = BtnBack;
  Keyboard->FirstInput = EditPassword;
  Keyboard->SetTabOrder({RadioBtnRoot, RadioBtnSudo, EditPassword, CheckBoxShowPassword, BtnBack, BtnFinish});

  connect(CheckBoxShowPassword, &QCheckBox::toggled, this, [this] { CheckBoxShowPasswordChange(); });
  connect(BtnBack, &QPushButton::clicked, this, [this] { BtnBackClick(); });
  connect(BtnFinish, &QPushButton::clicked, this, [this] { BtnFinishClick(); });
}

void TTevroLinuxInstallerPasswordForm::FormActivate() {
  // Masked again on every activation; the check box shows the same state.
  {
    const QSignalBlocker blocker(CheckBoxShowPassword);
    CheckBoxShowPassword->setChecked(false);
  }
  EditPassword->setEchoMode(QLineEdit::Password);
  if (LanguageObject != nullptr) {
    LanguageObject->LoadCatalogue(PasswordFormCatalogue);
  }
  setWindowTitle(Text("rspassword"));
  LabelRights->setText(Text("rsrights"));
  LabelPassword->setText(Text("rspassword") + QStr(PunctuationMark(":")));
  CheckBoxShowPassword->setText(Text("rsshowpassword"));
  SetButtonCaption(BtnBack, Text("rsback"));
  SetButtonCaption(BtnFinish, Text("rsfinish"));
  DescribeQuestion(PanelRights, LabelRights);
  DescribeQuestion(PanelPassword, LabelPassword);

  // Layout: the two panels stacked at the top, the buttons at the bottom.
  const int innerWidth = width() - 2 * Margin;
  int bottom = PlaceStacked(LabelRights, 0, innerWidth);
  bottom = PlaceStacked(RadioBtnRoot, bottom, innerWidth);
  bottom = PlaceStacked(RadioBtnSudo, bottom, innerWidth);
  PanelRights->setGeometry(Margin, Margin, innerWidth, bottom);
  bottom = PlaceStacked(LabelPassword, 0, innerWidth);
  bottom = PlaceStacked(EditPassword, bottom, innerWidth);
  bottom = PlaceStacked(CheckBoxShowPassword, bottom, innerWidth);
  PanelPassword->setGeometry(Margin, PanelRights->geometry().bottom() + 1 + PanelGap, innerWidth, bottom);
  const int buttonTop = height() - Margin - BtnBack->height();
  BtnBack->move(Margin, buttonTop);
  BtnFinish->move(width() - Margin - BtnFinish->width(), buttonTop);
}

void TTevroLinuxInstallerPasswordForm::EditPasswordUTF8KeyPress(int key) {
  if (key == CarriageReturn) BtnFinishClick();
}

// Changes only how the text is displayed; the password in the field stays as typed.
void TTevroLinuxInstallerPasswordForm::CheckBoxShowPasswordChange() {
  EditPassword->setEchoMode(CheckBoxShowPassword->isChecked() ? QLineEdit::Normal : QLineEdit::Password);
}

bool TTevroLinuxInstallerPasswordForm::IsPasswordCorrect() {
  // One attempt at a time: a Return or a click that arrives while one runs,
  // or while its box is open, starts none (a locking PAM counts every try).
  if (attempting_) return false;
  attempting_ = true;
  TRunCommandElevated runner(StdStr(EditPassword->text()), RadioBtnSudo->isChecked(), "/bin/sh", "-c");
  bool correct = false;
  {
    // Painted while sudo or su answer (a wrong password takes them seconds);
    // what the user types or clicks meanwhile is dropped, so that it neither
    // starts another attempt nor closes the box that follows.
    const TCloseRefusal refusal;
    TKeepWindowsResponsive responsive(nullptr);
    const TScopedProgress watching(responsive);
    correct = ProveRootRights(runner, CommandOutput);
    responsive.KeepResponsive();
  }
  if (!correct) {
    std::string text = PasswordRefusalText(runner.SetUpError);
    if (runner.SetUpError.empty())
      if (const char* reason = RefusalTextIdentifier(RefusalReason(CommandOutput, CurrentGroupMembership())))
        text += "\n" + ResourceText(PasswordFormCatalogue, reason);
    ShowGuardedMessage(text);
    // Ready for the next try: the field has the focus, its text selected.
    EditPassword->setFocus(Qt::OtherFocusReason);
    EditPassword->selectAll();
  }
  attempting_ = false;
  return correct;
}

bool TTevroLinuxInstallerPasswordForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == EditPassword && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      // One attempt per press: a held key's repeats start none, and the
      // press, once it started one, goes no further (after a box it would
      // reach the page's Return button).
      if (!key->isAutoRepeat()) EditPasswordUTF8KeyPress(CarriageReturn);
      return true;
    }
  }
  return TTevroLinuxInstallerBaseForm::eventFilter(watched, event);
}

void TTevroLinuxInstallerPasswordForm::closeEvent(QCloseEvent* event) {
  // The close event is accepted whatever FormClose did, so FormClose cannot keep the window open.
  FormClose();
  event->accept();
}

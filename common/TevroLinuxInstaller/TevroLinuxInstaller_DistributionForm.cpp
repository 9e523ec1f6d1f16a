/*
 * Builds a fixed-size modal dialog around one text field and records in Accepted which button
 * closed it. The constructor leaves the texts empty; a subclass supplies them in FormActivate,
 * which runs from the activation event when guard_ lets it through. Showing and hiding reset
 * guard_, and deactivation is noted in it. Label heights depend on their text, so LayoutPanel has
 * to run again after a text changes.
 */
#include "TevroLinuxInstaller_DistributionForm.h"

#include <QApplication>
#include <QEvent>
#include <QHideEvent>
#include <QPalette>
#include <QShowEvent>

TTevroLinuxInstallerDistributionForm::TTevroLinuxInstallerDistributionForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint) {
  setModal(true);
  resize(DistributionFormWidth, DistributionFormHeight);
  KeepFixedSize(this);

  PanelDistr = new TPanel(this);
  PanelDistr->setObjectName(QStringLiteral("PanelDistr"));
  PanelDistr->setGeometry(24, 16, 272, 174);
  PanelDistr->setFrameShape(QFrame::NoFrame);
  PanelDistr->setAutoFillBackground(true);
  QPalette palette = PanelDistr->palette();
  palette.setColor(QPalette::Window, QApplication::palette().color(QPalette::Window));
  PanelDistr->setPalette(palette);

  LabelDistr = new QLabel(PanelDistr);
  LabelDistr->setObjectName(QStringLiteral("LabelDistr"));
  LabelDistr->setWordWrap(true);

  EditDistr = MakeComponent<QLineEdit>(PanelDistr, "EditDistr");

  LabelCorrect = new QLabel(PanelDistr);
  LabelCorrect->setObjectName(QStringLiteral("LabelCorrect"));
  LabelCorrect->setWordWrap(true);

  InfoDistribution = new TInfoImage(this);
  InfoDistribution->setObjectName(QStringLiteral("InfoDistribution"));
  InfoDistribution->resize(InfoImageSize, InfoImageSize);
  PlaceInfoImage(InfoDistribution, PanelDistr);

  BtnBack = new QPushButton(this);
  BtnBack->setObjectName(QStringLiteral("BtnBack"));
  // Push buttons in a dialog are auto-default otherwise and would take Return themselves; here
  // Keyboard handles that key.
  BtnBack->setAutoDefault(false);
  BtnBack->move(16, 200);
  BtnNext = new QPushButton(this);
  BtnNext->setObjectName(QStringLiteral("BtnNext"));
  BtnNext->setAutoDefault(false);
  BtnNext->move(BtnNext->x(), 200);

  connect(BtnBack, &QPushButton::clicked, this, [this] { BtnBackClick(); });
  connect(BtnNext, &QPushButton::clicked, this, [this] { BtnNextClick(); });
  // Escape goes Back like the button (the dialog's own reject would leave
  // Accepted as it was).
  Keyboard = new TKeyboardNavigation(this);
  Keyboard->ReturnButton = BtnNext;
  Keyboard->EscapeButton = BtnBack;
  Keyboard->FirstInput = EditDistr;
  Keyboard->SetTabOrder({InfoDistribution, EditDistr, BtnBack, BtnNext});
  LayoutPanel();
}

// Callers must read Accepted and not the dialog's result code, since close() ends in a rejection
// for both buttons. It is set first, so whatever reacts to the closing sees the new value.
void TTevroLinuxInstallerDistributionForm::BtnNextClick() {
  Accepted = true;
  close();
}

void TTevroLinuxInstallerDistributionForm::BtnBackClick() {
  Accepted = false;
  close();
}

void TTevroLinuxInstallerDistributionForm::LayoutPanel() {
  const int width = PanelDistr->width();
  LabelDistr->setGeometry(0, 0, width, LabelDistr->heightForWidth(width));
  EditDistr->setGeometry(0, LabelDistr->y() + LabelDistr->height(), width, EditDistr->sizeHint().height());
  // With a label 32 pixels high and a field of 24, the lower label starts at 32 + 24 + 20 = 76.
  const int correctTop = EditDistr->y() + EditDistr->height() + 20;
  LabelCorrect->setGeometry(0, correctTop, width, LabelCorrect->heightForWidth(width));
}

bool TTevroLinuxInstallerDistributionForm::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate && isVisible()) {
    if (guard_.TakeActivation()) FormActivate();
    // Runs at each activation while visible, also when guard_ held FormActivate back, and after it
    // when both run.
    Keyboard->Activated();
  }
  if (event->type() == QEvent::WindowDeactivate && isVisible()) guard_.NoteDeactivation();
  return QDialog::event(event);
}

void TTevroLinuxInstallerDistributionForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A spontaneous show comes from the window system, such as restoring a minimized window, and
  // does not start the dialog afresh.
  if (!event->spontaneous()) {
    guard_.Reset();
    Keyboard->Shown();
    RequestActivation(this);
  }
}

void TTevroLinuxInstallerDistributionForm::hideEvent(QHideEvent* event) {
  guard_.Reset();
  QDialog::hideEvent(event);
}

#include "tevro_corvane_unit_password.h"

#include "tevro_corvane_unit_language.h"
#include "tevro_corvane_unit_overview.h"
#include "tevro_corvane_unit_wait.h"
#include "tevrocorvane_QueryData.h"

TPassword::TPassword(QWidget* parent) : TTevroLinuxInstallerPasswordForm(parent) {
  setObjectName(QStringLiteral("Password"));
}

void TPassword::FormActivate() {
  TTevroLinuxInstallerPasswordForm::FormActivate();
  CenterOverForm(this, Overview);
  BtnFinish->move(width() - BtnBack->x() - Corvane->BtnFinishWidth, BtnFinish->y());
}

void TPassword::BtnBackClick() {
  Authenticated = false;
  hide();
  Overview->setEnabled(true);
  ReturnActivationTo(Overview);
}

void TPassword::BtnFinishClick() {
  if (!IsPasswordCorrect()) return;
  Authenticated = true;
  Wait->show();
}

void TPassword::StartAsRoot() {
  RadioBtnRoot->setChecked(true);
  EditPassword->clear();
  Authenticated = true;
  Wait->show();
}

void TPassword::FormClose() {
  if (Authenticated) {
    // Set to null before the overview closes, so pages closing after it find no data instead of a
    // dangling pointer.
    delete CorvaneData;
    CorvaneData = nullptr;
    Overview->close();
  } else {
    Overview->setEnabled(true);
    ReturnActivationTo(Overview);
  }
}

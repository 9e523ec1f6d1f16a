#include "TevroLinuxInstaller_QueryForm.h"

#include <QCloseEvent>

#include "tvuserdialogs.h"

TTevroLinuxInstallerQueryForm::TTevroLinuxInstallerQueryForm(QWidget* parent) : TTevroLinuxInstallerBaseForm(parent) {
  BtnBack = new QPushButton(this);
  BtnBack->setObjectName(QStringLiteral("BtnBack"));
  connect(BtnBack, &QPushButton::clicked, this, [this] { BtnBackClick(); });
  Keyboard->EscapeButton = BtnBack;
}

void TTevroLinuxInstallerQueryForm::closeEvent(QCloseEvent* event) {
  event->accept();
  FormClose();
}

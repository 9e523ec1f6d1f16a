// Base of the question pages: a page with Back and Next whose close request
// goes to FormClose (the close chain), refused while the installation runs.
#pragma once

#include <QPushButton>

#include "TevroLinuxInstaller_BaseForm.h"

class QCloseEvent;

class TTevroLinuxInstallerQueryForm : public TTevroLinuxInstallerBaseForm {
  Q_OBJECT
public:
  explicit TTevroLinuxInstallerQueryForm(QWidget* parent = nullptr);

  /// Back was clicked.
  virtual void BtnBackClick() = 0;
  /// The page's window is closing (the wait page refuses that during the run).
  virtual void FormClose() = 0;

  QPushButton* BtnBack = nullptr;

protected:
  void closeEvent(QCloseEvent* event) override;
};

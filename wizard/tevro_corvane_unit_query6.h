// The admin and address page: admin user and password, IP name, IP number.
#pragma once

#include <QLineEdit>

#include "TevroLinuxInstaller_QueryForm.h"

class TQuery6 : public TTevroLinuxInstallerQueryForm {
  Q_OBJECT
public:
  explicit TQuery6(QWidget* parent = nullptr);

  void FormActivate() override;
  void BtnNextClick() override;
  void BtnBackClick() override;
  void FormClose() override;
  /// The password block is shown exactly while the admin name is not empty.
  void EditNameAdminChange();

  TPanel* PanelNameAdmin = nullptr;
  QLabel* LabelNameAdmin = nullptr;
  QLineEdit* EditNameAdmin = nullptr;

  TPanel* PanelPasswordAdmin = nullptr;
  QLabel* LabelPasswordAdmin = nullptr;
  QLineEdit* EditPasswordAdmin = nullptr;

  TPanel* PanelNameIP = nullptr;
  QLabel* LabelNameIP = nullptr;
  QLineEdit* EditNameIP = nullptr;

  TPanel* PanelNumberIP = nullptr;
  QLabel* LabelNumberIP = nullptr;
  QLineEdit* EditNumberIP = nullptr;

  TInfoImage* InfoAdmin = nullptr;

private:
  void LayoutPanels();
};

extern TQuery6* Query6;

// The server options page: UCS password (Univention only), reboot (custom
// setup only), DHCP server and, with DHCP, the boot-menu link.
#pragma once

#include <QLineEdit>
#include <QRadioButton>

#include "TevroLinuxInstaller_QueryForm.h"

class TQuery4 : public TTevroLinuxInstallerQueryForm {
  Q_OBJECT
public:
  explicit TQuery4(QWidget* parent = nullptr);

  void FormActivate() override;
  void BtnNextClick() override;
  void BtnBackClick() override;
  void FormClose() override;
  /// Shows the boot-menu block exactly while DHCP Yes is checked.
  void RadioBtnDhcpYesChange();

  TPanel* PanelPasswordMasterAdmin = nullptr;
  QLabel* LabelPasswordMasterAdmin = nullptr;
  QLineEdit* EditPasswordUCS = nullptr;

  TPanel* PanelReboot = nullptr;
  QLabel* LabelReboot = nullptr;
  QWidget* PanelRadioReboot = nullptr;  ///< row inside PanelReboot
  QRadioButton* RadioBtnYes = nullptr;
  QRadioButton* RadioBtnNo = nullptr;

  TPanel* PanelDhcp = nullptr;
  QLabel* LabelDhcp = nullptr;
  QWidget* PanelRadioDhcp = nullptr;  ///< row inside PanelDhcp
  QRadioButton* RadioBtnDhcpYes = nullptr;
  QRadioButton* RadioBtnDhcpNo = nullptr;

  TPanel* PanelFilePointer = nullptr;
  QLabel* LabelFilePointer = nullptr;
  QWidget* PanelRadiofilePointer = nullptr;  ///< row inside PanelFilePointer
  QRadioButton* RadioBtnMenu = nullptr;
  QRadioButton* RadioBtnNoMenu = nullptr;

  TInfoImage* InfoReboot = nullptr;
  TInfoImage* InfoDhcp = nullptr;
  TInfoImage* InfoTFTPROOT = nullptr;

private:
  /// Stacks the visible blocks with their gaps; hidden blocks take no room.
  void LayoutPanels();
};

extern TQuery4* Query4;

// The network page: netmask, network address, DNS domain, name server and
// gateway for the DHCP server, with suggestions from NetworkManager.
#pragma once

#include <array>

#include <QLineEdit>
#include <QRadioButton>

#include "TevroLinuxInstaller_QueryForm.h"
#include "tevrocorvane_PageLogic.h"

class TQuery5_dhcp : public TTevroLinuxInstallerQueryForm {
  Q_OBJECT
public:
  explicit TQuery5_dhcp(QWidget* parent = nullptr);

  void FormActivate() override;
  void BtnNextClick() override;
  void BtnBackClick() override;
  void FormClose() override;

  TPanel* PanelNetmask = nullptr;
  QLabel* LabelNetmask = nullptr;
  QRadioButton* RadioBtnMask1 = nullptr;
  QRadioButton* RadioBtnMask2 = nullptr;
  QRadioButton* RadioBtnMask3 = nullptr;
  QRadioButton* RadioBtnOtherMask = nullptr;
  QLineEdit* EditNetmask = nullptr;

  TPanel* PanelAddress = nullptr;
  QLabel* LabelAddress = nullptr;
  QRadioButton* RadioBtnAddress1 = nullptr;
  QRadioButton* RadioBtnAddress2 = nullptr;
  QRadioButton* RadioBtnAddress3 = nullptr;
  QRadioButton* RadioBtnOtherAddress = nullptr;
  QLineEdit* EditAddress = nullptr;

  TPanel* PanelDomain = nullptr;
  QLabel* LabelDomain = nullptr;
  QRadioButton* RadioBtnDomain1 = nullptr;
  QRadioButton* RadioBtnDomain2 = nullptr;
  QRadioButton* RadioBtnDomain3 = nullptr;
  QRadioButton* RadioBtnOtherDomain = nullptr;
  QLineEdit* EditDomain = nullptr;

  TPanel* PanelNameserver = nullptr;
  QLabel* LabelNameserver = nullptr;
  QRadioButton* RadioBtnNameserver1 = nullptr;
  QRadioButton* RadioBtnNameserver2 = nullptr;
  QRadioButton* RadioBtnNameserver3 = nullptr;
  QRadioButton* RadioBtnOtherNameserver = nullptr;
  QLineEdit* EditNameserver = nullptr;

  TPanel* PanelGateway = nullptr;
  QLabel* LabelGateway = nullptr;
  QRadioButton* RadioBtnGateway1 = nullptr;
  QRadioButton* RadioBtnGateway2 = nullptr;
  QRadioButton* RadioBtnGateway3 = nullptr;
  QRadioButton* RadioBtnOtherGateway = nullptr;
  QLineEdit* EditGateway = nullptr;

  TInfoImage* InfoNetwork = nullptr;

private:
  /// The widgets of one row, in the order of TNetworkRow.
  struct TRowWidgets {
    TPanel* Panel;
    QLabel* Label;
    std::array<QRadioButton*, 3> Suggestions;
    /// The suggestions' captions: the values they store. A caption too long
    /// for the panel is shown shortened, with the whole text as its hint.
    std::array<QString, 3> Captions;
    QRadioButton* Other;
    QLineEdit* Edit;
    std::string Sample;  ///< stored when nothing is detected
    bool OtherOnSecondLine = false;
    bool UserChose = false;
  };
  std::array<TRowWidgets, 5> Rows_{};

  TRowWidgets MakeRow(const char* panelName, const char* labelName, const char* buttonPrefix, const char* otherName,
                      const char* editName);
  TNetworkRow ReadRow(const TRowWidgets& row) const;
  void WriteRow(TRowWidgets& row, const TNetworkRow& state);
  /// Lays out one row; its Other button gets `otherWidth`.
  void LayoutRow(TRowWidgets& row, int otherWidth);
  /// Shows `caption` on `button`, shortened when the button would be wider
  /// than `width`.
  static void ShowCaptionWithin(QRadioButton* button, const QString& caption, int width);
  void LayoutPanels();
};

extern TQuery5_dhcp* Query5_dhcp;

// The channel page: stable, testing or experimental (custom setup only).
#pragma once

#include <QRadioButton>

#include "TevroLinuxInstaller_QueryForm.h"

// A wizard page with a single question, answered by three radio buttons in a row of their own. The
// answer lives in the buttons until BtnNextClick stores it.
class TQuery2 : public TTevroLinuxInstallerQueryForm {
  Q_OBJECT
public:
  explicit TQuery2(QWidget* parent = nullptr);

  void FormActivate() override;
  void BtnNextClick() override;
  void BtnBackClick() override;
  void FormClose() override;

  TPanel* PanelRepoKind = nullptr;
  QLabel* LabelRepoKind = nullptr;
  QWidget* PanelRadioRepoKind = nullptr;  ///< row inside PanelRepoKind
  QRadioButton* RadioBtnStable = nullptr;
  QRadioButton* RadioBtnTesting = nullptr;
  QRadioButton* RadioBtnExperimental = nullptr;
  TInfoImage* InfoRepoKind = nullptr;

private:
  void LayoutPanels();
};

// Query4 goes back to this page in a custom setup and closes it from its FormClose.
extern TQuery2* Query2;

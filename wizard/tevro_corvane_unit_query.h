// The repository page: base repository, proxy, repository without cache
// proxy and Grafana repository (custom setup only).
#pragma once

#include <QLineEdit>
#include <QRadioButton>

#include "TevroLinuxInstaller_QueryForm.h"

// A wizard page with four groups, each made of a panel, a label, radio buttons and at least one
// edit field. The widget pointers start as null and can be used only after they have been
// assigned.
class TQuery : public TTevroLinuxInstallerQueryForm {
  Q_OBJECT
public:
  explicit TQuery(QWidget* parent = nullptr);

  void FormActivate() override;
  void BtnNextClick() override;
  void BtnBackClick() override;
  void FormClose() override;

  TPanel* PanelRepo = nullptr;
  QLabel* LabelRepo = nullptr;
  QRadioButton* RadioBtnRepo = nullptr;
  QLineEdit* EditDefaultRepo = nullptr;
  QRadioButton* RadioBtnOtherRepo = nullptr;
  QLineEdit* EditRepo = nullptr;

  TPanel* PanelProxy = nullptr;
  QLabel* LabelProxy = nullptr;
  QRadioButton* RadioBtnNone = nullptr;
  QRadioButton* RadioBtnMyProxy = nullptr;
  QRadioButton* RadioBtnOtherProxy = nullptr;
  QLineEdit* EditProxy = nullptr;

  TPanel* PanelNoCache = nullptr;
  QLabel* LabelNoCache = nullptr;
  QRadioButton* RadioBtnRepoNoCache = nullptr;
  QLineEdit* EditDefaultRepoNoCache = nullptr;
  QRadioButton* RadioBtnOtherNoCache = nullptr;
  QLineEdit* EditOtherNoCache = nullptr;

  TPanel* PanelGrafanaRepo = nullptr;
  QLabel* LabelGrafanaRepo = nullptr;
  QRadioButton* RadioBtnGrafanaRepoOss = nullptr;
  QRadioButton* RadioBtnGrafanaRepoEnterprise = nullptr;
  QRadioButton* RadioBtnOtherGrafanaRepo = nullptr;
  QLineEdit* EditGrafanaRepo = nullptr;

  TInfoImage* InfoRepo = nullptr;
  TInfoImage* InfoTevroVersion = nullptr;  ///< never shown

private:
  void LayoutPanels();
};

// TQuery2 returns to this page on Back and calls close() on it from its own FormClose, so the
// pointer must be set before either handler runs.
extern TQuery* Query;

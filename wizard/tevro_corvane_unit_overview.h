// The overview page: all answers in a read-only text box, Back and Finish.
#pragma once

#include <QPlainTextEdit>
#include <QPushButton>

#include "TevroLinuxInstaller_BaseForm.h"

class TOverview : public TTevroLinuxInstallerBaseForm {
  Q_OBJECT
public:
  explicit TOverview(QWidget* parent = nullptr);

  /// Rebuilds the text from CorvaneData in the current language.
  void FormActivate() override;
  /// The overview has no Next button of its own; Finish takes its place.
  void BtnNextClick() override;
  void BtnBackClick();
  /// Disables the overview and shows the password page over it.
  void BtnFinishClick();
  /// Closes Query6 (the close chain).
  void FormClose();

  QPushButton* BtnBack = nullptr;
  QPushButton* BtnFinish = nullptr;
  QPlainTextEdit* MemoOverview = nullptr;
  TPanel* PanelFinish = nullptr;
  QLabel* LabelFinish = nullptr;

protected:
  void closeEvent(QCloseEvent* event) override;
};

extern TOverview* Overview;

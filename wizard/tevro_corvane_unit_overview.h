// The overview page: all answers in a read-only text box, Back and Finish.
#pragma once

#include <QPlainTextEdit>
#include <QPushButton>

#include <memory>
#include <string>
#include <vector>

#include "TevroLinuxInstaller_BaseForm.h"
#include "TevroLinuxInstaller_PreflightCheck.h"

class TPreflightDialog;

class TOverview : public TTevroLinuxInstallerBaseForm {
  Q_OBJECT
public:
  explicit TOverview(QWidget* parent = nullptr);
  ~TOverview() override;

  /// Rebuilds the text from CorvaneData in the current language.
  void FormActivate() override;
  /// The overview has no Next button of its own; Finish takes its place.
  void BtnNextClick() override;
  void BtnBackClick();
  /// Disables the overview, runs the checks before the installation and,
  /// when they all pass, shows the password page over it.
  void BtnFinishClick();
  /// The checks against the addresses the run will use
  /// (WizardInstallationSettings); true when all passed. Otherwise the
  /// dialog lists them: Back enables the overview again, Install anyway
  /// shows the password page.
  bool CheckBeforeInstallation();
  /// After the checks: the password page, or, when the wizard runs as root
  /// (RunsAsRoot), the installation at once without it.
  void StartAuthentication();
  /// Saves the answers for a run without a window (tevro-corvane --answers):
  /// a save dialog proposes tevro-answers.conf in the home folder; the file
  /// is written without the passwords, with mode 0600, never through a
  /// symbolic link; a message says where it went or why it was not written.
  void BtnSaveAnswersClick();
  /// Closes Query6 (the close chain).
  void FormClose();

  QPushButton* BtnBack = nullptr;
  QPushButton* BtnFinish = nullptr;
  /// In the column left of MemoOverview, its bottom level with the box's; the
  /// caption takes two lines when one does not fit the column.
  QPushButton* BtnSaveAnswers = nullptr;
  QPlainTextEdit* MemoOverview = nullptr;
  TPanel* PanelFinish = nullptr;
  QLabel* LabelFinish = nullptr;
  /// Thresholds, time-outs and tools of the checks before the installation
  /// (the build's; tests change them). The addresses are those of
  /// WizardInstallationSettings.
  TPreflightRequest PreflightLimits = TPreflightRequest::FromBuildSettings();
  /// The wizard runs as root: nothing to authenticate, the password page is
  /// left out and the overview's last line says so (tests set it).
  bool RunsAsRoot;
  /// Shown when a check before the installation failed (a window of its own).
  std::unique_ptr<TPreflightDialog> PreflightDialog;
  /// The checks of the last Finish, one line each ("check: result, reason"),
  /// for the support report; empty before.
  std::vector<std::string> LastPreflightLines;

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  void PlaceSaveAnswers();
};

extern TOverview* Overview;

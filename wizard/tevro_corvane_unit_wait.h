// The wait page: a small window that stays on top while the installation
// runs. Its first activation runs the whole installation; closing it closes
// the password page, which ends the wizard.
#pragma once

#include <QObject>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TevroLinuxInstaller_BaseForm.h"
#include "TevroLinuxInstaller_FileFollower.h"
#include "TevroLinuxInstaller_InstallationScriptExecuter.h"
#include "TevroLinuxInstaller_Progress.h"
#include "TevroLinuxInstaller_StepList.h"
#include "tevrocorvane_Installation.h"
#include "tevrocorvane_RunRecord.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QTimer;
class QToolButton;
class QCloseEvent;
class QResizeEvent;
class QEvent;
class QShowEvent;

/// The wait page's view of the run: the run's texts on its label, and the
/// window kept painted while children run: the runner waits for a child in
/// the window's event loop (socket notifiers on its pipes and its pidfd, a
/// timer for the idle check). User input meant for any other window of the
/// program is dropped meanwhile, not kept for later (a key pressed during a
/// long download must not answer the result dialog that follows); input to
/// `ownWindow` itself is delivered. Nothing that runs meanwhile may start a
/// command or open a window.
class TWaitProgress : public TKeepWindowsResponsive {
public:
  TWaitProgress(QWidget* ownWindow, QLabel* label);
  /// The text goes to the label, a status text that screen readers hear.
  void ShowText(const std::string& text) override;
  void StepStarted(TInstallStep step, const std::string& detail) override;
  void StepFinished(TInstallStep step, TStepOutcome outcome) override;
  bool WaitsInEventLoop() const override { return true; }
  int WaitForChild(pollfd* fds, nfds_t count, int timeoutMs) override;

  /// Called when a step starts (`ended` false) or ends with `outcome`,
  /// after the progresses before this one in the run's list heard of it.
  std::function<void(TInstallStep step, bool ended, TStepOutcome outcome)> StepChanged;

private:
  QWidget* ownWindow_;
  QLabel* label_;
};

/// The progress page's rows, one per step: state, name with detail and
/// notes, and the time the step took.
struct TWaitStepRow {
  QLabel* State;
  QLabel* Name;
  QLabel* Time;
};

class TWait : public QWidget {
  Q_OBJECT

public:
  explicit TWait(QWidget* parent = nullptr);
  ~TWait() override;

  /// The run's texts across the top; centred and wrapped at word boundaries.
  QLabel* LabelWait;
  /// Holds everything below the run's texts: it scrolls once the page would
  /// be taller than a small screen allows.
  QScrollArea* ScrollBody = nullptr;
  /// The steps of the run (filled when the run starts).
  QWidget* PanelSteps = nullptr;
  std::vector<TWaitStepRow> StepRows;
  /// The download under way: percent when its length is known, busy
  /// otherwise, hidden before the first; bytes and rate beside it, then
  /// where the run stands ("Step 3 of 7").
  QProgressBar* ProgressDownload = nullptr;
  QLabel* LabelDownload = nullptr;
  QLabel* LabelStep = nullptr;
  /// Total time since the run started.
  QLabel* LabelElapsed = nullptr;
  /// Opens the live log below it.
  QToolButton* BtnDetails = nullptr;
  QPlainTextEdit* MemoDetails = nullptr;
  /// Shown once a step failed: its command's output and the log files.
  QWidget* PanelFailure = nullptr;
  QLabel* LabelErrorOutput = nullptr;
  QPlainTextEdit* MemoErrorOutput = nullptr;
  QLabel* LabelLogFiles = nullptr;
  QPushButton* BtnCopyLogPaths = nullptr;
  /// While the run goes on: Stop, and the question it asks on the page.
  QWidget* PanelStop = nullptr;
  QPushButton* BtnStop = nullptr;
  QLabel* LabelStopQuestion = nullptr;
  QPushButton* BtnStopYes = nullptr;
  QPushButton* BtnStopNo = nullptr;
  /// Once the run is over, the page is its result: Retry and Back to the
  /// overview after a failure, Close always.
  QWidget* PanelResult = nullptr;
  QPushButton* BtnSaveReport = nullptr;
  QPushButton* BtnRetry = nullptr;
  QPushButton* BtnBackToOverview = nullptr;
  QPushButton* BtnClose = nullptr;

  /// What the page shows of the run; null before the run.
  const TStepList* Steps() const { return StepList.get(); }
  /// Brings every component up to the run's state (the page does it on its
  /// own several times a second while the run goes on).
  void Refresh();

  /// Starts the installation on the first activation only, once the
  /// activation has returned (the status line has the focus by then).
  void FormActivate();
  /// Closes the password page (the close chain ends the wizard).
  void FormClose();
  /// Hides the page and the password page and gives the overview back,
  /// enabled: the answers stay, a new Finish runs again.
  void BackToTheOverview();
  /// The run again, from the step that failed first, with the same answers
  /// and password and what the run before kept.
  void Retry();
  /// Save report…: a save dialog (proposing tevro-corvane-report.tar.gz in
  /// the home folder), the support report of the last run written there,
  /// and a message saying where it went or why not.
  void SaveReport();
  /// Stop: the question on the page; its Yes stops the run the way a
  /// signal does (RequestStop), its No lets it go on.
  void AskToStop();
  void StopTheRun();
  void GoOn();
  /// The last run as it was started (its password in memory only), and
  /// what came of it.
  TInstallationRun LastRun;
  TInstallationResult LastResult;
  /// What is kept of the last run (its record, see tevrocorvane_RunRecord.h).
  TRunRecord Record() const;
  /// The text at the top of the result page: "Installation successful.",
  /// "Installation failed." or what a stopped run did.
  std::string Verdict() const;

  /// True once the installation has been started (first activation).
  bool InstallationStarted() const { return Started; }
  /// True while the installation runs.
  bool InstallationRunning() const { return Running; }

  /// Told everything the run reports, after the page itself (not owned):
  /// others that watch the page's run, as the tests do.
  std::vector<TProgress*> RunObservers;

protected:
  bool event(QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  /// A page that grew (a failure shown, the details opened) moves up as far
  /// as needed to stay whole on its screen.
  void resizeEvent(QResizeEvent* e) override;

private:
  void SetCaptions();
  /// Runs LastRun on the page (`first`: placed over the password page),
  /// once the activation or the click that asked has returned.
  void StartRun(bool first);
  /// The run itself, started by StartRun.
  void RunInstallation();
  /// Tells screen readers, through the status line, the step `step` that
  /// starts ("Step 3 of 7: ...") or that failed; steps that do not belong to
  /// the run (no package-manager command) are not said.
  void AnnounceStep(TInstallStep step, bool ended, TStepOutcome outcome);
  void ShowRunning();
  /// After the run: another run's lock, a signal (the wizard ends), or the
  /// result page with the result dialog beside it.
  void ShowOutcome();
  void ShowResultPage();
  /// The result dialog beside the page goes with it.
  void CloseResultBoxes();
  void BuildStepRows();
  /// Sizes the page for its content, at most 740 pixels high (less on a
  /// smaller screen); the rest scrolls.
  void FitToScreen();
  /// The height everything below the run's texts wants at the page's width.
  int BodyHeight() const;
  int FittedHeight = -1;  ///< the height FitToScreen last sized the page for
  void FollowLogs();
  void CopyLogPaths();

  bool Started = false;
  bool Running = false;
  /// Held from the activation to the end of the run.
  std::unique_ptr<TCloseRefusal> Refusal;
  /// The distribution has a package-manager command: its step belongs to the run.
  bool PackageManagerStep = false;
  std::unique_ptr<TStepList> StepList;
  std::unique_ptr<TFileFollower> ProgramLog;
  std::unique_ptr<TFileFollower> ScriptLog;
  QTimer* RefreshTimer = nullptr;
  size_t ShownRows = 0;
  /// The setup script's log of the run (its settings').
  std::string ScriptLogFile;
  /// Where the download under way started and when, for its rate.
  std::string DownloadUrl;
  std::chrono::steady_clock::time_point DownloadStart{};
  uint64_t DownloadStartBytes = 0;
  double DownloadRate = 0;  ///< bytes per second
};

extern TWait* Wait;

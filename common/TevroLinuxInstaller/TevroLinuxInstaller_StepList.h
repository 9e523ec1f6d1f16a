// What the progress page shows of a run, kept apart from the widgets: the
// steps in the order they happen with their states and times, the download
// under way, the output of the command that failed, and whether the run is
// over. It is a progress itself: installed for the run, it takes the run's
// reports; the page reads it whenever it repaints.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "TevroLinuxInstaller_Progress.h"

enum class TStepState { Pending, Running, Done, Failed, Skipped };

struct TStepRow {
  TInstallStep Step = TInstallStep::PackageManager;
  TStepState State = TStepState::Pending;
  std::string Detail;              ///< a version, a package directory, or empty
  std::vector<std::string> Notes;  ///< in the order they came
  /// The last command of this step that failed (masked), after "$ ", and
  /// the last lines of its output; empty when none failed.
  std::string FailedOutput;
  /// The same apart: the failed command and its last lines.
  std::string FailedCommand;
  std::vector<std::string> FailedLines;
  std::chrono::steady_clock::time_point Started{};
  double Seconds = -1;  ///< how long it took, once it ended; -1 before
};

class TStepList : public TProgress {
public:
  /// Lines of a failed command's output that are kept (its last ones).
  static constexpr size_t KeptOutputLines = 40;

  /// The steps expected in every run, pending; the package-manager step only
  /// `withPackageManager` (a distribution with a package-manager command).
  explicit TStepList(bool withPackageManager);

  const std::vector<TStepRow>& Rows() const { return rows_; }
  /// The latest download of the run (it may have ended), or null before
  /// the first. A signature file (NAME.sig) fetched after its file is not
  /// one: the file's own download stays the latest.
  const TDownloadProgress* Download() const { return downloaded_ ? &download_ : nullptr; }
  /// Where the run stands: the steps begun or ended so far (at least 1) and
  /// the steps of the list (a retry adds its own).
  std::pair<size_t, size_t> Position() const;
  /// What the page and the console say of a failed run: for each failed
  /// step, in the order of the list, a line "\u2717 " + `title` of the step,
  /// its notes (the cause), then its failed command and that command's last
  /// lines. Empty when no step failed.
  std::string FailureReport(const std::function<std::string(const TStepRow&)>& title) const;
  /// The steps that failed, in the order of the list: the first is often
  /// the cause of the others (a missing interpreter fails the setup script),
  /// but a first pass that failed is as telling as its retry.
  std::vector<const TStepRow*> FailedSteps() const;
  bool RunOver() const { return over_; }
  bool RunSucceeded() const { return succeeded_; }
  /// Seconds since the list was made, frozen when the run is over.
  double ElapsedSeconds() const;
  /// The step that runs now, or null.
  const TStepRow* RunningStep() const;
  /// The index in Rows() of the latest running row of `step` (the one that
  /// StepFinished ends), or Rows().size() when none runs.
  size_t RunningRowOf(TInstallStep step) const;

  void StepStarted(TInstallStep step, const std::string& detail) override;
  void StepFinished(TInstallStep step, TStepOutcome outcome) override;
  void StepNote(TInstallStep step, const std::string& note) override;
  void CommandStarted(const std::string& command) override;
  void CommandOutputLine(std::string_view line) override;
  void CommandFinished(bool success) override;
  void DownloadProgress(const TDownloadProgress& download) override;
  void RunFinished(bool success) override;
  bool WantsOutput() const override { return true; }

private:
  TStepRow* Running();
  std::vector<TStepRow> rows_;
  std::vector<bool> planned_;  ///< per row: part of the expected steps
  std::string command_;        ///< the running command
  std::deque<std::string> output_;
  TDownloadProgress download_;
  bool downloaded_ = false;
  bool over_ = false;
  bool succeeded_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point end_{};
};

/// A package directory as the user is shown it: the package's name and its
/// version ("l-tevro-server 4.3.1.6-1" for downloaded_l-tevro-server_4.3.1.6-1
/// and for l-tevro-server_4.3.1.6-1); another text as it is.
std::string ShownPackageDirectory(const std::string& directory);

/// "12 s", "1:05", "1:02:03": a duration as the page shows it.
std::string FormatDuration(double seconds);

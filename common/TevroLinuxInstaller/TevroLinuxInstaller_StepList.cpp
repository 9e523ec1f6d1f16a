/*
 * Keeps a run's steps as rows that move from pending to running to an end state, driven by the
 * progress calls it receives. Starting a step turns its pending row into the running one or
 * inserts a new row, and finishing it sets the outcome and the time taken. Command output is
 * buffered apart and copied into the running row only when the command fails, so that report has
 * to come before the step is finished. The end of the run freezes the clock and settles the rows
 * still pending. Two free functions format package directories and durations for display.
 */
#include "TevroLinuxInstaller_StepList.h"

#include <cstdio>

namespace {

double SecondsBetween(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

}  // namespace

TStepList::TStepList(bool withPackageManager) : start_(std::chrono::steady_clock::now()) {
  std::vector<TInstallStep> plan;
  if (withPackageManager) plan.push_back(TInstallStep::PackageManager);
  for (TInstallStep step : {TInstallStep::Interpreter, TInstallStep::PackageDownload, TInstallStep::Unpacking,
                            TInstallStep::Answers, TInstallStep::SetupScript, TInstallStep::CleanUp})
    plan.push_back(step);
  // rows_ and planned_ are parallel: index i in both means the same step, so every insertion or
  // removal must be made in both.
  for (TInstallStep step : plan) {
    TStepRow row;
    row.Step = step;
    rows_.push_back(row);
    planned_.push_back(true);
  }
}

// Searches from the end, so the latest row wins if more than one is running.
TStepRow* TStepList::Running() {
  for (auto it = rows_.rbegin(); it != rows_.rend(); ++it)
    if (it->State == TStepState::Running) return &*it;
  return nullptr;
}

const TStepRow* TStepList::RunningStep() const { return const_cast<TStepList*>(this)->Running(); }

size_t TStepList::RunningRowOf(TInstallStep step) const {
  for (size_t i = rows_.size(); i-- > 0;)
    if (rows_[i].Step == step && rows_[i].State == TStepState::Running) return i;
  return rows_.size();
}

// The pointers refer into rows_, so they hold only until a step is inserted or erased.
std::vector<const TStepRow*> TStepList::FailedSteps() const {
  std::vector<const TStepRow*> failed;
  for (const TStepRow& row : rows_)
    if (row.State == TStepState::Failed) failed.push_back(&row);
  return failed;
}

double TStepList::ElapsedSeconds() const {
  return SecondsBetween(start_, over_ ? end_ : std::chrono::steady_clock::now());
}

void TStepList::StepStarted(TInstallStep step, const std::string& detail) {
  // The first pending row of the step; a step that comes again (the second
  // pass) gets a row of its own before the steps still to come.
  size_t at = rows_.size();
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].Step == step && rows_[i].State == TStepState::Pending) {
      at = i;
      break;
    }
  // With Interpreter done, PackageDownload failed and Unpacking pending, a second PackageDownload
  // goes in at index 2, before Unpacking. With nothing pending it is appended. It is marked as not
  // planned.
  if (at == rows_.size()) {
    at = 0;
    while (at < rows_.size() && rows_[at].State != TStepState::Pending) ++at;
    TStepRow row;
    row.Step = step;
    rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(at), row);
    planned_.insert(planned_.begin() + static_cast<std::ptrdiff_t>(at), false);
  }
  TStepRow& row = rows_[at];
  row.State = TStepState::Running;
  row.Detail = detail;
  row.Started = std::chrono::steady_clock::now();
}

void TStepList::StepFinished(TInstallStep step, TStepOutcome outcome) {
  const size_t running = RunningRowOf(step);
  TStepRow* row = running < rows_.size() ? &rows_[running] : nullptr;
  // A step may end without having started, for example when it is skipped; its first pending row
  // then takes the outcome.
  if (row == nullptr)
    for (auto& r : rows_)
      if (r.Step == step && r.State == TStepState::Pending) {
        row = &r;
        break;
      }
  if (row == nullptr) return;
  const size_t index = static_cast<size_t>(row - rows_.data());
  // A planned step that is skipped keeps its row and is shown as Skipped.
  if (outcome == TStepOutcome::Skipped && !planned_[index]) {
    // A step that does not belong to this run (no package-manager command).
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(index));
    planned_.erase(planned_.begin() + static_cast<std::ptrdiff_t>(index));
    return;
  }
  // Must be read before State is overwritten, since only a row that was running has a valid
  // Started time.
  const bool ran = row->State == TStepState::Running;
  row->State = outcome == TStepOutcome::Done     ? TStepState::Done
               : outcome == TStepOutcome::Failed ? TStepState::Failed
                                                 : TStepState::Skipped;
  row->Seconds = ran ? SecondsBetween(row->Started, std::chrono::steady_clock::now()) : -1;
}

// The note goes to the latest row of the step that has begun, so a retry's notes stay apart from
// the first pass's. If none has begun, the first pending row takes it.
void TStepList::StepNote(TInstallStep step, const std::string& note) {
  for (auto it = rows_.rbegin(); it != rows_.rend(); ++it)
    if (it->Step == step && it->State != TStepState::Pending) {
      it->Notes.push_back(note);
      return;
    }
  for (auto& row : rows_)
    if (row.Step == step) {
      row.Notes.push_back(note);
      return;
    }
}

void TStepList::CommandStarted(const std::string& command) {
  command_ = command;
  output_.clear();
}

void TStepList::CommandOutputLine(std::string_view line) {
  output_.emplace_back(line);
  while (output_.size() > KeptOutputLines) output_.pop_front();
}

// A success leaves an earlier failure of the same step in place, while a later failure replaces
// it.
void TStepList::CommandFinished(bool success) {
  if (success) return;
  TStepRow* row = Running();
  if (row == nullptr) return;
  row->FailedOutput = "$ " + command_ + "\n";
  for (const std::string& line : output_) row->FailedOutput += line + "\n";
  row->FailedCommand = command_;
  row->FailedLines.assign(output_.begin(), output_.end());
}

// Skipped rows count as begun. With seven rows, two done and one running, the result is {3, 7}.
std::pair<size_t, size_t> TStepList::Position() const {
  size_t begun = 0;
  for (const TStepRow& row : rows_)
    if (row.State != TStepState::Pending) ++begun;
  return {begun == 0 ? 1 : begun, rows_.size()};
}

std::string TStepList::FailureReport(const std::function<std::string(const TStepRow&)>& title) const {
  std::string report;
  for (const TStepRow* failed : FailedSteps()) {
    if (!report.empty()) report += "\n";
    report += "\u2717 " + title(*failed) + "\n";
    for (const std::string& note : failed->Notes) report += note + "\n";
    report += failed->FailedOutput;
  }
  return report;
}

void TStepList::DownloadProgress(const TDownloadProgress& download) {
  // The signature is fetched right after its file; the file's own end is
  // what the bar shows.
  const std::string suffix = ".sig";
  // The size test comes first because the subtraction would wrap around for a URL shorter than the
  // suffix.
  const bool signature = download.Url.size() > suffix.size() &&
                         download.Url.compare(download.Url.size() - suffix.size(), suffix.size(), suffix) == 0;
  if (signature && downloaded_) return;
  download_ = download;
  downloaded_ = true;
}

void TStepList::RunFinished(bool success) {
  over_ = true;
  succeeded_ = success;
  end_ = std::chrono::steady_clock::now();
  // Steps that never came did not happen in this run.
  for (auto& row : rows_)
    if (row.State == TStepState::Pending) row.State = TStepState::Skipped;
}

std::string ShownPackageDirectory(const std::string& directory) {
  const std::string downloaded = "downloaded_";
  std::string name =
      directory.compare(0, downloaded.size(), downloaded) == 0 ? directory.substr(downloaded.size()) : directory;
  const size_t separator = name.find('_');
  if (separator == std::string::npos || separator == 0 || separator + 1 == name.size()) return directory;
  name[separator] = ' ';
  return name;
}

// Fractions are cut off and negative values count as 0. 3723 seconds give 3723 / 3600 = 1, 62 % 60
// = 2 and 3723 % 60 = 3, hence "1:02:03".
std::string FormatDuration(double seconds) {
  const long total = seconds < 0 ? 0 : static_cast<long>(seconds);
  char text[32];
  if (total < 60)
    std::snprintf(text, sizeof text, "%ld s", total);
  else if (total < 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  return text;
}

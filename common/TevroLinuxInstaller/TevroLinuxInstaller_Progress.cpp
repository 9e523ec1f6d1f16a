/*
 * Passes reports of a running installation to its watchers, masking secrets on the way. Reports of
 * the command runners walk a chain of TScopedProgress objects from the innermost outwards, while a
 * run's own reports go to the one progress it was handed. Command output goes through
 * TProgressOutput, which fixes its receivers and secrets at construction, searches each read for
 * secrets and then cuts it into lines. The chain head, the secret list and the download flag are
 * shared statics without a lock, so everything relies on one thread and on scopes that end in
 * reverse order.
 */
#include "TevroLinuxInstaller_Progress.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "TevroLinuxInstaller_RunCommand.h"
#include "TevroLinuxInstaller_WgetProgress.h"
#include "tvlog.h"

// The chain is made of the scopes' own outer_ pointers and needs no storage beyond its head. A
// scope must therefore leave the chain before it dies, which its destructor sees to.
struct TProgressChain {
  static TScopedProgress*& Innermost() {
    static TScopedProgress* innermost = nullptr;
    return innermost;
  }
  template <typename F>
  static void ForEach(F&& call) {
    for (TScopedProgress* scope = Innermost(); scope != nullptr; scope = scope->outer_) call(scope->progress_);
  }
  /// The installed progresses that want the output lines, innermost first.
  static std::vector<TProgress*> WantingOutput() {
    std::vector<TProgress*> wanting;
    for (TScopedProgress* scope = Innermost(); scope != nullptr; scope = scope->outer_)
      if (scope->progress_.WantsOutput()) wanting.push_back(&scope->progress_);
    return wanting;
  }
};

namespace {

bool& DownloadWatched() {
  static bool watched = false;
  return watched;
}

std::vector<std::string>& RunSecrets() {
  static std::vector<std::string> secrets;
  return secrets;
}

}  // namespace

const char* StepName(TInstallStep step) {
  switch (step) {
    case TInstallStep::PackageManager:
      return "package manager";
    case TInstallStep::Interpreter:
      return "interpreter";
    case TInstallStep::PackageDownload:
      return "package download";
    case TInstallStep::Unpacking:
      return "unpacking";
    case TInstallStep::Answers:
      return "answers";
    case TInstallStep::SetupScript:
      return "setup script";
    case TInstallStep::Retry:
      return "retry with the older package";
    case TInstallStep::CleanUp:
      return "clean-up";
  }
  // Reached only by a value outside the enumerators. The switch has no default label, so a
  // compiler can warn when a new step lacks its case.
  return "step";
}

const char* StepTextIdentifier(TInstallStep step) {
  switch (step) {
    case TInstallStep::PackageManager:
      return "rssteppackagemanager";
    case TInstallStep::Interpreter:
      return "rsstepinterpreter";
    case TInstallStep::PackageDownload:
      return "rssteppackagedownload";
    case TInstallStep::Unpacking:
      return "rsstepunpacking";
    case TInstallStep::Answers:
      return "rsstepanswers";
    case TInstallStep::SetupScript:
      return "rsstepsetupscript";
    case TInstallStep::Retry:
      return "rsstepretry";
    case TInstallStep::CleanUp:
      return "rsstepcleanup";
  }
  return "rsstepcleanup";
}

// The pointers are later called without a null check, so each must be valid for as long as the tee
// is used.
TProgressTee::TProgressTee(std::vector<TProgress*> progresses) : progresses_(std::move(progresses)) {}

void TProgressTee::ShowText(const std::string& text) {
  for (TProgress* progress : progresses_) progress->ShowText(text);
}

void TProgressTee::StepStarted(TInstallStep step, const std::string& detail) {
  for (TProgress* progress : progresses_) progress->StepStarted(step, detail);
}

void TProgressTee::StepFinished(TInstallStep step, TStepOutcome outcome) {
  for (TProgress* progress : progresses_) progress->StepFinished(step, outcome);
}

void TProgressTee::StepNote(TInstallStep step, const std::string& note) {
  for (TProgress* progress : progresses_) progress->StepNote(step, note);
}

void TProgressTee::DownloadProgress(const TDownloadProgress& download) {
  for (TProgress* progress : progresses_) progress->DownloadProgress(download);
}

void TProgressTee::CommandStarted(const std::string& command) {
  for (TProgress* progress : progresses_) progress->CommandStarted(command);
}

void TProgressTee::CommandOutputLine(std::string_view line) {
  // Asked again for each member, because the tee as a whole wants output as soon as one of them
  // does.
  for (TProgress* progress : progresses_)
    if (progress->WantsOutput()) progress->CommandOutputLine(line);
}

void TProgressTee::CommandFinished(bool success) {
  for (TProgress* progress : progresses_) progress->CommandFinished(success);
}

void TProgressTee::KeepResponsive() {
  for (TProgress* progress : progresses_) progress->KeepResponsive();
}

void TProgressTee::RunFinished(bool success) {
  for (TProgress* progress : progresses_) progress->RunFinished(success);
}

bool TProgressTee::WantsOutput() const {
  return std::any_of(progresses_.begin(), progresses_.end(),
                     [](const TProgress* progress) { return progress->WantsOutput(); });
}

// Friend of TScopedProgress, so that AlreadyInstalled, which is local to this file, can read the
// private links.
struct TScopedProgressAccess {
  static bool Installs(const TScopedProgress* scope, const TProgress& progress) {
    return &scope->progress_ == &progress;
  }
  static const TScopedProgress* Outer(const TScopedProgress* scope) { return scope->outer_; }
};

namespace {

// Looks for the progress itself first, then for its members, recursively for a tee within a tee.
// With A and B installed by scopes of their own, a tee of A and B counts as installed; a tee of A
// and C does not while C is missing. An empty tee has no member to prove the point and counts as
// not installed.
bool AlreadyInstalled(const TProgress& progress, const TScopedProgress* innermost) {
  for (const TScopedProgress* scope = innermost; scope != nullptr; scope = TScopedProgressAccess::Outer(scope))
    if (TScopedProgressAccess::Installs(scope, progress)) return true;
  const std::vector<TProgress*>* members = progress.Members();
  if (members == nullptr || members->empty()) return false;
  for (const TProgress* member : *members)
    if (!AlreadyInstalled(*member, innermost)) return false;
  return true;
}

}  // namespace

TScopedProgress::TScopedProgress(TProgress& progress)
    : progress_(progress),
      outer_(TProgressChain::Innermost()),
      installed_(!AlreadyInstalled(progress, TProgressChain::Innermost())) {
  // The head moves only here, after outer_ and installed_ were worked out from the old one. A
  // scope that is not installed leaves the head alone, and its destructor must do the same.
  if (installed_) TProgressChain::Innermost() = this;
}

TScopedProgress::~TScopedProgress() {
  if (installed_) TProgressChain::Innermost() = outer_;
}

// The length of the list is noted before anything is added, so the destructor can cut back to it.
// With two secrets registered and three given, one of them empty, the list grows from 2 to 4 and
// returns to 2.
TScopedSecrets::TScopedSecrets(std::vector<std::string> secrets)
    : secrets_(std::move(secrets)), registeredFrom_(RunSecrets().size()) {
  for (const auto& secret : secrets_)
    if (!secret.empty()) RunSecrets().push_back(secret);
}

// Cuts off everything registered later too, which is why an inner scope must have ended before.
TScopedSecrets::~TScopedSecrets() { RunSecrets().resize(registeredFrom_); }

bool ProgressInstalled() { return TProgressChain::Innermost() != nullptr; }

namespace {

/// The secrets of the running scopes and the log's confidential texts.
std::vector<std::string> AllRunSecrets() {
  std::vector<std::string> secrets = RunSecrets();
  if (LogInfo != nullptr)
    secrets.insert(secrets.end(), LogInfo->ConfidentialStrings.begin(), LogInfo->ConfidentialStrings.end());
  return secrets;
}

}  // namespace

std::string MaskRunSecrets(const std::string& text) { return MaskSecrets(text, AllRunSecrets()); }

void ReportText(TProgress& progress, const std::string& text) { progress.ShowText(MaskRunSecrets(text)); }

void ReportStepStarted(TProgress& progress, TInstallStep step, const std::string& detail) {
  progress.StepStarted(step, MaskRunSecrets(detail));
}

void ReportStepFinished(TProgress& progress, TInstallStep step, TStepOutcome outcome) {
  progress.StepFinished(step, outcome);
}

void ReportStepNote(TProgress& progress, TInstallStep step, const std::string& note) {
  progress.StepNote(step, MaskRunSecrets(note));
}

void ReportRunFinished(TProgress& progress, bool success) { progress.RunFinished(success); }

void ReportDownloadProgress(const TDownloadProgress& download) {
  // Saves the copy and the masking when nobody listens.
  if (!ProgressInstalled()) return;
  // The caller's record keeps its unmasked address; only the copy is handed out.
  TDownloadProgress masked = download;
  masked.Url = MaskRunSecrets(download.Url);
  TProgressChain::ForEach([&](TProgress& progress) { progress.DownloadProgress(masked); });
}

void ReportCommandStarted(const std::string& command) {
  if (!ProgressInstalled()) return;
  const std::string masked = MaskRunSecrets(command);
  TProgressChain::ForEach([&](TProgress& progress) { progress.CommandStarted(masked); });
}

// Needs no test for an installed progress: there is no text to mask, and an empty chain makes no
// call.
void ReportCommandFinished(bool success) {
  TProgressChain::ForEach([&](TProgress& progress) { progress.CommandFinished(success); });
}

void KeepProgressResponsive() {
  TProgressChain::ForEach([](TProgress& progress) { progress.KeepResponsive(); });
}

int TProgress::WaitForChild(pollfd* fds, nfds_t count, int timeoutMs) { return poll(fds, count, timeoutMs); }

TProgress* WaitingProgress() {
  TProgress* waiting = nullptr;
  TProgressChain::ForEach([&](TProgress& progress) {
    // ForEach cannot stop early, so the null test keeps the first match, which is the innermost.
    if (waiting == nullptr && progress.WaitsInEventLoop()) waiting = &progress;
  });
  return waiting;
}

// The earlier value is kept and put back, so a nested watch that ends leaves the outer one in
// force.
TScopedDownloadWatch::TScopedDownloadWatch() : outer_(DownloadWatched()) { DownloadWatched() = true; }

TScopedDownloadWatch::~TScopedDownloadWatch() { DownloadWatched() = outer_; }

TProgressOutput::TProgressOutput(bool splitsLines)
    : splitsLines_(splitsLines),
      active_(false),
      linesWanted_(false),
      splitter_([](void* self, std::string_view line) { static_cast<TProgressOutput*>(self)->Emit(line); }, this),
      receivers_(TProgressChain::WantingOutput()) {
  // Set here and not in the initialiser list, because receivers_ is declared after linesWanted_
  // and is not built yet at that point.
  linesWanted_ = !receivers_.empty();
  if (DownloadWatched() && ProgressInstalled()) download_ = std::make_unique<TWgetProgressParser>();
  active_ = linesWanted_ || download_ != nullptr;
  if (!linesWanted_) return;
  // Gathered once for the command, not again for each of its lines.
  const std::vector<std::string> secrets = AllRunSecrets();
  masker_ = TSecretMasker(secrets);
  for (const std::string& secret : secrets)
    if (!secret.empty()) {
      searched_.push_back(secret);
      longestSecret_ = std::max(longestSecret_, secret.size());
    }
}

// Defined here because the header only declares TWgetProgressParser, and deleting it through the
// unique_ptr needs the complete type.
TProgressOutput::~TProgressOutput() = default;

// Needs at least one searched secret, otherwise longestSecret_ - 1 would wrap around; Append makes
// sure of that. For the secret "abcd" keep is 3: after a read ending in "xab" the tail is "xab",
// and a next read "cd" makes the seam "xabcd", where the secret is found. A shorter secret lying
// whole in the tail may be found twice, which only costs an extra check.
bool TProgressOutput::SecretEndsIn(const char* data, size_t size) {
  // Across the seam of the earlier bytes and these: the tail and as many of
  // the first bytes of these as a secret could reach into.
  const size_t keep = longestSecret_ - 1;
  seam_.assign(tail_);
  seam_.append(data, std::min(size, keep));
  const std::string_view bytes(data, size);
  bool found = false;
  for (const std::string& secret : searched_)
    found = found || seam_.find(secret) != std::string::npos || bytes.find(secret) != bytes.npos;
  if (size >= keep) {
    tail_.assign(data + size - keep, keep);
  } else {
    // A short read does not replace the tail but extends it: "xab" and "cd" give "xabcd", cut to
    // the last three bytes "bcd".
    tail_.append(data, size);
    if (tail_.size() > keep) tail_.erase(0, tail_.size() - keep);
  }
  return found;
}

void TProgressOutput::Append(const char* data, size_t size) {
  if (!active_) return;
  // The parser gets the raw bytes before any line splitting, so progress shows within an
  // unfinished line; the address is masked in ReportDownloadProgress.
  if (download_ != nullptr && download_->Feed(data, size)) ReportDownloadProgress(download_->Current());
  if (!linesWanted_) return;
  if (searched_.empty()) {
    checkLines_ = false;
    if (splitsLines_) SplitLines(data, size);
    return;
  }
  // A line completed here holds a secret only when one ended in these bytes
  // or came earlier in the same line.
  const bool found = SecretEndsIn(data, size);
  // Must be set before SplitLines, which hands out lines while it runs. If "pw=abcd" arrives first
  // and "x" with a line break next, the second read holds no secret, but the pending flag still
  // has its line checked. That line break then clears the flag.
  checkLines_ = found || secretPending_;
  // Whether a line ended here is asked only when it matters.
  secretPending_ =
      found || (secretPending_ && std::memchr(data, '\n', size) == nullptr && std::memchr(data, '\r', size) == nullptr);
  if (splitsLines_) SplitLines(data, size);
}

void TProgressOutput::Finish() {
  if (!linesWanted_) return;
  // The unfinished line is searched whenever there are secrets, whatever the last read showed.
  checkLines_ = !searched_.empty();
  if (splitsLines_) {
    // The last Append may have left the direct call in place, which would bypass the masking in
    // Emit.
    SetLineCall();
    splitter_.Finish();
  }
}

void TProgressOutput::SplitLines(const char* data, size_t size) {
  SetLineCall();
  splitter_.Append(data, size);
}

// Chosen anew before each split, since checkLines_ changes from read to read. The receiver travels
// as a void pointer made from a TProgress pointer and must be cast back to exactly that type.
void TProgressOutput::SetLineCall() {
  // Lines that need no look for a secret go straight to a single receiver:
  // one call per line instead of three.
  if (!checkLines_ && receivers_.size() == 1)
    splitter_.SetLineCall(
        [](void* receiver, std::string_view line) { static_cast<TProgress*>(receiver)->CommandOutputLine(line); },
        receivers_.front());
  else
    splitter_.SetLineCall([](void* self, std::string_view line) { static_cast<TProgressOutput*>(self)->Emit(line); },
                          this);
}

void TProgressOutput::Emit(std::string_view line) {
  // Most lines hold no secret at all: those go out as they are, without a
  // copy of their own; the others are masked into one buffer kept for the
  // whole command.
  std::string_view text = line;
  // A masked text points into masked_, which the next masked line overwrites, so a receiver that
  // keeps a line must copy it.
  if (checkLines_ && masker_.Occurs(line)) text = masker_.MaskInto(line, masked_);
  for (TProgress* progress : receivers_) progress->CommandOutputLine(text);
}

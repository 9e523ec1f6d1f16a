// What a running installation tells whoever watches it: the wait page, the
// console of an unattended run, a test. The run reports; it does not know
// who listens.
//
// Everything happens on the one thread that runs the installation: a report
// is a plain call, made while the run waits for nothing else. A run, the
// package download and the checks before the installation are handed their
// progress and report to it (the Report functions that take a progress).
// The command runners, whose signatures have no room for one, report to the
// progresses installed for a stretch of code by a TScopedProgress: whoever
// was handed a progress installs it around the runners it calls. Scopes
// nest, and every installed progress receives every report of a runner, the
// innermost first.
// Texts that reach a progress are masked first: no registered secret (the
// run's, see TScopedSecrets, and the log's confidential texts) is ever
// handed over.
#pragma once

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "TevroLinuxInstaller_RunCommand.h"  // TOutputLineSplitter
#include "tvlog.h"                           // TSecretMasker

/// The steps of an installation run, in the order they happen.
enum class TInstallStep {
  PackageManager,   ///< package-manager update and tool installation
  Interpreter,      ///< fetching and unpacking the tevro-script interpreter
  PackageDownload,  ///< the package server's listing and the newest package
  Unpacking,        ///< unpacking the downloaded package beside the default one
  Answers,          ///< writing properties.conf
  SetupScript,      ///< the setup script of the chosen package
  Retry,            ///< the second pass with the older package
  CleanUp,          ///< removing the interpreter
};

/// How a step ended.
enum class TStepOutcome { Done, Failed, Skipped };

/// "package manager", "interpreter", ...: the step in a few English words,
/// for console lines and test messages.
const char* StepName(TInstallStep step);
/// The identifier of the step's name as the progress page shows it, in the
/// executer's catalogue ("rsstepinterpreter", ...).
const char* StepTextIdentifier(TInstallStep step);

/// Where a running download stands, as wget tells it.
struct TDownloadProgress {
  std::string Url;          ///< what is fetched now
  uint64_t Bytes = 0;       ///< received so far
  uint64_t TotalBytes = 0;  ///< the announced length; 0 when the server gave none
  /// 0 to 100 when the length is known, otherwise -1.
  int Percent() const;
  bool Finished = false;  ///< wget reported the file saved
};

/// The receiving side. Every operation does nothing by default, so that an
/// implementation takes only what it shows.
class TProgress {
public:
  virtual ~TProgress() = default;

  /// The run's text for the label of the wait page ("Installing
  /// l-tevro-server:" and the following ones), in the current language.
  virtual void ShowText(const std::string& /*text*/) {}
  /// A step begins; `detail` names what it works on (a version, a package
  /// directory) or is empty.
  virtual void StepStarted(TInstallStep /*step*/, const std::string& /*detail*/) {}
  virtual void StepFinished(TInstallStep /*step*/, TStepOutcome /*outcome*/) {}
  /// Something the user should know about a step, beside its outcome (a
  /// download that is not used, a signature that did not verify), in the
  /// current language.
  virtual void StepNote(TInstallStep /*step*/, const std::string& /*note*/) {}
  /// A download of the running command advanced (from wget's own output,
  /// chunk by chunk as it arrives, also within a line).
  virtual void DownloadProgress(const TDownloadProgress& /*download*/) {}
  /// A command starts; `command` as the log shows it.
  virtual void CommandStarted(const std::string& /*command*/) {}
  /// One line of the running command's output as it arrives (standard
  /// output and error merged), without its line break. Only called while
  /// WantsOutput is true.
  virtual void CommandOutputLine(std::string_view /*line*/) {}
  /// The command ended; `success` is its runner's result.
  virtual void CommandFinished(bool /*success*/) {}
  /// Called while a child runs (at least every 50 ms, or after each wait
  /// of a progress that waits in its event loop) and after each text: the
  /// place to keep a window painted and answering. An exception thrown here
  /// ends the run as an error of the run, not as a failed command. It must
  /// not start commands or open windows: a child is running.
  virtual void KeepResponsive() {}
  /// Whether this progress owns an event loop (a window) in which the
  /// runner waits for its children: then the innermost such progress waits
  /// through WaitForChild, and between the waits the runner polls no more
  /// often than its idle check (100 ms).
  virtual bool WaitsInEventLoop() const { return false; }
  /// Waits until one of `fds` is ready or `timeoutMs` milliseconds have
  /// passed, with the contract of poll(2) (which the default is): the number
  /// of ready descriptors with their revents, 0 after the time-out, -1 with
  /// errno on an error. The descriptors are the child's pipes and its pidfd.
  /// The same rule as for KeepResponsive holds for what runs meanwhile.
  virtual int WaitForChild(pollfd* fds, nfds_t count, int timeoutMs);
  /// The run is over: `success` is its verdict, shown to the user next.
  virtual void RunFinished(bool /*success*/) {}
  /// Whether this progress takes the commands' output lines (the runner
  /// splits and masks output only while one does).
  virtual bool WantsOutput() const { return false; }
  /// The progresses this one hands every report to (a tee's); null for one
  /// that takes them itself.
  virtual const std::vector<TProgress*>* Members() const { return nullptr; }
};

/// Hands every report to each of its progresses in turn (not owned), in the
/// order given: one progress for a run that several watch. The output lines
/// go only to those that want them.
class TProgressTee : public TProgress {
public:
  explicit TProgressTee(std::vector<TProgress*> progresses);
  void ShowText(const std::string& text) override;
  void StepStarted(TInstallStep step, const std::string& detail) override;
  void StepFinished(TInstallStep step, TStepOutcome outcome) override;
  void StepNote(TInstallStep step, const std::string& note) override;
  void DownloadProgress(const TDownloadProgress& download) override;
  void CommandStarted(const std::string& command) override;
  void CommandOutputLine(std::string_view line) override;
  void CommandFinished(bool success) override;
  void KeepResponsive() override;
  void RunFinished(bool success) override;
  bool WantsOutput() const override;
  const std::vector<TProgress*>* Members() const override { return &progresses_; }

private:
  std::vector<TProgress*> progresses_;
};

/// Installs `progress` (not owned) for the command runners from construction
/// to destruction. A progress that is installed already is not installed
/// again (that scope does nothing), so that a function handed a progress can
/// install it around its runners inside a caller's scope of the same one and
/// each report still arrives once; a tee counts as installed when each of
/// its members is. Scopes must end in the reverse order of
/// their start.
class TScopedProgress {
public:
  explicit TScopedProgress(TProgress& progress);
  ~TScopedProgress();
  TScopedProgress(const TScopedProgress&) = delete;
  TScopedProgress& operator=(const TScopedProgress&) = delete;

private:
  friend struct TProgressChain;
  friend struct TScopedProgressAccess;
  TProgress& progress_;
  TScopedProgress* outer_;
  bool installed_;
};

/// Registers the secrets of a run (passwords) from construction to
/// destruction: they are masked in everything handed to a progress. Scopes
/// nest like TScopedProgress.
class TScopedSecrets {
public:
  explicit TScopedSecrets(std::vector<std::string> secrets);
  ~TScopedSecrets();
  TScopedSecrets(const TScopedSecrets&) = delete;
  TScopedSecrets& operator=(const TScopedSecrets&) = delete;

private:
  std::vector<std::string> secrets_;
  size_t registeredFrom_;
};

/// True while at least one progress is installed.
bool ProgressInstalled();

/// `text` with every secret of the running scopes and every confidential
/// text of the log replaced by the log's mask, as the log writes it.
std::string MaskRunSecrets(const std::string& text);

// The reporting side of a run, the download and the checks: each call goes
// to the progress they were handed, with the texts masked by MaskRunSecrets.
void ReportText(TProgress& progress, const std::string& text);
void ReportStepStarted(TProgress& progress, TInstallStep step, const std::string& detail = std::string());
void ReportStepFinished(TProgress& progress, TInstallStep step, TStepOutcome outcome);
void ReportStepNote(TProgress& progress, TInstallStep step, const std::string& note);
void ReportRunFinished(TProgress& progress, bool success);

// The reporting side of the command runners: each call goes to every
// installed progress, with the texts masked by MaskRunSecrets. Without a
// progress they do nothing.
void ReportDownloadProgress(const TDownloadProgress& download);
void ReportCommandStarted(const std::string& command);
void ReportCommandFinished(bool success);
/// KeepResponsive of every installed progress.
void KeepProgressResponsive();

/// The installed progress that waits in its event loop (the innermost one),
/// or null when none does.
TProgress* WaitingProgress();

/// While it exists, the output of the running command is read as wget's
/// download progress and reported as DownloadProgress (RunAndLogShellCommand
/// holds one for every wget command).
class TScopedDownloadWatch {
public:
  TScopedDownloadWatch();
  ~TScopedDownloadWatch();
  TScopedDownloadWatch(const TScopedDownloadWatch&) = delete;
  TScopedDownloadWatch& operator=(const TScopedDownloadWatch&) = delete;

private:
  bool outer_;
};

/// The output of one running command, cut into lines (LF, CR LF or CR, as
/// the runners split output) and reported masked, line by line, to the
/// installed progresses that want output; under a TScopedDownloadWatch also
/// read chunk by chunk as wget's progress. Inactive, and free of cost, when
/// nobody wants either at construction.
class TProgressOutput {
public:
  /// With `splitsLines` false the lines come from the caller's own split,
  /// through Line, after the Append of the bytes that complete them.
  explicit TProgressOutput(bool splitsLines = true);
  ~TProgressOutput();
  TProgressOutput(const TProgressOutput&) = delete;
  TProgressOutput& operator=(const TProgressOutput&) = delete;
  bool Active() const { return active_; }
  /// Whether an installed progress takes the output lines.
  bool WantsLines() const { return linesWanted_; }
  void Append(const char* data, size_t size);
  /// A line of the caller's split (see the constructor).
  void Line(std::string_view line) { Emit(line); }
  /// Reports the last line when it had no line break; without a split of
  /// its own, readies the search for the last line the caller hands on.
  void Finish();

private:
  void Emit(std::string_view line);
  /// Splits the bytes with the line call that fits the lines at hand.
  void SplitLines(const char* data, size_t size);
  void SetLineCall();
  /// Whether a secret occurs in the output so far and ends in these bytes.
  bool SecretEndsIn(const char* data, size_t size);
  bool splitsLines_;
  bool active_;
  bool linesWanted_;
  TOutputLineSplitter splitter_;
  /// The installed progresses that take the lines, gathered once.
  std::vector<TProgress*> receivers_;
  TSecretMasker masker_;
  std::vector<std::string> searched_;  ///< the non-empty secrets
  size_t longestSecret_ = 0;
  std::string masked_;  ///< room for a masked line, kept for the next
  /// The last bytes of the output (one fewer than the longest secret), for
  /// a secret that spans two reads.
  std::string tail_;
  std::string seam_;  ///< the tail and the first bytes of a read
  /// Lines completed by the bytes at hand may hold a secret; without, they
  /// go out as they are, with no search of their own.
  bool checkLines_ = true;
  /// A secret came in the unfinished line.
  bool secretPending_ = false;
  std::unique_ptr<class TWgetProgressParser> download_;
};

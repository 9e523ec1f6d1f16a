// Starting outside programs and capturing what they print. None of these goes
// through a shell on its own: a command line is split into words and the
// first word is started directly (looked up along PATH unless it has a "/").
//
// Every runner starts its child the same way: RunChild takes the program,
// its arguments and a TChildOptions value and gives back a TChildResult.
// RunCommandAndCaptureOut, GetCommandOutput, RunProgramCapture, the shell
// runners built on RunAndLogShellCommand and RunProgramsTogether are forms of
// it with their own signatures, logging and output shapes.
#pragma once

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

/// What a child is given on standard input.
struct TChildInput {
  /// Written to standard input right after the start; the pipe is closed
  /// then. Without it standard input stays open and empty.
  std::optional<std::string> Text;
  /// Standard input is /dev/null instead of a pipe (Text is not used).
  bool FromDevNull = false;
  /// A FIFO (made by the caller in a directory of its own) into which
  /// FifoText is written once, as soon as some process has opened it for
  /// reading; it is removed right after, so a second reader finds nothing.
  /// While it waits for its reader the child is watched every 10 ms.
  std::string Fifo;
  std::string FifoText;
};

/// TChildOptions::TimeoutMs of a child that may run as long as it likes.
inline constexpr int NoChildTimeout = -1;

/// Waits until one of `fds` is ready or `timeoutMs` milliseconds have
/// passed, with the contract of poll(2): the number of ready descriptors, 0
/// after the time-out, -1 with errno set on an error. The runners call it
/// between two rounds of reading, with a time-out of at most 100 ms.
using TChildWaitStep = std::function<int(pollfd* fds, nfds_t count, int timeoutMs)>;

/// How a child is started and watched.
struct TChildOptions {
  /// The directory the child starts in; empty: the wizard's working
  /// directory. The wizard's own working directory is not changed. A
  /// directory that cannot be entered makes the start fail. A directory the
  /// wizard holds open may be given as "/proc/self/fd/N" (the child enters
  /// it before its other descriptors are closed).
  std::string WorkingDirectory;
  TChildInput Input;
  /// Variables set in the child's environment (name, value), over the
  /// inherited ones. Nothing of them shows in the argument list.
  std::vector<std::pair<std::string, std::string>> Environment;
  /// Milliseconds after the start at which the child is killed (SIGKILL),
  /// with its process group when it leads one; NoChildTimeout: never.
  int TimeoutMs = NoChildTimeout;
  /// The child leads a process group of its own (a time-out then ends every
  /// process it started in that group, too).
  bool OwnProcessGroup = false;
  /// The child starts a session of its own (setsid), so it has no
  /// controlling terminal: a program that asks on /dev/tty fails at once
  /// instead of waiting unseen, and a terminal's signals (Ctrl-C, a hang-up)
  /// reach the wizard only, which then stops its children itself. It leads
  /// its process group too (OwnProcessGroup is then not needed).
  bool NewSession = false;
  /// Standard error goes into the output pipe, in the order written;
  /// otherwise it is read (so the child never blocks on it) and dropped.
  bool MergeErrorOutput = true;
  /// Replaces poll(2) as the wait between two rounds; empty: poll(2).
  TChildWaitStep WaitStep;
};

/// What came of one child.
struct TChildResult {
  /// The program was found and its process started (the spawn reports a
  /// program that cannot be executed). False: Error says why not.
  bool Started = false;
  /// As waitpid gives it, once Started (0 otherwise).
  int WaitStatus = 0;
  /// Killed at TChildOptions::TimeoutMs; WaitStatus then shows SIGKILL.
  bool TimedOut = false;
  /// Stopped because a stop of the run was requested (StopPending): SIGTERM
  /// to the child (its process group when it leads one), SIGKILL after
  /// StopGraceMs. RunChild then throws TRunInterrupted.
  bool Stopped = false;
  /// Standard output (and standard error when merged), as written.
  std::string Output;
  /// The runner's own failure: why the child could not be started (for a
  /// program that is not found `Executable not found: "WORD"`), or, with
  /// Started, why its output could not be read. Empty when neither.
  std::string Error;

  /// Started and its output collected, whatever its exit status.
  bool Ran() const { return Started && Error.empty(); }
  /// Ran, was not killed at its time-out and exited normally with code 0.
  bool ExitedZero() const { return Ran() && !TimedOut && WaitStatus == 0; }
};

/// Starts `program` (looked up like every program word) with `arguments`
/// as `options` say and waits until it has ended and its pipes are drained;
/// the child is always reaped. While a stop of the run is pending
/// (TevroLinuxInstaller_Stop.h) nothing is started and TRunInterrupted is
/// thrown; a stop requested while the child runs stops it (TChildResult::
/// Stopped) and throws once it is reaped. While it runs the installed progresses
/// (TevroLinuxInstaller_Progress.h) are kept responsive after every wait
/// and, when they want it, get the output line by line, masked; an
/// exception of theirs reaches the caller after the child has ended. Any
/// other error while starting or reading is put into the result's Error.
/// Writes no log lines.
TChildResult RunChild(const std::string& program, const std::vector<std::string>& arguments,
                      const TChildOptions& options = TChildOptions());

/// The result in a few words, for the log and for the user: the Error of a
/// child that was not started or whose output was not read (as it stands,
/// so `Executable not found: "WORD"` for a missing program), "killed at its
/// time-out", "signal N" for a child ended by a signal, else "exit code N".
std::string ExplainChildResult(const TChildResult& result);

/// The child's exit code (0 to 255) when it ran and exited by itself;
/// ExitCodeNotStarted otherwise (not started, output not read, killed at its
/// time-out or by a signal).
int ExitCodeOf(const TChildResult& result);

/// Exit code that GetCommandOutput's failure line ("Error: Exitcode: -1")
/// shows when the program could not be started or its output not read (no
/// exit status exists then); GetCommandOutput also stores it into its
/// `exitCode` argument in that case. Real exit codes are 0 to 255, so it
/// cannot be mistaken for one.
inline constexpr int32_t ExitCodeNotStarted = -1;

/// Starts `commandLine`, standard error merged into standard output, waits
/// for the end and appends the output lines to `outputLines`. `exitCode` is
/// the program's exit code, 0 after a signal; untouched when starting fails.
/// Logs the start at level 9 and "ExitCode N" at level logLevelOffset + 6.
/// True when the program ran (whatever its exit code).
bool RunCommandAndCaptureOut(const std::string& commandLine, std::vector<std::string>& outputLines, int32_t& exitCode,
                             int32_t logLevelOffset);
/// The same with the lines kept compactly (for output of any size).
class TOutputLines;
bool RunCommandAndCaptureOut(const std::string& commandLine, TOutputLines& outputLines, int32_t& exitCode,
                             int32_t logLevelOffset);

/// First output line of `commandLine` (empty when none or on failure); the
/// whole output goes to the log in a framed block at level 8.
std::string GetCommandOutput(const std::string& commandLine, int32_t& exitCode);
std::string GetCommandOutput(const std::string& commandLine);

/// Starts `program` with `arguments`; `output` receives standard output (and
/// standard error when `mergeErrorOutput`) as one text. With `inputText` that
/// text is written to the child's standard input, which is then closed;
/// without, standard input stays open and empty. True only for a normal exit
/// with status 0. RunChild with these options; writes no log lines.
bool RunProgramCapture(const std::string& program, const std::vector<std::string>& arguments, std::string& output,
                       bool mergeErrorOutput, const std::optional<std::string>& inputText = std::nullopt);

/// The one way a shell command is run and logged (the elevated runner and
/// RunShellCommand use it): logs "Shell command: " + `command` at level 6,
/// tells the installed progresses that it starts, calls `run` (which starts
/// the child and may log the exact command line it starts at level 7), puts
/// the result's output into `output`, tells the progresses that it ended,
/// and logs "Shell output: " + output at level 7 on success; on failure,
/// when the child did not run, "The command could not be run: " +
/// ExplainChildResult at level 3, and "Error in RunCommand: " +
/// ErrorOutputForLog(output) at level 6. True when the result ExitedZero.
/// `shownAs`, when not empty, is what the progresses are told instead of
/// `command` (a wrapper's inner command); the log shows `command`.
bool RunAndLogShellCommand(const std::string& command, std::string& output, const std::function<TChildResult()>& run,
                           const std::string& shownAs = std::string());

/// The part of a failed command's output that goes into its "Error in
/// RunCommand: " log line: when it is longer than 1000 bytes, its first 1000
/// bytes followed by "...", the cut moved before a secret it would split.
std::string ErrorOutputForLog(const std::string& output);

/// Splits a command line into words: blanks split, '...' and "..." group,
/// a word that begins and ends with the same quote loses those two quotes.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

/// Splits captured bytes at LF, CR LF or CR; a final break adds no empty line.
std::vector<std::string> SplitOutputLines(const std::string& bytes);

/// An ordered list of text lines kept compactly: the bytes of the lines one
/// after the other in blocks of 1 MiB (a longer line has a block of its own)
/// and one 32-bit end offset per line, so that many short lines cost little
/// more than their bytes (a std::string per line costs 32 bytes and more,
/// 16 times a line of 2 bytes). Lines are read back as views.
class TOutputLines {
public:
  size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  std::string_view operator[](size_t index) const;
  std::string_view front() const { return (*this)[0]; }
  std::string_view back() const { return (*this)[size() - 1]; }
  void push_back(std::string_view line);
  /// Every line of `other` after the lines held.
  void Append(const TOutputLines& other);
  /// Each line as a std::string, in order.
  std::vector<std::string> ToVector() const;

  class const_iterator {
  public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;
    const_iterator(const TOutputLines* lines, size_t index) : lines_(lines), index_(index) {}
    std::string_view operator*() const { return (*lines_)[index_]; }
    const_iterator& operator++() {
      ++index_;
      return *this;
    }
    bool operator==(const const_iterator& other) const { return index_ == other.index_; }
    bool operator!=(const const_iterator& other) const { return index_ != other.index_; }

  private:
    const TOutputLines* lines_;
    size_t index_;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

private:
  std::vector<std::string> blocks_;
  std::vector<size_t> blockFirstLine_;  ///< index of the first line of each block
  std::deque<uint32_t> ends_;           ///< end of each line within its block
};

/// The same split for bytes that arrive in pieces, as they are read from a
/// pipe (a CR LF may be cut between two pieces): Append each piece in order,
/// then Finish for the last, unterminated line.
class TOutputLineSplitter {
public:
  explicit TOutputLineSplitter(std::vector<std::string>& lines);
  explicit TOutputLineSplitter(TOutputLines& lines);
  /// Hands each line to `onLine` as it is complete (the view lasts for the
  /// call only).
  explicit TOutputLineSplitter(std::function<void(std::string_view)> onLine);
  /// The same with a plain function, called with `context` (for output of
  /// many short lines, where each call counts).
  TOutputLineSplitter(void (*onLine)(void* context, std::string_view line), void* context);
  /// Another plain function and context for the lines to come (only for a
  /// splitter made with one).
  void SetLineCall(void (*onLine)(void* context, std::string_view line), void* context) {
    onLineCall_ = onLine;
    onLineContext_ = context;
  }
  void Append(const char* data, size_t size);
  void Finish();
  /// Also hands each line kept in the lines to `observer` once it is kept
  /// (the view lasts for the call only); an empty function stops that.
  void ObserveLines(std::function<void(std::string_view)> observer) { observer_ = std::move(observer); }

private:
  void Emit(const char* data, size_t size);

  std::vector<std::string>* lines_ = nullptr;
  TOutputLines* compact_ = nullptr;
  std::function<void(std::string_view)> onLine_;
  void (*onLineCall_)(void*, std::string_view) = nullptr;
  void* onLineContext_ = nullptr;
  std::function<void(std::string_view)> observer_;
  std::string partial_;
  bool pendingCr_ = false;
};

/// `text` as one word for a POSIX shell: in single quotes, each ' as '\''.
std::string QuoteForShell(const std::string& text);

/// True when `word` names a program the runners would start: a path that
/// exists (a word with a "/"), or an executable regular file along PATH.
bool ProgramFound(const std::string& word);

/// One program of RunProgramsTogether: what to start, and (the result's
/// fields) what came of it.
struct TTimedProgram : TChildResult {
  std::string Program;  ///< looked up like every program word
  std::vector<std::string> Arguments;
  /// Variables set in the program's environment (name, value), over the
  /// inherited ones. Nothing of them shows in the argument list.
  std::vector<std::pair<std::string, std::string>> Environment;
  /// Milliseconds after the start at which the program and every process it
  /// started in its group are killed.
  int TimeoutMs = 5000;
};

/// Starts every program at once, as RunChild starts a child with standard
/// input /dev/null, standard error merged and a process group of its own;
/// collects their output (which no progress is handed) and returns when
/// each has ended or was killed at its time-out; every child is reaped. The
/// installed progresses are kept responsive after each wait of at most
/// 50 ms; an exception of theirs reaches the caller once every child has
/// ended.
void RunProgramsTogether(std::vector<TTimedProgram>& programs);

/// A command for TCommandsStartedAhead: a program word and its arguments.
struct TAheadCommand {
  std::string Program;  ///< looked up like every program word
  std::vector<std::string> Arguments;
};

/// Commands that code runs one after the other, started together ahead of
/// it: the constructor starts every listed command at once, as RunChild
/// starts a child with its default options (standard input an open pipe,
/// standard error merged), and returns; the first result taken (or the
/// object's end) waits until every one has ended, and every child is
/// reaped. Until the object goes, RunCommandAndCaptureOut and
/// RunProgramCapture with standard error merged and no input take the
/// result of the first listed command not yet taken that has exactly their
/// program word and arguments, instead of starting it again: they log and
/// return what they would have, in the order the code asks. A command that
/// is not listed, or listed fewer times than asked, runs as usual. The
/// output of a command taken this way reaches no progress. Objects nest
/// like TScopedProgress; a listed command that an enclosing object started
/// and that is not yet taken is not started again (the enclosing object's
/// result is taken for it).
class TCommandsStartedAhead {
public:
  explicit TCommandsStartedAhead(const std::vector<TAheadCommand>& commands);
  ~TCommandsStartedAhead();
  TCommandsStartedAhead(const TCommandsStartedAhead&) = delete;
  TCommandsStartedAhead& operator=(const TCommandsStartedAhead&) = delete;

  /// Takes the result of the first listed command not yet taken with
  /// `program` and `arguments`, from the innermost object on; false when
  /// there is none.
  static bool Take(const std::string& program, const std::vector<std::string>& arguments, TChildResult& result);

  /// The enclosing object, if any.
  const TCommandsStartedAhead* Outer() const { return outer_; }
  /// Calls `call` with each listed command whose result is not yet taken.
  void ForEachUntaken(const std::function<void(const TAheadCommand&)>& call) const;

private:
  struct TEntry {
    TAheadCommand Command;
    TChildResult Result;
    bool Taken = false;
  };
  struct TRunning;
  /// Waits for the started children and fills the results (once).
  void Collect();
  std::vector<TEntry> entries_;
  std::unique_ptr<TRunning> running_;  ///< the children until collected
  TCommandsStartedAhead* outer_ = nullptr;
};

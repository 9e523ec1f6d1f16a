// Starting outside programs and capturing what they print.
//
// One spawn path (SpawnChild) starts every child with posix_spawn: its
// standard input, output and error are pipes (or /dev/null), every other
// descriptor of the wizard is closed in it, SIGPIPE has its default action
// there, and the working directory and environment of its options travel
// with it. One loop (TChildLoop) watches the started children: it waits with
// a 100 ms time-out (50 ms while a progress is kept responsive between the
// waits; a progress that owns an event loop does the waiting), reads at
// most 2048 bytes per read without blocking, and once a child has ended
// drains its pipes and reaps it. Every child is always reaped.
#include "TevroLinuxInstaller_RunCommand.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <utility>

#include "TevroLinuxInstaller_FileDescriptor.h"
#include "TevroLinuxInstaller_Progress.h"
#include "TevroLinuxInstaller_Stop.h"
#include "tvlog.h"

extern char** environ;

namespace {

constexpr size_t kChunkSize = 2048;  // largest single read
constexpr int kIdleWaitMs = 100;     // longest wait without data or end
constexpr int kWatchedWaitMs = 50;   // the same while a progress is kept responsive
constexpr int kFifoWaitMs = 10;      // the same while a FIFO waits for its reader
constexpr size_t kLoggedErrorBytes = 1000;
constexpr int kReadsPerRound = 64;  // reads of one pipe before polling again

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Path of the program word: as given when it contains a slash (and something
// exists there), else the first executable regular file of that name along
// PATH. Empty when not found.
std::string FindExecutable(const std::string& word) {
  if (word.find('/') != std::string::npos) {
    struct stat st {};
    return stat(word.c_str(), &st) == 0 ? word : std::string();
  }
  if (word.empty()) return std::string();
  std::string path;
  if (const char* env = getenv("PATH")) {
    path = env;
  } else {
    const size_t n = confstr(_CS_PATH, nullptr, 0);
    if (n > 0) {
      path.assign(n, '\0');
      confstr(_CS_PATH, path.data(), n);
      path.resize(n - 1);  // without the terminating NUL
    }
  }
  size_t start = 0;
  for (;;) {
    const size_t colon = path.find(':', start);
    const size_t length = (colon == std::string::npos ? path.size() : colon) - start;
    // An empty entry stands for the working directory.
    std::string candidate = (length == 0 ? std::string(".") : path.substr(start, length)) + "/" + word;
    struct stat st {};
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
      return candidate;
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return std::string();
}

// How long a wait for output or the child's end lasts at most: a window that
// is kept responsive between two waits must not look frozen meanwhile; one
// that waits in its own event loop answers during the wait.
int IdleWait() {
  if (!ProgressInstalled() || WaitingProgress() != nullptr) return kIdleWaitMs;
  return kWatchedWaitMs;
}

// A pipe whose two ends are close-on-exec and not among 0, 1, 2 (so the
// dup2 in the child always clears the flag).
bool MakePipe(TFd& readEnd, TFd& writeEnd) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  for (int& fd : fds) {
    if (fd < 3) {
      const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
      close(fd);
      fd = moved;
    }
  }
  readEnd.Reset(fds[0]);
  writeEnd.Reset(fds[1]);
  return readEnd.Open() && writeEnd.Open();
}

/// Lets a child that prints fast write up to 1 MiB before it waits for the
/// wizard, where the system allows a pipe that large (the default holds
/// 64 KiB); otherwise the pipe stays as it is.
void EnlargePipe(const TFd& fd) { fcntl(fd.Get(), F_SETPIPE_SZ, 1 << 20); }

void SetNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// A write to a pipe whose reader is gone must not end the wizard: SIGPIPE is
// blocked around the write and a SIGPIPE raised by it is taken back.
ssize_t WriteWithoutSigpipe(int fd, const char* data, size_t size) {
  sigset_t pipeOnly, old;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeOnly, &old);
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
  ssize_t n;
  do {
    n = write(fd, data, size);
  } while (n < 0 && errno == EINTR);
  const int savedErrno = errno;
  if (n < 0 && savedErrno == EPIPE && !wasPending) {
    const struct timespec zero {};
    while (sigtimedwait(&pipeOnly, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = savedErrno;
  return n;
}

// Receives the child's standard output bytes.
class OutputSink {
public:
  virtual ~OutputSink() = default;
  virtual void Append(const char* data, size_t size) = 0;
  /// Hands on the last line when it had no line break.
  virtual void Finish() {}
  /// The splitter of a sink that keeps lines, which others may observe.
  virtual TOutputLineSplitter* Splitter() { return nullptr; }
};

#ifndef MADV_POPULATE_WRITE
constexpr int MADV_POPULATE_WRITE = 23;
#endif

/// Has the system back the whole pages of [from, to) with memory at once, in
/// one call rather than one page fault per page as the bytes are written (a
/// no-op where the system cannot).
void Populate(char* from, char* to) {
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  from += (page - reinterpret_cast<uintptr_t>(from) % page) % page;
  to -= reinterpret_cast<uintptr_t>(to) % page;
  if (to > from) madvise(from, static_cast<size_t>(to - from), MADV_POPULATE_WRITE);
}

/// Collects the output as one text. Up to kTextBlockBytes it grows the text
/// itself; beyond, the bytes go into blocks of that size mapped of their
/// own (backed with memory at once, not page by page as they are written),
/// which Flush joins into the text, each block returned to the system as
/// soon as it is copied: the output is copied once, never doubled, and the
/// peak stays near the output's size (a string grown by doubling holds its
/// old and its new copy at once, and freed copies often stay with the
/// process).
class TextSink final : public OutputSink {
public:
  explicit TextSink(std::string& text) : text_(&text) {}
  ~TextSink() override { Release(); }
  TextSink(TextSink&& other) noexcept
      : text_(other.text_), blocks_(std::move(other.blocks_)), lastUsed_(other.lastUsed_) {
    other.blocks_.clear();
  }
  TextSink(const TextSink&) = delete;
  TextSink& operator=(const TextSink&) = delete;
  TextSink& operator=(TextSink&&) = delete;

  void Append(const char* data, size_t size) override {
    if (blocks_.empty() && text_->size() + size <= kTextBlockBytes) {
      text_->append(data, size);
      return;
    }
    while (size > 0) {
      if (blocks_.empty() || lastUsed_ == kTextBlockBytes) {
        blocks_.push_back(MapBlock());
        lastUsed_ = 0;
      }
      const size_t part = std::min(size, kTextBlockBytes - lastUsed_);
      std::memcpy(blocks_.back() + lastUsed_, data, part);
      lastUsed_ += part;
      data += part;
      size -= part;
    }
  }

  /// Puts what the blocks hold after the text; the text's room is backed
  /// with memory block by block, as the blocks go.
  void Flush() {
    if (blocks_.empty()) return;
    text_->reserve(text_->size() + (blocks_.size() - 1) * kTextBlockBytes + lastUsed_);
    for (size_t i = 0; i < blocks_.size(); ++i) {
      const size_t size = i + 1 < blocks_.size() ? kTextBlockBytes : lastUsed_;
      char* end = text_->data() + text_->size();
      Populate(end, end + size);
      text_->append(blocks_[i], size);
      munmap(blocks_[i], kTextBlockBytes);
      blocks_[i] = nullptr;
    }
    blocks_.clear();
  }

private:
  static constexpr size_t kTextBlockBytes = 1 << 20;

  static char* MapBlock() {
    void* block =
        mmap(nullptr, kTextBlockBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
    return static_cast<char*>(block);
  }
  void Release() {
    for (char* block : blocks_)
      if (block != nullptr) munmap(block, kTextBlockBytes);
    blocks_.clear();
  }
  std::string* text_;
  std::vector<char*> blocks_;
  size_t lastUsed_ = 0;  ///< bytes used in the last block
};

// Hands the child's output to the line splitter.
class LineSink final : public OutputSink {
public:
  template <typename Lines>
  explicit LineSink(Lines& lines) : splitter_(lines) {}
  void Append(const char* data, size_t size) override { splitter_.Append(data, size); }
  void Finish() override { splitter_.Finish(); }
  TOutputLineSplitter* Splitter() override { return &splitter_; }

private:
  TOutputLineSplitter splitter_;
};

class DiscardSink final : public OutputSink {
public:
  void Append(const char*, size_t) override {}
};

// Hands the bytes to `sink` and, line by line, to the installed progresses
// that want the output. A sink that keeps lines is split once for both: the
// progresses get its lines as it keeps them.
class ProgressTeeSink final : public OutputSink {
public:
  explicit ProgressTeeSink(OutputSink& sink) : sink_(sink), shared_(sink.Splitter()), lines_(shared_ == nullptr) {
    if (shared_ != nullptr && lines_.WantsLines())
      shared_->ObserveLines([this](std::string_view line) { lines_.Line(line); });
  }
  ~ProgressTeeSink() override {
    if (shared_ != nullptr) shared_->ObserveLines(nullptr);
  }
  ProgressTeeSink(const ProgressTeeSink&) = delete;
  ProgressTeeSink& operator=(const ProgressTeeSink&) = delete;
  void Append(const char* data, size_t size) override {
    // The progress looks at the bytes first: whether the lines they complete
    // may hold a secret.
    lines_.Append(data, size);
    sink_.Append(data, size);
  }
  void Finish() override {
    lines_.Finish();
    if (shared_ != nullptr) sink_.Finish();
  }
  bool Active() const { return lines_.Active(); }

private:
  OutputSink& sink_;
  TOutputLineSplitter* shared_;
  TProgressOutput lines_;
};

// The child's signals as a fresh program expects them: the wizard's mask
// without SIGPIPE, and the default action for SIGPIPE and for the signals a
// run catches (their handler would be gone in the child anyway, but an
// ignored one would stay ignored). With `ownGroup` the child leads a process
// group of its own; with `newSession` a session of its own.
void InitSpawnAttributes(posix_spawnattr_t& attributes, bool ownGroup, bool newSession) {
  posix_spawnattr_init(&attributes);
  sigset_t mask, defaults;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  sigdelset(&mask, SIGPIPE);
  sigemptyset(&defaults);
  for (const int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, signal);
  posix_spawnattr_setsigmask(&attributes, &mask);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (newSession) {
    // A session leader cannot join another group: the session's own is it.
    flags |= POSIX_SPAWN_SETSID;
  } else if (ownGroup) {
    posix_spawnattr_setpgroup(&attributes, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attributes, flags);
}

// Reads what `fd` holds now (at most kReadsPerRound reads of kChunkSize).
// At end of input or on a read error (its errno in `readError`) the pipe is
// closed.
void ReadAvailable(TFd& fd, OutputSink& sink, int& readError) {
  char chunk[kChunkSize];
  for (int i = 0; i < kReadsPerRound; ++i) {
    const ssize_t n = read(fd.Get(), chunk, sizeof chunk);
    if (n > 0) {
      sink.Append(chunk, static_cast<size_t>(n));
      continue;
    }
    if (n == 0) {
      fd.Close();
      return;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    readError = errno;
    fd.Close();
    return;
  }
}

// Writes `text` into `fifo` when a reader has it open; true once that is
// done or can no longer happen (the FIFO is then removed), false while the
// FIFO still waits for its reader.
bool FeedFifo(const std::string& fifo, const std::string& text) {
  const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENXIO) return false;  // nobody reads it yet
    unlink(fifo.c_str());
    return true;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = WriteWithoutSigpipe(fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  unlink(fifo.c_str());
  return true;
}

/// The wizard's environment with `overrides` set over it.
std::vector<std::string> ChildEnvironment(const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const auto& [overrideName, value] : overrides) replaced = replaced || overrideName == name;
    if (!replaced) entries.push_back(text);
  }
  for (const auto& [name, value] : overrides) entries.push_back(name + "=" + value);
  return entries;
}

// ---------------------------------------------------------------------------
// The spawn: the one way a child is started.

/// A started child and the wizard's ends of its pipes.
struct TChildProcess {
  pid_t Pid = -1;
  /// Wakes the wait at the child's end even while a grandchild holds the
  /// output pipe; without it the end is noticed at the next time-out.
  TFd PidFd;
  TFd Out;  ///< standard output (and error when merged)
  TFd Err;  ///< standard error when not merged
  TFd In;   ///< standard input when it is a pipe
};

/// Why a start failed, from posix_spawn's error: a working directory that
/// cannot be entered is named as such (the spawn reports it like a failed
/// exec).
std::string SpawnFailure(const std::string& programWord, const std::string& workingDirectory, int spawnError) {
  if (!workingDirectory.empty()) {
    struct stat st {};
    int problem = 0;
    if (stat(workingDirectory.c_str(), &st) != 0)
      problem = errno;
    else if (!S_ISDIR(st.st_mode))
      problem = ENOTDIR;
    else if (access(workingDirectory.c_str(), X_OK) != 0)
      problem = errno;
    if (problem != 0)
      return "Cannot enter the working directory \"" + workingDirectory + "\": " + std::strerror(problem);
  }
  return "Failed to execute \"" + programWord + "\": " + std::strerror(spawnError);
}

/// Starts `programWord` as `options` say: standard input a pipe (or
/// /dev/null), standard output a pipe, standard error that pipe or one of
/// its own, every other descriptor closed, SIGPIPE at its default, in the
/// working directory and with the environment of the options. False with
/// `error` set when it could not be started; nothing is left open then.
bool SpawnChild(const std::string& programWord, const std::vector<std::string>& arguments, const TChildOptions& options,
                TChildProcess& child, std::string& error) {
  const std::string path = FindExecutable(programWord);
  if (path.empty()) {
    error = "Executable not found: \"" + programWord + "\"";
    return false;
  }

  const bool devNull = options.Input.FromDevNull;
  const bool merge = options.MergeErrorOutput;
  TFd inRead, outWrite, errWrite;
  if ((!devNull && !MakePipe(inRead, child.In)) || !MakePipe(child.Out, outWrite) ||
      (!merge && !MakePipe(child.Err, errWrite))) {
    error = std::string("Cannot create pipe: ") + std::strerror(errno);
    child.In.Close();
    child.Out.Close();
    child.Err.Close();
    return false;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (devNull)
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  else
    posix_spawn_file_actions_adddup2(&actions, inRead.Get(), 0);
  posix_spawn_file_actions_adddup2(&actions, outWrite.Get(), 1);
  posix_spawn_file_actions_adddup2(&actions, merge ? outWrite.Get() : errWrite.Get(), 2);
  // The directory travels with the child: the wizard's own stays as it is.
  // Entered before the other descriptors are closed, so that a directory the
  // wizard holds open can be given as "/proc/self/fd/N".
  if (!options.WorkingDirectory.empty())
    posix_spawn_file_actions_addchdir_np(&actions, options.WorkingDirectory.c_str());
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  posix_spawnattr_t attributes;
  InitSpawnAttributes(attributes, options.OwnProcessGroup, options.NewSession);

  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(programWord.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> environment;
  std::vector<char*> envp;
  if (!options.Environment.empty()) {
    environment = ChildEnvironment(options.Environment);
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
  }

  const int spawnError =
      posix_spawn(&child.Pid, path.c_str(), &actions, &attributes, argv.data(), envp.empty() ? environ : envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawnError != 0) {
    error = SpawnFailure(programWord, options.WorkingDirectory, spawnError);
    child.Pid = -1;
    child.In.Close();
    child.Out.Close();
    child.Err.Close();
    return false;
  }

  EnlargePipe(child.Out);
  if (child.Err.Open()) EnlargePipe(child.Err);
  child.PidFd.Reset(static_cast<int>(syscall(SYS_pidfd_open, child.Pid, 0)));
  if (child.PidFd.Open()) fcntl(child.PidFd.Get(), F_SETFD, FD_CLOEXEC);
  SetNonBlocking(child.Out.Get());
  if (child.Err.Open()) SetNonBlocking(child.Err.Get());
  if (child.In.Open()) SetNonBlocking(child.In.Get());
  return true;
}

// ---------------------------------------------------------------------------
// The poll loop and the drain.

using TClock = std::chrono::steady_clock;

/// One started child while the loop watches it.
struct TWatchedChild {
  TChildProcess Process;
  TChildResult* Result = nullptr;  ///< WaitStatus and TimedOut go here
  OutputSink* Out = nullptr;       ///< receives what the output pipe brings
  /// Written to the input pipe, which is closed then; null: the pipe stays
  /// open and unwritten.
  const std::string* InputText = nullptr;
  size_t InputOffset = 0;
  /// The FIFO still waiting for its reader; null once fed (or for none).
  const TChildInput* Fifo = nullptr;
  bool HasDeadline = false;
  TClock::time_point Deadline;
  bool KillGroup = false;  ///< a time-out or a stop ends the child's process group
  bool Exited = false;     ///< reaped
  bool StopSent = false;   ///< SIGTERM went out for a stop of the run
  TClock::time_point StopSentAt;
  int ReadError = 0;  ///< errno of a failed read or poll; the pipes are closed then
};

/// Gets a started child ready for the loop: its input and its deadline
/// (`options` must outlive the watch).
void PrepareWatch(TWatchedChild& child, const TChildOptions& options, TChildResult& result, OutputSink& out) {
  child.Result = &result;
  child.Out = &out;
  const TChildInput& input = options.Input;
  if (!input.FromDevNull && input.Text.has_value()) {
    if (input.Text->empty())
      child.Process.In.Close();
    else
      child.InputText = &*input.Text;
  }
  if (!input.Fifo.empty()) child.Fifo = &input;
  child.KillGroup = options.OwnProcessGroup || options.NewSession;
  if (options.TimeoutMs >= 0) {
    child.HasDeadline = true;
    child.Deadline = TClock::now() + std::chrono::milliseconds(options.TimeoutMs);
  }
}

/// Reads what the child left in its pipes once it has ended, without waiting
/// for end of input: a background grandchild may hold a write end open.
void Drain(TWatchedChild& child) {
  TChildProcess& p = child.Process;
  while (child.ReadError == 0 && (p.Out.Open() || p.Err.Open())) {
    bool more = false;
    if (p.Out.Open()) {
      char chunk[kChunkSize];
      const ssize_t n = read(p.Out.Get(), chunk, sizeof chunk);
      if (n > 0) {
        child.Out->Append(chunk, static_cast<size_t>(n));
        more = true;
      } else if (n < 0 && errno == EINTR) {
        more = true;
      } else {
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) child.ReadError = errno;
        p.Out.Close();
      }
    }
    if (p.Err.Open()) {
      char chunk[kChunkSize];
      const ssize_t n = read(p.Err.Get(), chunk, sizeof chunk);
      if (n > 0 || (n < 0 && errno == EINTR))
        more = true;
      else
        p.Err.Close();
    }
    if (!more) break;
  }
  p.Out.Close();
  p.Err.Close();
}

/// Watches started children until every one has ended: each round waits
/// (the wait step: poll(2) unless the options name another) for output,
/// room in an input pipe, a child's end or the next time limit, reads at
/// most kReadsPerRound chunks of each pipe that has data, feeds the inputs,
/// keeps the installed progresses responsive and reaps the children that
/// ended (or kills those past their deadline), draining their pipes.
class TChildLoop {
public:
  explicit TChildLoop(TChildWaitStep waitStep) : waitStep_(std::move(waitStep)) {}
  TChildLoop(const TChildLoop&) = delete;
  TChildLoop& operator=(const TChildLoop&) = delete;

  void Watch(TWatchedChild& child) { children_.push_back(&child); }

  /// Returns once every child is reaped. An exception of an output receiver
  /// stops the watching (Abandon) and goes on to the caller; one of a
  /// progress ends the calls to the progresses and is kept (ProgressError).
  void Run() {
    try {
      while (Running()) {
        Collect();
        const int ready = Wait(WaitTime());
        if (ready < 0 && errno != EINTR) {
          const int error = errno;
          for (TWatchedChild* child : children_)
            if (!child->Exited) child->ReadError = error;
          Abandon();
          return;
        }
        if (ready > 0) Serve();
        FeedFifos();
        KeepResponsive();
        StopOnRequest();
        ReapOrKill();
      }
    } catch (...) {
      Abandon();
      throw;
    }
  }

  /// Stops listening to every child that still runs and waits for its end.
  void Abandon() {
    for (TWatchedChild* child : children_) {
      if (child->Exited) continue;
      child->Process.Out.Close();
      child->Process.Err.Close();
      child->Process.In.Close();
      Reap(*child, 0);
    }
  }

  std::exception_ptr ProgressError() const { return progressError_; }

private:
  enum class TPipe { Out, Err, In, End };
  struct TSlot {
    TWatchedChild* Child;
    TPipe Pipe;
  };

  bool Running() const {
    for (const TWatchedChild* child : children_)
      if (!child->Exited) return true;
    return false;
  }

  void Add(TWatchedChild& child, const TFd& fd, TPipe pipe, short events) {
    if (!fd.Open()) return;
    fds_.push_back({fd.Get(), events, 0});
    slots_.push_back({&child, pipe});
  }

  void Collect() {
    fds_.clear();
    slots_.clear();
    for (TWatchedChild* child : children_) {
      if (child->Exited) continue;
      Add(*child, child->Process.Out, TPipe::Out, POLLIN);
      Add(*child, child->Process.Err, TPipe::Err, POLLIN);
      if (child->InputText != nullptr) Add(*child, child->Process.In, TPipe::In, POLLOUT);
      Add(*child, child->Process.PidFd, TPipe::End, POLLIN);
    }
  }

  /// How long a wait lasts at most: short while a FIFO waits for its reader,
  /// never past a deadline, and never so long that a window kept responsive
  /// meanwhile would look frozen.
  int WaitTime() const {
    bool fifo = false;
    for (const TWatchedChild* child : children_) fifo = fifo || (!child->Exited && child->Fifo != nullptr);
    int wait = fifo ? kFifoWaitMs : IdleWait();
    const auto now = TClock::now();
    for (const TWatchedChild* child : children_) {
      if (child->Exited || !child->HasDeadline) continue;
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(child->Deadline - now).count();
      wait = static_cast<int>(std::clamp<decltype(left)>(left, 0, wait));
    }
    return wait;
  }

  /// The options' wait step; else, while a progress waits in its event
  /// loop (and has raised nothing), that progress's wait; else poll(2).
  int Wait(int timeoutMs) {
    if (waitStep_) return waitStep_(fds_.data(), fds_.size(), timeoutMs);
    if (!progressError_) {
      if (TProgress* waiting = WaitingProgress()) {
        try {
          return waiting->WaitForChild(fds_.data(), fds_.size(), timeoutMs);
        } catch (...) {
          progressError_ = std::current_exception();
          timeoutMs = 0;  // the round goes on at once, without the progress
        }
      }
    }
    return poll(fds_.data(), fds_.size(), timeoutMs);
  }

  void Serve() {
    for (size_t i = 0; i < fds_.size(); ++i) {
      if (fds_[i].revents == 0) continue;
      TWatchedChild& child = *slots_[i].Child;
      if (child.ReadError != 0) continue;
      switch (slots_[i].Pipe) {
        case TPipe::Out:
          ReadAvailable(child.Process.Out, *child.Out, child.ReadError);
          break;
        case TPipe::Err:
          ReadAvailable(child.Process.Err, discard_, child.ReadError);
          break;
        case TPipe::In:
          WriteInput(child, fds_[i].revents);
          break;
        case TPipe::End:
          break;  // reaped below
      }
      if (child.ReadError != 0) {
        // Nothing more is read from this child; it is reaped when it ends.
        child.Process.Out.Close();
        child.Process.Err.Close();
        child.Process.In.Close();
      }
    }
  }

  static void WriteInput(TWatchedChild& child, short revents) {
    TFd& in = child.Process.In;
    if (revents & (POLLERR | POLLHUP)) {
      in.Close();  // the child closed its input: drop the rest
      return;
    }
    const std::string& text = *child.InputText;
    const ssize_t n = WriteWithoutSigpipe(in.Get(), text.data() + child.InputOffset, text.size() - child.InputOffset);
    if (n > 0)
      child.InputOffset += static_cast<size_t>(n);
    else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
      in.Close();
    if (child.InputOffset >= text.size()) in.Close();
  }

  void FeedFifos() {
    for (TWatchedChild* child : children_)
      if (!child->Exited && child->Fifo != nullptr && FeedFifo(child->Fifo->Fifo, child->Fifo->FifoText))
        child->Fifo = nullptr;
  }

  void KeepResponsive() {
    if (progressError_) return;
    try {
      KeepProgressResponsive();
    } catch (...) {
      progressError_ = std::current_exception();
    }
  }

  /// A stop of the run is pending: SIGTERM to every child that runs, SIGKILL
  /// to one that still runs StopGraceMs later.
  void StopOnRequest() {
    if (!StopPending()) return;
    const auto now = TClock::now();
    for (TWatchedChild* child : children_) {
      if (child->Exited) continue;
      const pid_t target = child->KillGroup ? -child->Process.Pid : child->Process.Pid;
      if (!child->StopSent) {
        child->StopSent = true;
        child->StopSentAt = now;
        child->Result->Stopped = true;
        kill(target, SIGTERM);
      } else if (now - child->StopSentAt >= std::chrono::milliseconds(StopGraceMs)) {
        kill(target, SIGKILL);
      }
    }
  }

  void ReapOrKill() {
    const auto now = TClock::now();
    for (TWatchedChild* child : children_) {
      if (child->Exited) continue;
      Reap(*child, WNOHANG);
      if (!child->Exited && child->HasDeadline && now >= child->Deadline) {
        kill(child->KillGroup ? -child->Process.Pid : child->Process.Pid, SIGKILL);
        child->Result->TimedOut = true;
        Reap(*child, 0);
      }
    }
  }

  /// waitpid with `options`; once the child is reaped its input is closed
  /// and its pipes are drained.
  static void Reap(TWatchedChild& child, int options) {
    int status = 0;
    pid_t reaped;
    do {
      reaped = waitpid(child.Process.Pid, &status, options);
    } while (reaped < 0 && errno == EINTR);
    if (reaped != child.Process.Pid && reaped >= 0) return;
    child.Exited = true;
    child.Result->WaitStatus = status;
    child.Process.In.Close();
    child.Process.PidFd.Close();
    Drain(child);
  }

  std::vector<TWatchedChild*> children_;
  std::vector<pollfd> fds_;
  std::vector<TSlot> slots_;  ///< what each entry of fds_ stands for
  TChildWaitStep waitStep_;
  DiscardSink discard_;
  std::exception_ptr progressError_;
};

/// After a stopped child that led its process group has been reaped, waits
/// until every process of that group has ended too (sudo or su pass the stop
/// on to root's command and end after it), SIGKILL to those it may signal
/// once StopGraceMs have passed since the stop, giving up StopGraceMs after
/// that. The progresses stay responsive meanwhile.
/// Whether a process of process group `group` runs (zombies, which only wait
/// to be reaped by whoever took them over, do not count).
bool GroupRuns(pid_t group) {
  // 0 or EPERM: some process of the group exists; whether it runs, /proc says.
  if (kill(-group, 0) != 0 && errno == ESRCH) return false;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return true;
  bool runs = false;
  while (const dirent* entry = readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    const std::string path = std::string("/proc/") + entry->d_name + "/stat";
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char stat[512];
    const ssize_t n = read(fd, stat, sizeof stat - 1);
    close(fd);
    if (n <= 0) continue;
    stat[n] = '\0';
    // "pid (comm) state ppid pgrp ...", the name may hold anything.
    const char* end = std::strrchr(stat, ')');
    char state = 0;
    long parent = 0, processGroup = 0;
    if (end == nullptr || std::sscanf(end + 1, " %c %ld %ld", &state, &parent, &processGroup) != 3) continue;
    if (processGroup == group && state != 'Z' && state != 'X') {
      runs = true;
      break;
    }
  }
  closedir(proc);
  return runs;
}

void WaitForGroupEnd(const TWatchedChild& child) {
  const pid_t group = child.Process.Pid;
  const auto sent = child.StopSent ? child.StopSentAt : TClock::now();
  bool killed = false;
  for (;;) {
    if (!GroupRuns(group)) return;
    const auto now = TClock::now();
    if (!killed && now - sent >= std::chrono::milliseconds(StopGraceMs)) {
      kill(-group, SIGKILL);
      killed = true;
    }
    if (now - sent >= std::chrono::milliseconds(2 * StopGraceMs)) {
      LogIfOpen("Processes of a stopped command still run (process group " + std::to_string(group) + ")", 3);
      return;
    }
    try {
      KeepProgressResponsive();
    } catch (...) {
      // The run is being stopped already.
    }
    poll(nullptr, 0, kWatchedWaitMs);
  }
}

/// Runs one child into `sink` (through the progresses' tee while one wants
/// the output) and fills `result`. `onStarted` runs right after a successful
/// start. An exception of a progress is kept in `progressError` for the
/// caller to raise once the child has ended; any other goes on to the
/// caller after the child was reaped.
void RunOne(const std::string& program, const std::vector<std::string>& arguments, const TChildOptions& options,
            OutputSink& sink, const std::function<void()>& onStarted, TChildResult& result,
            std::exception_ptr& progressError) {
  ThrowIfStopPending();
  TWatchedChild child;
  if (!SpawnChild(program, arguments, options, child.Process, result.Error)) return;
  result.Started = true;
  // From here on the child exists and must be reaped whatever happens.
  ProgressTeeSink tee(sink);
  PrepareWatch(child, options, result, tee.Active() ? static_cast<OutputSink&>(tee) : sink);
  TChildLoop loop(options.WaitStep);
  loop.Watch(child);
  try {
    if (onStarted) onStarted();
  } catch (...) {
    loop.Abandon();
    throw;
  }
  loop.Run();
  progressError = loop.ProgressError();
  if (!progressError) {
    try {
      tee.Finish();
    } catch (...) {
      progressError = std::current_exception();
    }
  }
  if (child.ReadError != 0) result.Error = std::string("Cannot read output: ") + std::strerror(child.ReadError);
  // A child that ended while a stop was pending was stopped, whoever's
  // signal ended it (a terminal's Ctrl-C reaches its process group too).
  if (StopPending()) result.Stopped = true;
  if (result.Stopped) {
    if (child.KillGroup) WaitForGroupEnd(child);
    // Stopped for the run's stop: nobody may take what it left for a result.
    throw TRunInterrupted{StopSignal()};
  }
}

/// RunOne with the output appended to `text`; a std::exception on the way
/// (other than a progress's) becomes the result's Error.
void RunIntoText(const std::string& program, const std::vector<std::string>& arguments, const TChildOptions& options,
                 std::string& text, TChildResult& result) {
  TextSink sink(text);
  std::exception_ptr progressError;
  try {
    RunOne(program, arguments, options, sink, nullptr, result, progressError);
    sink.Flush();
  } catch (const std::exception& e) {
    result.Error = e.what();
  }
  if (progressError) std::rethrow_exception(progressError);
}

}  // namespace

TOutputLineSplitter::TOutputLineSplitter(std::vector<std::string>& lines) : lines_(&lines) {}

TOutputLineSplitter::TOutputLineSplitter(TOutputLines& lines) : compact_(&lines) {}

TOutputLineSplitter::TOutputLineSplitter(std::function<void(std::string_view)> onLine) : onLine_(std::move(onLine)) {}

TOutputLineSplitter::TOutputLineSplitter(void (*onLine)(void*, std::string_view), void* context)
    : onLineCall_(onLine), onLineContext_(context) {}

namespace {

/// The first LF in [from, to): the first bytes are looked at in place, as
/// lines are often short (a listing, a progress bar), the rest is searched.
const char* FindLineFeed(const char* from, const char* to) {
  const char* near = to - from > 16 ? from + 16 : to;
  for (const char* p = from; p < near; ++p)
    if (*p == '\n') return p;
  return near < to ? static_cast<const char*>(std::memchr(near, '\n', static_cast<size_t>(to - near))) : nullptr;
}

}  // namespace

void TOutputLineSplitter::Append(const char* data, size_t size) {
  size_t pos = 0;
  if (pendingCr_ && size > 0) {
    pendingCr_ = false;
    if (data[0] == '\n') pos = 1;  // the LF of a CR LF split between reads
  }
  // The first CR at or after pos, looked for once per CR rather than once
  // per line (most output has none).
  const char* cr = pos < size ? static_cast<const char*>(std::memchr(data + pos, '\r', size - pos)) : nullptr;
  while (pos < size) {
    const char* begin = data + pos;
    const size_t rest = size - pos;
    if (cr != nullptr && cr < begin) cr = static_cast<const char*>(std::memchr(begin, '\r', rest));
    const char* lf = FindLineFeed(begin, cr != nullptr ? cr : begin + rest);
    const char* brk = lf != nullptr ? lf : cr;
    if (brk == nullptr) {
      partial_.append(begin, rest);
      return;
    }
    // A whole line of these bytes to a plain function: called from here,
    // as output of many short lines makes every call per line count.
    if (onLineCall_ != nullptr && partial_.empty())
      onLineCall_(onLineContext_, std::string_view(begin, static_cast<size_t>(brk - begin)));
    else
      Emit(begin, static_cast<size_t>(brk - begin));
    pos = static_cast<size_t>(brk - data) + 1;
    if (*brk == '\r') {
      if (pos < size) {
        if (data[pos] == '\n') ++pos;
      } else {
        pendingCr_ = true;
      }
    }
  }
}

void TOutputLineSplitter::Finish() {
  if (!partial_.empty()) Emit(nullptr, 0);
  pendingCr_ = false;
}

void TOutputLineSplitter::Emit(const char* data, size_t size) {
  if (onLineCall_ != nullptr) {
    if (partial_.empty()) {
      onLineCall_(onLineContext_, std::string_view(data, size));
    } else {
      partial_.append(data, size);
      onLineCall_(onLineContext_, partial_);
      partial_.clear();
    }
    return;
  }
  if (onLine_) {
    if (partial_.empty()) {
      onLine_(std::string_view(data, size));
    } else {
      partial_.append(data, size);
      onLine_(partial_);
      partial_.clear();
    }
    return;
  }
  if (compact_ != nullptr) {
    if (partial_.empty()) {
      compact_->push_back(std::string_view(data, size));
      if (observer_) observer_(std::string_view(data, size));
    } else {
      partial_.append(data, size);
      compact_->push_back(partial_);
      if (observer_) observer_(partial_);
      partial_.clear();
    }
    return;
  }
  if (partial_.empty()) {
    lines_->emplace_back(data, size);
  } else {
    partial_.append(data, size);
    lines_->push_back(std::move(partial_));
    partial_.clear();
  }
  if (observer_) observer_(lines_->back());
}

namespace {
constexpr size_t kLineBlockBytes = 1 << 20;
}

std::string_view TOutputLines::operator[](size_t index) const {
  const auto after = std::upper_bound(blockFirstLine_.begin(), blockFirstLine_.end(), index);
  const size_t block = static_cast<size_t>(after - blockFirstLine_.begin()) - 1;
  const size_t start = index == blockFirstLine_[block] ? 0 : ends_[index - 1];
  return std::string_view(blocks_[block].data() + start, ends_[index] - start);
}

void TOutputLines::push_back(std::string_view line) {
  // A line never straddles two blocks, so that it can be read as one view.
  if (blocks_.empty() || blocks_.back().size() + line.size() > blocks_.back().capacity()) {
    blocks_.emplace_back();
    blocks_.back().reserve(std::max(kLineBlockBytes, line.size()));
    blockFirstLine_.push_back(ends_.size());
  }
  blocks_.back().append(line);
  ends_.push_back(static_cast<uint32_t>(blocks_.back().size()));
}

void TOutputLines::Append(const TOutputLines& other) {
  if (empty()) {
    *this = other;
    return;
  }
  for (std::string_view line : other) push_back(line);
}

std::vector<std::string> TOutputLines::ToVector() const {
  std::vector<std::string> lines;
  lines.reserve(size());
  for (std::string_view line : *this) lines.emplace_back(line);
  return lines;
}

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  char quote = 0;
  for (char c : commandLine) {
    if (quote != 0) {
      word += c;
      if (c == quote) quote = 0;
      continue;
    }
    if (IsBlank(c)) {
      if (inWord) {
        words.push_back(std::move(word));
        word.clear();
        inWord = false;
      }
      continue;
    }
    inWord = true;
    word += c;
    if (c == '\'' || c == '"') quote = c;
  }
  if (inWord) words.push_back(std::move(word));
  for (auto& w : words) {
    if (w.size() >= 2 && (w.front() == '\'' || w.front() == '"') && w.back() == w.front())
      w = w.substr(1, w.size() - 2);
  }
  return words;
}

std::vector<std::string> SplitOutputLines(const std::string& bytes) {
  std::vector<std::string> lines;
  TOutputLineSplitter splitter(lines);
  splitter.Append(bytes.data(), bytes.size());
  splitter.Finish();
  return lines;
}

std::string QuoteForShell(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  quoted += '\'';
  return quoted;
}

TChildResult RunChild(const std::string& program, const std::vector<std::string>& arguments,
                      const TChildOptions& options) {
  TChildResult result;
  RunIntoText(program, arguments, options, result.Output, result);
  return result;
}

std::string ExplainChildResult(const TChildResult& result) {
  if (!result.Started) return result.Error.empty() ? std::string("not started") : result.Error;
  if (!result.Error.empty()) return result.Error;
  if (result.TimedOut) return "killed at its time-out";
  if (WIFSIGNALED(result.WaitStatus)) return "signal " + std::to_string(WTERMSIG(result.WaitStatus));
  return "exit code " + std::to_string(WEXITSTATUS(result.WaitStatus));
}

int ExitCodeOf(const TChildResult& result) {
  if (!result.Ran() || result.TimedOut || !WIFEXITED(result.WaitStatus)) return ExitCodeNotStarted;
  return WEXITSTATUS(result.WaitStatus);
}

namespace {

void AppendLines(std::vector<std::string>& to, std::vector<std::string>& lines) {
  if (to.empty()) {
    to.swap(lines);
    return;
  }
  to.reserve(to.size() + lines.size());
  for (auto& line : lines) to.push_back(std::move(line));
}

void AppendLines(TOutputLines& to, TOutputLines& lines) {
  if (to.empty())
    std::swap(to, lines);
  else
    to.Append(lines);
}

template <typename Lines>
bool CaptureOutputLines(const std::string& commandLine, Lines& outputLines, int32_t& exitCode, int32_t logLevelOffset) {
  // An error of a progress (a window's handler) is no failure of the
  // command: it goes on to the caller once the child has ended.
  std::exception_ptr progressError;
  bool ran = false;
  try {
    std::vector<std::string> words = SplitCommandLine(commandLine);
    // An empty command line names the program "", which is not found.
    const std::string program = words.empty() ? std::string() : words.front();
    if (!words.empty()) words.erase(words.begin());

    Lines lines;
    LineSink splitter(lines);
    TChildResult result;
    if (TCommandsStartedAhead::Take(program, words, result)) {
      if (result.Started) LogIfOpen("RunCommandAndCaptureOut: started: " + commandLine, 9);
      splitter.Append(result.Output.data(), result.Output.size());
    } else {
      RunOne(
          program, words, TChildOptions(), splitter,
          [&] { LogIfOpen("RunCommandAndCaptureOut: started: " + commandLine, 9); }, result, progressError);
    }
    if (!result.Ran()) {
      LogIfOpen("Exception in RunCommandAndCaptureOut: " + ExplainChildResult(result), 3);
    } else {
      splitter.Finish();
      exitCode = WIFEXITED(result.WaitStatus) ? WEXITSTATUS(result.WaitStatus) : 0;
      AppendLines(outputLines, lines);
      LogIfOpen("ExitCode " + std::to_string(exitCode), logLevelOffset + 6);
      ran = true;
    }
  } catch (const std::exception& e) {
    LogIfOpen(std::string("Exception in RunCommandAndCaptureOut: ") + e.what(), 3);
    ran = false;
  }
  if (progressError) std::rethrow_exception(progressError);
  return ran;
}

}  // namespace

bool RunCommandAndCaptureOut(const std::string& commandLine, std::vector<std::string>& outputLines, int32_t& exitCode,
                             int32_t logLevelOffset) {
  return CaptureOutputLines(commandLine, outputLines, exitCode, logLevelOffset);
}

bool RunCommandAndCaptureOut(const std::string& commandLine, TOutputLines& outputLines, int32_t& exitCode,
                             int32_t logLevelOffset) {
  return CaptureOutputLines(commandLine, outputLines, exitCode, logLevelOffset);
}

std::string GetCommandOutput(const std::string& commandLine, int32_t& exitCode) {
  std::string result;
  TOutputLines lines;
  if (RunCommandAndCaptureOut(commandLine, lines, exitCode, 2)) {
    {
      const TLogIndent indent(6);
      LogOutputBlockHeader();
      for (std::string_view line : lines) LogIfOpen(std::string(line), 8);
    }
    if (!lines.empty()) result = std::string(lines.front());
    LogIfOpen("", 8);
  } else {
    exitCode = ExitCodeNotStarted;
    LogIfOpen("Error: Exitcode: " + std::to_string(exitCode), 3);
  }
  return result;
}

std::string GetCommandOutput(const std::string& commandLine) {
  int32_t exitCode = 0;
  return GetCommandOutput(commandLine, exitCode);
}

bool RunProgramCapture(const std::string& program, const std::vector<std::string>& arguments, std::string& output,
                       bool mergeErrorOutput, const std::optional<std::string>& inputText) {
  output.clear();
  TChildResult result;
  if (mergeErrorOutput && !inputText.has_value() && TCommandsStartedAhead::Take(program, arguments, result)) {
    output = std::move(result.Output);
    return result.ExitedZero();
  }
  TChildOptions options;
  options.MergeErrorOutput = mergeErrorOutput;
  options.Input.Text = inputText;
  RunIntoText(program, arguments, options, output, result);
  return result.ExitedZero();
}

std::string ErrorOutputForLog(const std::string& output) {
  // A cut through a secret would leave its start unmasked in the line.
  if (output.size() <= kLoggedErrorBytes) return output;
  return CutForLog(output, kLoggedErrorBytes) + "...";
}

bool RunAndLogShellCommand(const std::string& command, std::string& output, const std::function<TChildResult()>& run,
                           const std::string& shownAs) {
  LogIfOpen("Shell command: " + command, 6);
  ReportCommandStarted(shownAs.empty() ? command : shownAs);
  output.clear();
  // wget tells how its download advances; the progresses are told too.
  std::optional<TScopedDownloadWatch> watch;
  if (command.find("wget ") != std::string::npos) watch.emplace();
  TChildResult result;
  try {
    result = run();
  } catch (const TRunInterrupted& stop) {
    ReportCommandFinished(false);
    LogIfOpen("Stopped by " + StopName(stop.Signal) + ": " + command, 3);
    throw;
  }
  output = std::move(result.Output);
  const bool ok = result.ExitedZero();
  ReportCommandFinished(ok);
  if (ok) {
    // The whole output as one line: built only when level 7 is written.
    if (LogWrites(7)) LogIfOpen("Shell output: " + output, 7);
    return true;
  }
  if (!result.Ran()) LogIfOpen("The command could not be run: " + ExplainChildResult(result), 3);
  LogIfOpen("Error in RunCommand: " + ErrorOutputForLog(output), 6);
  return false;
}

// ---------------------------------------------------------------------------
// Several programs at once, each with a time-out.

bool ProgramFound(const std::string& word) { return !FindExecutable(word).empty(); }

void RunProgramsTogether(std::vector<TTimedProgram>& programs) {
  std::vector<TWatchedChild> children(programs.size());
  std::vector<TChildOptions> options(programs.size());
  std::vector<TextSink> sinks;
  sinks.reserve(programs.size());
  TChildLoop loop{TChildWaitStep()};
  for (size_t i = 0; i < programs.size(); ++i) {
    TTimedProgram& program = programs[i];
    static_cast<TChildResult&>(program) = TChildResult();
    options[i].Input.FromDevNull = true;
    options[i].Environment = program.Environment;
    options[i].TimeoutMs = program.TimeoutMs;
    options[i].OwnProcessGroup = true;
    sinks.emplace_back(program.Output);
    if (!SpawnChild(program.Program, program.Arguments, options[i], children[i].Process, program.Error)) continue;
    program.Started = true;
    PrepareWatch(children[i], options[i], program, sinks.back());
    loop.Watch(children[i]);
  }
  loop.Run();
  for (TextSink& sink : sinks) sink.Flush();
  if (loop.ProgressError()) std::rethrow_exception(loop.ProgressError());
}

// ---------------------------------------------------------------------------
// Commands started ahead.

namespace {

TCommandsStartedAhead*& InnermostStartedAhead() {
  static TCommandsStartedAhead* innermost = nullptr;
  return innermost;
}

}  // namespace

// The running commands are held in this file's own types. Where several
// files are compiled as one (the layers' batches), GCC takes this file for a
// header and would warn that a class of the header uses them.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsubobject-linkage"
#endif
struct TCommandsStartedAhead::TRunning {
  explicit TRunning(size_t count) : Children(count) {}
  std::vector<TWatchedChild> Children;
  TChildOptions Options;  ///< as RunChild starts a child by default
  std::vector<TextSink> Sinks;
};
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

/// `commands` without those that an enclosing object started and that are
/// not yet taken (each of those stands for one listed command).
std::vector<TAheadCommand> NotStartedYet(const std::vector<TAheadCommand>& commands,
                                         const TCommandsStartedAhead* outer) {
  std::vector<const TAheadCommand*> started;
  for (const TCommandsStartedAhead* scope = outer; scope != nullptr; scope = scope->Outer())
    scope->ForEachUntaken([&](const TAheadCommand& command) { started.push_back(&command); });
  std::vector<TAheadCommand> rest;
  for (const TAheadCommand& command : commands) {
    const auto same = std::find_if(started.begin(), started.end(), [&](const TAheadCommand* other) {
      return other != nullptr && other->Program == command.Program && other->Arguments == command.Arguments;
    });
    if (same != started.end())
      *same = nullptr;  // stands for this one
    else
      rest.push_back(command);
  }
  return rest;
}

}  // namespace

TCommandsStartedAhead::TCommandsStartedAhead(const std::vector<TAheadCommand>& listed)
    : running_(std::make_unique<TRunning>(0)) {
  const std::vector<TAheadCommand> commands = NotStartedYet(listed, InnermostStartedAhead());
  running_->Children = std::vector<TWatchedChild>(commands.size());
  entries_.resize(commands.size());
  running_->Sinks.reserve(commands.size());
  try {
    for (size_t i = 0; i < commands.size(); ++i) {
      TEntry& entry = entries_[i];
      entry.Command = commands[i];
      running_->Sinks.emplace_back(entry.Result.Output);
      TWatchedChild& child = running_->Children[i];
      if (!SpawnChild(entry.Command.Program, entry.Command.Arguments, running_->Options, child.Process,
                      entry.Result.Error))
        continue;
      entry.Result.Started = true;
      PrepareWatch(child, running_->Options, entry.Result, running_->Sinks.back());
    }
  } catch (...) {
    Collect();  // the children started so far are reaped
    throw;
  }
  outer_ = InnermostStartedAhead();
  InnermostStartedAhead() = this;
}

TCommandsStartedAhead::~TCommandsStartedAhead() {
  InnermostStartedAhead() = outer_;
  try {
    Collect();
  } catch (...) {
    // Reaped all the same (the loop's own clean-up); nothing is taken now.
  }
}

void TCommandsStartedAhead::ForEachUntaken(const std::function<void(const TAheadCommand&)>& call) const {
  for (const TEntry& entry : entries_)
    if (!entry.Taken) call(entry.Command);
}

void TCommandsStartedAhead::Collect() {
  if (running_ == nullptr) return;
  const std::unique_ptr<TRunning> running = std::move(running_);
  std::exception_ptr progressError;
  try {
    TChildLoop loop{TChildWaitStep()};
    for (size_t i = 0; i < entries_.size(); ++i)
      if (entries_[i].Result.Started) loop.Watch(running->Children[i]);
    loop.Run();
    progressError = loop.ProgressError();
    for (size_t i = 0; i < entries_.size(); ++i) {
      running->Sinks[i].Flush();
      if (running->Children[i].ReadError != 0)
        entries_[i].Result.Error = std::string("Cannot read output: ") + std::strerror(running->Children[i].ReadError);
    }
  } catch (const std::exception&) {
    // Nothing is taken from here: the code starts its commands itself.
    entries_.clear();
  }
  if (progressError) std::rethrow_exception(progressError);
}

bool TCommandsStartedAhead::Take(const std::string& program, const std::vector<std::string>& arguments,
                                 TChildResult& result) {
  for (TCommandsStartedAhead* scope = InnermostStartedAhead(); scope != nullptr; scope = scope->outer_) {
    for (TEntry& entry : scope->entries_) {
      if (entry.Taken || entry.Command.Program != program || entry.Command.Arguments != arguments) continue;
      scope->Collect();
      // Collect may have dropped the entries (no result to give then).
      if (scope->entries_.empty()) break;
      entry.Taken = true;
      result = std::move(entry.Result);
      return true;
    }
  }
  return false;
}

// Starting outside programs and capturing what they print.
//
// The child is started with posix_spawn: its standard input, output and error
// are pipes, every other descriptor of the wizard is closed in it, and SIGPIPE
// has its default action there. The wizard polls the pipes with a 100 ms
// time-out (50 ms while a progress is kept responsive), reads at most 2048 bytes per read without blocking and returns
// as soon as the child has ended and the pipes are drained. The child is
// always reaped.
#include "TevroLinuxInstaller_RunCommand.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <utility>

#include "TevroLinuxInstaller_FileDescriptor.h"
#include "TevroLinuxInstaller_Progress.h"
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
// is kept responsive meanwhile must not look frozen between two calls.
int IdleWait() { return ProgressInstalled() ? kWatchedWaitMs : kIdleWaitMs; }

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

class TextSink final : public OutputSink {
public:
  explicit TextSink(std::string& text) : text_(text) {}
  void Append(const char* data, size_t size) override { text_.append(data, size); }

private:
  std::string& text_;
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

struct ChildResult {
  int waitStatus = 0;
};

// The child's signals as a fresh program expects them: the wizard's mask
// without SIGPIPE, and SIGPIPE's default action. With `ownGroup` the child
// leads a process group of its own.
void InitSpawnAttributes(posix_spawnattr_t& attributes, bool ownGroup) {
  posix_spawnattr_init(&attributes);
  sigset_t mask, defaults;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  sigdelset(&mask, SIGPIPE);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &mask);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (ownGroup) {
    posix_spawnattr_setpgroup(&attributes, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attributes, flags);
}

// Reads what `fd` holds now (at most kReadsPerRound reads of kChunkSize).
// Returns false at end of input or on a read error (the pipe is closed then).
bool ReadAvailable(TFd& fd, OutputSink& sink, bool& failed, int& readError) {
  char chunk[kChunkSize];
  for (int i = 0; i < kReadsPerRound; ++i) {
    const ssize_t n = read(fd.Get(), chunk, sizeof chunk);
    if (n > 0) {
      sink.Append(chunk, static_cast<size_t>(n));
      continue;
    }
    if (n == 0) {
      fd.Close();
      return false;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
    failed = true;
    readError = errno;
    fd.Close();
    return false;
  }
  return true;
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

// Starts `programWord` with `arguments`, collects standard output into `out`
// (standard error too when `merge`, else it is read and dropped), feeds
// `input` when given, and waits for the end, keeping the installed
// progresses responsive and handing them the output. `onStarted` runs right
// after a successful start. False with `error` set when starting or reading
// failed; the child is reaped in every case. An exception from a progress
// ends the calls to it; it is kept in `progressError` for the caller to
// raise once the child has ended.
bool RunChild(const std::string& programWord, const std::vector<std::string>& arguments, bool merge,
              const TChildInput& input, OutputSink& sink, const std::function<void()>& onStarted, ChildResult& result,
              std::string& error, std::exception_ptr& progressError) {
  const std::string path = FindExecutable(programWord);
  if (path.empty()) {
    error = "Executable not found: \"" + programWord + "\"";
    return false;
  }

  TFd inRead, inWrite, outRead, outWrite, errRead, errWrite;
  if ((!input.FromDevNull && !MakePipe(inRead, inWrite)) || !MakePipe(outRead, outWrite) ||
      (!merge && !MakePipe(errRead, errWrite))) {
    error = std::string("Cannot create pipe: ") + std::strerror(errno);
    return false;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input.FromDevNull)
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  else
    posix_spawn_file_actions_adddup2(&actions, inRead.Get(), 0);
  posix_spawn_file_actions_adddup2(&actions, outWrite.Get(), 1);
  posix_spawn_file_actions_adddup2(&actions, merge ? outWrite.Get() : errWrite.Get(), 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  posix_spawnattr_t attributes;
  InitSpawnAttributes(attributes, false);

  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(programWord.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  const int spawnError = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  inRead.Close();
  outWrite.Close();
  errWrite.Close();
  if (spawnError != 0) {
    error = "Failed to execute \"" + programWord + "\": " + std::strerror(spawnError);
    return false;
  }

  // From here on the child exists and must be reaped whatever happens.
  // Wakes the poll at the child's end even while a grandchild holds the
  // output pipe; without it the end is noticed at the next time-out.
  TFd pidFd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  if (pidFd.Open()) fcntl(pidFd.Get(), F_SETFD, FD_CLOEXEC);
  SetNonBlocking(outRead.Get());
  if (errRead.Open()) SetNonBlocking(errRead.Get());
  if (inWrite.Open()) SetNonBlocking(inWrite.Get());

  size_t inputOffset = 0;
  const bool feeding = !input.FromDevNull && input.Text.has_value();
  if (feeding && input.Text->empty()) inWrite.Close();
  bool fifoPending = !input.Fifo.empty();

  bool failed = false;
  int readError = 0;
  bool exited = false;
  int status = 0;
  DiscardSink discard;
  ProgressTeeSink tee(sink);
  OutputSink& out = tee.Active() ? static_cast<OutputSink&>(tee) : sink;
  try {
    if (onStarted) onStarted();

    while (!exited) {
      struct pollfd fds[4];
      nfds_t count = 0;
      const int outIndex = outRead.Open() ? static_cast<int>(count++) : -1;
      if (outIndex >= 0) fds[outIndex] = {outRead.Get(), POLLIN, 0};
      const int errIndex = errRead.Open() ? static_cast<int>(count++) : -1;
      if (errIndex >= 0) fds[errIndex] = {errRead.Get(), POLLIN, 0};
      const int inIndex = (feeding && inWrite.Open()) ? static_cast<int>(count++) : -1;
      if (inIndex >= 0) fds[inIndex] = {inWrite.Get(), POLLOUT, 0};
      const int pidIndex = pidFd.Open() ? static_cast<int>(count++) : -1;
      if (pidIndex >= 0) fds[pidIndex] = {pidFd.Get(), POLLIN, 0};

      const int ready = poll(fds, count, fifoPending ? kFifoWaitMs : IdleWait());
      if (ready < 0 && errno != EINTR) {
        failed = true;
        readError = errno;
        break;
      }
      if (ready > 0) {
        if (outIndex >= 0 && fds[outIndex].revents != 0) ReadAvailable(outRead, out, failed, readError);
        if (errIndex >= 0 && fds[errIndex].revents != 0) ReadAvailable(errRead, discard, failed, readError);
        if (inIndex >= 0 && fds[inIndex].revents != 0) {
          if (fds[inIndex].revents & (POLLERR | POLLHUP)) {
            inWrite.Close();  // the child closed its input: drop the rest
          } else {
            const std::string& text = *input.Text;
            const ssize_t n = WriteWithoutSigpipe(inWrite.Get(), text.data() + inputOffset, text.size() - inputOffset);
            if (n > 0)
              inputOffset += static_cast<size_t>(n);
            else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
              inWrite.Close();
            if (inputOffset >= text.size()) inWrite.Close();
          }
        }
      }
      if (failed) break;
      if (fifoPending && FeedFifo(input.Fifo, input.FifoText)) fifoPending = false;
      if (!progressError) {
        try {
          KeepProgressResponsive();
        } catch (...) {
          progressError = std::current_exception();
        }
      }

      pid_t reaped;
      do {
        reaped = waitpid(pid, &status, WNOHANG);
      } while (reaped < 0 && errno == EINTR);
      if (reaped == pid || reaped < 0) exited = true;
    }
  } catch (...) {
    if (!exited) {
      outRead.Close();
      errRead.Close();
      inWrite.Close();
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
    throw;
  }

  if (!exited) {
    // A read error: stop listening, let the child finish and reap it.
    outRead.Close();
    errRead.Close();
    inWrite.Close();
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  inWrite.Close();

  // Drain what the child left in the pipes without waiting for end of input:
  // a background grandchild may hold the write end open.
  while (!failed && (outRead.Open() || errRead.Open())) {
    bool more = false;
    if (outRead.Open()) {
      char chunk[kChunkSize];
      const ssize_t n = read(outRead.Get(), chunk, sizeof chunk);
      if (n > 0) {
        out.Append(chunk, static_cast<size_t>(n));
        more = true;
      } else if (n < 0 && errno == EINTR) {
        more = true;
      } else {
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
          failed = true;
          readError = errno;
        }
        outRead.Close();
      }
    }
    if (errRead.Open()) {
      char chunk[kChunkSize];
      const ssize_t n = read(errRead.Get(), chunk, sizeof chunk);
      if (n > 0 || (n < 0 && errno == EINTR))
        more = true;
      else
        errRead.Close();
    }
    if (!more) break;
  }

  if (!progressError) {
    try {
      tee.Finish();
    } catch (...) {
      progressError = std::current_exception();
    }
  }
  result.waitStatus = status;
  if (failed) {
    error = std::string("Cannot read output: ") + std::strerror(readError);
    return false;
  }
  return true;
}

}  // namespace

TOutputLineSplitter::TOutputLineSplitter(std::vector<std::string>& lines) : lines_(&lines) {}

TOutputLineSplitter::TOutputLineSplitter(TOutputLines& lines) : compact_(&lines) {}

TOutputLineSplitter::TOutputLineSplitter(std::function<void(std::string_view)> onLine) : onLine_(std::move(onLine)) {}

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
    const char* lf = static_cast<const char*>(std::memchr(begin, '\n', cr != nullptr ? cr - begin : rest));
    const char* brk = lf != nullptr ? lf : cr;
    if (brk == nullptr) {
      partial_.append(begin, rest);
      return;
    }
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
    std::string error;
    if (words.empty()) {
      error = "Executable not found: \"\"";
      LogIfOpen("Exception in RunCommandAndCaptureOut: " + error, 3);
      return false;
    }
    const std::string program = words.front();
    words.erase(words.begin());

    Lines lines;
    LineSink splitter(lines);
    ChildResult result;
    const bool ok = RunChild(
        program, words, true, TChildInput{}, splitter,
        [&] { LogIfOpen("RunCommandAndCaptureOut: started: " + commandLine, 9); }, result, error, progressError);
    if (!ok) {
      LogIfOpen("Exception in RunCommandAndCaptureOut: " + error, 3);
    } else {
      splitter.Finish();
      exitCode = WIFEXITED(result.waitStatus) ? WEXITSTATUS(result.waitStatus) : 0;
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
  TChildInput input;
  input.Text = inputText;
  return RunProgramCapture(program, arguments, output, mergeErrorOutput, input);
}

std::string ErrorOutputForLog(const std::string& output) {
  // A cut through a secret would leave its start unmasked in the line.
  if (output.size() <= kLoggedErrorBytes) return output;
  return CutForLog(output, kLoggedErrorBytes) + "...";
}

bool RunProgramCapture(const std::string& program, const std::vector<std::string>& arguments, std::string& output,
                       bool mergeErrorOutput, const TChildInput& input, std::string* launchError) {
  output.clear();
  if (launchError != nullptr) launchError->clear();
  std::exception_ptr progressError;
  bool ok = false;
  try {
    TextSink sink(output);
    ChildResult result;
    std::string error;
    if (RunChild(program, arguments, mergeErrorOutput, input, sink, nullptr, result, error, progressError))
      ok = result.waitStatus == 0;
    else if (launchError != nullptr)
      *launchError = error;
  } catch (const std::exception& e) {
    if (launchError != nullptr) *launchError = e.what();
    ok = false;
  }
  if (progressError) std::rethrow_exception(progressError);
  return ok;
}

bool RunAndLogShellCommand(const std::string& command, std::string& output,
                           const std::function<bool(std::string& output, std::string& launchError)>& run) {
  LogIfOpen("Shell command: " + command, 6);
  ReportCommandStarted(command);
  output.clear();
  std::string launchError;
  // wget tells how its download advances; the progresses are told too.
  std::optional<TScopedDownloadWatch> watch;
  if (command.rfind("wget ", 0) == 0) watch.emplace();
  const bool ok = run(output, launchError);
  ReportCommandFinished(ok);
  if (ok) {
    LogIfOpen("Shell output: " + output, 7);
    return true;
  }
  if (!launchError.empty()) LogIfOpen("The command could not be run: " + launchError, 3);
  LogIfOpen("Error in RunCommand: " + ErrorOutputForLog(output), 6);
  return false;
}

// ---------------------------------------------------------------------------
// Several programs at once, each with a time-out.

namespace {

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

/// One running member of RunProgramsTogether.
struct TTimedChild {
  pid_t Pid = -1;
  TFd Out;
  bool Exited = false;
  std::chrono::steady_clock::time_point Deadline;
};

/// Starts `program` with standard input /dev/null and standard error merged
/// into the output pipe, in a process group of its own.
bool StartTimedChild(TTimedProgram& program, TTimedChild& child) {
  const std::string path = FindExecutable(program.Program);
  if (path.empty()) {
    program.Error = "Executable not found: \"" + program.Program + "\"";
    return false;
  }
  TFd outWrite;
  if (!MakePipe(child.Out, outWrite)) {
    program.Error = std::string("Cannot create pipe: ") + std::strerror(errno);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outWrite.Get(), 1);
  posix_spawn_file_actions_adddup2(&actions, outWrite.Get(), 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attributes;
  InitSpawnAttributes(attributes, true);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.Program.c_str()));
  for (const auto& argument : program.Arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> environment = ChildEnvironment(program.Environment);
  std::vector<char*> envp;
  envp.reserve(environment.size() + 1);
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  const int spawnError = posix_spawn(&child.Pid, path.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawnError != 0) {
    program.Error = "Failed to execute \"" + program.Program + "\": " + std::strerror(spawnError);
    child.Out.Close();
    return false;
  }
  SetNonBlocking(child.Out.Get());
  child.Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(program.TimeoutMs);
  return true;
}

}  // namespace

bool ProgramFound(const std::string& word) { return !FindExecutable(word).empty(); }

void RunProgramsTogether(std::vector<TTimedProgram>& programs) {
  std::vector<TTimedChild> children(programs.size());
  for (size_t i = 0; i < programs.size(); ++i) {
    TTimedProgram& program = programs[i];
    program.Output.clear();
    program.Error.clear();
    program.TimedOut = false;
    program.WaitStatus = 0;
    program.Started = StartTimedChild(program, children[i]);
    children[i].Exited = !program.Started;
  }
  std::exception_ptr progressError;
  const auto reap = [&](size_t i, int options) {
    int status = 0;
    pid_t reaped;
    do {
      reaped = waitpid(children[i].Pid, &status, options);
    } while (reaped < 0 && errno == EINTR);
    if (reaped == children[i].Pid || reaped < 0) {
      children[i].Exited = true;
      programs[i].WaitStatus = status;
    }
  };
  for (;;) {
    std::vector<pollfd> fds;
    std::vector<size_t> owners;
    bool running = false;
    for (size_t i = 0; i < children.size(); ++i) {
      running = running || !children[i].Exited;
      if (children[i].Out.Open()) {
        fds.push_back({children[i].Out.Get(), POLLIN, 0});
        owners.push_back(i);
      }
    }
    if (!running) break;
    if (poll(fds.data(), fds.size(), IdleWait()) > 0) {
      for (size_t k = 0; k < fds.size(); ++k) {
        if (fds[k].revents == 0) continue;
        TextSink sink(programs[owners[k]].Output);
        bool failed = false;
        int readError = 0;
        ReadAvailable(children[owners[k]].Out, sink, failed, readError);
      }
    }
    const auto now = std::chrono::steady_clock::now();
    for (size_t i = 0; i < children.size(); ++i) {
      if (children[i].Exited) continue;
      reap(i, WNOHANG);
      if (!children[i].Exited && now >= children[i].Deadline) {
        kill(-children[i].Pid, SIGKILL);
        programs[i].TimedOut = true;
        reap(i, 0);
      }
    }
    if (!progressError) {
      try {
        KeepProgressResponsive();
      } catch (...) {
        progressError = std::current_exception();
      }
    }
  }
  // What the children left in their pipes; a grandchild outside the group
  // may still hold a write end, so nothing waits for end of input.
  for (size_t i = 0; i < children.size(); ++i) {
    if (!children[i].Out.Open()) continue;
    TextSink sink(programs[i].Output);
    bool failed = false;
    int readError = 0;
    ReadAvailable(children[i].Out, sink, failed, readError);
    children[i].Out.Close();
  }
  if (progressError) std::rethrow_exception(progressError);
}

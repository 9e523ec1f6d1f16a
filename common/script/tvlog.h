// The program's log: one object, LogInfo, writing each message as one line
// into the main log file and into a part file unique to the run.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TLogInfo {
public:
  static constexpr int RotatedLogCount = 8;
  static constexpr int PartFileMaxAgeDays = 7;
  static constexpr int MaxFallbackNames = 10;

  TLogInfo();
  virtual ~TLogInfo();
  TLogInfo(const TLogInfo&) = delete;
  TLogInfo& operator=(const TLogInfo&) = delete;

  int32_t LogLevel = 0;     ///< highest level that is written
  int32_t IndentLevel = 0;  ///< indentation in units of two blanks
  std::string FileName;     ///< full path of the main log file
  bool MainLogOpen = false;
  std::string PartFileName;
  bool PartLogOpen = false;
  std::string PartFilePrefix = "noname-part-";
  bool WritePartFile = true;
  std::string MainLogDir;  ///< the build's DefaultLogDir at creation
  std::string PartLogDir;  ///< the build's DefaultLogDir at creation
  /// Texts masked as "***(confidential)***" in every later message.
  std::vector<std::string> ConfidentialStrings;
  /// True when the last opening found a usable main log file (owned by this
  /// process's user, one link); false when every name failed.
  bool HasLogFile = false;

  /// Opens a new main log `MainLogDir + "/" + name` (rotating older copies)
  /// and a new part file.
  void OpenLogFile(const std::string& name);
  void RotateLogFiles(const std::string& path, int count);
  void InitLogFiles(const std::string& path);
  void TruncateMainLog();

  /// Writes one cleaned line at `level`; true when it was written.
  bool Log(const std::string& text, int32_t level);
  /// Logs each item as "(string %3d)" + item; a null list is an error.
  bool LogStringList(const std::vector<std::string>* list, int32_t level);
  /// Registers a secret for masking; an empty text is never registered.
  void AddConfidentialString(const std::string& secret);
  /// `text` with the registered secrets replaced by the mask, the longest
  /// secret first; nothing is masked inside an inserted mask. No other
  /// cleaning.
  std::string MaskConfidential(const std::string& text) const;
  /// At most the first `limit` bytes of `text`, shortened so that the cut
  /// falls inside no occurrence of a secret that masking replaces.
  std::string CutOutsideSecrets(const std::string& text, size_t limit) const;
  /// FileName as the user is shown it: every run of slashes as one
  /// ("/tmp//tevro_corvane.log" gives "/tmp/tevro_corvane.log"); empty when
  /// the last opening found no usable main log file (HasLogFile false). When
  /// FileName no longer leads to the file this log writes (another run
  /// rotated it away), the part file instead, which nothing moves.
  std::string ShownFileName() const;

private:
  int mainFd_ = -1;
  int partFd_ = -1;
  int reportDepth_ = 0;

  bool ReopenMainLog();
  bool ReopenPartLog();
  std::string CleanMessage(const std::string& text) const;
  void ReportError(const std::string& text);
  /// The answer No to the log question (see SetLogAbandonedHandler).
  void Abandon();
};

/// The program's single log object; null until CreateProgramLog.
extern TLogInfo* LogInfo;

/// Creates LogInfo with its files in HostPaths().LogDirectory, opens `name`,
/// logs "Log file created", makes the program's directory the working
/// directory and logs it.
void CreateProgramLog(const std::string& name);
/// Releases LogInfo (closing its files) and sets it to null.
void FreeProgramLog();
/// LogInfo's ShownFileName: the program's log as the result and the wait
/// page name it; empty without LogInfo or without a usable log file.
std::string ShownProgramLogName();

/// The start of a long `text` that a caller shows in a log line: at most
/// `limit` bytes, never cut inside a secret (the cut moves before it, so the
/// line's masking finds the secret whole or not at all). A plain cut without
/// LogInfo.
std::string CutForLog(const std::string& text, size_t limit);

/// What answering No to the log question does besides closing both log
/// files (nothing more is written or asked for the rest of the run): the
/// handler is called, and the Log call that asked then returns to its
/// caller. The wizard's start installs one that ends the program at once
/// with exit status 0; the installation run puts one of its own in place
/// while it runs, which throws to stop the run. Without a handler the log
/// only stops. An empty function removes the handler. Returns the handler
/// that was installed before.
std::function<void()> SetLogAbandonedHandler(std::function<void()> handler);

/// `text` with each of `secrets` replaced by the log's mask
/// "***(confidential)***", the longest secret first; nothing is masked
/// inside an inserted mask, and empty secrets are ignored. The log masks its
/// lines with it; so does everything that shows a run's output elsewhere.
std::string MaskSecrets(const std::string& text, const std::vector<std::string>& secrets);

/// Makes control characters visible (see the table in tvlog.cpp).
std::string EscapeControlChars(const std::string& text);

/// Raises LogInfo's IndentLevel by `units` for its lifetime and puts back the
/// value it had, whatever happens inside (nothing without LogInfo).
class TLogIndent {
public:
  explicit TLogIndent(int32_t units);
  ~TLogIndent();
  TLogIndent(const TLogIndent&) = delete;
  TLogIndent& operator=(const TLogIndent&) = delete;

private:
  int32_t saved_ = 0;
};

/// The head of a framed output listing: an empty line, "output:" and
/// "--------------" (fourteen hyphens), at level 8.
void LogOutputBlockHeader();

/// Logs through LogInfo when it exists; false otherwise.
bool LogIfOpen(const std::string& text, int32_t level);

// The program's log: one object, LogInfo, writing each message as one line
// into the main log file and into a part file unique to the run.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

/// The masking of secrets in a text, in one scan: every occurrence of a
/// secret is replaced by the log's mask "***(confidential)***". Longer
/// secrets come first (secrets of one length in the order given): each
/// secret masks its occurrences from left to right that do not overlap one
/// of its own already masked, nor an occurrence of a secret before it; so a
/// shorter secret inside a longer one never leaves the rest of the longer
/// one visible, and nothing is masked inside an inserted mask. Empty secrets
/// are ignored. The scan is linear in the text (for a given set of
/// secrets) and allocates nothing per occurrence.
class TSecretMasker {
public:
  TSecretMasker() = default;
  explicit TSecretMasker(const std::vector<std::string>& secrets);

  /// True without any (non-empty) secret.
  bool Empty() const { return secrets_.empty(); }
  /// Whether some secret occurs in `text`.
  bool Occurs(std::string_view text) const;
  /// `text` masked.
  std::string Mask(std::string_view text) const;
  /// Appends `text` masked to `out`.
  void AppendMasked(std::string_view text, std::string& out) const;
  /// `text` masked, written into `room` (which grows as needed and never
  /// shrinks, so that one buffer serves many texts): a view of `room`, valid
  /// until `room` changes.
  std::string_view MaskInto(std::string_view text, std::string& room) const;

  /// Hands the stretches of `text` in order: `plain` for bytes shown as
  /// they are (the longest stretch between two masks, never empty), `masked`
  /// with the length of each masked occurrence. A call that returns false
  /// ends the scan.
  template <typename Plain, typename Masked>
  void Visit(std::string_view text, Plain&& plain, Masked&& masked) const {
    TVisitor visitor(plain, masked);
    Scan(text, visitor);
  }

private:
  struct TVisitorBase {
    virtual ~TVisitorBase() = default;
    virtual bool OnPlain(std::string_view text) = 0;
    virtual bool OnMasked(size_t bytes) = 0;
  };
  template <typename Plain, typename Masked>
  struct TVisitor final : TVisitorBase {
    TVisitor(Plain& plain, Masked& masked) : plain_(plain), masked_(masked) {}
    bool OnPlain(std::string_view text) override { return plain_(text); }
    bool OnMasked(size_t bytes) override { return masked_(bytes); }
    Plain& plain_;
    Masked& masked_;
  };
  void Scan(std::string_view text, TVisitorBase& visitor) const;

  std::vector<std::string> secrets_;  ///< longest first, without repeats
  /// How far the scan of each secret stays behind the first one's: the
  /// secrets before it have decided every occurrence that could overlap.
  std::vector<size_t> lags_;
};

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
  /// Whether Log at `level` would write a line (a message that would not
  /// is not even cleaned).
  bool Writes(int32_t level) const { return MainLogOpen && std::clamp(level, 0, 9) <= LogLevel; }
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
  /// FileName leads to another file than the one this log writes (another
  /// run rotated it away), the part file instead, which nothing moves.
  std::string ShownFileName() const;

private:
  int mainFd_ = -1;
  int partFd_ = -1;
  int reportDepth_ = 0;
  /// The masker of ConfidentialStrings, made again whenever the list
  /// differs from the one it was made of.
  mutable TSecretMasker masker_;
  mutable std::vector<std::string> maskerSecrets_;
  const TSecretMasker& Masker() const;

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
/// inside an inserted mask, and empty secrets are ignored (TSecretMasker).
/// The log masks its lines this way; so does everything that shows a run's
/// output elsewhere.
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
/// Whether LogIfOpen at `level` would write a line: LogInfo exists, its main
/// log file is open and the level passes its filter. A caller builds a long
/// message (a command's whole output) only then.
bool LogWrites(int32_t level);

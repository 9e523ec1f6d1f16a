// The program's log. Every message becomes one line, written at once (one
// write, no buffering) into the main log file and into this run's part file.
//
// The files live in a world-writable directory under predictable names, so
// no name is ever opened through a symbolic link: a link planted at the main
// log, at a copy or at the part file counts as a failed open (the fallback
// names take over), rotation renames and deletes names, never link targets,
// and a new part file is created exclusively. A file at a log name counts as
// opened only when it belongs to this process's user and has no other name:
// a file another user created there (to read the log live or to forge
// lines) is passed over like a link. The logs hold host data and every
// command, so they are created readable by their owner only.
#include "tvlog.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <random>
#include <string_view>
#include <utility>

#include "TevroSettings.h"  // DefaultLogDir
#include "tvprogramdir.h"
#include "tvuserdialogs.h"

TLogInfo* LogInfo = nullptr;

namespace {

constexpr const char* kConfidentialMask = "***(confidential)***";
constexpr int kOpenFlags = O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
constexpr mode_t kFileMode = 0600;  // reduced by the umask

std::function<void()>& LogAbandonedHandler() {
  static std::function<void()> handler;
  return handler;
}

// A non-directory at `path`; a symbolic link counts as the name being taken
// (it is moved or removed itself, never what it points to).
bool NameTaken(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Opens `path` as a log file: never through a symbolic link, only a regular
// file (a FIFO or device planted at the name would block or misbehave).
int OpenLogName(const std::string& path, int extraFlags) {
  int fd;
  do {
    fd = open(path.c_str(), kOpenFlags | extraFlags, kFileMode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1) {
    close(fd);
    return -1;
  }
  return fd;
}

void CloseFd(int& fd) {
  if (fd >= 0) {
    close(fd);
    fd = -1;
  }
}

// mkdir -p; failures are left to the following open.
void MakeDirectories(const std::string& dir) {
  if (dir.empty()) return;
  struct stat st {};
  if (stat(dir.c_str(), &st) == 0) return;
  std::string partial;
  size_t pos = 0;
  while (pos <= dir.size()) {
    size_t next = dir.find('/', pos);
    if (next == std::string::npos) next = dir.size();
    partial = dir.substr(0, next);
    if (!partial.empty() && stat(partial.c_str(), &st) != 0) mkdir(partial.c_str(), 0777);
    pos = next + 1;
  }
}

std::string_view CutTrailingControls(std::string_view text) {
  size_t end = text.size();
  while (end > 0 && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
  return text.substr(0, end);
}

// Appends `c` as the log shows it (see the table of EscapeControlChars).
void AppendEscaped(std::string& out, char c) {
  const auto code = static_cast<unsigned char>(c);
  if (code >= 32 && code != 127) {
    out += c;
    return;
  }
  switch (code) {
    case 0:
      out += "\\u0000";
      break;
    case 7:
      out += "\\a";
      break;
    case 10:
      out += "\\n";
      break;
    case 11:
      out += "\\v";
      break;
    case 12:
      out += "\\f";
      break;
    case 13:
      out += "\\r";
      break;
    case 1:
    case 8:
    case 9:
      out += c;
      break;
    default:
      out += "\\c";
  }
}

// Appends a stretch of a message that no mask interrupts, its arrows
// rewritten (" -->" everywhere, "-->" at the start of the message only) and
// its control characters made visible.
void AppendRendered(std::string& out, std::string_view plain, bool startOfMessage) {
  size_t i = 0;
  if (startOfMessage && plain.compare(0, 3, "-->") == 0) {
    out += "==>";
    i = 3;
  }
  for (; i < plain.size(); ++i) {
    if (plain[i] == ' ' && plain.compare(i, 4, " -->") == 0) {
      out += " ==>";
      i += 3;
      continue;
    }
    AppendEscaped(out, plain[i]);
  }
}

bool IsDecimal(const std::string& text) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string TimeStamp() {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local {};
  localtime_r(&now.tv_sec, &local);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(now.tv_nsec / 1000000));
  return text;
}

// Hands the line plus LF to the system in one write; false unless all bytes
// were written.
bool WriteLogLine(int fd, const std::string& line) {
  if (fd < 0) return false;
  std::string whole;
  whole.reserve(line.size() + 1);
  whole += line;
  whole += '\n';
  ssize_t n;
  do {
    n = write(fd, whole.data(), whole.size());
  } while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(whole.size());
}

std::string NotAvailableQuestion(const std::string& path) {
  return "Logfile " + path + " not available.  Continue without logging? ";
}

}  // namespace

TLogInfo::TLogInfo() : MainLogDir(DefaultLogDir), PartLogDir(DefaultLogDir) {}

TLogInfo::~TLogInfo() {
  CloseFd(mainFd_);
  CloseFd(partFd_);
}

void TLogInfo::AddConfidentialString(const std::string& secret) {
  if (secret.empty()) return;
  for (const auto& known : ConfidentialStrings)
    if (known == secret) return;
  ConfidentialStrings.push_back(secret);
}

void TLogInfo::OpenLogFile(const std::string& name) {
  if (PartFilePrefix == "noname-part-" && !name.empty()) PartFilePrefix = name + "-part-";

  MakeDirectories(PartLogDir);
  // Remove part files of earlier runs older than a week.
  if (DIR* dir = opendir(PartLogDir.c_str())) {
    const time_t limit = time(nullptr) - static_cast<time_t>(PartFileMaxAgeDays) * 24 * 60 * 60;
    while (const struct dirent* entry = readdir(dir)) {
      const std::string entryName = entry->d_name;
      if (entryName.compare(0, PartFilePrefix.size(), PartFilePrefix) != 0) continue;
      const std::string full = PartLogDir + "/" + entryName;
      struct stat st {};
      if (lstat(full.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
      if (st.st_mtime < limit) unlink(full.c_str());
    }
    closedir(dir);
  }

  const std::string path = MainLogDir + "/" + name;
  RotateLogFiles(path, RotatedLogCount);
  InitLogFiles(path);
  TruncateMainLog();
}

void TLogInfo::RotateLogFiles(const std::string& path, int count) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string fileName = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = fileName.rfind('.');
  const std::string base = dot == std::string::npos ? fileName : fileName.substr(0, dot);
  const std::string ext = dot == std::string::npos ? std::string() : fileName.substr(dot);
  const int width = count <= 9 ? 1 : (count <= 99 ? 2 : 3);
  auto copy = [&](int i) {
    char number[16];
    std::snprintf(number, sizeof number, "%0*d", width, i);
    return dir + base + "_" + number + ext;
  };

  for (int i = count - 1; i >= 0; --i) {
    const std::string from = copy(i);
    if (!NameTaken(from)) continue;
    const std::string to = copy(i + 1);
    if (NameTaken(to)) unlink(to.c_str());
    rename(from.c_str(), to.c_str());
  }
  if (NameTaken(copy(0))) unlink(copy(0).c_str());
  if (NameTaken(path)) {
    rename(path.c_str(), copy(0).c_str());
    if (NameTaken(path)) unlink(path.c_str());
  }
}

void TLogInfo::InitLogFiles(const std::string& path) {
  LogLevel = 6;
  IndentLevel = 0;
  MainLogOpen = false;
  CloseFd(mainFd_);
  FileName = path;
  ConfidentialStrings.clear();

  for (int attempt = 0; attempt <= MaxFallbackNames; ++attempt) {
    mainFd_ = OpenLogName(FileName, O_CREAT);
    if (mainFd_ >= 0) {
      MainLogOpen = true;
      break;
    }
    // Next name: the number after the last "." plus one (0 when there is
    // none), put after the first "." of the file name. The directory part
    // is left alone, also when it holds dots itself.
    const size_t slash = FileName.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t lastDot = FileName.rfind('.');
    int next = 0;
    if (lastDot != std::string::npos && lastDot >= nameStart) {
      const std::string tail = FileName.substr(lastDot + 1);
      if (IsDecimal(tail)) next = std::stoi(tail) + 1;
    }
    const size_t firstDot = FileName.find('.', nameStart);
    const std::string head = firstDot == std::string::npos ? FileName + "." : FileName.substr(0, firstDot + 1);
    FileName = head + std::to_string(next);
  }
  HasLogFile = MainLogOpen;
  if (!MainLogOpen) {
    // No usable name: the run goes on without log lines.
    FileName = path;
  }

  if (WritePartFile) {
    PartLogOpen = false;
    CloseFd(partFd_);
    MakeDirectories(PartLogDir);
    static std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<int32_t> draw(0, 2147483646);
    // A new, exclusive file; a name already taken (by an earlier run or a
    // planted link) is drawn again a few times.
    for (int attempt = 0; attempt < 10 && partFd_ < 0; ++attempt) {
      PartFileName = PartLogDir + "/" + PartFilePrefix + std::to_string(draw(generator)) + ".log";
      partFd_ = OpenLogName(PartFileName, O_CREAT | O_EXCL);
      if (partFd_ < 0 && errno != EEXIST) break;
    }
    PartLogOpen = partFd_ >= 0;
  }

  Log("--", 1);
  Log("--", 1);
  Log(PartFileName, 1);
}

void TLogInfo::TruncateMainLog() {
  if (!MainLogOpen) return;
  // The open descriptor is emptied in place: the same file, no new lookup of
  // the name in between.
  if (ftruncate(mainFd_, 0) == 0) return;
  CloseFd(mainFd_);
  mainFd_ = OpenLogName(FileName, O_CREAT | O_TRUNC);
  MainLogOpen = mainFd_ >= 0;
  HasLogFile = MainLogOpen;
}

bool TLogInfo::ReopenMainLog() {
  CloseFd(mainFd_);
  mainFd_ = OpenLogName(FileName, 0);
  if (mainFd_ < 0) MainLogOpen = false;
  return mainFd_ >= 0;
}

bool TLogInfo::ReopenPartLog() {
  if (!(WritePartFile && PartLogOpen)) return false;
  CloseFd(partFd_);
  partFd_ = OpenLogName(PartFileName, 0);
  if (partFd_ < 0) PartLogOpen = false;
  return partFd_ >= 0;
}

TSecretMasker::TSecretMasker(const std::vector<std::string>& secrets) {
  for (const auto& secret : secrets)
    if (!secret.empty() && std::find(secrets_.begin(), secrets_.end(), secret) == secrets_.end())
      secrets_.push_back(secret);
  std::stable_sort(secrets_.begin(), secrets_.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  size_t lag = 0;
  for (size_t p = 0; p < secrets_.size(); ++p) {
    if (p > 0) lag += secrets_[p].size();
    lags_.push_back(lag);
  }
}

bool TSecretMasker::Occurs(std::string_view text) const {
  for (const auto& secret : secrets_)
    if (text.find(secret) != std::string_view::npos) return true;
  return false;
}

std::string TSecretMasker::Mask(std::string_view text) const {
  std::string masked;
  AppendMasked(text, masked);
  return masked;
}

void TSecretMasker::AppendMasked(std::string_view text, std::string& out) const {
  out.reserve(out.size() + text.size());
  Visit(
      text,
      [&](std::string_view plain) {
        out.append(plain);
        return true;
      },
      [&](size_t) {
        out.append(kConfidentialMask);
        return true;
      });
}

std::string_view TSecretMasker::MaskInto(std::string_view text, std::string& room) const {
  // Only the secrets that occur take part; with one of them (the usual
  // case) the text is written straight into room sized for the most masks
  // it can hold.
  const std::string* only = nullptr;
  for (const std::string& secret : secrets_) {
    if (text.find(secret) == std::string_view::npos) continue;
    if (only != nullptr) {
      room.clear();
      AppendMasked(text, room);
      return room;
    }
    only = &secret;
  }
  if (only == nullptr) {
    if (room.size() < text.size()) room.resize(text.size());
    std::memcpy(room.data(), text.data(), text.size());
    return std::string_view(room.data(), text.size());
  }
  const std::string& secret = *only;
  const std::string_view maskText = kConfidentialMask;
  const size_t mask = maskText.size();
  const size_t most =
      secret.size() >= mask ? text.size() : text.size() + text.size() / secret.size() * (mask - secret.size());
  if (room.size() < most) room.resize(most);
  char* out = room.data();
  if (secret.size() == 1) {
    const char c0 = secret.front();
    for (const char c : text) {
      if (c == c0) {
        out = std::copy(maskText.begin(), maskText.end(), out);
      } else {
        *out++ = c;
      }
    }
  } else {
    size_t from = 0;
    for (size_t at = text.find(secret); at != std::string_view::npos; at = text.find(secret, from)) {
      std::memcpy(out, text.data() + from, at - from);
      out += at - from;
      out = std::copy(maskText.begin(), maskText.end(), out);
      from = at + secret.size();
    }
    std::memcpy(out, text.data() + from, text.size() - from);
    out += text.size() - from;
  }
  return std::string_view(room.data(), static_cast<size_t>(out - room.data()));
}

void TSecretMasker::Scan(std::string_view text, TVisitorBase& visitor) const {
  constexpr size_t npos = std::string_view::npos;
  if (text.empty()) return;
  size_t handed = 0;  // the bytes before it went to the visitor
  const auto mask = [&](size_t start, size_t length) {
    if (start > handed && !visitor.OnPlain(text.substr(handed, start - handed))) return false;
    handed = start + length;
    return visitor.OnMasked(length);
  };

  if (secrets_.size() == 1) {
    const std::string& secret = secrets_.front();
    for (size_t at = text.find(secret); at != npos; at = text.find(secret, handed))
      if (!mask(at, secret.size())) return;
  } else if (secrets_.size() > 1) {
    // Every secret is searched in the same scan, each one its lag behind the
    // longest: an occurrence is taken when it overlaps neither the last one
    // its own secret took nor one that a secret before it took, and those
    // have decided everything up to the end of this occurrence by then. The
    // occurrences taken go to the visitor in text order once no secret can
    // take one before them any more; what can overlap no later occurrence
    // is forgotten.
    struct TLevel {
      std::string_view Secret;
      size_t Lag;
      size_t Next;  ///< the next occurrence to decide, or npos
      size_t LastEnd = 0;
      std::vector<size_t> Taken;  ///< starts, ascending
      size_t Oldest = 0;          ///< Taken before it are forgotten
      size_t Handed = 0;          ///< Taken before it went to the visitor
    };
    std::vector<TLevel> levels;
    levels.reserve(secrets_.size());
    for (size_t p = 0; p < secrets_.size(); ++p)
      levels.push_back({secrets_[p], lags_[p], text.find(secrets_[p]), 0, {}, 0, 0});
    const size_t lastLag = lags_.back();

    // Hands every occurrence taken that starts before `limit`, in order.
    const auto handBefore = [&](size_t limit) {
      for (;;) {
        TLevel* first = nullptr;
        for (TLevel& level : levels)
          if (level.Handed < level.Taken.size() && level.Taken[level.Handed] < limit &&
              (first == nullptr || level.Taken[level.Handed] < first->Taken[first->Handed]))
            first = &level;
        if (first == nullptr) return true;
        if (!mask(first->Taken[first->Handed++], first->Secret.size())) return false;
      }
    };

    for (;;) {
      size_t step = npos;
      for (const TLevel& level : levels)
        if (level.Next != npos) step = std::min(step, level.Next + level.Lag);
      if (step == npos) break;
      if (step >= lastLag && !handBefore(step - lastLag)) return;
      for (size_t p = 0; p < levels.size(); ++p) {
        TLevel& level = levels[p];
        if (level.Next == npos || level.Next + level.Lag != step) continue;
        const size_t at = level.Next;
        const size_t length = level.Secret.size();
        bool free = at >= level.LastEnd;
        for (size_t q = 0; free && q < p; ++q) {
          const TLevel& before = levels[q];
          for (size_t c = before.Oldest; c < before.Taken.size(); ++c) {
            const size_t start = before.Taken[c];
            if (start >= at + length) break;
            if (start + before.Secret.size() > at) {
              free = false;
              break;
            }
          }
        }
        if (free) {
          level.Taken.push_back(at);
          level.LastEnd = at + length;
        }
        level.Next = text.find(level.Secret, free ? at + length : at + 1);
      }
      // Later steps decide occurrences from `from` on.
      const size_t from = step + 1 >= lastLag ? step + 1 - lastLag : 0;
      for (TLevel& level : levels) {
        while (level.Oldest < level.Handed && level.Taken[level.Oldest] + level.Secret.size() <= from) ++level.Oldest;
        if (level.Oldest >= 256 && level.Oldest * 2 >= level.Taken.size()) {
          level.Taken.erase(level.Taken.begin(), level.Taken.begin() + static_cast<std::ptrdiff_t>(level.Oldest));
          level.Handed -= level.Oldest;
          level.Oldest = 0;
        }
      }
    }
    if (!handBefore(npos)) return;
  }
  if (handed < text.size()) visitor.OnPlain(text.substr(handed));
}

std::string MaskSecrets(const std::string& text, const std::vector<std::string>& secrets) {
  return TSecretMasker(secrets).Mask(text);
}

const TSecretMasker& TLogInfo::Masker() const {
  if (maskerSecrets_ != ConfidentialStrings) {
    masker_ = TSecretMasker(ConfidentialStrings);
    maskerSecrets_ = ConfidentialStrings;
  }
  return masker_;
}

std::string TLogInfo::MaskConfidential(const std::string& text) const { return Masker().Mask(text); }

std::string TLogInfo::CleanMessage(const std::string& text) const {
  // Masking comes first, on the raw text, so that cutting can never leave
  // the start of a secret behind; the other steps work on the unmasked
  // stretches only and never touch an inserted mask. A stretch is rendered
  // once the next mask shows that it is not the last one (only the last one
  // loses its trailing blanks and control characters).
  std::string message;
  message.reserve(text.size() + 8);
  std::string_view pending;
  bool pendingStarts = false;
  bool atStart = true;
  Masker().Visit(
      text,
      [&](std::string_view plain) {
        pending = plain;
        pendingStarts = atStart;
        atStart = false;
        return true;
      },
      [&](size_t) {
        AppendRendered(message, pending, pendingStarts);
        pending = {};
        atStart = false;
        message += kConfidentialMask;
        return true;
      });
  AppendRendered(message, CutTrailingControls(pending), pendingStarts);
  return message;
}

std::string TLogInfo::CutOutsideSecrets(const std::string& text, size_t limit) const {
  if (text.size() <= limit) return text;
  size_t length = 0;
  Masker().Visit(
      text,
      [&](std::string_view plain) {
        if (length + plain.size() > limit) {
          length = limit;
          return false;
        }
        length += plain.size();
        return true;
      },
      [&](size_t raw) {
        if (length + raw > limit) return false;
        length += raw;
        return true;
      });
  return text.substr(0, length);
}

void TLogInfo::Abandon() {
  // The user does not want to go on without the log: nothing more is written
  // (and asked) while the handler ends or stops what is running.
  MainLogOpen = false;
  PartLogOpen = false;
  CloseFd(mainFd_);
  CloseFd(partFd_);
  const std::function<void()> handler = LogAbandonedHandler();
  if (handler) handler();
}

void TLogInfo::ReportError(const std::string& text) {
  // One level of nesting: a failure while reporting a failure is dropped.
  if (reportDepth_ > 0) return;
  ++reportDepth_;
  try {
    Log(text, 3);
  } catch (const std::exception&) {
  }
  --reportDepth_;
}

bool TLogInfo::Log(const std::string& text, int32_t level) {
  try {
    if (level < 0) level = 0;
    if (level > 9) level = 9;

    // A message that is not written is not cleaned either.
    if (!Writes(level)) return false;

    std::string message;
    try {
      message = CleanMessage(text);
    } catch (const std::exception& e) {
      ReportError(std::string("tvlog: Log: process message and Loglevel:\"") + e.what() + "\"");
    }

    std::string line;
    try {
      line.reserve(message.size() + 40 + 2 * static_cast<size_t>(IndentLevel > 0 ? IndentLevel : 0));
      line += '[';
      line += static_cast<char>('0' + level);
      line += "] [";
      line += TimeStamp();
      line += "] [] ";
      if (IndentLevel > 0) line.append(2 * static_cast<size_t>(IndentLevel), ' ');
      line += message;
    } catch (const std::exception& e) {
      ReportError(std::string("tvlog: Log: Format : got exception: \"") + e.what() +
                  "\" while preparing log message: " + line);
    }

    try {
      if (!WriteLogLine(mainFd_, line)) {
        ReopenMainLog();
        if (!WriteLogLine(mainFd_, line)) {
          if (!UserDialogs().AskYesNo("Question", NotAvailableQuestion(FileName))) Abandon();
          MainLogOpen = false;
          CloseFd(mainFd_);
        }
      }
      if (WritePartFile && PartLogOpen) {
        if (!WriteLogLine(partFd_, line)) {
          ReopenPartLog();
          if (!WriteLogLine(partFd_, line)) {
            if (!UserDialogs().AskYesNo("Question", NotAvailableQuestion(PartFileName))) Abandon();
            PartLogOpen = false;
            CloseFd(partFd_);
          }
        }
      }
    } catch (const std::exception& e) {
      ReportError(std::string("tvlog: Log: write: got exception: \"") + e.what() +
                  "\" while writeing log message: " + line);
    }
    return true;
  } catch (const std::exception& e) {
    ReportError(std::string("tvlog: Log: master:\"") + e.what() + "\"");
    return false;
  }
}

bool TLogInfo::LogStringList(const std::vector<std::string>* list, int32_t level) {
  if (list == nullptr) {
    Log("Error writing string list to log: stringlist = nil", 3);
    return false;
  }
  bool result = true;
  for (size_t i = 0; i < list->size() && result; ++i) {
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "(string %3zu)", i);
    result = Log(prefix + (*list)[i], level);
  }
  return result;
}

std::string EscapeControlChars(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  for (char ch : text) AppendEscaped(result, ch);
  return result;
}

void CreateProgramLog(const std::string& name) {
  delete LogInfo;
  LogInfo = new TLogInfo();
  LogInfo->MainLogDir = HostPaths().LogDirectory;
  LogInfo->PartLogDir = HostPaths().LogDirectory;
  LogInfo->OpenLogFile(name);
  LogInfo->Log("Log file created", 0);

  // A held run directory is entered by its descriptor, never by its path.
  const int held = HostPaths().RunDirectoryFd;
  const std::string programDir = RunDirectory();
  if (held >= 0 ? fchdir(held) != 0 : !programDir.empty() && chdir(programDir.c_str()) != 0) {
    // A failure to change is ignored; the line below shows where we are.
  }
  std::string cwd;
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) {
      cwd = buffer.data();
      break;
    }
    if (errno != ERANGE) break;
    buffer.resize(buffer.size() * 2);
  }
  while (cwd.size() > 1 && cwd.back() == '/') cwd.pop_back();
  LogInfo->Log("Working directory: " + cwd, 1);
}

void FreeProgramLog() {
  delete LogInfo;
  LogInfo = nullptr;
}

std::string CutForLog(const std::string& text, size_t limit) {
  return LogInfo != nullptr ? LogInfo->CutOutsideSecrets(text, limit) : text.substr(0, limit);
}

std::function<void()> SetLogAbandonedHandler(std::function<void()> handler) {
  return std::exchange(LogAbandonedHandler(), std::move(handler));
}

std::string TLogInfo::ShownFileName() const {
  if (!HasLogFile) return {};
  // The run's own file: when the name leads to another file than the one
  // this log writes (another run rotated it away), its part file, which
  // nothing moves.
  std::string path = FileName;
  struct stat open {
  }, named{};
  if (MainLogOpen && PartLogOpen && fstat(mainFd_, &open) == 0 && stat(FileName.c_str(), &named) == 0 &&
      (named.st_dev != open.st_dev || named.st_ino != open.st_ino))
    path = PartFileName;
  for (size_t at = path.find("//"); at != std::string::npos; at = path.find("//", at)) path.erase(at, 1);
  return path;
}

std::string ShownProgramLogName() { return LogInfo != nullptr ? LogInfo->ShownFileName() : std::string(); }

TLogIndent::TLogIndent(int32_t units) {
  if (LogInfo == nullptr) return;
  saved_ = LogInfo->IndentLevel;
  LogInfo->IndentLevel += units;
}

TLogIndent::~TLogIndent() {
  if (LogInfo != nullptr) LogInfo->IndentLevel = saved_;
}

void LogOutputBlockHeader() {
  LogIfOpen("", 8);
  LogIfOpen("output:", 8);
  LogIfOpen("--------------", 8);
}

bool LogIfOpen(const std::string& text, int32_t level) { return LogInfo != nullptr && LogInfo->Log(text, level); }

bool LogWrites(int32_t level) { return LogInfo != nullptr && LogInfo->Writes(level); }

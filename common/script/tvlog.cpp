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

void ReplaceAll(std::string& text, const std::string& what, const std::string& by) {
  if (what.empty()) return;
  std::string result;
  size_t start = 0;
  size_t found = text.find(what);
  if (found == std::string::npos) return;
  result.reserve(text.size());
  while (found != std::string::npos) {
    result.append(text, start, found - start);
    result += by;
    start = found + what.size();
    found = text.find(what, start);
  }
  result.append(text, start, std::string::npos);
  text.swap(result);
}

// A stretch of a message: text as it is, or an inserted mask standing for
// `raw` bytes of the message.
struct TPiece {
  bool mask;
  std::string text;
  size_t raw;
};

std::vector<std::string_view> SecretsLongestFirst(const std::vector<std::string>& secrets) {
  std::vector<std::string_view> sorted;
  for (const auto& secret : secrets)
    if (!secret.empty()) sorted.emplace_back(secret);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
  return sorted;
}

// Splits `text` into plain pieces and masks. The longest secret is masked
// first, everywhere (left to right, occurrences that do not overlap), then
// the next one in what is still plain: a shorter secret inside a longer one
// cannot leave the rest of the longer one visible, and an inserted mask is
// never looked into again.
std::vector<TPiece> MaskPieces(std::string_view text, const std::vector<std::string_view>& secrets) {
  std::vector<TPiece> pieces;
  if (!text.empty()) pieces.push_back({false, std::string(text), text.size()});
  for (const auto secret : secrets) {
    std::vector<TPiece> next;
    for (auto& piece : pieces) {
      if (piece.mask || piece.text.find(secret) == std::string::npos) {
        next.push_back(std::move(piece));
        continue;
      }
      size_t start = 0;
      for (size_t at = piece.text.find(secret); at != std::string::npos; at = piece.text.find(secret, start)) {
        if (at > start) next.push_back({false, piece.text.substr(start, at - start), at - start});
        next.push_back({true, kConfidentialMask, secret.size()});
        start = at + secret.size();
      }
      if (start < piece.text.size()) next.push_back({false, piece.text.substr(start), piece.text.size() - start});
    }
    pieces.swap(next);
  }
  return pieces;
}

void CutTrailingControls(std::string& text) {
  size_t end = text.size();
  while (end > 0 && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
  text.resize(end);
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

std::string MaskSecrets(const std::string& text, const std::vector<std::string>& secrets) {
  std::string masked;
  for (const auto& piece : MaskPieces(text, SecretsLongestFirst(secrets))) masked += piece.text;
  return masked;
}

std::string TLogInfo::MaskConfidential(const std::string& text) const { return MaskSecrets(text, ConfidentialStrings); }

std::string TLogInfo::CleanMessage(const std::string& text) const {
  // Masking comes first, on the raw text, so that cutting can never leave
  // the start of a secret behind; the other steps work on the unmasked
  // pieces only and never touch an inserted mask.
  const auto secrets = SecretsLongestFirst(ConfidentialStrings);
  std::vector<TPiece> pieces = MaskPieces(text, secrets);
  while (!pieces.empty() && !pieces.back().mask) {
    CutTrailingControls(pieces.back().text);
    if (!pieces.back().text.empty()) break;
    pieces.pop_back();
  }
  std::string message;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (pieces[i].mask) {
      message += pieces[i].text;
      continue;
    }
    std::string plain = pieces[i].text;
    ReplaceAll(plain, " -->", " ==>");
    if (i == 0 && plain.compare(0, 3, "-->") == 0) plain.replace(0, 3, "==>");
    message += EscapeControlChars(plain);
  }
  return message;
}

std::string TLogInfo::CutOutsideSecrets(const std::string& text, size_t limit) const {
  if (text.size() <= limit) return text;
  size_t length = 0;
  for (const auto& piece : MaskPieces(text, SecretsLongestFirst(ConfidentialStrings))) {
    if (length + piece.raw > limit) {
      if (!piece.mask) length = limit;
      break;
    }
    length += piece.raw;
  }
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

    std::string message;
    try {
      message = CleanMessage(text);
    } catch (const std::exception& e) {
      ReportError(std::string("tvlog: Log: process message and Loglevel:\"") + e.what() + "\"");
    }

    if (level > LogLevel || !MainLogOpen) return false;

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
  for (char ch : text) {
    const auto code = static_cast<unsigned char>(ch);
    switch (code) {
      case 0:
        result += "\\u0000";
        break;
      case 7:
        result += "\\a";
        break;
      case 10:
        result += "\\n";
        break;
      case 11:
        result += "\\v";
        break;
      case 12:
        result += "\\f";
        break;
      case 13:
        result += "\\r";
        break;
      case 1:
      case 8:
      case 9:
        result += ch;
        break;
      default:
        if (code < 32 || code == 127)
          result += "\\c";
        else
          result += ch;
    }
  }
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
  std::string path = FileName;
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

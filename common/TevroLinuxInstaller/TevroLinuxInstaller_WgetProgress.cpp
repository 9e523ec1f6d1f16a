#include "TevroLinuxInstaller_WgetProgress.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "TevroLinuxInstaller_RunCommand.h"
#include "TevroLinuxInstaller_Text.h"

namespace {

constexpr size_t kMaxLine = 4096;  // longer lines are not wget's progress
constexpr uint64_t kDotBytes = 1024;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

/// The number at `at` (digits only); advances `at` past it. False without one.
bool ReadNumber(const std::string& text, size_t& at, uint64_t& value) {
  if (at >= text.size() || !IsDigit(text[at])) return false;
  value = 0;
  while (at < text.size() && IsDigit(text[at])) {
    // The limit leaves room for one more digit: value * 10 + 9 still fits in 64 bits.
    if (value > (UINT64_MAX - 9) / 10) return false;
    value = value * 10 + static_cast<uint64_t>(text[at++] - '0');
  }
  return true;
}

}  // namespace

bool WgetRequestAddress(std::string_view line, std::string& address) {
  // "--" YYYY-MM-DD " " HH:MM:SS "--" then two blanks: 25 bytes.
  static constexpr std::string_view shape = "--dddd-dd-dd dd:dd:dd--  ";
  if (line.size() <= shape.size()) return false;
  for (size_t i = 0; i < shape.size(); ++i)
    if (shape[i] == 'd' ? !IsDigit(line[i]) : line[i] != shape[i]) return false;
  std::string_view rest = line.substr(shape.size());
  // The try's note: "(try: 2)", "(try:12)", or its translation. A line of
  // this shape whose rest cannot be read so is still a request: its address
  // is then all of the rest, which no check takes for an https:// one.
  if (const size_t close = rest.find(")  "); rest.front() == '(' && close != std::string_view::npos)
    rest.remove_prefix(close + 3);
  address.assign(rest);
  return true;
}

namespace {

/// A header line "Word: VALUE ... [type/subtype]"; `length` is VALUE when it
/// is a number, else 0 ("unspecified" in any language).
bool LengthLine(const std::string& line, uint64_t& length) {
  if (line.empty() || line.back() != ']') return false;
  const size_t open = line.rfind(" [");
  if (open == std::string::npos || line.find('/', open) == std::string::npos) return false;
  const size_t colon = line.find(": ");
  if (colon == std::string::npos || colon > open) return false;
  size_t at = colon + 2;
  // "10240 (10K)" gives 10240. Digits running into something other than a blank are no length and
  // count as unknown.
  if (!ReadNumber(line, at, length) || (at < line.size() && line[at] != ' ')) length = 0;
  return true;
}

/// "... [received/total]" or "... [received]" closing a saved file.
bool SavedLine(const std::string& line, uint64_t& received) {
  if (line.empty() || line.back() != ']') return false;
  size_t at = line.rfind('[');
  if (at == std::string::npos) return false;
  ++at;
  if (!ReadNumber(line, at, received)) return false;
  // After the number comes either "/" or the final "]"; "[12abc]" is refused.
  return at + 1 == line.size() || line[at] == '/';
}

/// The offset that opens a dot line ("    50K "), in bytes; false otherwise.
bool DotLineStart(const std::string& line, uint64_t& offset) {
  size_t at = 0;
  while (at < line.size() && line[at] == ' ') ++at;
  uint64_t kib = 0;
  if (!ReadNumber(line, at, kib) || at + 1 >= line.size() || line[at] != 'K' || line[at + 1] != ' ') return false;
  // "50K" becomes 50 * 1024 = 51200.
  offset = kib * kDotBytes;
  return true;
}

}  // namespace

int TDownloadProgress::Percent() const {
  // Without a known length there is no share to show: -1 until the download has finished.
  if (TotalBytes == 0) return Finished ? 100 : -1;
  const uint64_t shown = Bytes > TotalBytes ? TotalBytes : Bytes;
  return static_cast<int>(shown * 100 / TotalBytes);
}

bool TWgetProgressParser::Feed(const char* data, size_t size) {
  bool changed = false;
  for (size_t i = 0; i < size; ++i) {
    const char c = data[i];
    if (c == '\n' || c == '\r') {
      // EndOfLine stands first in the || so that it runs even when something has already changed.
      changed = EndOfLine() || changed;
      continue;
    }
    if (line_.size() < kMaxLine) line_ += c;
    if (!inBody_ || dotsDone_) continue;
    if (c == '.')
      changed = Dot() || changed;
    else if (dotLine_ && c != ' ')
      dotsDone_ = true;  // "48% 1.23M 0s": its dots are not the download's
  }
  return changed;
}

bool TWgetProgressParser::Dot() {
  if (!dotLine_) {
    uint64_t offset = 0;
    if (!DotLineStart(line_.substr(0, line_.size() - 1), offset)) return false;
    dotLine_ = true;
    // Each dot line sets the count anew from its own offset, so an error cannot grow from line to
    // line. The third dot after "50K" gives 51200 + 3 * 1024 = 54272.
    current_.Bytes = offset;
  }
  current_.Bytes += kDotBytes;
  // The last dot may stand for less than 1 KiB: for 10000 bytes the tenth dot would give 10240.
  if (current_.TotalBytes != 0 && current_.Bytes > current_.TotalBytes) current_.Bytes = current_.TotalBytes;
  return true;
}

bool TWgetProgressParser::EndOfLine() {
  std::string line;
  line.swap(line_);
  const bool wasDotLine = dotLine_;
  dotLine_ = false;
  dotsDone_ = false;
  if (line.empty()) return false;
  std::string url;
  if (WgetRequestAddress(line, url)) {
    current_ = TDownloadProgress{};
    current_.Url = url;
    started_ = true;
    inBody_ = false;
    return true;
  }
  if (!started_) return false;
  uint64_t number = 0;
  if (!inBody_ && LengthLine(line, number)) {
    current_.TotalBytes = number;
    current_.Bytes = 0;
    inBody_ = true;
    return true;
  }
  if (wasDotLine) return false;
  if (inBody_ && SavedLine(line, number)) {
    current_.Bytes = number;
    if (current_.TotalBytes == 0 || current_.TotalBytes < number) current_.TotalBytes = number;
    current_.Finished = true;
    inBody_ = false;
    return true;
  }
  return false;
}

void ReadWgetCertificates(const std::string& wgetrc, const std::string& home, TWgetCertificates& certificates) {
  for (const std::string& line : SplitOutputLines(wgetrc)) {
    const std::string text = TrimBlanks(line);
    const size_t equals = text.find('=');
    if (text.empty() || text.front() == '#' || equals == std::string::npos) continue;
    std::string name;
    for (const char c : text.substr(0, equals))
      if (c != '_' && c != '-' && !IsBlankOrControl(c)) name += LowerAscii(c);
    std::string value = TrimBlanks(text.substr(equals + 1));
    if (value.rfind("~/", 0) == 0 && !home.empty()) value = home + value.substr(1);
    if (name == "cacertificate") certificates.CaCertificate = value;
    if (name == "cadirectory") certificates.CaDirectory = value;
  }
}

std::vector<std::string> WgetBaseArguments() {
  std::string home;
  if (const char* variable = std::getenv("HOME"); variable != nullptr) home = variable;
  TWgetCertificates certificates;
  auto read = [&](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    std::ostringstream text;
    text << in.rdbuf();
    ReadWgetCertificates(text.str(), home, certificates);
  };
  read("/etc/wgetrc");
  const char* user = std::getenv("WGETRC");
  if (user != nullptr && *user != '\0')
    read(user);
  else if (!home.empty())
    read(home + "/.wgetrc");
  std::vector<std::string> arguments = {"--no-config"};
  if (!certificates.CaCertificate.empty()) arguments.push_back("--ca-certificate=" + certificates.CaCertificate);
  if (!certificates.CaDirectory.empty()) arguments.push_back("--ca-directory=" + certificates.CaDirectory);
  return arguments;
}

std::string WgetBaseOptions() {
  std::string options;
  for (const std::string& argument : WgetBaseArguments())
    options += " " + (argument == "--no-config" ? argument : QuoteForShell(argument));
  return options;
}

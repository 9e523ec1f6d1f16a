#include "TevroLinuxInstaller_PoReader.h"

#include "TevroLinuxInstaller_Text.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// Carriage return counts as blank, so lines ending in CR LF read like those ending in LF. The line
// feed is absent because Run splits the text at it.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool IsAscii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Which text the quoted strings of the current line belong to.
enum class TField { None, Context, MsgId, MsgIdPlural, MsgStr, OtherMsgStr };

class TPoParser {
public:
  TPoParser(std::string_view text, TPoFile& file) : text_(text), file_(file) {}

  bool Run() {
    // A leading byte order mark would otherwise become part of the first keyword and make it
    // unknown.
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") text_.remove_prefix(3);
    size_t start = 0;
    // The <= lets the empty piece after a final newline count as a line: for "a\n" start becomes
    // 2, equal to the size, and the loop ends after that round.
    while (start <= text_.size()) {
      size_t end = text_.find('\n', start);
      if (end == std::string_view::npos) end = text_.size();
      ++lineNo_;
      if (!Line(text_.substr(start, end - start))) return false;
      if (end == text_.size()) break;
      start = end + 1;
    }
    // Reported at the msgid line, since the end of the file says little about which entry is
    // incomplete.
    if (haveMsgId_ && !haveMsgStr_) return Fail(entry_.Line, 0, "file ends inside an entry: missing msgstr");
    // No later line closes the last entry, so it is closed here.
    if (haveMsgStr_) return Finish();
    return true;
  }

private:
  // Records the error and returns false, so callers can return its result directly. Entries
  // already stored stay.
  bool Fail(int line, int column, const std::string& message) {
    file_.Complete = false;
    file_.Error = message;
    file_.ErrorLine = line;
    file_.ErrorColumn = column;
    return false;
  }

  static int Column(size_t pos) { return static_cast<int>(pos) + 1; }

  bool Line(std::string_view line) {
    size_t pos = 0;
    while (pos < line.size() && IsBlank(line[pos])) ++pos;
    if (pos == line.size()) return true;  // blank lines carry no meaning
    const char first = line[pos];
    if (first == '#') return Comment(line.substr(pos));
    if (first == '"') {
      // field_ is None before the first entry and again after Finish, so a quoted line following a
      // comment that closed an entry is refused rather than added to the wrong text.
      if (field_ == TField::None) return Fail(lineNo_, Column(pos), "text outside an entry");
      return Strings(line, pos);
    }
    // A keyword also ends at a quote, so msgid"text" without a blank is accepted.
    size_t wordEnd = pos;
    while (wordEnd < line.size() && !IsBlank(line[wordEnd]) && line[wordEnd] != '"') ++wordEnd;
    const std::string_view word = line.substr(pos, wordEnd - pos);
    if (word == "msgctxt" || word == "msgid") {
      if (haveMsgId_ && !haveMsgStr_) return Fail(lineNo_, Column(pos), "missing msgstr before " + std::string(word));
      // Closing the previous entry resets all flags, so the code below starts a new one. For a
      // msgid after its own msgctxt haveMsgStr_ is still false, and both stay in the same entry.
      if (haveMsgStr_ && !Finish()) return false;
      if (word == "msgctxt") {
        if (haveContext_) return Fail(lineNo_, Column(pos), "msgctxt given twice");
        haveContext_ = true;
        field_ = TField::Context;
      } else {
        haveMsgId_ = true;
        entry_.Line = lineNo_;
        field_ = TField::MsgId;
      }
    } else if (word == "msgid_plural") {
      // Allowed only straight after the msgid texts; a second msgid_plural fails because field_ is
      // then MsgIdPlural.
      if (!haveMsgId_ || haveMsgStr_ || field_ != TField::MsgId)
        return Fail(lineNo_, Column(pos), "msgid_plural out of place");
      field_ = TField::MsgIdPlural;
    } else if (word == "msgstr" || word.substr(0, 7) == "msgstr[") {
      if (!haveMsgId_) return Fail(lineNo_, Column(pos), "msgstr without msgid");
      if (word == "msgstr") {
        if (haveMsgStr_) return Fail(lineNo_, Column(pos), "msgstr given twice");
        field_ = TField::MsgStr;
      } else {
        // The rest after "msgstr[": "msgstr[0]" leaves "0]" and fills MsgStr, "msgstr[1]" leaves
        // "1]" and its text is dropped. "msgstr[]" leaves only "]" and fails the length test.
        const std::string_view index = word.substr(7);
        if (index.size() < 2 || index.back() != ']' ||
            index.substr(0, index.size() - 1).find_first_not_of("0123456789") != std::string_view::npos)
          return Fail(lineNo_, Column(pos), "bad plural index");
        field_ = index == "0]" ? TField::MsgStr : TField::OtherMsgStr;
      }
      haveMsgStr_ = true;
    } else {
      return Fail(lineNo_, Column(pos), "unknown keyword \"" + std::string(word) + "\"");
    }
    pos = wordEnd;
    while (pos < line.size() && IsBlank(line[pos])) ++pos;
    // The keyword's own line must hold a quoted text, even if it is just an empty pair of quotes
    // before continuation lines.
    if (pos == line.size() || line[pos] != '"')
      return Fail(lineNo_, Column(pos), "quoted text expected after " + std::string(word));
    return Strings(line, pos);
  }

  bool Comment(std::string_view line) {
    // A comment after msgstr belongs to the next entry. Finish must run first because it hands
    // pending_ to the entry being closed; otherwise that entry would receive the new references.
    if (haveMsgStr_ && !Finish()) return false;
    if (haveMsgId_) return true;  // a comment inside an entry plays no part
    if (line.substr(0, 2) == "#~") {
      // An obsolete entry: it and the comments before it are not translations.
      pending_ = TPoEntry();
      return true;
    }
    if (line.substr(0, 2) == "#:") {
      std::string_view rest = line.substr(2);
      // Blanks separate references: "#: a.pas:1 b.pas:2" gives two. Trailing blanks are trimmed to
      // an empty rest, which ends the loop.
      while (!rest.empty()) {
        rest = Trim(rest);
        size_t end = 0;
        while (end < rest.size() && !IsBlank(rest[end])) ++end;
        if (end > 0) pending_.References.emplace_back(rest.substr(0, end));
        rest.remove_prefix(end);
      }
    } else if (line.substr(0, 2) == "#,") {
      std::string_view rest = line.substr(2);
      while (!rest.empty()) {
        // Without a further comma, find gives npos and substr takes the whole rest. "#, fuzzy,
        // c-format" gives "fuzzy" and "c-format"; empty pieces are skipped.
        const size_t comma = rest.find(',');
        const std::string_view flag = Trim(rest.substr(0, comma));
        if (!flag.empty()) pending_.Flags.emplace_back(flag);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
      }
    }
    return true;
  }

  // One or more quoted texts from `pos` to the end of the line.
  bool Strings(std::string_view line, size_t pos) {
    while (pos < line.size()) {
      if (IsBlank(line[pos])) {
        ++pos;
        continue;
      }
      if (line[pos] != '"') return Fail(lineNo_, Column(pos), "unexpected text after a quoted text");
      ++pos;
      std::string piece;
      bool closed = false;
      while (pos < line.size()) {
        const char c = line[pos];
        if (c == '"') {
          closed = true;
          ++pos;
          break;
        }
        if (c != '\\') {
          piece += c;
          ++pos;
          continue;
        }
        const size_t escapeAt = pos;
        ++pos;
        if (pos == line.size()) return Fail(lineNo_, Column(escapeAt), "line ends inside a quoted text");
        const char e = line[pos];
        char value = 0;
        switch (e) {
          case 'n':
            value = '\n';
            break;
          case 't':
            value = '\t';
            break;
          case 'r':
            value = '\r';
            break;
          case 'a':
            value = '\a';
            break;
          case 'b':
            value = '\b';
            break;
          case 'f':
            value = '\f';
            break;
          case 'v':
            value = '\v';
            break;
          case '\\':
            value = '\\';
            break;
          case '"':
            value = '"';
            break;
          default:
            break;
        }
        if (value != 0) {
          ++pos;
        } else if (e >= '0' && e <= '7') {
          int number = 0;
          for (int digits = 0; digits < 3 && pos < line.size() && line[pos] >= '0' && line[pos] <= '7'; ++digits)
            number = number * 8 + (line[pos++] - '0');
          value = static_cast<char>(number & 0xFF);
        } else if (e == 'x' && pos + 1 < line.size() && HexValue(line[pos + 1]) >= 0) {
          ++pos;
          unsigned number = 0;
          while (pos < line.size() && HexValue(line[pos]) >= 0)
            number = (number * 16 + static_cast<unsigned>(HexValue(line[pos++]))) & 0xFFFFu;
          value = static_cast<char>(number & 0xFF);
        } else {
          return Fail(lineNo_, Column(escapeAt), "invalid escape sequence \"\\" + std::string(1, e) + "\"");
        }
        if (value == 0) return Fail(lineNo_, Column(escapeAt), "escape gives a NUL byte");
        piece += value;
      }
      if (!closed) return Fail(lineNo_, static_cast<int>(line.size()) + 1, "line ends inside a quoted text");
      Append(piece);
    }
    return true;
  }

  void Append(const std::string& piece) {
    switch (field_) {
      case TField::Context:
        entry_.Context += piece;
        break;
      case TField::MsgId:
        entry_.MsgId += piece;
        break;
      case TField::MsgStr:
        entry_.MsgStr += piece;
        break;
      case TField::MsgIdPlural:
      case TField::OtherMsgStr:
      case TField::None:
        break;
    }
  }

  // Stores the open entry and resets the state for the next one. It also runs the charset check
  // when the entry is the header, so it can fail.
  bool Finish() {
    entry_.References = std::move(pending_.References);
    entry_.Flags = std::move(pending_.Flags);
    // An empty msgid with a msgctxt is an ordinary entry. The header is recognized wherever it
    // stands; a further entry of that form matches neither branch and is dropped.
    const bool isHeader = entry_.MsgId.empty() && !haveContext_;
    if (isHeader && !headerSeen_) {
      headerSeen_ = true;
      file_.Header = entry_.MsgStr;
      if (!CheckCharset(entry_.Line)) return false;
    } else if (!isHeader) {
      file_.Entries.push_back(std::move(entry_));
    }
    entry_ = TPoEntry();
    pending_ = TPoEntry();
    haveContext_ = haveMsgId_ = haveMsgStr_ = false;
    field_ = TField::None;
    return true;
  }

  bool CheckCharset(int line) {
    const std::string header = LowerAscii(file_.Header);
    // Lower case makes "charset=UTF-8" match. The 8 below is the length of "charset=", and the
    // name ends at a blank, a semicolon or a line end. A header without a charset is accepted.
    const size_t at = header.find("charset=");
    if (at == std::string::npos) return true;
    size_t end = at + 8;
    while (end < header.size() && header[end] != '\n' && header[end] != ';' && !IsBlank(header[end])) ++end;
    const std::string charset = header.substr(at + 8, end - at - 8);
    if (charset == "utf-8" || charset == "utf8") return true;
    // Some tools declare an English file ASCII; plain ASCII text reads the same as UTF-8.
    if ((charset == "ascii" || charset == "us-ascii" || charset == "ansi_x3.4-1968") && IsAscii(text_)) return true;
    // Entries that stood before the header are dropped too, as an encoding error rejects the whole
    // text.
    file_.Entries.clear();
    return Fail(line, 0, "charset \"" + charset + "\" is not UTF-8");
  }

  std::string_view text_;
  TPoFile& file_;
  int lineNo_ = 0;
  TPoEntry pending_;  // references and flags waiting for the next entry
  TPoEntry entry_;
  bool haveContext_ = false;
  bool haveMsgId_ = false;
  bool haveMsgStr_ = false;
  bool headerSeen_ = false;
  TField field_ = TField::None;
};

}  // namespace

bool TPoEntry::HasFlag(std::string_view flag) const {
  for (const auto& f : Flags)
    if (f == flag) return true;
  return false;
}

// The lead byte gives the length and the top bits, and each following byte adds six bits: E2 82 AC
// gives 2, then 0x82, then 0x20AC. On failure offset gets the start of the bad sequence, not the
// byte that broke it; on success it is left unchanged.
bool IsValidUtf8(std::string_view text, size_t* offset) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    unsigned codePoint = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
      codePoint = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      codePoint = c & 0x0Fu;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      codePoint = c & 0x07u;
    } else {
      // Stray continuation bytes 80 to BF land here, as do C0 and C1, which could only begin
      // overlong forms, and F5 to FF, which begin no valid sequence.
      if (offset != nullptr) *offset = i;
      return false;
    }
    // Must come before the loop below, which reads the following bytes without a bounds check.
    if (i + length > n) {
      if (offset != nullptr) *offset = i;
      return false;
    }
    for (size_t k = 1; k < length; ++k) {
      const auto cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0u) != 0x80u) {
        if (offset != nullptr) *offset = i;
        return false;
      }
      codePoint = (codePoint << 6) | (cc & 0x3Fu);
    }
    // Overlong means written with more bytes than needed, as in E0 80 80. Two-byte forms need no
    // test because C2 is the lowest lead byte accepted.
    const bool overlong = (length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000);
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    if (overlong || surrogate || codePoint > 0x10FFFF) {
      if (offset != nullptr) *offset = i;
      return false;
    }
    i += length;
  }
  return true;
}

bool ParsePoText(std::string_view text, TPoFile& file) {
  file = TPoFile();
  size_t bad = 0;
  if (!IsValidUtf8(text, &bad) || text.find('\0') != std::string_view::npos) {
    // If the encoding is valid, the NUL was the reason, so its position replaces the offset;
    // otherwise the first call's offset stands.
    if (IsValidUtf8(text)) bad = text.find('\0');
    int line = 1;
    size_t lineStart = 0;
    for (size_t i = 0; i < bad; ++i)
      if (text[i] == '\n') {
        ++line;
        lineStart = i + 1;
      }
    file.Complete = false;
    file.Error = "the text is not valid UTF-8";
    file.ErrorLine = line;
    file.ErrorColumn = static_cast<int>(bad - lineStart) + 1;
    return false;
  }
  TPoParser parser(text, file);
  return parser.Run();
}

bool ReadPoFile(const std::string& path, TPoFile& file) {
  file = TPoFile();
  auto fail = [&file](const std::string& message) {
    file.Complete = false;
    file.Error = message;
    return false;
  };
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return fail(std::string("cannot read the file: ") + std::strerror(errno));
  // Checked before opening, because opening a FIFO could block. stat follows symbolic links, so a
  // link to a regular file passes.
  if (!S_ISREG(info.st_mode)) return fail("not a regular file");
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(std::string("cannot open the file: ") + std::strerror(errno));
  std::ostringstream content;
  // For an empty file this sets the fail state of content, not of in, so the file reads as PO text
  // without entries.
  content << in.rdbuf();
  if (in.bad()) return fail("cannot read the file");
  return ParsePoText(content.str(), file);
}

std::string DescribePoError(const TPoFile& file) {
  if (file.ErrorLine <= 0) return file.Error;
  std::string where = "line " + std::to_string(file.ErrorLine);
  // Column 0 is left out, as for an entry cut off by the end of the file.
  if (file.ErrorColumn > 0) where += ", column " + std::to_string(file.ErrorColumn);
  return where + ": " + file.Error;
}

// Small text helpers on UTF-8 byte strings, shared by the modules that parse
// tool output, release files, translation files and the version file.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

/// Bytes 0x00 to 0x20: blanks, line ends and other control characters.
inline bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= 0x20; }

/// Value of a hexadecimal digit (either case); -1 for any other byte.
inline int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/// `text` without leading and trailing blanks and control characters.
inline std::string TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlankOrControl(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlankOrControl(text.back())) text.remove_suffix(1);
  return std::string(text);
}

/// The letters A to Z as a to z; every other byte unchanged.
inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

/// Equal when compared with the letters A to Z folded to lower case.
inline bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

/// The first line break in `text` that some reader of a text file splits a
/// line at, named for a message ("a carriage return", "a line separator
/// (U+2028)", ...); nullptr when there is none. Besides LF and CR these are
/// VT, FF, the separators FS, GS and RS (0x1C to 0x1E), and in UTF-8 NEL
/// (U+0085), LINE SEPARATOR (U+2028) and PARAGRAPH SEPARATOR (U+2029).
inline const char* LineBreakIn(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    switch (static_cast<unsigned char>(text[i])) {
      case 0x0A:
        return "a line feed";
      case 0x0D:
        return "a carriage return";
      case 0x0B:
        return "a vertical tab";
      case 0x0C:
        return "a form feed";
      case 0x1C:
        return "a file separator (FS)";
      case 0x1D:
        return "a group separator (GS)";
      case 0x1E:
        return "a record separator (RS)";
      case 0xC2:
        if (i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85)
          return "a next-line character (U+0085)";
        break;
      case 0xE2:
        if (i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80) {
          if (static_cast<unsigned char>(text[i + 2]) == 0xA8) return "a line separator (U+2028)";
          if (static_cast<unsigned char>(text[i + 2]) == 0xA9) return "a paragraph separator (U+2029)";
        }
        break;
      default:
        break;
    }
  }
  return nullptr;
}

/// Where the user-info of an address lies ("USER:PASSWORD" of
/// "scheme://USER:PASSWORD@host:port/path", or of "USER:PASSWORD@host:port"
/// without a scheme): the offset and length of the text before the "@" of
/// its authority; length 0 when it has none.
inline std::pair<size_t, size_t> UrlUserInfoSpan(std::string_view url) {
  size_t start = 0;
  if (const size_t scheme = url.find("://"); scheme != std::string_view::npos && scheme > 0) {
    bool valid = (url[0] >= 'A' && url[0] <= 'Z') || (url[0] >= 'a' && url[0] <= 'z');
    for (size_t i = 1; i < scheme && valid; ++i) {
      const char c = url[i];
      valid = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
              c == '.';
    }
    if (valid) start = scheme + 3;
  }
  const size_t end = std::min(url.find_first_of("/?#", start), url.size());
  const size_t at = url.substr(start, end - start).rfind('@');
  if (at == std::string_view::npos) return {start, 0};
  return {start, at};
}

/// `url` with its user-info (see UrlUserInfoSpan) replaced by `mask`.
inline std::string MaskUrlUserInfo(std::string_view url, std::string_view mask = "****") {
  const auto [start, length] = UrlUserInfoSpan(url);
  std::string out(url);
  if (length > 0) out.replace(start, length, mask);
  return out;
}

/// The user-info of `url`; empty when it has none.
inline std::string UrlUserInfo(std::string_view url) {
  const auto [start, length] = UrlUserInfoSpan(url);
  return std::string(url.substr(start, length));
}

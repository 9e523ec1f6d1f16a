// Small text helpers on UTF-8 byte strings, shared by the modules that parse
// tool output, release files, translation files and the version file.
#pragma once

#include <string>
#include <string_view>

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

// Reader for GNU gettext PO translation files: the entries with their
// references ("#: "), flags ("#, "), msgid and msgstr, quoted texts spread over
// several lines and the backslash escapes read as gettext reads them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct TPoEntry {
  std::vector<std::string> References;  ///< the words of the "#:" lines
  std::vector<std::string> Flags;       ///< the flags of the "#," lines, trimmed
  std::string Context;                  ///< msgctxt (not used for matching)
  std::string MsgId;
  std::string MsgStr;  ///< msgstr, or msgstr[0] of a plural entry
  int Line = 0;        ///< line of the entry's first keyword (1-based)

  bool HasFlag(std::string_view flag) const;
};

struct TPoFile {
  std::vector<TPoEntry> Entries;  ///< in file order; the header entry excluded
  std::string Header;             ///< msgstr of the entry with an empty msgid
  /// False when the file could not be read to its end: Entries then holds the
  /// entries complete before the error, and the error fields describe it.
  bool Complete = true;
  std::string Error;
  int ErrorLine = 0;    ///< 1-based; 0 when the error concerns the whole file
  int ErrorColumn = 0;  ///< 1-based byte column; 0 when unknown
};

/// Reads PO text. An encoding error (bytes that are not UTF-8, or a header
/// naming another charset; ASCII passes for text that is plain ASCII) rejects
/// the whole text: no entries. A syntax error
/// (bad escape, unterminated text, unknown keyword, truncated entry) keeps the
/// entries before it. The result is false on any error.
bool ParsePoText(std::string_view text, TPoFile& file);

/// Reads a PO file; a missing, unreadable or non-regular file is an error
/// with no entries.
bool ReadPoFile(const std::string& path, TPoFile& file);

/// "line L, column C: message" (or just the message) for logs.
std::string DescribePoError(const TPoFile& file);

/// Whether `text` is well-formed UTF-8; `offset` gets the first bad byte.
bool IsValidUtf8(std::string_view text, size_t* offset = nullptr);

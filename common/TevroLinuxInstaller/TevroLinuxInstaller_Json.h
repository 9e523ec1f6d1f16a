// JSON text for the machine-readable output of a run without a window: one
// object per line. Texts are UTF-8 byte strings as everywhere in the program;
// what a child printed may be anything, so every string written here is made
// valid UTF-8 first (each broken sequence becomes U+FFFD) and every control
// character is escaped: an object never spans two lines and always parses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/// `text` as a JSON string literal, with its quotes: '"' and '\' escaped,
/// the control characters U+0000 to U+001F and U+007F as \n, \t, ... or
/// \u00XX, U+2028 and U+2029 as \u2028 and \u2029 (some readers take them
/// for line ends), and each maximal broken UTF-8 sequence (a stray
/// continuation byte, a sequence cut short, an overlong form, a surrogate, a
/// code point above U+10FFFF) as one U+FFFD. Valid UTF-8 reads back exactly.
std::string JsonString(std::string_view text);

/// `text` with each maximal broken UTF-8 sequence replaced by U+FFFD, as
/// JsonString reads it.
std::string ValidUtf8(std::string_view text);

/// One JSON object, written key by key in the order they are added. Keys
/// are the program's own (plain ASCII); values are escaped as JsonString
/// does.
class TJsonObject {
public:
  TJsonObject& Add(std::string_view key, std::string_view value);
  TJsonObject& Add(std::string_view key, const std::string& value) { return Add(key, std::string_view(value)); }
  TJsonObject& Add(std::string_view key, const char* value) { return Add(key, std::string_view(value)); }
  TJsonObject& Add(std::string_view key, bool value);
  TJsonObject& Add(std::string_view key, int value) { return Add(key, static_cast<int64_t>(value)); }
  TJsonObject& Add(std::string_view key, int64_t value);
  TJsonObject& Add(std::string_view key, uint64_t value);
  /// A number with at most three decimals; not finite: null.
  TJsonObject& AddSeconds(std::string_view key, double value);
  TJsonObject& AddNull(std::string_view key);
  TJsonObject& Add(std::string_view key, const std::vector<std::string>& values);
  TJsonObject& Add(std::string_view key, const TJsonObject& value);
  /// An array of objects.
  TJsonObject& Add(std::string_view key, const std::vector<TJsonObject>& values);

  /// The object: "{...}", on one line.
  std::string Text() const { return "{" + members_ + "}"; }

private:
  TJsonObject& Member(std::string_view key, const std::string& json);
  std::string members_;
};

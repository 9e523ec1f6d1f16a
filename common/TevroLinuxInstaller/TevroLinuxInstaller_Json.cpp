/*
 * Builds JSON text by appending to strings. SequenceAt measures and checks one UTF-8 sequence at a
 * time; ValidUtf8 and JsonString both step through their input with it, so they agree on what is
 * broken. The Add overloads turn a value into JSON text and hand it to Member, which appends it to
 * the one string an object keeps. Keys are not compared, so adding one twice writes it twice.
 */
#include "TevroLinuxInstaller_Json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

constexpr std::string_view Replacement = "\xEF\xBF\xBD";  // U+FFFD

/// The length of the valid UTF-8 sequence at text[at], or 0 when the bytes
/// there begin none; `consumed` then gets the bytes of the broken sequence
/// (its lead and the continuation bytes that fitted), at least 1.
size_t SequenceAt(std::string_view text, size_t at, size_t& consumed) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  consumed = 1;
  if (lead < 0x80) return 1;
  size_t continuation = 0;
  // These bounds hold for the first continuation byte only, which is enough to tell overlong
  // forms, surrogates and too large code points; later bytes may be anything from 80 to BF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  // C0 and C1 could only begin overlong forms, so they end in the final else, as stray
  // continuation bytes do.
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuation = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuation = 2;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuation = 3;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  size_t next = at + 1;
  for (size_t k = 0; k < continuation; ++k, ++next) {
    const unsigned char first = k == 0 ? low : 0x80;
    const unsigned char last = k == 0 ? high : 0xBF;
    if (next >= text.size() || byte(next) < first || byte(next) > last) {
      // The byte that did not fit is left out, so the caller reads it again as a lead: E2 82 41
      // gives 2 here, then one U+FFFD and an 'A'.
      consumed = next - at;
      return 0;
    }
  }
  consumed = next - at;
  return consumed;
}

}  // namespace

std::string ValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    size_t consumed = 0;
    const size_t length = SequenceAt(text, at, consumed);
    if (length == 0)
      out += Replacement;
    else
      out.append(text.substr(at, length));
    // At least 1 even for a broken sequence, so the loop always ends.
    at += consumed;
  }
  return out;
}

std::string JsonString(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (size_t at = 0; at < text.size();) {
    size_t consumed = 0;
    const size_t length = SequenceAt(text, at, consumed);
    const std::string_view sequence = text.substr(at, consumed);
    at += consumed;
    if (length == 0) {
      out += Replacement;
      continue;
    }
    if (length > 1) {
      if (sequence == "\xE2\x80\xA8")
        out += "\\u2028";
      else if (sequence == "\xE2\x80\xA9")
        out += "\\u2029";
      else
        out.append(sequence);
      continue;
    }
    const char c = sequence.front();
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

// Appends `json` unchanged, so it must already be a complete JSON value. The braces are not
// stored; Text adds them, which lets members be added after a call to it.
TJsonObject& TJsonObject::Member(std::string_view key, const std::string& json) {
  if (!members_.empty()) members_ += ',';
  members_ += JsonString(key);
  members_ += ':';
  members_ += json;
  return *this;
}

TJsonObject& TJsonObject::Add(std::string_view key, std::string_view value) { return Member(key, JsonString(value)); }

TJsonObject& TJsonObject::Add(std::string_view key, bool value) { return Member(key, value ? "true" : "false"); }

TJsonObject& TJsonObject::Add(std::string_view key, int64_t value) { return Member(key, std::to_string(value)); }

TJsonObject& TJsonObject::Add(std::string_view key, uint64_t value) { return Member(key, std::to_string(value)); }

TJsonObject& TJsonObject::AddSeconds(std::string_view key, double value) {
  // JSON has no notation for infinity or NaN.
  if (!std::isfinite(value)) return AddNull(key);
  // Not printf: its decimal point follows the locale, JSON's is always '.'.
  char text[64];
  // to_chars writes no terminating null, so the returned end bounds the text; 1.5 becomes 1.500.
  const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 3).ptr;
  return Member(key, std::string(text, end));
}

TJsonObject& TJsonObject::AddNull(std::string_view key) { return Member(key, "null"); }

TJsonObject& TJsonObject::Add(std::string_view key, const std::vector<std::string>& values) {
  std::string array = "[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) array += ',';
    array += JsonString(values[i]);
  }
  return Member(key, array + "]");
}

// Takes the object's text as it is now; members added to `value` later do not appear here.
TJsonObject& TJsonObject::Add(std::string_view key, const TJsonObject& value) { return Member(key, value.Text()); }

TJsonObject& TJsonObject::Add(std::string_view key, const std::vector<TJsonObject>& values) {
  std::string array = "[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) array += ',';
    // Already JSON, so it is not passed through JsonString, which would turn the object into a
    // quoted string.
    array += values[i].Text();
  }
  return Member(key, array + "]");
}

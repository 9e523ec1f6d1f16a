// A strict reader of JSON text for the checks of the event writer: objects,
// arrays, strings (every escape, surrogate pairs joined), numbers, true,
// false and null. Written apart from the writer, so that the two can check
// each other. A value read is kept as a small tree; strings as UTF-8.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tevro_json {

// One parsed value that owns its children. In an object Keys[i] names Items[i], so the two lists
// must grow together. The reader builds on the defaults here and resets nothing, so it needs a
// fresh value to fill.
struct TValue {
  enum class TKind { Null, Bool, Number, String, Array, Object } Kind = TKind::Null;
  bool Bool = false;
  std::string Text;               ///< the string, or the number as written
  std::vector<TValue> Items;      ///< of an array; of an object, the members' values
  std::vector<std::string> Keys;  ///< of an object, the members' names, in the order written

  /// The member `key` of an object, or null.
  const TValue* Member(const std::string& key) const {
    // The reader keeps both members when a key is written twice; the first one is found here. A
    // value that is no object has no Keys and gives null.
    for (size_t i = 0; i < Keys.size(); ++i)
      if (Keys[i] == key) return &Items[i];
    return nullptr;
  }
};

/// Appends code point `c` as UTF-8.
inline void AppendUtf8(std::string& out, unsigned long c) {
  // The lead byte carries the top bits and each further byte six more: U+20AC becomes E2 82 AC.
  // The range of c is not checked here; the reader passes no surrogates and nothing above
  // U+10FFFF.
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

/// Whether `text` is well-formed UTF-8: decoded code point by code point,
/// each in the shortest form, no surrogates, nothing above U+10FFFF.
inline bool IsValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    // The lead byte's high bits give the length; 0 marks a byte that cannot start a character,
    // such as a stray continuation byte 0x80.
    int length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    unsigned long c = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k < length; ++k) {
      const auto n = static_cast<unsigned char>(text[i + k]);
      if ((n & 0xC0) != 0x80) return false;
      c = (c << 6) | (n & 0x3F);
    }
    // The smallest code point that needs this length. C0 80 decodes to 0, below 0x80, and is
    // refused as an overlong form.
    const unsigned long shortest = length == 1 ? 0 : length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (c < shortest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

// Recursive descent over text_ with the single position at_, which the small readers move forward
// as they accept characters. A failure may leave at_ and the value half advanced, as nothing backs
// up: the first false ends the whole read. The text is only viewed, so it must outlive the reader.
class TReader {
public:
  explicit TReader(std::string_view text) : text_(text) {}

  /// The one value that `text` holds, with nothing but blanks around it.
  bool ReadDocument(TValue& value) {
    Blanks();
    if (!Value(value)) return false;
    Blanks();
    return at_ == text_.size();
  }

private:
  void Blanks() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
      ++at_;
  }
  bool Take(char c) {
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  // Compares only the letters, so "nullx" passes here and fails in the caller, which finds an x
  // where a comma, a bracket or the end must follow.
  bool Word(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }
  bool Hex4(unsigned long& c) {
    if (at_ + 4 > text_.size()) return false;
    c = 0;
    for (int k = 0; k < 4; ++k) {
      const char h = text_[at_++];
      const int v = h >= '0' && h <= '9'   ? h - '0'
                    : h >= 'a' && h <= 'f' ? h - 'a' + 10
                    : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                           : -1;
      if (v < 0) return false;
      c = c * 16 + static_cast<unsigned long>(v);
    }
    return true;
  }
  bool String(std::string& out) {
    if (!Take('"')) return false;
    std::string raw;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      // UTF-8 is checked once over the finished string, and out is touched only on success, so a
      // refused string leaves it as it was.
      if (c == '"') return IsValidUtf8(raw) ? (out += raw, true) : false;
      // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and be
      // refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        raw += c;
        continue;
      }
      if (at_ >= text_.size()) return false;
      const char e = text_[at_++];
      switch (e) {
        case '"':
          raw += '"';
          break;
        case '\\':
          raw += '\\';
          break;
        case '/':
          raw += '/';
          break;
        case 'b':
          raw += '\b';
          break;
        case 'f':
          raw += '\f';
          break;
        case 'n':
          raw += '\n';
          break;
        case 'r':
          raw += '\r';
          break;
        case 't':
          raw += '\t';
          break;
        case 'u': {
          unsigned long c1 = 0;
          if (!Hex4(c1)) return false;
          // A low surrogate is valid only as the second half of a pair, which the next branch
          // reads itself.
          if (c1 >= 0xDC00 && c1 <= 0xDFFF) return false;
          if (c1 >= 0xD800 && c1 <= 0xDBFF) {
            unsigned long c2 = 0;
            if (!Word("\\u") || !Hex4(c2) || c2 < 0xDC00 || c2 > 0xDFFF) return false;
            // Each half gives ten bits: D83D DE00 is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            c1 = 0x10000 + ((c1 - 0xD800) << 10) + (c2 - 0xDC00);
          }
          AppendUtf8(raw, c1);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }
  bool Number(std::string& out) {
    const size_t start = at_;
    Take('-');
    // A leading zero ends the integer part. In "01" the number read is 0 and the 1 left over makes
    // the caller fail.
    if (Take('0')) {
    } else {
      if (at_ >= text_.size() || text_[at_] < '1' || text_[at_] > '9') return false;
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
    }
    if (Take('.')) {
      if (at_ >= text_.size() || text_[at_] < '0' || text_[at_] > '9') return false;
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
    }
    if (Take('e') || Take('E')) {
      if (!Take('+')) Take('-');
      if (at_ >= text_.size() || text_[at_] < '0' || text_[at_] > '9') return false;
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
    }
    out = std::string(text_.substr(start, at_ - start));
    return true;
  }
  bool Value(TValue& value) {
    // Bounds the recursion: 64 values may be nested, the outermost included, and the 65th is
    // refused. This return skips the decrement below, which does no harm since the whole read then
    // fails.
    if (at_ >= text_.size() || ++depth_ > 64) return false;
    bool read = false;
    const char c = text_[at_];
    if (c == '{') {
      value.Kind = TValue::TKind::Object;
      ++at_;
      Blanks();
      if (Take('}')) {
        read = true;
      } else {
        while (true) {
          std::string key;
          TValue member;
          Blanks();
          if (!String(key)) break;
          Blanks();
          if (!Take(':')) break;
          Blanks();
          if (!Value(member)) break;
          value.Keys.push_back(std::move(key));
          value.Items.push_back(std::move(member));
          Blanks();
          // After a comma the loop demands another key, so {"a":1,} fails at the closing brace;
          // arrays refuse a trailing comma the same way.
          if (Take(',')) continue;
          read = Take('}');
          break;
        }
      }
    } else if (c == '[') {
      value.Kind = TValue::TKind::Array;
      ++at_;
      Blanks();
      if (Take(']')) {
        read = true;
      } else {
        while (true) {
          TValue item;
          Blanks();
          if (!Value(item)) break;
          value.Items.push_back(std::move(item));
          Blanks();
          if (Take(',')) continue;
          read = Take(']');
          break;
        }
      }
    } else if (c == '"') {
      value.Kind = TValue::TKind::String;
      read = String(value.Text);
    } else if (Word("true")) {
      value.Kind = TValue::TKind::Bool;
      value.Bool = true;
      read = true;
    } else if (Word("false")) {
      value.Kind = TValue::TKind::Bool;
      read = true;
    } else if (Word("null")) {
      // Kind is left at its default, Null.
      read = true;
    } else {
      // Whatever starts no other value is tried as a number, so a stray character is refused
      // there.
      value.Kind = TValue::TKind::Number;
      read = Number(value.Text);
    }
    --depth_;
    return read;
  }

  std::string_view text_;
  size_t at_ = 0;
  int depth_ = 0;
};

/// `text` read as one JSON document; false when it is none.
inline bool Read(std::string_view text, TValue& value) { return TReader(text).ReadDocument(value); }

}  // namespace tevro_json

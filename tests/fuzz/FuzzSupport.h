// Shared pieces of the fuzz targets: property checks that end the run with a
// report, a reader that turns the engine's bytes into choices and pieces, and
// a private directory for targets whose parser reads a file.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

/// A property that does not hold: the report names it, then the program
/// aborts so that the engine keeps the input as a finding.
#define FUZZ_CHECK(condition, detail)                                             \
  do {                                                                            \
    if (!(condition)) ::tevro_fuzz::Fail(__FILE__, __LINE__, #condition, detail); \
  } while (false)

namespace tevro_fuzz {

/// Bytes as C-style text, so that a report shows blanks and control bytes.
inline std::string Visible(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (b >= 0x20 && b < 0x7F) {
      out += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", b);
      out += hex;
    }
  }
  return out + "\"";
}

inline std::string Visible(const std::vector<std::string>& list) {
  std::string out = "[";
  for (size_t i = 0; i < list.size(); ++i) out += (i > 0 ? ", " : "") + Visible(list[i]);
  return out + "]";
}

[[noreturn]] inline void Fail(const char* file, int line, const char* condition, const std::string& detail) {
  std::fprintf(stderr, "\n%s:%d: property does not hold: %s\n  %s\n", file, line, condition, detail.c_str());
  std::fflush(stderr);
  std::abort();
}

/// The engine's bytes read front to back; reading past the end gives zeros
/// and empty pieces, so every input is a valid one.
class TFuzzInput {
public:
  TFuzzInput(const uint8_t* data, size_t size) : data_(reinterpret_cast<const char*>(data), size) {}

  bool Empty() const { return data_.empty(); }
  uint8_t Byte() {
    if (data_.empty()) return 0;
    const auto b = static_cast<uint8_t>(data_.front());
    data_.remove_prefix(1);
    return b;
  }
  /// A piece of at most `maxLength` bytes, its length given by one byte.
  std::string Piece(size_t maxLength) {
    const size_t length = Byte() % (maxLength + 1);
    return Take(length);
  }
  std::string Take(size_t length) {
    const std::string piece(data_.substr(0, length));
    data_.remove_prefix(piece.size());
    return piece;
  }
  std::string Rest() { return Take(data_.size()); }

private:
  std::string_view data_;
};

/// A directory of this process in $TMPDIR (or /tmp), made on first use and
/// removed at exit; a run that ends with a finding leaves it behind.
inline const std::string& PrivateDirectory() {
  static char name[4096];
  static const std::string directory = [] {
    const char* base = std::getenv("TMPDIR");
    std::snprintf(name, sizeof name, "%s/tevro-fuzz-XXXXXX", base != nullptr && *base != '\0' ? base : "/tmp");
    if (mkdtemp(name) == nullptr) Fail(__FILE__, __LINE__, "mkdtemp", std::string("cannot make ") + name);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(name, ignored);
    });
    return std::string(name);
  }();
  return directory;
}

/// Creates or replaces `path` with exactly `bytes`.
inline void WriteWholeFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  FUZZ_CHECK(out.good(), "cannot write " + path);
}

}  // namespace tevro_fuzz

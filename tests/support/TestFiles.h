// Reading and writing whole files in tests, byte for byte.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

/// The whole file; empty text when it cannot be read.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

/// Creates or replaces the file with `text`, making missing parent directories.
inline void WriteFile(const std::string& path, const std::string& text) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  std::error_code ignored;
  if (!parent.empty()) std::filesystem::create_directories(parent, ignored);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

/// A directory of its own in /tmp for one test, removed with everything in
/// it when the object goes.
class TTemporaryDirectory {
public:
  explicit TTemporaryDirectory(const std::string& prefix = "tevro-test") {
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TTemporaryDirectory() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TTemporaryDirectory(const TTemporaryDirectory&) = delete;
  TTemporaryDirectory& operator=(const TTemporaryDirectory&) = delete;

  /// Empty when the directory could not be made.
  const std::string& Path() const { return path_; }
  /// Creates or replaces the file `name` in it with `text` and `mode`.
  std::string Write(const std::string& name, const std::string& text, mode_t mode = 0600) const {
    const std::string path = path_ + "/" + name;
    WriteFile(path, text);
    chmod(path.c_str(), mode);
    return path;
  }

private:
  std::string path_;
};

/// A log's text with each time stamp written as "TIME" and every
/// occurrence of `replacements`' first texts written as their second, for a
/// comparison with a recorded log.
inline std::string LogForComparison(std::string log,
                                    const std::vector<std::pair<std::string, std::string>>& replacements) {
  // "[yyyy-mm-dd hh:nn:ss.zzz]" after the level of each line.
  for (size_t line = 0; line < log.size(); line = log.find('\n', line) + 1) {
    if (log.compare(line, 1, "[") == 0 && log.size() >= line + 29 && log[line + 4] == '[' && log[line + 28] == ']')
      log.replace(line + 5, 23, "TIME");
    if (log.find('\n', line) == std::string::npos) break;
  }
  for (const auto& [from, to] : replacements) {
    if (from.empty()) continue;
    for (size_t at = log.find(from); at != std::string::npos; at = log.find(from, at + to.size()))
      log.replace(at, from.size(), to);
  }
  return log;
}

/// The log recorded in the file `fixture`. With TEVRO_RECORD_LOGS naming a
/// directory, `actual` is also written there under the fixture's file name
/// (to record a log that changes on purpose).
inline std::string RecordedLog(const std::string& fixture, const std::string& actual) {
  if (const char* record = std::getenv("TEVRO_RECORD_LOGS"))
    WriteFile(std::string(record) + "/" + std::filesystem::path(fixture).filename().string(), actual);
  return ReadFile(fixture);
}

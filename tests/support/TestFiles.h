// Reading and writing whole files in tests, byte for byte.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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

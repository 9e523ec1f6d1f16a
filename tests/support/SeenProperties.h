// What the setup script was handed: the properties.conf beside each setup
// script, as it is the moment the interpreter is started on it (the run
// removes the passwords once the script has ended). Installed as a progress
// (TScopedProgress) around the run.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "TestFiles.h"
#include "TevroLinuxInstaller_Progress.h"

class TSeenProperties : public TProgress {
public:
  /// `runDirectory`: where a relative script path of the command starts.
  explicit TSeenProperties(std::string runDirectory = std::string()) : runDirectory_(std::move(runDirectory)) {}

  /// Also records `path` the first time a command starts while it has
  /// content (for a run whose setup script never starts): FirstContent.
  void Watch(const std::string& path) { watched_ = path; }

  void CommandStarted(const std::string& command) override {
    if (!watched_.empty() && FirstContent.empty()) FirstContent = ReadFile(watched_);
    const size_t at = command.find(" -batch ");
    if (at == std::string::npos) return;
    // The script's path: one shell word of '...' parts and \' between them.
    std::string script;
    for (size_t i = at + 8; i < command.size() && command[i] != ' ';) {
      if (command[i] == '\\' && i + 1 < command.size()) {
        script += command[i + 1];
        i += 2;
      } else if (command[i] == '\'') {
        const size_t end = command.find('\'', i + 1);
        if (end == std::string::npos) return;
        script += command.substr(i + 1, end - i - 1);
        i = end + 1;
      } else {
        script += command[i++];
      }
    }
    std::filesystem::path path = std::filesystem::path(script).parent_path() / "properties.conf";
    if (path.is_relative()) path = std::filesystem::path(runDirectory_) / path;
    Seen[path.lexically_normal().string()] = ReadFile(path.string());
  }

  /// What `path` held when a setup script beside it was last started; empty
  /// when none was.
  std::string At(const std::string& path) const {
    const auto found = Seen.find(std::filesystem::path(path).lexically_normal().string());
    return found == Seen.end() ? std::string() : found->second;
  }

  std::map<std::string, std::string> Seen;
  std::string FirstContent;

private:
  std::string runDirectory_;
  std::string watched_;
};

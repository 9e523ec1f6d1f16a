// The member check of downloaded cpio archives, against the real cpio: an
// archive the check accepts must be, for `cpio -t` of the same bytes, the
// very members the check saw, in the same order and of the same types, read
// without a complaint (a member cpio skips as junk or reads otherwise would
// be one the check never judged). Inputs the check refuses need no cpio;
// an accepted archive whose headers and names were already compared (only
// file data differs) needs none again, so most inputs start no program and
// are checked in memory; the archives given to cpio are checked as files
// too, as the run checks them.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "FuzzSupport.h"
#include "TevroLinuxInstaller_ArchiveCheck.h"

extern char** environ;

using namespace tevro_fuzz;

namespace {

/// What `cpio LIST-OPTION --quiet` printed for the archive at `archive`.
struct TCpioListing {
  int Status = -1;
  std::string Out, Err;
};

std::string ReadAll(const std::string& path) {
  std::string text;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  close(fd);
  return text;
}

TCpioListing ListWithCpio(const std::string& archive, const char* listOption) {
  const std::string& dir = PrivateDirectory();
  const std::string out = dir + "/cpio.out";
  const std::string err = dir + "/cpio.err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, archive.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The C locale: cpio's messages and its listing in one form.
  static std::vector<std::string> environment = [] {
    std::vector<std::string> variables = {"LC_ALL=C"};
    for (char** entry = environ; *entry != nullptr; ++entry)
      if (std::string(*entry).rfind("PATH=", 0) == 0) variables.emplace_back(*entry);
    return variables;
  }();
  std::vector<char*> envp;
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  char program[] = "cpio";
  std::string list = listOption;
  char quiet[] = "--quiet";
  char* argv[] = {program, list.data(), quiet, nullptr};
  TCpioListing listing;
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, program, &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  FUZZ_CHECK(spawned == 0, "cannot start cpio (Debian package cpio)");
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  listing.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  listing.Out = ReadAll(out);
  listing.Err = ReadAll(err);
  return listing;
}

/// What decides how cpio lists an archive the check accepted: per member
/// its type and modes, the lengths of its name and data and the name (the
/// other header fields, the padding and the data play no part; the checked
/// fields are valid numbers, the formats all one).
std::string Structure(const std::vector<TCpioEntry>& entries) {
  std::string key;
  for (const TCpioEntry& entry : entries) {
    key += std::to_string(entry.Mode) + ' ' + std::to_string(entry.DataOffset - entry.Offset) + ' ' +
           std::to_string(entry.DataSize) + ' ' + entry.Name;
    key += '\0';
  }
  return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string problem;
  std::vector<TCpioEntry> entries;
  const bool accepted = CheckCpioBytes(bytes, problem, entries);
  FUZZ_CHECK(accepted == problem.empty(), "verdict " + std::to_string(accepted) + " with problem " + problem);
  if (!accepted) return 0;
  FUZZ_CHECK(!entries.empty() && entries.back().Name == "TRAILER!!!", "accepted without its trailer");

  static std::unordered_set<size_t> compared;
  if (compared.size() > 1000000) compared.clear();
  if (!compared.insert(std::hash<std::string>{}(std::string(1, bytes[0]) + Structure(entries))).second) return 0;

  // The archive as a file, as the run checks it: the same verdict.
  const std::string archive = PrivateDirectory() + "/archive.cpio";
  WriteWholeFile(archive, bytes);
  std::vector<TCpioEntry> fromFile;
  FUZZ_CHECK(CheckCpioMembers(archive, problem, fromFile) && fromFile.size() == entries.size(),
             "the file's check differs: " + problem);

  // The names, in order, each on a line of its own as cpio -t prints them;
  // when no name holds a line break, cpio -tv shows their types as well.
  bool nameWithLineBreak = false;
  for (const TCpioEntry& entry : entries)
    nameWithLineBreak = nameWithLineBreak || entry.Name.find('\n') != std::string::npos;
  TCpioListing listed = ListWithCpio(archive, nameWithLineBreak ? "-t" : "-tv");
  // The old binary format of the other byte order is read as it is, with a
  // note that says so.
  const std::string reversed = "cpio: warning: archive header has reverse byte-order\n";
  if (listed.Err.rfind(reversed, 0) == 0) listed.Err.erase(0, reversed.size());
  FUZZ_CHECK(listed.Status == 0 && listed.Err.empty(),
             "accepted, but cpio exited " + std::to_string(listed.Status) + " saying " + Visible(listed.Err));
  if (nameWithLineBreak) {
    std::string names;
    for (size_t i = 0; i + 1 < entries.size(); ++i) names += entries[i].Name + "\n";
    FUZZ_CHECK(listed.Out == names, "accepted members " + Visible(names) + ", cpio -t lists " + Visible(listed.Out));
    return 0;
  }
  // "-rw-r--r--   1 root  root  4 Jan  1  1970 NAME": the type first, the
  // name last.
  size_t line = 0;
  size_t at = 0;
  while (at < listed.Out.size()) {
    const size_t end = listed.Out.find('\n', at);
    FUZZ_CHECK(end != std::string::npos && line + 1 < entries.size(), "cpio -tv lists more: " + Visible(listed.Out));
    const std::string text = listed.Out.substr(at, end - at);
    const TCpioEntry& entry = entries[line];
    const bool directory = (entry.Mode & 0170000) == 0040000;
    // Eight words (type and modes, links, user, group, size, month, day,
    // year or time), one blank, the name.
    size_t word = 0;
    for (int i = 0; i < 8; ++i) {
      while (word < text.size() && text[word] == ' ') ++word;
      while (word < text.size() && text[word] != ' ') ++word;
    }
    FUZZ_CHECK(word < text.size() && text.substr(word + 1) == entry.Name,
               "accepted member " + Visible(entry.Name) + ", cpio -tv lists " + Visible(text));
    FUZZ_CHECK(text[0] == (directory ? 'd' : '-'),
               entry.Name + " is a " + (directory ? "directory" : "file") + ", cpio -tv says " + Visible(text));
    ++line;
    at = end + 1;
  }
  FUZZ_CHECK(line + 1 == entries.size(), "cpio -tv lists fewer: " + Visible(listed.Out));
  return 0;
}

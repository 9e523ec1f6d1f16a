// The names of the server listing (the archives wget saves, the package
// directories beside the program), the versions read from them and their
// order. The input is a list of names separated by "/" (a byte no file name
// holds); they are searched for with the same patterns as the installation
// run, and for one input in eight also created as files in a private
// directory and found there.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "TevroLinuxInstaller_InstallationScriptExecuter.h"
#include "TevroPackageDownloader.h"

using tevro_fuzz::Visible;

namespace {

const std::string Package = "l-tevro-server";

bool StartsWith(const std::string& text, const std::string& start) { return text.compare(0, start.size(), start) == 0; }
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

/// The searches of the run over `names`: in memory, and for `directory`
/// (when given) through the directory holding them as files.
void CheckSearch(const std::string& directory, const std::set<std::string>& names) {
  struct Pattern {
    std::string pattern, start, end;
  };
  const Pattern patterns[] = {
      {Package + "_*.tevro", Package + "_", ".tevro"},
      {Package + "_*", Package + "_", ""},
      {"downloaded_" + Package + "_*", "downloaded_" + Package + "_", ""},
  };
  for (const auto& p : patterns) {
    std::vector<std::string> found =
        directory.empty() ? MatchingNames(std::vector<std::string>(names.begin(), names.end()), p.pattern)
                          : FindMatches(directory, p.pattern);
    std::sort(found.begin(), found.end());
    std::vector<std::string> expected;
    for (const auto& name : names)
      if (name.size() >= p.start.size() + p.end.size() && StartsWith(name, p.start) && EndsWith(name, p.end))
        expected.push_back(name);
    FUZZ_CHECK(found == expected, p.pattern + " found " + Visible(found) + " instead of " + Visible(expected));
  }
}

void CheckVersions(const std::string& name, std::vector<std::string>& versions) {
  // An archive's version names the directory it is unpacked into, and that
  // directory gives the same version back.
  if (StartsWith(name, Package + "_") && EndsWith(name, ".tevro")) {
    const std::string version = VersionOfArchive(name);
    FUZZ_CHECK(name.compare(Package.size() + 1, version.size(), version) == 0, Visible(name) + " " + Visible(version));
    const std::string directory = "downloaded_" + Package + "_" + version;
    FUZZ_CHECK(VersionOfDownloadedDirectory(directory) == version, Visible(directory));
    versions.push_back(version);
  }
  if (StartsWith(name, Package + "_")) {
    const std::string version = VersionOfDirectory(name);
    FUZZ_CHECK(Package + "_" + version == name, Visible(name) + " gave " + Visible(version));
    versions.push_back(version);
  }
  if (StartsWith(name, "downloaded_" + Package + "_")) {
    const std::string version = VersionOfDownloadedDirectory(name);
    FUZZ_CHECK("downloaded_" + Package + "_" + version == name, Visible(name) + " gave " + Visible(version));
    versions.push_back(version);
  }
  // A version text made into the names gives the same text back.
  const std::string& version = name;
  if (version.find(".tevro") == std::string::npos)
    FUZZ_CHECK(VersionOfArchive(Package + "_" + version + ".tevro") == version, Visible(version));
  FUZZ_CHECK(VersionOfDirectory(Package + "_" + version) == version, Visible(version));
  FUZZ_CHECK(VersionOfDownloadedDirectory("downloaded_" + Package + "_" + version) == version, Visible(version));
  versions.push_back(version);
}

// The package choice needs a total order: of two different versions exactly
// one is the greater, and the order is transitive.
void CheckOrder(const std::vector<std::string>& versions) {
  for (const auto& a : versions) {
    FUZZ_CHECK(VersionNotGreater(a, a), Visible(a));
    for (const auto& b : versions) {
      const bool ab = VersionNotGreater(a, b);
      const bool ba = VersionNotGreater(b, a);
      FUZZ_CHECK(ab || ba, Visible(a) + " and " + Visible(b) + " are not ordered");
      FUZZ_CHECK(!(ab && ba) || a == b, Visible(a) + " and " + Visible(b) + " are each not greater");
      for (const auto& c : versions)
        if (ab && VersionNotGreater(b, c))
          FUZZ_CHECK(VersionNotGreater(a, c), Visible(a) + " " + Visible(b) + " " + Visible(c));
      // The interpreter's version-aware order is total as well: equal only
      // for equal texts, the same answer either way round, transitive.
      const int order = CompareVersions(a, b);
      FUZZ_CHECK(order == -CompareVersions(b, a), Visible(a) + " and " + Visible(b) + " each way round");
      FUZZ_CHECK((order == 0) == (a == b), Visible(a) + " and " + Visible(b) + " compare as equal");
      for (const auto& c : versions)
        if (order <= 0 && CompareVersions(b, c) <= 0)
          FUZZ_CHECK(CompareVersions(a, c) <= 0, Visible(a) + " " + Visible(b) + " " + Visible(c) + " not transitive");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> names;
  size_t start = 0;
  while (start <= input.size() && names.size() < 8) {
    const size_t end = std::min(input.find('/', start), input.size());
    names.push_back(input.substr(start, end - start));
    start = end + 1;
  }

  std::set<std::string> created;
  for (const auto& name : names) {
    // Names a directory entry cannot have are not in a listing.
    if (name.empty() || name == "." || name == ".." || name.size() > 255 || name.find('\0') != std::string::npos)
      continue;
    created.insert(name);
  }
  CheckSearch("", created);
  // One input in eight as files of a directory, as the run finds them.
  if (size % 8 == 0) {
    const std::string directory = tevro_fuzz::PrivateDirectory() + "/listing";
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
    std::filesystem::create_directory(directory);
    for (const auto& name : created) {
      const int fd = open((directory + "/" + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
      FUZZ_CHECK(fd >= 0, "cannot create " + Visible(name));
      close(fd);
    }
    CheckSearch(directory, created);
  }

  std::vector<std::string> versions;
  for (const auto& name : names) CheckVersions(name, versions);
  if (versions.size() > 8) versions.resize(8);
  CheckOrder(versions);
  return 0;
}

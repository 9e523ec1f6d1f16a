// The layers' #include lines against the directions they may take: a file
// includes files of its own layer and of the layers its layer uses (and
// theirs, downwards), and a layer without widgets includes no toolkit header.
// Which file is in which layer comes from the build (layers.txt, written by
// cmake/Layers.cmake from the layer targets); which layer may use which is
// the table below, the one in docs/architecture.md.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/TestFiles.h"

namespace fs = std::filesystem;

namespace {

const std::string SourceDir = TEVRO_SOURCE_DIR;
const std::string LayerTable = std::string(TEVRO_BINARY_DIR) + "/layers.txt";

/// What each layer may use directly; what those use, it may use too.
const std::map<std::string, std::set<std::string>> AllowedUses = {
    {"base", {}},
    {"log", {"base"}},
    {"process", {"log"}},
    {"inspection", {"process"}},
    {"translations", {"log"}},
    {"installation", {"inspection", "translations"}},
    {"wizard", {"installation"}},
    {"console_run", {"wizard"}},
    {"qt_common", {"translations", "process"}},
    {"pages", {"qt_common", "console_run"}},
    {"program", {"pages"}},
};

struct TLayer {
  std::string Name;
  bool Qt = false;
  std::set<std::string> Uses;  ///< as the build links it
  std::vector<std::string> Files;
};

std::vector<TLayer> ReadLayerTable(const std::string& text) {
  std::vector<TLayer> layers;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "layer") {
      layers.emplace_back();
      words >> layers.back().Name;
      std::string qt;
      layers.back().Qt = (words >> qt) && qt == "qt";
    } else if (kind == "uses" && !layers.empty()) {
      for (std::string use; words >> use;) layers.back().Uses.insert(use);
    } else if (kind == "file" && !layers.empty()) {
      std::string path;
      words >> path;
      layers.back().Files.push_back(path);
    }
  }
  return layers;
}

/// `layer` and every layer below it that it may use.
std::set<std::string> Reachable(const std::string& layer) {
  std::set<std::string> seen;
  std::vector<std::string> pending = {layer};
  while (!pending.empty()) {
    const std::string next = pending.back();
    pending.pop_back();
    if (!seen.insert(next).second) continue;
    const auto found = AllowedUses.find(next);
    if (found != AllowedUses.end()) pending.insert(pending.end(), found->second.begin(), found->second.end());
  }
  return seen;
}

std::string Joined(const std::set<std::string>& names) {
  std::string text;
  for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
  return text.empty() ? "nothing" : text;
}

struct TCheck {
  std::vector<std::string> Errors;
  size_t Includes = 0;  ///< project includes checked
};

/// Every #include of every layer file, read through `read` (path relative to
/// the source tree, or absolute), against the directions.
TCheck CheckIncludes(const std::vector<TLayer>& layers, const std::function<std::string(const std::string&)>& read) {
  TCheck check;
  std::map<std::string, std::string> layerOfName;  // file name -> layer
  for (const auto& layer : layers)
    for (const auto& file : layer.Files) layerOfName[fs::path(file).filename().string()] = layer.Name;
  const std::regex quoted(R"re(^\s*#\s*include\s*"([^"]+)")re");
  const std::regex toolkit(R"(^\s*#\s*include\s*<(Q[A-Za-z]*|Qt[A-Za-z]*/[^>]*)>)");
  for (const auto& layer : layers) {
    const std::set<std::string> reachable = Reachable(layer.Name);
    std::set<std::string> below = reachable;
    below.erase(layer.Name);
    for (const auto& file : layer.Files) {
      std::istringstream in(read(file));
      int number = 0;
      for (std::string line; std::getline(in, line);) {
        ++number;
        const std::string place = file + ":" + std::to_string(number) + " (" + layer.Name + ")";
        std::smatch match;
        if (!layer.Qt && std::regex_search(line, match, toolkit)) {
          check.Errors.push_back(place + " includes the toolkit's <" + match[1].str() + ">; " + layer.Name +
                                 " is a layer without widgets");
        }
        if (!std::regex_search(line, match, quoted)) continue;
        ++check.Includes;
        const std::string name = fs::path(match[1].str()).filename().string();
        const auto target = layerOfName.find(name);
        if (target == layerOfName.end()) {
          check.Errors.push_back(place + " includes \"" + match[1].str() + "\", which is in no layer");
        } else if (reachable.count(target->second) == 0) {
          check.Errors.push_back(place + " includes \"" + match[1].str() + "\" of " + target->second + "; " +
                                 layer.Name + " may use only " + Joined(below));
        }
      }
    }
  }
  return check;
}

std::string ReadTreeFile(const std::string& path) {
  return ReadFile(fs::path(path).is_absolute() ? path : SourceDir + "/" + path);
}

// The build's layers are the table's, each linking what the table lets it use.
TEST(Layers, TheBuildLinksTheLayersAsTheTableSays) {
  const std::vector<TLayer> layers = ReadLayerTable(ReadFile(LayerTable));
  std::set<std::string> built;
  for (const auto& layer : layers) {
    built.insert(layer.Name);
    const auto allowed = AllowedUses.find(layer.Name);
    ASSERT_NE(allowed, AllowedUses.end()) << "a layer the table does not know: " << layer.Name;
    EXPECT_EQ(layer.Uses, allowed->second) << layer.Name;
  }
  for (const auto& [name, uses] : AllowedUses) EXPECT_EQ(built.count(name), 1u) << "no such layer built: " << name;
}

// Every source file of the program is in exactly one layer.
TEST(Layers, EveryProgramFileIsInOneLayer) {
  std::map<std::string, int> count;
  for (const auto& layer : ReadLayerTable(ReadFile(LayerTable)))
    for (const auto& file : layer.Files) ++count[file];
  for (const char* area : {"common", "wizard"}) {
    for (const auto& entry : fs::recursive_directory_iterator(SourceDir + "/" + area)) {
      const std::string extension = entry.path().extension().string();
      if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
      const std::string relative = fs::relative(entry.path(), SourceDir).string();
      EXPECT_EQ(count[relative], 1) << relative;
    }
  }
}

TEST(Layers, IncludesGoOnlyWhereTheLayerMayUse) {
  const TCheck check = CheckIncludes(ReadLayerTable(ReadFile(LayerTable)), ReadTreeFile);
  for (const auto& error : check.Errors) ADD_FAILURE() << error;
  // The scan read the program's includes (not a pattern that matches nothing).
  EXPECT_GT(check.Includes, 300u);
}

// The check itself: an include upwards, one sideways and a toolkit header in
// a layer without widgets are each caught; the tree's own lines pass.
TEST(Layers, WrongIncludesAreCaught) {
  const std::vector<TLayer> layers = ReadLayerTable(ReadFile(LayerTable));
  const std::map<std::string, std::string> planted = {
      {"common/script/tvlog.cpp", "#include \"tvlog.h\"\n#include \"tevro_corvane_unit_wait.h\"\n"},
      {"common/TevroLinuxInstaller/TevroLinuxInstaller_PoReader.cpp",
       "#include <QString>\n#include \"TevroLinuxInstaller_RunCommand.h\"\n"},
      {"wizard/tevrocorvane_PageLogic.cpp", "  #  include \"support/TestFiles.h\"\n"},
  };
  const TCheck check = CheckIncludes(layers, [&](const std::string& path) {
    const auto found = planted.find(path);
    return found != planted.end() ? found->second : ReadTreeFile(path);
  });
  const std::vector<std::string> expected = {
      "common/script/tvlog.cpp:2 (log) includes \"tevro_corvane_unit_wait.h\" of pages; log may use only base",
      "common/TevroLinuxInstaller/TevroLinuxInstaller_PoReader.cpp:1 (translations) includes the toolkit's "
      "<QString>; translations is a layer without widgets",
      "common/TevroLinuxInstaller/TevroLinuxInstaller_PoReader.cpp:2 (translations) includes "
      "\"TevroLinuxInstaller_RunCommand.h\" of process; translations may use only base, log",
      "wizard/tevrocorvane_PageLogic.cpp:1 (wizard) includes \"support/TestFiles.h\", which is in no layer",
  };
  std::set<std::string> errors(check.Errors.begin(), check.Errors.end());
  EXPECT_EQ(errors, std::set<std::string>(expected.begin(), expected.end()));
}

}  // namespace

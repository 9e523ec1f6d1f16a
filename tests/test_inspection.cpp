// Host inspection: distribution detection, the supported list, network
// details and the host-name check. Outside tools (lsb_release, uname,
// hostname, nmcli) are small scripts in a temporary directory that is the
// only thing on PATH besides a few real tools, so a tool that a test does not
// write is missing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "DistributionInfo.h"
#include "TevroLinuxInstaller_HostName.h"
#include "TevroLinuxInstaller_QueryData.h"
#include "TevroSettings.h"
#include "support/TestFiles.h"
#include "tvlog.h"
#include "tvnetworkcalculator.h"
#include "tvprogramdir.h"

namespace fs = std::filesystem;

namespace {

const std::string FixtureDir = std::string(TEVRO_SOURCE_DIR) + "/tests/fixtures/inspection/";

using Lines = std::vector<std::string>;

// One written log line: its level and the text after "] [] " (indentation
// blanks included).
struct LogLine {
  // The digit in the first pair of brackets of the line.
  int level;
  std::string rest;
};

// Redirects what the inspection code takes from its surroundings: PATH, the host paths and the
// program log. These are global to the process, so SetUp saves or replaces them and TearDown puts
// them back. Tests add the tools they need with Tool or ToolPrinting before calling the code under
// test.
class Inspection : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/tevro-inspect-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    bin_ = dir_ + "/bin";
    fs::create_directories(bin_);
    fs::create_directories(dir_ + "/tools");
    for (const char* tool : {"cat"}) {
      // Many systems have both directories, often as one and the same. The break after the first
      // hit prevents a second attempt to create the same link, which would throw.
      for (const char* where : {"/usr/bin/", "/bin/"}) {
        if (fs::exists(std::string(where) + tool)) {
          fs::create_symlink(std::string(where) + tool, dir_ + "/tools/" + tool);
          break;
        }
      }
    }
    // The text is copied at once, because the pointer from getenv may become invalid with the
    // setenv below.
    const char* path = std::getenv("PATH");
    savedPath_ = path != nullptr ? path : "";
    // The fake tools come first. Their "#!/bin/sh" line holds an absolute path, so the shell
    // itself is found without PATH.
    setenv("PATH", (bin_ + ":" + dir_ + "/tools").c_str(), 1);
    THostPaths paths = DefaultHostPaths();
    paths.OsReleasePath = dir_ + "/os-release";  // absent until a test writes it
    SetHostPaths(paths);
    savedCwd_ = fs::current_path();
  }

  void TearDown() override {
    // The log is closed before the directory that holds its file is removed.
    FreeProgramLog();
    SetHostPaths(DefaultHostPaths());
    setenv("PATH", savedPath_.c_str(), 1);
    // Leaves the temporary directory, in case a test moved into it, before that directory is
    // deleted.
    fs::current_path(savedCwd_);
    // A failed removal must not throw out of TearDown, so its error is taken and dropped.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  /// A fake tool: a shell script with `body`.
  void Tool(const std::string& name, const std::string& body) {
    const std::string path = bin_ + "/" + name;
    WriteFile(path, "#!/bin/sh\n" + body + "\n");
    // The file needs the execute permission, or the search through PATH would not start it.
    chmod(path.c_str(), 0755);
  }

  /// A fake tool that prints the bytes `output` and exits with `status`.
  void ToolPrinting(const std::string& name, const std::string& output, int status = 0) {
    // The output goes through a file and cat instead of being written into the script, so quotes,
    // NUL bytes and megabytes of text arrive unchanged.
    const std::string data = dir_ + "/" + name + ".out";
    WriteFile(data, output);
    Tool(name, "cat '" + data + "'\nexit " + std::to_string(status));
  }

  /// uname answering each option with a recognisable value.
  void FakeUname() { Tool("uname", "printf '  uname%s \\t\\n' \"$1\""); }

  /// Opens the program log in the temporary directory, writing every level.
  void OpenLog() {
    // Starts from the current paths, not the defaults, so the os-release path chosen in SetUp
    // remains in force.
    THostPaths paths = HostPaths();
    paths.LogDirectory = dir_ + "/log";
    SetHostPaths(paths);
    fs::create_directories(paths.LogDirectory);
    CreateProgramLog("inspect.log");
    // Inside a helper, ASSERT returns from the helper only; it protects the line below from a null
    // pointer.
    ASSERT_NE(LogInfo, nullptr);
    // Above the highest level the tests look for, which is 8, so those lines are not filtered out.
    LogInfo->LogLevel = 9;
  }

  // Reads the log file from disk anew at each call, so it sees what was written up to that moment.
  std::vector<LogLine> LogLines() const {
    std::vector<LogLine> lines;
    std::istringstream in(ReadFile(LogInfo->FileName));
    std::string line;
    while (std::getline(in, line)) {
      const size_t mark = line.find("] [] ");
      // Lines without the expected prefix are passed over, such as the continuation of a message
      // with several lines.
      if (line.size() < 3 || line[0] != '[' || mark == std::string::npos) continue;
      // The level is taken as one digit, and the mark is 5 characters long. From "[3] [] Done" the
      // mark is found at 2, so the level is 3 and the text starts at 7 with "Done".
      lines.push_back({line[1] - '0', line.substr(mark + 5)});
    }
    return lines;
  }

  /// True when the log holds `message` at `level` with `indent` units.
  bool Logged(int level, const std::string& message, int indent = 0) const {
    // One unit of indentation is two blanks, so an indent of 6 expects 12. Text, level and depth
    // must all match exactly for a line to count.
    const std::string wanted = std::string(static_cast<size_t>(2 * indent), ' ') + message;
    for (const LogLine& l : LogLines()) {
      if (l.level == level && l.rest == wanted) return true;
    }
    return false;
  }

  std::string dir_;
  std::string bin_;

private:
  std::string savedPath_;
  fs::path savedCwd_;
};

// ---------------------------------------------------------------------------
// Supported distributions

struct SupportedCase {
  const char* name;
  const char* release;
  TSupportedDistribution expected;
};

// The name is compared without regard to case, but how the release is compared depends on the
// distribution. The groups in the table follow these kinds of comparison, so a new row belongs in
// the group whose rule it tests. Under the prefix rule "12.5" matches Debian 12 while "1" matches
// nothing; under equality "22.04.3" is not Ubuntu 22.04.
TEST(InspectSupportedDistribution, MatchesNameAndReleaseTest) {
  using S = TSupportedDistribution;
  const SupportedCase cases[] = {
      // first-character test: the rest of the release is not looked at
      {"AlmaLinux", "8.10", S::AlmaLinux_8},
      {"almalinux", "80", S::AlmaLinux_8},
      {"AlmaLinux", "9.4", S::AlmaLinux_9},
      {"AlmaLinux", "", S::Other},
      {"AlmaLinux", "7.9", S::Other},
      {"OracleServer", "8.9", S::OracleServer_8},
      {"ol", "9.3", S::OL_9},
      {"ol", "8.9", S::Other},
      {"OracleServer", "9.3", S::Other},
      {"RedHatEnterprise", "8.9", S::RedHatEnterprise_8},
      {"RedHatEnterprise", "9.4", S::Other},
      {"rhel", "9.4", S::RHEL_9},
      {"RHEL", "8.9", S::Other},
      {"Rocky", "8.9", S::Rocky_8},
      {"rocky", "9.3", S::Rocky_9},
      // prefix test
      {"Debian", "10", S::Debian_10},
      {"Debian", "11.9", S::Debian_11},
      {"Debian", "12", S::Debian_12},
      {"debian", "12.5", S::Debian_12},
      {"Debian", "13", S::Other},
      {"Debian", "1", S::Other},
      {"Univention", "4.4-9", S::Univention_4_4},
      {"Univention", "10", S::Univention_5_0},
      {"Univention", "5.0-8", S::Other},
      // equality test
      {"openSUSE", "15.4", S::openSUSE_15_4},
      {"openSUSE", "15.5", S::openSUSE_15_5},
      {"openSUSE", "15.6", S::openSUSE_15_6},
      {"opensuse-leap", "15.5", S::Other},
      {"SUSE", "15.1", S::SUSE_15_1},
      {"SUSE", "15.2", S::SUSE_15_2},
      {"SUSE", "15.3", S::SUSE_15_3},
      {"SUSE", "15.4", S::SUSE_15_4},
      {"suse", "15.5", S::SUSE_15_5},
      {"SUSE", "15.6", S::Other},
      {"Ubuntu", "18.04", S::Ubuntu_18_04},
      {"Ubuntu", "20.04", S::Ubuntu_20_04},
      {"Ubuntu", "22.04", S::Ubuntu_22_04},
      {"UBUNTU", "24.04", S::Ubuntu_24_04},
      {"ubuntu", "22.04.3", S::Other},
      {"Ubuntu", " 22.04", S::Other},
      // the name is compared whole and untrimmed
      {" ubuntu", "22.04", S::Other},
      {"ubuntu ", "22.04", S::Other},
      {"linuxmint", "21", S::Other},
      {"", "", S::Other},
  };
  for (const SupportedCase& c : cases) {
    // The message carries name and release in quotes, since some rows differ from others by a
    // blank alone.
    EXPECT_EQ(IdentifySupportedDistribution(c.name, c.release), c.expected)
        << "name '" << c.name << "' release '" << c.release << "'";
  }
}

// The adjacent literals form a single string. Six line feeds separate seven lines, and a seventh
// at the end would fail the comparison.
TEST(InspectSupportedDistribution, TextListsSevenLinesWithoutFinalLineFeed) {
  EXPECT_EQ(SupportedDistributionsText,
            "AlmaLinux 8, AlmaLinux 9,\n"
            "Debian 10, Debian 11, Debian 12,\n"
            "openSUSE 15.4, openSUSE 15.5, openSUSE 15.6,\n"
            "OracleServer 8, OL 9, RedHatEnterprise 8, RHEL 9, Rocky 8, Rocky 9,\n"
            "SUSE 15.1, SUSE 15.2, SUSE 15.3, SUSE 15.4, SUSE 15.5,\n"
            "Ubuntu 18.04, Ubuntu 20.04, Ubuntu 22.04, Ubuntu 24.04,\n"
            "Univention 4.4, Univention 5.0");
}

// ---------------------------------------------------------------------------
// TDistributionInfo

TEST(InspectDistributionInfo, PackageManagerCommandFollowsTheName) {
  struct Case {
    const char* name;
    const char* release;
    const char* command;
  };
  // The trailing blank belongs to the expected command. OracleServer and ol are supported
  // distributions and still have an empty command, so an empty command does not mean that the
  // distribution is unknown.
  const Case cases[] = {
      {"AlmaLinux", "9.4", "yum -y "},
      {"RedHatEnterprise", "8.9", "yum -y "},
      {"rhel", "9.4", "yum -y "},
      {"Rocky", "8.9", "yum -y "},
      {"Debian", "12", "apt --assume-yes "},
      {"Ubuntu", "22.04", "apt --assume-yes "},
      {"Univention", "4.4-9", "apt --assume-yes "},
      {"openSUSE", "15.5", "zypper --non-interactive "},
      {"SUSE", "15.3", "zypper --non-interactive "},
      {"OracleServer", "8.9", ""},
      {"ol", "9.3", ""},
      {"linuxmint", "21", ""},
  };
  for (const Case& c : cases) {
    // A new object is built for each row, because a command from an earlier distribution can
    // survive in a reused one.
    const TDistributionInfo info(c.name, c.release);
    EXPECT_EQ(info.DistributionName, c.name);
    EXPECT_EQ(info.DistributionRelease, c.release);
    EXPECT_EQ(info.SupportedDistribution, IdentifySupportedDistribution(c.name, c.release));
    EXPECT_EQ(info.PackageManagerCommand, c.command) << c.name;
  }
}

TEST(InspectDistributionInfo, UnsupportedNameKeepsEarlierCommandButSupportedOneReplacesIt) {
  TDistributionInfo info("Debian", "12");
  // Name, release and the supported value change here, while the package manager command stays as
  // Debian left it.
  info.SetDistribution("linuxmint", "21");
  EXPECT_EQ(info.SupportedDistribution, TSupportedDistribution::Other);
  EXPECT_EQ(info.DistributionName, "linuxmint");
  EXPECT_EQ(info.PackageManagerCommand, "apt --assume-yes ");
  // A supported distribution without a command of its own clears the old one, so the apt command
  // disappears here.
  info.SetDistribution("OracleServer", "8.9");
  EXPECT_EQ(info.SupportedDistribution, TSupportedDistribution::OracleServer_8);
  EXPECT_EQ(info.PackageManagerCommand, "");
}

TEST_F(Inspection, SetDistributionLogsNameAndReleaseAtLevelOne) {
  // The log must be open before the object is built, as the constructor already writes the line.
  OpenLog();
  TDistributionInfo info("Rocky", "9.3");
  EXPECT_TRUE(Logged(1, "Rocky 9.3"));
}

// ---------------------------------------------------------------------------
// Text splitting

TEST(InspectTextSplitting, SplitTextKeepsEmptyPieces) {
  struct Case {
    const char* text;
    const char* separator;
    Lines pieces;
  };
  // Text with n separators gives n + 1 pieces: the two line feeds in "a\nb\n" give "a", "b" and an
  // empty last piece. Empty text therefore gives one empty piece, and an empty separator leaves
  // the text undivided.
  const Case cases[] = {
      {"a\nb\n", "\n", {"a", "b", ""}},
      {"a\n\nb", "\n", {"a", "", "b"}},
      {"", "\n", {""}},
      {"a::b", "::", {"a", "b"}},
      {"abc", "", {"abc"}},
  };
  for (const Case& c : cases) {
    // The list starts with an entry to show that pieces are appended and existing content is kept.
    Lines list = {"kept"};
    SplitText(c.text, c.separator, list);
    Lines expected = {"kept"};
    expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
    EXPECT_EQ(list, expected) << "text '" << c.text << "'";
  }
}

TEST(InspectTextSplitting, DivideAtFirstIgnoresCase) {
  struct Case {
    const char* separator;
    const char* text;
    bool found;
    const char* head;
    const char* tail;
  };
  // Only the first separator counts, so "a:b:c" leaves "b:c" as the tail. Without a match, or with
  // an empty separator, the result is false, the head is the whole text and the tail is empty.
  const Case cases[] = {
      {":", "Release:\t22.04", true, "Release", "\t22.04"},
      {":", "a:b:c", true, "a", "b:c"},
      {":", "no colon", false, "no colon", ""},
      {"X", "abxcd", true, "ab", "cd"},
      {"", "abc", false, "abc", ""},
      {":", ":", true, "", ""},
  };
  for (const Case& c : cases) {
    // Both outputs start with old content, so a row also fails if the function leaves one of them
    // unwritten.
    std::string head = "old";
    std::string tail = "old";
    EXPECT_EQ(DivideAtFirst(c.separator, c.text, head, tail), c.found) << c.text;
    EXPECT_EQ(head, c.head) << c.text;
    EXPECT_EQ(tail, c.tail) << c.text;
  }
  std::string same = "key:value";
  std::string tail;
  // Text and head are the same string here. The call must therefore finish taking the tail from
  // the text before it overwrites the head.
  EXPECT_TRUE(DivideAtFirst(":", same, same, tail));
  EXPECT_EQ(same, "key");
  EXPECT_EQ(tail, "value");
}

TEST(InspectReleaseInfo, LookupIgnoresCaseAndTakesFirstMatch) {
  const Lines list = {"no equals sign", "Distributor ID=Debian", "distributor id=Other", "Release=", "Release=12"};
  EXPECT_EQ(ReleaseInfoValue(list, "Distributor ID"), "Debian");
  EXPECT_EQ(ReleaseInfoValue(list, "DISTRIBUTOR ID"), "Debian");
  EXPECT_EQ(ReleaseInfoValue(list, "Release"), "");
  EXPECT_EQ(ReleaseInfoValue(list, "Codename"), "");
  EXPECT_EQ(ReleaseInfoValue(list, "no equals sign"), "");
}

// ---------------------------------------------------------------------------
// lsb_release

TEST_F(Inspection, LsbReleaseLinesWithColonBecomeKeyValueLines) {
  OpenLog();
  ToolPrinting("lsb_release", ReadFile(FixtureDir + "lsb-release-ubuntu.txt"));
  FakeUname();
  Lines list;
  ASSERT_TRUE(ReadLsbRelease(list));
  EXPECT_EQ(list,
            (Lines{"Distributor ID=Ubuntu", "Description=Ubuntu 22.04.4 LTS", "Release=22.04", "Codename=jammy"}));
  // The whole listing goes to the log, the line without a colon too.
  EXPECT_TRUE(Logged(8, "output:", 6));
  EXPECT_TRUE(Logged(8, "--------------", 6));
  EXPECT_TRUE(Logged(8, "No LSB modules are available.", 6));
  EXPECT_EQ(LogInfo->IndentLevel, 0);

  EXPECT_EQ(GetDistributionName(), "Ubuntu");
  EXPECT_EQ(GetDistributionRelease(), "22.04");
}

TEST_F(Inspection, LsbReleaseOutputIsCutAtColonsAndTrimmed) {
  struct Case {
    const char* what;
    std::string output;
    Lines expected;
  };
  const Case cases[] = {
      {"second colon drops the rest",
       "LSB Version:\tcore-11.1-amd64:security-11.1-amd64\n",
       {"LSB Version=core-11.1-amd64"}},
      {"key kept unchanged, value trimmed", " Release :  \t12 \r\n", {" Release =12"}},
      {"colon only", ":\n", {"="}},
      {"no final line feed", "Release:\t12", {"Release=12"}},
      {"empty output", "", {}},
      {"no colon anywhere", "nothing here\n\n", {}},
      {"binary bytes",
       std::string("Distributor ID:\t\xff\xfe") + '\0' + "x\n",
       {std::string("Distributor ID=\xff\xfe") + '\0' + "x"}},
  };
  for (const Case& c : cases) {
    ToolPrinting("lsb_release", c.output);
    Lines list;
    EXPECT_TRUE(ReadLsbRelease(list)) << c.what;
    EXPECT_EQ(list, c.expected) << c.what;
  }
}

// The output is far larger than a pipe can hold, so the reader has to take data while the tool is
// still writing; waiting for its end first would leave both stuck.
TEST_F(Inspection, HugeLsbReleaseOutputIsReadWhole) {
  std::string output;
  for (int i = 0; i < 200000; ++i) output += "Key" + std::to_string(i) + ":\tvalue\n";
  output += "Release:\t12\n";
  output += std::string(3 * 1024 * 1024, 'x');  // a long last line without colon or break
  ToolPrinting("lsb_release", output);
  Lines list;
  ASSERT_TRUE(ReadLsbRelease(list));
  // 200000 generated keys and the release line make 200001 entries. The long last line has no
  // colon and adds none.
  ASSERT_EQ(list.size(), 200001u);
  EXPECT_EQ(list.back(), "Release=12");
}

// The release info comes from lsb_release, else from /etc/os-release, else
// it is empty with an error line; the distribution follows from it.
TEST_F(Inspection, ReleaseInfoComesFromTheFirstSourceThatWorks) {
  enum class TOsRelease { None, Debian12, Rocky, Directory, Fifo };
  struct Expected {
    int level;
    std::string message;
    int indent;
  };
  struct Case {
    const char* what;
    bool lsbFails;  ///< lsb_release prints "lsb_release: broken" and exits 1; else it is missing
    TOsRelease osRelease;
    Lines releaseInfo;
    std::vector<Expected> logged;
    std::optional<TSupportedDistribution> supported;  ///< checked when given
    std::string name, release, packageManager;        ///< checked with `supported`
  };
  const std::string osRelease = dir_ + "/os-release";
  const std::string noInfo = "Error (getLinuxReleaseInfo): Could not get release info.";
  const std::string lsbMissing =
      "Command \"lsb_release\" does not work: Probably lsb_release does not exist on the system.";
  const Case cases[] = {
      {"lsb_release fails",
       true,
       TOsRelease::Debian12,
       {"Distributor ID=debian", "Description=", "Release=12", "Codename="},
       {{6, "Command \"lsb_release\" does not work: lsb_release: broken", 0}},
       {},
       "",
       "",
       ""},
      {"lsb_release missing",
       false,
       TOsRelease::Rocky,
       {"Distributor ID=rocky", "Description=Rocky Linux 9.3 (Blue Onyx)", "Release=9.3", "Codename="},
       {{6, lsbMissing, 0}, {6, "Reading release info from \"" + osRelease + "\"", 0}, {8, "Release=9.3", 6}},
       TSupportedDistribution::Rocky_9,
       "rocky",
       "9.3",
       "yum -y "},
      {"neither source",
       false,
       TOsRelease::None,
       {},
       {{6, "\"" + osRelease + "\" does not exists", 0}, {3, noInfo, 0}},
       TSupportedDistribution::Other,
       "",
       "",
       ""},
      {"os-release is a directory",
       false,
       TOsRelease::Directory,
       {},
       {{6, "\"" + osRelease + "\" does not exists", 0}, {3, noInfo, 0}},
       {},
       "",
       "",
       ""},
      // A FIFO nobody writes to would block a reader forever.
      {"os-release is a FIFO", false, TOsRelease::Fifo, {}, {{3, noInfo, 0}}, {}, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenLog();
    FakeUname();
    fs::remove_all(bin_ + "/lsb_release");
    if (c.lsbFails) ToolPrinting("lsb_release", "lsb_release: broken", 1);
    fs::remove_all(osRelease);
    switch (c.osRelease) {
      case TOsRelease::None:
        break;
      case TOsRelease::Debian12:
        WriteFile(osRelease, "ID=debian\nVERSION_ID=\"12\"\n");
        break;
      case TOsRelease::Rocky:
        WriteFile(osRelease, ReadFile(FixtureDir + "os-release-rocky.txt"));
        break;
      case TOsRelease::Directory:
        fs::create_directories(osRelease);
        break;
      case TOsRelease::Fifo:
        ASSERT_EQ(mkfifo(osRelease.c_str(), 0600), 0);
        break;
    }
    if (c.lsbFails) {
      Lines list;
      EXPECT_FALSE(ReadLsbRelease(list));
      EXPECT_TRUE(list.empty());
    }
    EXPECT_EQ(getLinuxReleaseInfo(), c.releaseInfo);
    for (const Expected& line : c.logged) EXPECT_TRUE(Logged(line.level, line.message, line.indent)) << line.message;
    if (c.supported) {
      const TDistributionInfo info(GetDistributionName(), GetDistributionRelease());
      EXPECT_EQ(info.SupportedDistribution, *c.supported);
      EXPECT_EQ(info.DistributionName, c.name);
      EXPECT_EQ(info.DistributionRelease, c.release);
      EXPECT_EQ(info.PackageManagerCommand, c.packageManager);
    }
    EXPECT_EQ(LogInfo->IndentLevel, 0);
    FreeProgramLog();
  }
}

// ---------------------------------------------------------------------------
// /etc/os-release

TEST_F(Inspection, OsReleaseQuotesAreRemovedFromDoubleQuotedValuesOnly) {
  struct Case {
    std::string value;
    std::string expected;
  };
  // A value that starts with a double quote ends at the next single one, so the words after
  // "closed" are dropped. A doubled quote inside stands for one quote character. Without an
  // opening double quote the value stays as it is, which keeps the single quotes of 'rocky' and
  // the last character of tail".
  const Case cases[] = {
      {"\"rocky\"", "rocky"},
      {"'rocky'", "'rocky'"},
      {"plain", "plain"},
      {"\"say \"\"hi\"\"\"", "say \"hi\""},
      {"\"unterminated", "unterminated"},
      {"\"closed\" trailing words", "closed"},
      {"tail\"", "tail\""},
      {"\"\"", ""},
      {"\"", ""},
      {"", ""},
      {"a=b", "a=b"},
  };
  const std::string path = dir_ + "/quotes";
  for (const Case& c : cases) {
    WriteFile(path, "VALUE=" + c.value + "\n");
    Lines list;
    // The mapping has the wanted key on the left and the file's key on the right, so the value of
    // VALUE is returned under the name Out.
    ASSERT_TRUE(ReadReleaseFile(path, {"Out=VALUE"}, list));
    EXPECT_EQ(list, (Lines{"Out=" + c.expected})) << c.value;
  }
}

TEST_F(Inspection, OsReleaseWithOddLinesStillGivesFourLines) {
  struct Case {
    const char* what;
    std::string contents;
    Lines expected;
  };
  const std::string longValue(2 * 1024 * 1024, 'v');
  const Case cases[] = {
      {"lines without =, first match wins, key case ignored",
       "ID\nnonsense line\nId=debian\nID=ubuntu\nversion_id=12\n",
       {"Distributor ID=debian", "Description=", "Release=12", "Codename="}},
      {"CR LF line ends",
       "ID=debian\r\nVERSION_ID=\"12\"\r\nVERSION_CODENAME=bookworm\r\n",
       {"Distributor ID=debian", "Description=", "Release=12", "Codename=bookworm"}},
      {"blanks around the key are part of it",
       " ID=debian\nID =x\nVERSION_ID= 12\n",
       {"Distributor ID=", "Description=", "Release= 12", "Codename="}},
      {"binary bytes",
       std::string("ID=\x01\xff") + '\0' + "z\nVERSION_ID=\"1\xc3\n",
       {std::string("Distributor ID=\x01\xff") + '\0' + "z", "Description=", "Release=1\xc3", "Codename="}},
      {"very long line",
       "PRETTY_NAME=\"" + longValue + "\"\nID=arch",
       {"Distributor ID=arch", "Description=" + longValue, "Release=", "Codename="}},
      {"empty file", "", {"Distributor ID=", "Description=", "Release=", "Codename="}},
  };
  for (const Case& c : cases) {
    WriteFile(HostPaths().OsReleasePath, c.contents);
    EXPECT_EQ(getLinuxReleaseInfo(), c.expected) << c.what;
  }
}

// ---------------------------------------------------------------------------
// uname facts

TEST_F(Inspection, SystemInfoAppendsEightTrimmedUnameLines) {
  OpenLog();
  ToolPrinting("lsb_release", "Distributor ID:\tDebian\nRelease:\t12\n");
  FakeUname();
  LogInfo->IndentLevel = 2;
  EXPECT_EQ(GetSystemInfo(), (Lines{"Distributor ID=Debian", "Release=12", "kernel name=uname-s", "node name=uname-n",
                                    "kernel release=uname-r", "kernel version=uname-v", "machine=uname-m",
                                    "processor=uname-p", "hardware platform=uname-i", "operating system=uname-o"}));
  EXPECT_EQ(LogInfo->IndentLevel, 2);
}

// The start-up's detection (the release first, then the name, each with
// the release info and the eight uname facts) writes at every level the
// lines it always wrote, in their order: compared with recorded logs, of
// lsb_release and uname working and of the fallback to os-release with
// uname missing.
TEST_F(Inspection, StartUpDetectionLogsWhatItAlwaysLogged) {
  struct Case {
    const char* name;
    bool lsbRelease;
    const char* recorded;
  };
  for (const Case& c : {Case{"lsb_release and uname", true, "start-up-lsb-release.log"},
                        Case{"os-release, no uname", false, "start-up-os-release.log"}}) {
    fs::remove(bin_ + "/lsb_release");
    fs::remove(bin_ + "/uname");
    if (c.lsbRelease) {
      ToolPrinting("lsb_release", ReadFile(FixtureDir + "lsb-release-ubuntu.txt"));
      FakeUname();
    } else {
      fs::copy_file(FixtureDir + "os-release-rocky.txt", dir_ + "/os-release", fs::copy_options::overwrite_existing);
    }
    OpenLog();
    const std::string opened = ReadFile(LogInfo->FileName);  // up to the working directory
    {
      const TTevroLinuxInstallerData data;
      EXPECT_EQ(data.DistrInfo->DistributionName, c.lsbRelease ? "Ubuntu" : "rocky") << c.name;
    }
    const std::string log = LogForComparison(ReadFile(LogInfo->FileName).substr(opened.size()), {{dir_, "DIR"}});
    EXPECT_EQ(log, RecordedLog(FixtureDir + c.recorded, log)) << c.name;
    FreeProgramLog();
  }
}

TEST_F(Inspection, MissingUnameGivesEmptyValues) {
  ToolPrinting("lsb_release", "Release:\t12\n");
  const Lines list = GetSystemInfo();
  // One entry from lsb_release and eight from uname. The count is asserted before the indexes 1
  // and 8 are used, and it shows that a missing tool empties the values without dropping the
  // entries.
  ASSERT_EQ(list.size(), 9u);
  EXPECT_EQ(list[1], "kernel name=");
  EXPECT_EQ(list[8], "operating system=");
}

// ---------------------------------------------------------------------------
// Host name

TEST_F(Inspection, FQDNIsFirstWordOfFirstLine) {
  struct Case {
    const char* what;
    std::string script;
    const char* expected;
  };
  // Standard error is read together with standard output and the exit status does not matter, so
  // the complaint yields its first word "hostname:". Such a result is not a host name, and
  // IsValidFQDN has to be asked separately.
  const Case cases[] = {
      {"plain name", "echo server.example.org", "server.example.org"},
      {"name and more words", "echo 'srv.example.org and more'", "srv.example.org"},
      {"several lines", "printf 'first.example.org\\nsecond.example.org\\n'", "first.example.org"},
      {"no output", "exit 0", ""},
      {"complaint on standard error", "echo 'hostname: Name or service not known' >&2; exit 1", "hostname:"},
  };
  for (const Case& c : cases) {
    Tool("hostname", c.script);
    EXPECT_EQ(GetFQDN(), c.expected) << c.what;
  }
  // With the script gone there is no hostname on PATH at all, which must give an empty name and no
  // other effect.
  fs::remove(bin_ + "/hostname");
  EXPECT_EQ(GetFQDN(), "");
}

TEST_F(Inspection, FQDNLookupIsLogged) {
  OpenLog();
  Tool("hostname", "echo server.example.org");
  EXPECT_EQ(GetFQDN(), "server.example.org");
  // Both lines are expected at level 6 without indentation, one before the command and one with
  // its result.
  EXPECT_TRUE(Logged(6, "Try getting FQDN from command line:"));
  EXPECT_TRUE(Logged(6, "Command line result for FQDN: server.example.org"));
}

TEST(InspectHostName, ValidFQDN) {
  // 63 characters is the longest label DNS allows; the one below is a character too long.
  const std::string label63(63, 'a');
  const std::string label64(64, 'a');
  // 3 * (63 + 1) + 62 = 254 characters, every label well formed.
  const std::string long254 = label63 + "." + label63 + "." + label63 + "." + std::string(62, 'z');
  // The added letter brings the total to 255 and also makes the first label 64 characters long.
  const std::string long255 = "b" + long254;
  struct Case {
    std::string name;
    bool valid;
  };
  // At least three labels are needed, so "server.local" fails. The last label takes two or more
  // characters and not digits alone, which rules out "o" and "123". A final dot, outer blanks and
  // a line feed are not trimmed away but make the name invalid.
  const Case cases[] = {
      {"server.example.org", true},
      {"Server.Example.ORG", true},
      {"srv_1.ex-ample.example", true},
      {"a.b.cd", true},
      {"1.2.example.com", true},
      {"localhost", false},
      {"server.local", false},
      {"server.example.org.", false},
      {"-srv.example.org", false},
      {"srv.-x.org", false},
      {"srv.example.o", false},
      {"srv.example.123", false},
      {"srv..example.org", false},
      {" server.example.org", false},
      {"server.example.org\n", false},
      {"", false},
      {"s\xc3\xa9rver.example.org", false},
      {label63 + ".example.org", true},
      {label64 + ".example.org", false},
      {"srv.example." + std::string(63, 'x'), true},
      {"srv.example." + std::string(64, 'x'), false},
      {long254, true},
      {long255, false},
      {std::string(1000000, 'a') + ".example.org", false},
  };
  for (const Case& c : cases) {
    // The name is cut to 80 characters in the message, because one row is a million characters
    // long; the size is printed to tell such rows apart.
    EXPECT_EQ(IsValidFQDN(c.name), c.valid) << "'" << c.name.substr(0, 80) << "' (" << c.name.size() << ")";
  }
}

// ---------------------------------------------------------------------------
// Network details

TEST(InspectNetwork, ValidIP4Address) {
  struct Case {
    std::string text;
    bool valid;
  };
  // White space around the address is ignored, but not inside it, so "1. 2.3.4" fails. Exactly
  // four numbers up to 255 are needed and a prefix such as "/24" is not accepted. The two rows of
  // a million characters check that length alone causes no failure, with digits as well as with
  // blanks.
  const Case cases[] = {
      {"10.0.0.1", true},
      {"10.0.0.1\n", true},
      {" \t192.168.178.27 ", true},
      {"255.255.255.255", true},
      {"0.0.0.0", true},
      {"01.2.3.4", true},
      {"001.2.3.4", false},
      {"256.1.1.1", false},
      {"1.2.3", false},
      {"1.2.3.4.5", false},
      {"1.2.3.4/24", false},
      {"1.2.3.", false},
      {"a.b.c.d", false},
      {"1. 2.3.4", false},
      {"", false},
      {"   ", false},
      {std::string(1000000, '1'), false},
      {"1.1.1.1" + std::string(1000000, ' '), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsValidIP4Address(c.text), c.valid) << "'" << c.text.substr(0, 40) << "'";
  }
}

TEST(InspectNetwork, NetmaskOfPrefix) {
  struct Case {
    const char* prefix;
    const char* mask;
  };
  const Case cases[] = {
      {"24", "255.255.255.0"},
      {"20", "255.255.240.0"},
      {"8", "255.0.0.0"},
      {"1", "128.0.0.0"},
      {"31", "255.255.255.254"},
      {"0", "0.0.0.0"},
      {"-3", "0.0.0.0"},
      {"32", "255.255.255.255"},
      {"33", "255.255.255.255"},
      {"99999999999999999999999", "255.255.255.255"},
      {"+16", "255.255.0.0"},
      {"", ""},
      {"abc", ""},
      {"24a", ""},
      {"2 4", ""},
      {"-", ""},
      {"24.0", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetNetmask(c.prefix), c.mask) << "'" << c.prefix << "'";
  }
}

TEST(InspectNetwork, NetworkAddress) {
  struct Case {
    const char* address;
    const char* netmask;
    const char* network;
  };
  // The second value may be a prefix or a dotted mask. With 25 the last byte keeps its top bit, so
  // 129 becomes 128; with 1 the first byte 172 becomes 128 and the rest 0. In contrast to
  // GetNetmask, prefixes of 0 and 32 or outside that range give an empty result, as does an
  // invalid address or mask.
  const Case cases[] = {
      {"192.168.178.27", "24", "192.168.178.0"},
      {"10.17.200.5", "16", "10.17.0.0"},
      {"10.17.200.5", "255.255.0.0", "10.17.0.0"},
      {"172.16.5.129", "25", "172.16.5.128"},
      {"172.16.5.129", "31", "172.16.5.128"},
      {"172.16.5.129", "1", "128.0.0.0"},
      {" 192.168.1.77\n", "24", "192.168.1.0"},
      {"192.168.1.77", " 255.255.255.0 ", "192.168.1.0"},
      {"192.168.1.77", "32", ""},
      {"192.168.1.77", "0", ""},
      {"192.168.1.77", "-8", ""},
      {"192.168.1.77", "abc", ""},
      {"192.168.1.77", "", ""},
      {"192.168.1.77", "255.255.256.0", ""},
      {"192.168.1.77", "255.255", ""},
      {"192.168.1.777", "24", ""},
      {"", "24", ""},
      {"192.168.1.77/24", "24", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetNetworkAddress(c.address, c.netmask), c.network) << "'" << c.address << "' '" << c.netmask << "'";
  }
}

const Lines PageKeys = {"IP4.ADDRESS[1]", "IP4.ADDRESS[2]", "IP4.ADDRESS[3]", "IP4.DOMAIN[1]", "IP4.DOMAIN[2]",
                        "IP4.DOMAIN[3]",  "IP4.DNS[1]",     "IP4.DNS[2]",     "IP4.DNS[3]",    "IP4.GATEWAY"};

TEST_F(Inspection, NetworkDetailsComeFromFirstBlockHoldingEachKey) {
  ToolPrinting("nmcli", ReadFile(FixtureDir + "nmcli-two-devices.txt"));
  EXPECT_EQ(GetNetworkDetails(PageKeys), (Lines{"192.168.178.27/24", "10.17.0.5/16", "", "lan.example.org", "", "",
                                                "192.168.178.1", "9.9.9.9", "", "192.168.178.1"}));
  EXPECT_EQ(GetNetworkDetails({"IP6.GATEWAY", "GENERAL.STATE", "ip4.gateway", ""}), (Lines{"--", "100", "", ""}));
  EXPECT_TRUE(GetNetworkDetails({}).empty());
}

TEST_F(Inspection, NetworkDetailsFromOddListings) {
  struct Case {
    const char* what;
    std::string output;
    int status;
    Lines expected;  // for IP4.ADDRESS[1] and IP4.GATEWAY
  };
  // The values are returned in the order asked for, even where the gateway is listed first. The
  // garbage row gives its length of 7 because the text contains a NUL byte. With exit status 8 the
  // output is ignored, although it holds a usable address.
  const Case cases[] = {
      {"value at the very end", "IP4.GATEWAY:   10.0.0.1\nIP4.ADDRESS[1]:   10.0.0.5/8", 0, {"10.0.0.5/8", "10.0.0.1"}},
      {"nothing after the colon", "IP4.ADDRESS[1]:", 0, {"", ""}},
      {"blanks up to the end", "IP4.ADDRESS[1]:      ", 0, {"", ""}},
      {"CR LF line ends", "IP4.ADDRESS[1]:  10.0.0.5/8\r\nIP4.GATEWAY:  10.0.0.1\r\n", 0, {"10.0.0.5/8", "10.0.0.1"}},
      {"empty output", "", 0, {"", ""}},
      {"garbage", std::string("\xff\xfe:::\0\n", 7), 0, {"", ""}},
      {"nmcli fails", "IP4.ADDRESS[1]:  10.0.0.5/8\n", 8, {"", ""}},
  };
  for (const Case& c : cases) {
    ToolPrinting("nmcli", c.output, c.status);
    EXPECT_EQ(GetNetworkDetails({"IP4.ADDRESS[1]", "IP4.GATEWAY"}), c.expected) << c.what;
  }
}

TEST_F(Inspection, NetworkDetailsFromHugeListing) {
  std::string output;
  while (output.size() < 6u * 1024 * 1024) output += "GENERAL.DEVICE:                         veth\n";
  // The wanted key comes last and without a line feed, so it is found only if the listing of more
  // than 6 MiB was read to its very end.
  output += "IP4.GATEWAY:  10.9.8.7";
  ToolPrinting("nmcli", output);
  EXPECT_EQ(GetNetworkDetails({"IP4.ADDRESS[1]", "IP4.GATEWAY"}), (Lines{"", "10.9.8.7"}));
}

TEST_F(Inspection, MissingNmcliGivesEmptyValues) { EXPECT_EQ(GetNetworkDetails(PageKeys), Lines(PageKeys.size())); }

}  // namespace

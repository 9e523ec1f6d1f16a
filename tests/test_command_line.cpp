// The program's command line and the passwords of an unattended run.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/TestFiles.h"
#include "support/TestUsers.h"
#include "tevrocorvane_CommandLine.h"

namespace {

using Args = std::vector<std::string>;

TEST(CommandLine, OptionsChooseTheModeAndEverythingElseStaysTheWizards) {
  struct Case {
    const char* name;
    Args args;
    TProgramMode mode;
    std::string file;
    bool quiet;
  };
  // Without one of the program's own options, unknown words and toolkit arguments leave the wizard
  // mode in place and cause no error. Help is the other lenient case: --bogus would be refused in
  // an unattended mode but is accepted beside --help.
  const std::vector<Case> cases = {
      {"no arguments", {}, TProgramMode::Wizard, "", false},
      {"toolkit arguments", {"-platform", "offscreen", "-style", "fusion"}, TProgramMode::Wizard, "", false},
      {"toolkit arguments with two dashes",
       {"--platform", "offscreen", "--style=fusion"},
       TProgramMode::Wizard,
       "",
       false},
      {"stray word", {"hello"}, TProgramMode::Wizard, "", false},
      {"answers", {"--answers", "a.conf"}, TProgramMode::Answers, "a.conf", false},
      {"answers with =, quiet", {"--quiet", "--answers=a b.conf"}, TProgramMode::Answers, "a b.conf", true},
      {"check", {"--check", "/etc/a.conf"}, TProgramMode::Check, "/etc/a.conf", false},
      {"check quietly", {"--check", "a.conf", "--quiet"}, TProgramMode::Check, "a.conf", true},
      {"help", {"--help"}, TProgramMode::Help, "", false},
      {"help wins over the rest", {"--answers", "a.conf", "--help", "--bogus"}, TProgramMode::Help, "", false},
      {"version", {"--version"}, TProgramMode::Version, "", false},
      {"retry", {"--retry", "--quiet"}, TProgramMode::Retry, "", true},
      {"report", {"--report", "r.tar.gz"}, TProgramMode::Report, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCommandLine commandLine;
    std::string error;
    ASSERT_TRUE(ParseCommandLine(c.args, commandLine, error)) << error;
    EXPECT_EQ(commandLine.Mode, c.mode);
    EXPECT_EQ(commandLine.AnswersFile, c.file);
    EXPECT_EQ(commandLine.Quiet, c.quiet);
  }

  // This one object goes through all the parses that follow, so each parse has to start from fresh
  // values. Otherwise the earlier --answers would clash with the later --check, and switches once
  // set would stay on.
  TCommandLine commandLine;
  std::string error;
  ASSERT_TRUE(ParseCommandLine(
      {"--answers", "a.conf", "--password-file", "p", "--admin-password-file=q", "--ucs-password-file", "r"},
      commandLine, error))
      << error;
  EXPECT_EQ(commandLine.PasswordFile, "p");
  EXPECT_EQ(commandLine.AdminPasswordFile, "q");
  EXPECT_EQ(commandLine.UcsPasswordFile, "r");
  // Checked before the option is given, so that the true after the next parse must come from that
  // option and not from the default.
  EXPECT_FALSE(commandLine.AllowDefaultAdminPassword);
  ASSERT_TRUE(ParseCommandLine({"--check", "a.conf", "--allow-default-admin-password"}, commandLine, error)) << error;
  EXPECT_TRUE(commandLine.AllowDefaultAdminPassword);
  ASSERT_TRUE(ParseCommandLine({"--report=/tmp/r.tar.gz", "--password-file", "p"}, commandLine, error)) << error;
  EXPECT_EQ(commandLine.ReportFile, "/tmp/r.tar.gz");
  EXPECT_EQ(commandLine.PasswordFile, "p");

  // The switches of the run without a window.
  struct Switches {
    Args args;
    bool json, anyway, force;
  };
  // The last case gives no switch and expects three times false, directly after a case that set
  // two of them; it fails if a parse keeps anything from the one before. The type is written out
  // because a nested braced list alone does not tell the loop what its elements are.
  for (const Switches& c : std::vector<Switches>{
           {{"--answers", "a", "--progress=json"}, true, false, false},
           {{"--check", "a", "--progress", "json"}, true, false, false},
           {{"--install-anyway", "--answers", "a", "--force"}, false, true, true},
           {{"--answers", "a"}, false, false, false},
       }) {
    ASSERT_TRUE(ParseCommandLine(c.args, commandLine, error)) << error;
    // The last argument serves as the case's label in a failure message; it differs in all four
    // cases, and a new case should keep it so.
    EXPECT_EQ(commandLine.JsonProgress, c.json) << c.args.back();
    EXPECT_EQ(commandLine.InstallAnyway, c.anyway) << c.args.back();
    EXPECT_EQ(commandLine.Force, c.force) << c.args.back();
  }
}

TEST(CommandLine, UsageErrorsAreNamedWithoutShowingAValue) {
  struct Case {
    const char* name;
    Args args;
    std::string error;
  };
  // The words accepted in wizard mode are refused here, because --answers or --check stands before
  // them. An empty value as in --check= counts as no file name, and an option is not taken as the
  // file name of the option before it.
  const std::vector<Case> cases = {
      {"file missing", {"--answers"}, "--answers needs a file name"},
      {"option instead of a file", {"--answers", "--quiet"}, "--answers needs a file name"},
      {"empty file", {"--check="}, "--check needs a file name"},
      {"password file missing", {"--answers", "a", "--password-file"}, "--password-file needs a file name"},
      {"unknown option", {"--anwsers", "a.conf"}, "unknown option --anwsers"},
      {"password on the command line", {"--answers", "a", "--password=hunter2"}, "unknown option --password"},
      {"flag with a value", {"--quiet=hunter2", "--answers", "a"}, "--quiet takes no value"},
      {"both modes", {"--answers", "a", "--check", "b"}, "--answers and --check exclude each other"},
      {"retry and answers",
       {"--retry", "--answers", "a"},
       "--answers, --check, --retry and --report exclude each other"},
      {"report without a file", {"--report"}, "--report needs a file name"},
      {"twice", {"--answers", "a", "--answers", "b"}, "--answers is given twice"},
      {"no mode", {"--quiet", "--password-file", "p"}, "--answers FILE or --check FILE is missing"},
      {"stray word", {"--answers", "a", "b"}, "unexpected argument \"b\""},
      {"toolkit argument", {"--check", "a", "-platform", "offscreen"}, "unexpected argument \"-platform\""},
      {"toolkit argument with two dashes",
       {"--check", "a", "--platform", "offscreen"},
       "unexpected argument \"--platform\""},
      {"another progress format", {"--answers", "a", "--progress=text"}, "--progress takes json (--progress=json)"},
      {"progress without a format", {"--answers", "a", "--progress"}, "--progress takes json (--progress=json)"},
      {"quiet events",
       {"--answers", "a", "--quiet", "--progress=json"},
       "--quiet and --progress=json exclude each other"},
      {"forced check", {"--check", "a", "--force"}, "--force goes with --answers, not --check"},
      {"check anyway", {"--install-anyway", "--check", "a"}, "--install-anyway goes with --answers, not --check"},
      {"forced report", {"--report", "r", "--force"}, "--force goes with --answers, not --report"},
      {"report as events",
       {"--report", "r", "--progress=json"},
       "--progress=json goes with --answers, --check or --retry, not --report"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCommandLine commandLine;
    std::string error;
    EXPECT_FALSE(ParseCommandLine(c.args, commandLine, error));
    // The whole message is compared, so a value that slipped into it would fail the test:
    // --password=hunter2 may be reported only as --password, and --quiet=hunter2 only as --quiet.
    // Stray arguments, in contrast, are quoted in full.
    EXPECT_EQ(error, c.error);
  }
}

TEST(CommandLine, UsageTextNamesEveryOption) {
  const std::string text = UsageText();
  // Searching for "--password-file FILE" cannot succeed by way of the two longer options, since in
  // --admin-password-file and --ucs-password-file only a single dash stands before "password".
  for (const char* option : {"--answers FILE", "--check FILE", "--quiet", "--progress=json", "--install-anyway",
                             "--force", "--password-file FILE", "--admin-password-file FILE",
                             "--ucs-password-file FILE", "--allow-default-admin-password", "--retry", "--report FILE",
                             "--help", "--version", "TEVRO_PASSWORD", "TEVRO_ADMIN_PASSWORD", "TEVRO_UCS_PASSWORD"})
    EXPECT_NE(text.find(option), std::string::npos) << option;
  // Each exit status of the run without a window, at the start of its line.
  for (const char* status : {"\n  0 ", "\n  1 ", "\n  2 ", "\n  3 ", "\n  4 ", "\n  5 ", "\n  6 ", "\n  130 "})
    EXPECT_NE(text.find(status), std::string::npos) << status;
}

/// The first group of every match of `pattern` in `text`.
std::set<std::string> Matches(const std::string& text, const std::regex& pattern) {
  // A set drops repeats and order, so two texts compare equal when they mention the same names,
  // however often and in whatever sequence.
  std::set<std::string> found;
  // The iterator keeps a pointer to the pattern, which must therefore outlive the loop; a regex
  // created in the caller's argument list lives long enough. The default-constructed iterator
  // marks the end.
  for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) found.insert((*it)[1]);
  return found;
}

TEST(CommandLine, TheManualPageDescribesWhatHelpPrints) {
  std::string page = ReadFile(TEVRO_SOURCE_DIR "/packaging/tevro-corvane.1.in");
  // Stops here when nothing was read, since the comparisons further down would then report every
  // option as a difference and hide the actual cause.
  ASSERT_FALSE(page.empty());
  // roff writes a dash as "\-"; the build's settings stand as @NAME@.
  page = std::regex_replace(page, std::regex(R"(\\-)"), "-");
  // A placeholder must go before the names are collected: one whose own name began with TEVRO_
  // would otherwise be taken for an environment variable by the pattern below.
  page = std::regex_replace(page, std::regex(R"(@[A-Z_]+@)"), "");
  // Captures the name without its dashes and stops at the first character outside small letters,
  // digits and dashes, so both "--answers FILE" and "--progress=json" give just the name: answers
  // and progress. It works on the page only after the escaped dashes have been replaced.
  const std::regex option(R"(--([a-z][a-z0-9-]*))");
  const std::regex variable(R"(\b(TEVRO_[A-Z0-9_]+))");
  const std::set<std::string> options = Matches(UsageText(), option);
  EXPECT_EQ(Matches(page, option), options) << "an option of --help or of the manual page is missing in the other";
  EXPECT_EQ(Matches(page, variable), Matches(UsageText(), variable));
  // Each option is an entry of its own under OPTIONS.
  const size_t section = page.find("\n.SH OPTIONS\n");
  ASSERT_NE(section, std::string::npos);
  // Runs from the OPTIONS heading to the end of the page, not just to the next heading, so an
  // entry in a later section would be accepted as well.
  const std::string described = page.substr(section);
  // An entry is a .TP line followed by a .B or .BI line that starts with the option. The name must
  // end at a blank or LF, so a longer option that begins with the same letters does not stand in
  // for it.
  for (const std::string& name : options)
    EXPECT_TRUE(std::regex_search(described, std::regex("\n\\.TP\n\\.BI? --" + name + "( |\n)"))) << "--" << name;
  // The same exit statuses, each an entry of its own under EXIT STATUS.
  const size_t statuses = page.find("\n.SH \"EXIT STATUS\"\n");
  ASSERT_NE(statuses, std::string::npos);
  // The search for the next heading starts one character further on, or it would find this
  // section's own. If no heading follows, npos minus the start is still a huge count, and substr
  // stops at the end of the page.
  const std::string table = page.substr(statuses, page.find("\n.SH ", statuses + 1) - statuses);
  // The two texts mark a status differently: the page has the number alone on a .B line after .TP,
  // the help text has it after two blanks at the start of a line. Both patterns capture only the
  // digits, so "  130 " and ".B 130" each give 130.
  EXPECT_EQ(Matches(table, std::regex(R"(\n\.TP\n\.B ([0-9]+)\n)")),
            Matches(UsageText(), std::regex(R"(\n  ([0-9]+) )")));
}

// --- passwords ---------------------------------------------------------------------

class RunSecrets : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_FALSE(dir.empty()); }
  /// ReadRunSecrets with the admin password file `file` and `environment`.
  bool ReadAdmin(const std::string& file, std::string& password, std::string& error) {
    TCommandLine commandLine;
    commandLine.Mode = TProgramMode::Answers;
    commandLine.AdminPasswordFile = file;
    TRunSecrets secrets;
    const bool read = ReadRunSecrets(commandLine, Lookup(), secrets, error);
    password = secrets.AdminPassword.value_or("(none)");
    return read;
  }
  // Stands in for getenv: a null pointer for a variable that is not set, and an empty string for
  // one set to nothing. The pointer refers to the string inside the map, so it is valid only until
  // that entry is changed or removed.
  std::function<const char*(const char*)> Lookup() {
    return [this](const char* name) -> const char* {
      const auto found = environment.find(name);
      return found != environment.end() ? found->second.c_str() : nullptr;
    };
  }
  // Declared before dir because dir is initialised from it; the reverse order would call Path() on
  // an object that does not exist yet.
  TTemporaryDirectory temporary{"tevro-secrets-test"};
  const std::string dir = temporary.Path();
  std::map<std::string, std::string> environment;
};

TEST_F(RunSecrets, EachPasswordComesFromItsFileOrElseItsVariable) {
  // One case for each source: the first password has only its variable, the second has both a file
  // and a variable and must come from the file, and the third has a variable set to nothing, which
  // counts as an empty password and not as none.
  environment = {
      {"TEVRO_PASSWORD", "sudo pw"}, {"TEVRO_ADMIN_PASSWORD", "from the environment"}, {"TEVRO_UCS_PASSWORD", ""}};
  TCommandLine commandLine;
  commandLine.AdminPasswordFile = temporary.Write("admin", "from the file\n");
  TRunSecrets secrets;
  std::string error;
  ASSERT_TRUE(ReadRunSecrets(commandLine, Lookup(), secrets, error)) << error;
  EXPECT_EQ(secrets.ElevationPassword, "sudo pw");
  EXPECT_EQ(secrets.AdminPassword, "from the file");
  EXPECT_EQ(secrets.UcsPassword, "");

  environment.clear();
  // The same secrets object is passed again while it still holds the values read above, so the
  // call has to clear whatever has no source this time.
  ASSERT_TRUE(ReadRunSecrets(TCommandLine{}, Lookup(), secrets, error)) << error;
  EXPECT_FALSE(secrets.ElevationPassword.has_value());
  EXPECT_FALSE(secrets.AdminPassword.has_value());
  EXPECT_FALSE(secrets.UcsPassword.has_value());
}

TEST_F(RunSecrets, PasswordFilesHoldOneLineAndOnlyTheirOwnerMayReadThem) {
  struct Case {
    const char* name;
    std::string content;
    mode_t mode;
    // Its meaning depends on read: either the exact password, or a part of the error message that
    // must appear.
    std::string password;  ///< the password read, or the error expected
    bool read;
  };
  // Only one LF at the end is taken off; blanks, quotes, "$", the backquote and the backslash
  // stay. Any other line break is refused, even the CR of a DOS line end, which would otherwise
  // become an unseen last character of the password. Any permission for group or others is
  // refused, but the owner's rights may be narrower than 0600.
  const std::vector<Case> cases = {
      {"final LF", "pa ss\"$`\\\n", 0600, "pa ss\"$`\\", true},
      {"no final LF", "pa ss", 0400, "pa ss", true},
      {"empty", "", 0600, "", true},
      {"only a LF", "\n", 0600, "", true},
      {"two lines", "zq7x\nword\n", 0600, "holds a line break", false},
      {"DOS line end", "zq7x\r\n", 0600, "holds a line break", false},
      {"line separator", "zq7x\xE2\x80\xA8word\n", 0600, "holds a line break (a line separator (U+2028))", false},
      {"readable by the group", "zq7x\n", 0640, "is open to other users", false},
      {"readable by all", "zq7x\n", 0604, "is open to other users", false},
      {"writable by all", "zq7x\n", 0602, "is open to other users", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = temporary.Write("pw", c.content, c.mode);
    std::string password;
    std::string error;
    EXPECT_EQ(ReadAdmin(path, password, error), c.read) << error;
    if (c.read) {
      EXPECT_EQ(password, c.password);
    } else {
      EXPECT_NE(error.find(c.password), std::string::npos) << error;
      EXPECT_NE(error.find(path), std::string::npos) << error;
      // The refused files all begin with this odd word, which is unlikely to occur in a path or
      // message by chance, so finding it would mean that the error shows part of the password.
      EXPECT_EQ(error.find("zq7x"), std::string::npos) << error;
      EXPECT_EQ(password, "(none)");
    }
  }
  std::string password;
  std::string error;
  EXPECT_FALSE(ReadAdmin(dir + "/missing", password, error));
  EXPECT_NE(error.find("cannot open " + dir + "/missing"), std::string::npos) << error;
  EXPECT_FALSE(ReadAdmin(dir, password, error));
  // One byte over the limit and otherwise a valid single line, so the length is the only reason
  // for the refusal.
  EXPECT_FALSE(ReadAdmin(temporary.Write("long", std::string(PasswordFileLimit + 1, 'x')), password, error));
}

TEST_F(RunSecrets, APipeServesAsPasswordFile) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Six bytes fit into the pipe's buffer, so this write returns although nobody is reading yet; a
  // text larger than the buffer would block the test here.
  ASSERT_EQ(write(fds[1], "piped\n", 6), 6);
  // Closing the write end before the read is what gives the reader an end of file. With it open, a
  // reader that reads to the end would wait forever.
  close(fds[1]);
  std::string password;
  std::string error;
  // The /proc path makes the open descriptor reachable by a file name, as a shell's process
  // substitution does. The read end must stay open until the call returns, because the path
  // disappears with it.
  EXPECT_TRUE(ReadAdmin("/proc/self/fd/" + std::to_string(fds[0]), password, error)) << error;
  close(fds[0]);
  EXPECT_EQ(password, "piped");
}

TEST_F(RunSecrets, VariableWithALineBreakIsRefusedByName) {
  environment = {{"TEVRO_UCS_PASSWORD", "first\nsecond"}};
  TRunSecrets secrets;
  std::string error;
  EXPECT_FALSE(ReadRunSecrets(TCommandLine{}, Lookup(), secrets, error));
  EXPECT_NE(error.find("TEVRO_UCS_PASSWORD holds a line break"), std::string::npos) << error;
  // The message may name the variable but must not repeat any of its content, so the first word of
  // the value is searched for.
  EXPECT_EQ(error.find("first"), std::string::npos) << error;
}

TEST_F(RunSecrets, PasswordFileOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  const std::string path = temporary.Write("pw", "pass\n", 0600);
  // One line and mode 0600 would be accepted from one's own file, so only the foreign owner can
  // cause the refusal. Giving a file away needs root, hence the skip above.
  ASSERT_EQ(chown(path.c_str(), AttackerId(), AttackerId()), 0);
  std::string password;
  std::string error;
  EXPECT_FALSE(ReadAdmin(path, password, error));
  EXPECT_NE(error.find("owner uid " + std::to_string(AttackerId())), std::string::npos) << error;
}

}  // namespace

/*
 * Turns the program's arguments into a run mode with its settings, and gathers the passwords of a
 * run from files or environment variables. The parser looks each option up in one table, records
 * which ones it has met and checks only after the loop which of them go together, so options may
 * stand in any order. Passwords take a second path: TakeSecretVariables copies the variables and
 * removes them from the environment, TSecretVariables::Get can serve as the lookup that
 * ReadRunSecrets expects, and a file named on the command line wins over its variable. Failures
 * come back as false with a text in the error argument.
 */
#include "tevrocorvane_CommandLine.h"

#include <stdlib.h>

#include <cstdlib>
#include <string_view>

#include "TevroLinuxInstaller_InputFile.h"
#include "TevroLinuxInstaller_Text.h"

namespace {

// The identity of an option once its name has been looked up. ParseCommandLine keeps a list of
// these values to find repeated options and to choose the mode, so each option needs a value of
// its own, even a flag that sets no field, such as Retry.
enum class TOption {
  Answers,
  Check,
  Quiet,
  Progress,
  InstallAnyway,
  Force,
  Help,
  Version,
  PasswordFile,
  AdminPasswordFile,
  UcsPasswordFile,
  AllowDefaultAdminPassword,
  Retry,
  Report
};

/// What follows an option: nothing, a file name, or one of a few words.
enum class TArgument { None, File, Word };

// One row ties the spelling of an option to its identity and to the kind of value it takes; the
// parser decides from Argument alone whether the following argument may be consumed.
struct TOptionEntry {
  const char* Name;  ///< without the leading "--"
  TOption Option;
  TArgument Argument;
};

// A new option needs a row here. With TArgument::File it also needs a case in FileOf, because the
// parser dereferences that result without testing it; a new flag needs its own handling in
// ParseCommandLine.
constexpr TOptionEntry OptionTable[] = {
    {"answers", TOption::Answers, TArgument::File},
    {"check", TOption::Check, TArgument::File},
    {"quiet", TOption::Quiet, TArgument::None},
    {"progress", TOption::Progress, TArgument::Word},
    {"install-anyway", TOption::InstallAnyway, TArgument::None},
    {"force", TOption::Force, TArgument::None},
    {"help", TOption::Help, TArgument::None},
    {"version", TOption::Version, TArgument::None},
    {"password-file", TOption::PasswordFile, TArgument::File},
    {"admin-password-file", TOption::AdminPasswordFile, TArgument::File},
    {"ucs-password-file", TOption::UcsPasswordFile, TArgument::File},
    {"allow-default-admin-password", TOption::AllowDefaultAdminPassword, TArgument::None},
    {"retry", TOption::Retry, TArgument::None},
    {"report", TOption::Report, TArgument::File},
};

// Only the full name matches: "answers" is found, the shortened "answer" is not. Null means that
// the name is not one of the program's own options.
const TOptionEntry* FindOption(std::string_view name) {
  for (const TOptionEntry& entry : OptionTable)
    if (name == entry.Name) return &entry;
  return nullptr;
}

/// The file of an option's value; null for the flags.
std::string* FileOf(TOption option, TCommandLine& commandLine) {
  switch (option) {
    // Both modes read the same kind of file and share one field. The second of the two overwrites
    // the first here, which does no harm because ParseCommandLine refuses the pair after its loop.
    case TOption::Answers:
    case TOption::Check:
      return &commandLine.AnswersFile;
    case TOption::PasswordFile:
      return &commandLine.PasswordFile;
    case TOption::AdminPasswordFile:
      return &commandLine.AdminPasswordFile;
    case TOption::UcsPasswordFile:
      return &commandLine.UcsPasswordFile;
    case TOption::Report:
      return &commandLine.ReportFile;
    default:
      return nullptr;
  }
}

/// One password: its file when the command line names one, else its
/// variable.
bool ReadSecret(const std::string& file, const char* variable,
                const std::function<const char*(const char*)>& environment, std::optional<std::string>& secret,
                std::string& error) {
  // The secret stays unset until every check has passed. A caller can thus tell three results
  // apart: false for a fault, true with no value when no source was given, and true with a value,
  // which may be an empty string.
  secret.reset();
  std::string value;
  std::string source;
  if (!file.empty()) {
    TInputFile input;
    // A named file that cannot be read is a failure; the variable is not tried in its place.
    if (!ReadInputFile(file, PasswordFileLimit, TrustedFileOwners(), input, error)) return false;
    // Reading and changing are both refused: others who can read the file learn the password, and
    // others who can write to it could replace it.
    if (input.OthersMayRead || input.OthersMayChange) {
      error = "the password file " + file + " is open to other users (owner uid " + std::to_string(input.Owner) +
              ", mode " + ModeText(input.Mode) + "): it must be yours and readable by you alone (chmod 600).";
      return false;
    }
    value = std::move(input.Content);
    // Exactly one final LF is dropped, since editors and echo usually add one. This must come
    // before the line break test: "abc" with one LF becomes "abc", while with two LFs one remains
    // for that test to see.
    if (!value.empty() && value.back() == '\n') value.pop_back();
    source = "the password file " + file;
  } else {
    // An empty function counts as an environment without variables. A variable that is not set is
    // no fault, but one set to an empty string goes on and gives an empty password.
    const char* text = environment ? environment(variable) : nullptr;
    if (text == nullptr) return true;
    value = text;
    source = variable;
  }
  // The message names the file or the variable as the source and does not quote the password.
  if (const char* lineBreak = LineBreakIn(value)) {
    error = source + " holds a line break (" + lineBreak + "); a password is one line (a final LF only ends it).";
    return false;
  }
  // Only a file can bring a NUL byte this far, because the text of a variable was copied as a C
  // string and ends at the first one.
  if (value.find('\0') != std::string::npos) {
    error = source + " holds a NUL byte.";
    return false;
  }
  secret = std::move(value);
  return true;
}

// The options the toolkit itself reads from the wizard's command line.
bool IsToolkitOption(const std::string& name) {
  // Names without dashes and without a value, as the parser cuts them out. They are consulted only
  // after OptionTable, so a name in both lists would belong to the program.
  static const char* const Names[] = {"platform",        "platformpluginpath",
                                      "platformtheme",   "plugin",
                                      "qwindowgeometry", "qwindowicon",
                                      "qwindowtitle",    "reverse",
                                      "session",         "style",
                                      "stylesheet",      "widgetcount",
                                      "display",         "geometry",
                                      "title",           "name",
                                      "visual",          "nograb",
                                      "dograb",          "sync",
                                      "qmljsdebugger"};
  for (const char* known : Names)
    if (name == known) return true;
  return false;
}

}  // namespace

// On true, commandLine describes one complete and consistent call. On false, it may still hold
// what was read before the fault and should not be used.
bool ParseCommandLine(const std::vector<std::string>& arguments, TCommandLine& commandLine, std::string& error) {
  commandLine = TCommandLine{};
  std::vector<TOption> given;
  std::vector<std::string> strays;
  auto seen = [&given](TOption option) {
    for (TOption o : given)
      if (o == option) return true;
    return false;
  };

  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Anything without two leading dashes lands here, including "-style" and the separate value in
    // "--style fusion". Whether such arguments are acceptable is known only after the loop.
    if (argument.rfind("--", 0) != 0) {
      // Toolkit arguments of the wizard, or a stray word.
      strays.push_back(argument);
      continue;
    }
    const size_t equals = argument.find('=');
    // The name ends at the first "=", and later ones belong to the value. In "--answers=a=b.conf"
    // the "=" is at index 9, so the name is the 7 characters from index 2, "answers", and the file
    // is "a=b.conf".
    const std::string name = argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    const TOptionEntry* entry = FindOption(name);
    if (entry == nullptr && IsToolkitOption(name)) {
      // The toolkit takes its options with one dash or two.
      strays.push_back(argument);
      continue;
    }
    if (entry == nullptr) {
      error = "unknown option --" + name;
      return false;
    }
    // Help and version end the parsing at once and discard all settings read so far, so later
    // arguments are not examined. A fault before them still wins: "--bogus --help" fails, "--help
    // --bogus" shows the help.
    if (entry->Option == TOption::Help) {
      commandLine = TCommandLine{};
      commandLine.Mode = TProgramMode::Help;
      return true;
    }
    if (entry->Option == TOption::Version) {
      commandLine = TCommandLine{};
      commandLine.Mode = TProgramMode::Version;
      return true;
    }
    // Repeating is refused for flags as well as for options with a value, so no later value can
    // silently replace an earlier one.
    if (seen(entry->Option)) {
      error = "--" + name + " is given twice";
      return false;
    }
    given.push_back(entry->Option);
    if (entry->Argument == TArgument::None) {
      if (equals != std::string::npos) {
        error = "--" + name + " takes no value";
        return false;
      }
      // Retry sets no field here; its entry in the given list is enough to select the mode below.
      if (entry->Option == TOption::Quiet) commandLine.Quiet = true;
      if (entry->Option == TOption::AllowDefaultAdminPassword) commandLine.AllowDefaultAdminPassword = true;
      if (entry->Option == TOption::InstallAnyway) commandLine.InstallAnyway = true;
      if (entry->Option == TOption::Force) commandLine.Force = true;
      continue;
    }
    if (entry->Argument == TArgument::Word) {
      // --progress=json or --progress json; "json" is the one format.
      std::string word;
      if (equals != std::string::npos)
        word = argument.substr(equals + 1);
      else if (i + 1 < arguments.size() && arguments[i + 1].rfind('-', 0) != 0)
        word = arguments[++i];
      // Also reached with an empty word: for "--progress=", for "--progress" at the end, and for
      // "--progress --quiet", where the next option is not consumed as the value.
      if (word != "json") {
        error = "--" + name + " takes json (--" + name + "=json)";
        return false;
      }
      commandLine.JsonProgress = true;
      continue;
    }
    std::string file;
    if (equals != std::string::npos) {
      file = argument.substr(equals + 1);
    } else if (i + 1 < arguments.size() && arguments[i + 1].rfind('-', 0) != 0) {
      file = arguments[++i];
    }
    // The dash test matters for the "=" form, as in "--answers=-x"; the form with a separate
    // argument never takes a word that starts with a dash. Such a file can still be named as
    // "./-x".
    if (file.empty() || file.front() == '-') {
      error = "--" + name + " needs a file name";
      return false;
    }
    *FileOf(entry->Option, commandLine) = file;
  }

  // Stray arguments are not reported in this case, which leaves the toolkit's own options usable
  // with the wizard. As soon as one option of the program is present, the first stray is an error.
  if (given.empty()) {
    // Not a single option of the program: the wizard, as without arguments.
    commandLine.Mode = TProgramMode::Wizard;
    return true;
  }
  if (!strays.empty()) {
    error = "unexpected argument \"" + strays.front() + "\"";
    return false;
  }
  // Counts the options that select a mode; exactly one must remain after the checks below.
  // "--quiet" alone gives 0 and is refused, "--retry --report FILE" gives 2 and is refused.
  const int modes =
      int(seen(TOption::Answers)) + int(seen(TOption::Check)) + int(seen(TOption::Retry)) + int(seen(TOption::Report));
  // Tested before the general count so that this pair gets the shorter message.
  if (seen(TOption::Answers) && seen(TOption::Check)) {
    error = "--answers and --check exclude each other";
    return false;
  }
  if (modes > 1) {
    error = "--answers, --check, --retry and --report exclude each other";
    return false;
  }
  if (modes == 0) {
    error = "--answers FILE or --check FILE is missing";
    return false;
  }
  commandLine.Mode = seen(TOption::Answers) ? TProgramMode::Answers
                     : seen(TOption::Check) ? TProgramMode::Check
                     : seen(TOption::Retry) ? TProgramMode::Retry
                                            : TProgramMode::Report;
  // A retry installs too, so it accepts the same two options as a run with answers. Only check and
  // report can therefore reach the message below, and its choice between two words is enough.
  const bool installs = commandLine.Mode == TProgramMode::Answers || commandLine.Mode == TProgramMode::Retry;
  for (const TOption onlyToInstall : {TOption::InstallAnyway, TOption::Force})
    if (!installs && seen(onlyToInstall)) {
      error = std::string("--") + (onlyToInstall == TOption::Force ? "force" : "install-anyway") +
              " goes with --answers, not --" + (commandLine.Mode == TProgramMode::Check ? "check" : "report");
      return false;
    }
  if (commandLine.Mode == TProgramMode::Report && commandLine.JsonProgress) {
    error = "--progress=json goes with --answers, --check or --retry, not --report";
    return false;
  }
  if (commandLine.Quiet && commandLine.JsonProgress) {
    error = "--quiet and --progress=json exclude each other";
    return false;
  }
  return true;
}

// Adjacent literals join into one string, so every line carries its own line end. Option names,
// exclusions and precedence are repeated here by hand and must be changed together with
// OptionTable and ParseCommandLine.
std::string UsageText() {
  return "Usage: tevro-corvane                        the installation wizard (on a desktop)\n"
         "       tevro-corvane --check FILE [OPTION...]\n"
         "       tevro-corvane --answers FILE [OPTION...]\n"
         "       tevro-corvane --retry [OPTION...]\n"
         "       tevro-corvane --report FILE [OPTION...]\n"
         "\n"
         "Installs a tevro-server from an answers file without a display, with the\n"
         "same installation run as the wizard. The wizard saves such a file with\n"
         "\"Save answers...\" on its overview page.\n"
         "\n"
         "  --answers FILE              install with the answers in FILE: the checks\n"
         "                              first (a failed one stops the run, nothing\n"
         "                              changed), then one progress line per step on\n"
         "                              standard output\n"
         "  --check FILE                read and check FILE; show the properties that\n"
         "                              would be written (passwords masked), the package\n"
         "                              server, each check with its result and whether\n"
         "                              an installation would change anything; change\n"
         "                              nothing\n"
         "  --install-anyway            with --answers: install even when a check\n"
         "                              failed\n"
         "  --force                     with --answers: install even when the last run\n"
         "                              installed the same answers and package\n"
         "  --progress=json             one JSON object per line on standard output\n"
         "                              (the run's events) instead of the progress lines\n"
         "  --retry                     the last failed run of this user again, from its\n"
         "                              failed step, with the answers file it named and\n"
         "                              the downloads it kept (passwords given again)\n"
         "  --report FILE               write the support report of the last run of this\n"
         "                              user to FILE (a tar.gz, mode 0600, no secrets)\n"
         "  --quiet                     no progress lines (errors still go to standard\n"
         "                              error)\n"
         "  --password-file FILE        the sudo or root password (not needed as root)\n"
         "  --admin-password-file FILE  the password of the admin user\n"
         "  --ucs-password-file FILE    the password of the UCS administrator\n"
         "  --allow-default-admin-password\n"
         "                              create the admin user even with this build's\n"
         "                              default password (refused without)\n"
         "  --help                      this text\n"
         "  --version                   the program's version\n"
         "\n"
         "Passwords never come from the command line: they come from these files\n"
         "(one line each) or from the environment variables TEVRO_PASSWORD,\n"
         "TEVRO_ADMIN_PASSWORD and TEVRO_UCS_PASSWORD. A file named here takes\n"
         "precedence over its variable, and both over a password in the answers\n"
         "file. A password file, or an answers file holding a password, that\n"
         "others can read is refused.\n"
         "\n"
         "The admin user (tevro_admin_user_name, adminuser unless the answers say\n"
         "otherwise) needs its own password: with this build's default one, which\n"
         "every copy of the program knows, --check and --answers refuse unless\n"
         "--allow-default-admin-password or allow_default_admin_password=true is\n"
         "given.\n"
         "\n"
         "Exit status (the wizard itself ends with 0 or 1 only):\n"
         "  0    installed, or nothing to do (installed already with these answers);\n"
         "       --check: the answers are valid and every check passed\n"
         "  1    the installation failed\n"
         "  2    usage error, faulty answers or password file, or the default admin\n"
         "       password refused; nothing changed\n"
         "  3    a check before the installation failed; nothing changed\n"
         "  4    authentication failed (sudo or su refused the password); nothing\n"
         "       changed\n"
         "  5    the distribution is not supported; nothing changed\n"
         "  6    another installation is running on this machine; nothing done\n"
         "  130  interrupted (SIGINT, SIGTERM or SIGHUP)\n";
}

// The pointer refers to the text stored in Values and is valid only while that entry exists
// unchanged. Null means the variable was not set; a variable set to nothing gives an empty string.
const char* TSecretVariables::Get(const char* name) const {
  for (const auto& [variable, value] : Values)
    if (variable == name) return value.c_str();
  return nullptr;
}

// Removing the variables keeps the passwords from being inherited by programs started later. A
// second call finds nothing, so the first result must be kept. Changing the environment is not
// thread-safe, so this belongs before any other thread starts.
TSecretVariables TakeSecretVariables() {
  TSecretVariables variables;
  for (const char* name : {ElevationPasswordVariable, AdminPasswordVariable, UcsPasswordVariable}) {
    // The text is copied before unsetenv, after which the pointer from getenv may no longer be
    // used.
    if (const char* value = std::getenv(name); value != nullptr) variables.Values.emplace_back(name, value);
    unsetenv(name);
  }
  return variables;
}

// Reads the three passwords in turn and stops at the first fault, whose text stays in error. A
// password without any source is left unset and does not count as a fault.
bool ReadRunSecrets(const TCommandLine& commandLine, const std::function<const char*(const char*)>& environment,
                    TRunSecrets& secrets, std::string& error) {
  secrets = TRunSecrets{};
  if (ReadSecret(commandLine.PasswordFile, ElevationPasswordVariable, environment, secrets.ElevationPassword, error) &&
      ReadSecret(commandLine.AdminPasswordFile, AdminPasswordVariable, environment, secrets.AdminPassword, error) &&
      ReadSecret(commandLine.UcsPasswordFile, UcsPasswordVariable, environment, secrets.UcsPassword, error))
    return true;
  // Drops passwords read before the fault, so a failed call never hands back a partial set.
  secrets = TRunSecrets{};
  return false;
}

#include "tevrocorvane_CommandLine.h"

#include <stdlib.h>

#include <cstdlib>
#include <string_view>

#include "TevroLinuxInstaller_InputFile.h"
#include "TevroLinuxInstaller_Text.h"

namespace {

enum class TOption {
  Answers,
  Check,
  Quiet,
  Help,
  Version,
  PasswordFile,
  AdminPasswordFile,
  UcsPasswordFile,
  AllowDefaultAdminPassword
};

struct TOptionEntry {
  const char* Name;  ///< without the leading "--"
  TOption Option;
  bool TakesFile;
};

constexpr TOptionEntry OptionTable[] = {
    {"answers", TOption::Answers, true},
    {"check", TOption::Check, true},
    {"quiet", TOption::Quiet, false},
    {"help", TOption::Help, false},
    {"version", TOption::Version, false},
    {"password-file", TOption::PasswordFile, true},
    {"admin-password-file", TOption::AdminPasswordFile, true},
    {"ucs-password-file", TOption::UcsPasswordFile, true},
    {"allow-default-admin-password", TOption::AllowDefaultAdminPassword, false},
};

const TOptionEntry* FindOption(std::string_view name) {
  for (const TOptionEntry& entry : OptionTable)
    if (name == entry.Name) return &entry;
  return nullptr;
}

/// The file of an option's value; null for the flags.
std::string* FileOf(TOption option, TCommandLine& commandLine) {
  switch (option) {
    case TOption::Answers:
    case TOption::Check:
      return &commandLine.AnswersFile;
    case TOption::PasswordFile:
      return &commandLine.PasswordFile;
    case TOption::AdminPasswordFile:
      return &commandLine.AdminPasswordFile;
    case TOption::UcsPasswordFile:
      return &commandLine.UcsPasswordFile;
    default:
      return nullptr;
  }
}

/// One password: its file when the command line names one, else its
/// variable.
bool ReadSecret(const std::string& file, const char* variable,
                const std::function<const char*(const char*)>& environment, std::optional<std::string>& secret,
                std::string& error) {
  secret.reset();
  std::string value;
  std::string source;
  if (!file.empty()) {
    TInputFile input;
    if (!ReadInputFile(file, PasswordFileLimit, TrustedFileOwners(), input, error)) return false;
    if (input.OthersMayRead || input.OthersMayChange) {
      error = "the password file " + file + " is open to other users (owner uid " + std::to_string(input.Owner) +
              ", mode " + ModeText(input.Mode) + "): it must be yours and readable by you alone (chmod 600).";
      return false;
    }
    value = std::move(input.Content);
    if (!value.empty() && value.back() == '\n') value.pop_back();
    source = "the password file " + file;
  } else {
    const char* text = environment ? environment(variable) : nullptr;
    if (text == nullptr) return true;
    value = text;
    source = variable;
  }
  if (const char* lineBreak = LineBreakIn(value)) {
    error = source + " holds a line break (" + lineBreak + "); a password is one line (a final LF only ends it).";
    return false;
  }
  if (value.find('\0') != std::string::npos) {
    error = source + " holds a NUL byte.";
    return false;
  }
  secret = std::move(value);
  return true;
}

// The options the toolkit itself reads from the wizard's command line.
bool IsToolkitOption(const std::string& name) {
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
    if (argument.rfind("--", 0) != 0) {
      // Toolkit arguments of the wizard, or a stray word.
      strays.push_back(argument);
      continue;
    }
    const size_t equals = argument.find('=');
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
    if (seen(entry->Option)) {
      error = "--" + name + " is given twice";
      return false;
    }
    given.push_back(entry->Option);
    if (!entry->TakesFile) {
      if (equals != std::string::npos) {
        error = "--" + name + " takes no value";
        return false;
      }
      if (entry->Option == TOption::Quiet) commandLine.Quiet = true;
      if (entry->Option == TOption::AllowDefaultAdminPassword) commandLine.AllowDefaultAdminPassword = true;
      continue;
    }
    std::string file;
    if (equals != std::string::npos) {
      file = argument.substr(equals + 1);
    } else if (i + 1 < arguments.size() && arguments[i + 1].rfind('-', 0) != 0) {
      file = arguments[++i];
    }
    if (file.empty() || file.front() == '-') {
      error = "--" + name + " needs a file name";
      return false;
    }
    *FileOf(entry->Option, commandLine) = file;
  }

  if (given.empty()) {
    // Not a single option of the program: the wizard, as without arguments.
    commandLine.Mode = TProgramMode::Wizard;
    return true;
  }
  if (!strays.empty()) {
    error = "unexpected argument \"" + strays.front() + "\"";
    return false;
  }
  if (seen(TOption::Answers) && seen(TOption::Check)) {
    error = "--answers and --check exclude each other";
    return false;
  }
  if (!seen(TOption::Answers) && !seen(TOption::Check)) {
    error = "--answers FILE or --check FILE is missing";
    return false;
  }
  commandLine.Mode = seen(TOption::Answers) ? TProgramMode::Answers : TProgramMode::Check;
  return true;
}

std::string UsageText() {
  return "Usage: tevro-corvane                        the installation wizard (on a desktop)\n"
         "       tevro-corvane --check FILE [OPTION...]\n"
         "       tevro-corvane --answers FILE [OPTION...]\n"
         "\n"
         "Installs a tevro-server from an answers file without a display, with the\n"
         "same installation run as the wizard. The wizard saves such a file with\n"
         "\"Save answers...\" on its overview page.\n"
         "\n"
         "  --answers FILE              install with the answers in FILE; one progress\n"
         "                              line per step on standard output\n"
         "  --check FILE                read and check FILE; show the properties that\n"
         "                              would be written (passwords masked) and the\n"
         "                              package server; change nothing\n"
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
         "Exit status: 0 success; 1 failed installation, unsupported distribution or\n"
         "failed authentication; 2 usage error, faulty answers or password file, or\n"
         "the default admin password refused.\n";
}

const char* TSecretVariables::Get(const char* name) const {
  for (const auto& [variable, value] : Values)
    if (variable == name) return value.c_str();
  return nullptr;
}

TSecretVariables TakeSecretVariables() {
  TSecretVariables variables;
  for (const char* name : {ElevationPasswordVariable, AdminPasswordVariable, UcsPasswordVariable}) {
    if (const char* value = std::getenv(name); value != nullptr) variables.Values.emplace_back(name, value);
    unsetenv(name);
  }
  return variables;
}

bool ReadRunSecrets(const TCommandLine& commandLine, const std::function<const char*(const char*)>& environment,
                    TRunSecrets& secrets, std::string& error) {
  secrets = TRunSecrets{};
  if (ReadSecret(commandLine.PasswordFile, ElevationPasswordVariable, environment, secrets.ElevationPassword, error) &&
      ReadSecret(commandLine.AdminPasswordFile, AdminPasswordVariable, environment, secrets.AdminPassword, error) &&
      ReadSecret(commandLine.UcsPasswordFile, UcsPasswordVariable, environment, secrets.UcsPassword, error))
    return true;
  secrets = TRunSecrets{};
  return false;
}

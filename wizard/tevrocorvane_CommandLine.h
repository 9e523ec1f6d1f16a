// The program's command line. Without any option of its own the program is
// the wizard (arguments for the toolkit, such as -platform, go to it as
// before); the options run the installation from an answers file without a
// display. Passwords never come from the command line: they come from files
// named there or from the environment.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

enum class TProgramMode {
  Wizard,   ///< no option of the program: the graphical wizard
  Help,     ///< --help
  Version,  ///< --version
  Check,    ///< --check FILE: what would be installed
  Answers,  ///< --answers FILE: the installation without a display
  Retry,    ///< --retry: the last failed run again, from its failed step
  Report,   ///< --report FILE: the support report of the last run
};

struct TCommandLine {
  TProgramMode Mode = TProgramMode::Wizard;
  std::string AnswersFile;  ///< FILE of --answers or --check
  std::string ReportFile;   ///< FILE of --report
  bool Quiet = false;       ///< --quiet: no progress lines
  /// --progress=json: one JSON object per line on standard output (the
  /// events of the run) instead of the progress lines.
  bool JsonProgress = false;
  /// --install-anyway: a failed check before the installation does not stop
  /// it (the overview's "Install anyway").
  bool InstallAnyway = false;
  /// --force: install even when the last run installed the same.
  bool Force = false;
  std::string PasswordFile;       ///< --password-file: the sudo or root password
  std::string AdminPasswordFile;  ///< --admin-password-file
  std::string UcsPasswordFile;    ///< --ucs-password-file
  /// --allow-default-admin-password: the admin user may be created with
  /// this build's default admin password.
  bool AllowDefaultAdminPassword = false;
};

/// Exit statuses of the program. The wizard started without options ends
/// with ExitSuccess or ExitFailure only; the run without a window uses the
/// whole table, so that a script can tell what happened.
inline constexpr int ExitSuccess = 0;
/// A failed installation; in the wizard also an unsupported distribution.
inline constexpr int ExitFailure = 1;
/// A usage error, a faulty answers or password file, or an admin user with
/// the build's default password that was not allowed; nothing was changed.
inline constexpr int ExitUsage = 2;
/// Run without a window: a check before the installation failed; nothing was
/// changed.
inline constexpr int ExitPreflightFailed = 3;
/// Run without a window: sudo or su refused the password; nothing was
/// changed.
inline constexpr int ExitAuthenticationFailed = 4;
/// Run without a window: the distribution is not supported; nothing was
/// changed.
inline constexpr int ExitUnsupportedDistribution = 5;
/// Run without a window: another installation is running on this machine;
/// nothing was done.
inline constexpr int ExitAnotherRun = 6;
/// Run without a window: stopped by SIGINT, SIGTERM or SIGHUP.
inline constexpr int ExitInterrupted = 130;

/// Reads the arguments after the program's name. Options are long ones
/// ("--answers FILE" or "--answers=FILE"); --help and --version answer at
/// once. False with `error` on a usage error; an error shows an option's
/// name, never what follows its "=".
bool ParseCommandLine(const std::vector<std::string>& arguments, TCommandLine& commandLine, std::string& error);

/// The text --help prints.
std::string UsageText();

/// The passwords of an unattended run; each absent when neither its file
/// nor its environment variable gives it.
struct TRunSecrets {
  std::optional<std::string> ElevationPassword;  ///< --password-file, TEVRO_PASSWORD
  std::optional<std::string> AdminPassword;      ///< --admin-password-file, TEVRO_ADMIN_PASSWORD
  std::optional<std::string> UcsPassword;        ///< --ucs-password-file, TEVRO_UCS_PASSWORD
};

/// The environment variables of the three passwords.
inline constexpr const char* ElevationPasswordVariable = "TEVRO_PASSWORD";
inline constexpr const char* AdminPasswordVariable = "TEVRO_ADMIN_PASSWORD";
inline constexpr const char* UcsPasswordVariable = "TEVRO_UCS_PASSWORD";

/// The three password variables as the program found them at its start.
struct TSecretVariables {
  std::vector<std::pair<std::string, std::string>> Values;  ///< name, value of each one set
  /// The value of `name`, like getenv; nullptr when it was not set.
  const char* Get(const char* name) const;
};
/// Takes the password variables out of the process environment, so that
/// nothing the program starts (the setup script above all, and every child
/// of the wizard's pages) inherits them, and returns what they held. Every
/// mode calls it first.
TSecretVariables TakeSecretVariables();

/// Largest password file read, in bytes.
inline constexpr size_t PasswordFileLimit = 4096;

/// Reads each password from its file when the command line names one, else
/// from its variable (`environment` answers like getenv). A password file
/// holds one line (a final LF is not part of the password); it is refused
/// when others can read it or a user other than root and the one running the
/// program (or the one who called sudo) could change it. A password with a
/// line break is refused. False with `error` naming the file or variable,
/// never showing a password.
bool ReadRunSecrets(const TCommandLine& commandLine, const std::function<const char*(const char*)>& environment,
                    TRunSecrets& secrets, std::string& error);

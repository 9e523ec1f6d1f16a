// Runs one shell command with root rights through sudo or su. The password
// goes to sudo or su alone, never to the command, whose standard input is
// /dev/null.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

/// Put before the captured text of a command that failed (Run's `output`).
inline constexpr const char* FailedCommandPrefix = "Error in RunCommand: ";

/// Whether the wizard runs as root (effective user id 0), as each new runner
/// takes it (AsRoot): RunsAsRootOverride when set, else the real answer. A
/// test standing in for su sets the override to false, so that a wizard it
/// runs as root composes the su form of a desktop user's wizard.
bool WizardRunsAsRoot();
inline std::optional<bool> RunsAsRootOverride;

class TRunCommandElevated {
public:
  /// Stores the four values; registers a non-empty password as confidential
  /// with the log.
  TRunCommandElevated(const std::string& password, bool useSudo, const std::string& shell,
                      const std::string& shellOption);

  /// Runs `command` in root's shell; true when it ended with exit status 0.
  /// `output` gets the captured text, or FailedCommandPrefix + text.
  ///
  /// Sudo mode: SUDO_ASKPASS=/bin/cat sudo -A -p FIFO /bin/sh -c '...': sudo
  /// asks its askpass program, cat, which reads the password from FIFO, a
  /// named pipe in a private directory of this call that is written once,
  /// when sudo asks, and removed at once. Standard input is /dev/null.
  /// Root mode: su -c 'echo; ...', the password written to su's standard
  /// input; the echo starts the command's output on a line of its own after
  /// su's prompt. Root mode of a wizard that runs as root already (AsRoot):
  /// the command runs in Shell directly, and no password is written.
  /// sudo or su start in a session of their own, without a controlling
  /// terminal. In all, root's shell first makes /dev/null its standard input
  /// ("exec </dev/null; "), so a command never reads the password, also
  /// when sudo asks for none (wizard started as root, NOPASSWD, a cached
  /// sudo ticket).
  /// When the private directory of sudo's pipe cannot be made, the command
  /// does not run and SetUpError says why (empty after every other run).
  bool Run(const std::string& command, std::string& output);
  /// The same, the progresses told `shownAs` as the command (the log shows
  /// `command`).
  bool Run(const std::string& command, std::string& output, const std::string& shownAs);

  /// `text` quoted so that it reaches root's shell as one literal word.
  std::string QuoteArgument(const std::string& text) const;

  /// The text Shell runs for `command` (see Run); `passwordPipe` is the
  /// named pipe of sudo mode.
  std::string ElevatedCommandLine(const std::string& command, const std::string& passwordPipe) const;

  /// Root mode while the wizard runs as root: neither su nor sudo.
  bool RunsDirectly() const;

  std::string Password;
  bool UseSudo;
  std::string Shell;
  std::string ShellOption;
  /// The wizard runs as root; set by the constructor (WizardRunsAsRoot).
  bool AsRoot;
  /// Why the last Run could not even try the command (see Run).
  std::string SetUpError;
  /// The directory the commands start in (root's shell too: sudo and su
  /// keep it); empty: the wizard's working directory.
  std::string WorkingDirectory;
  /// The exit code of the last command Run ran (sudo and su pass the
  /// command's on), or ExitCodeNotStarted when it did not run or exit by
  /// itself: what tells a failed download's cause, or the setup script's.
  int LastExitCode = -1;
  /// Variables set for sudo or su (name, value), over the inherited ones.
  std::vector<std::pair<std::string, std::string>> Environment;
  /// Milliseconds after which a command is killed (its session's process
  /// group: sudo or su; root's command ends when they pass the kill on or
  /// it finishes); -1: never.
  int TimeoutMs = -1;
  /// Where sudo's password pipe goes when the user's runtime directory
  /// cannot take it (see TPrivateDirectory); empty: above the run directory
  /// of the places in use.
  std::string PrivateDirectoryParent;
};

/// Proves that `runner` gives root rights (the password page's Finish):
/// "mkdir /root/testDir", then "rm -rf /root/testDir". A directory left by an
/// interrupted run (the failed mkdir says it exists) is removed first and the
/// mkdir tried once more; only that result counts. `output` holds the last
/// command's output. sudo and su speak English meanwhile (LC_ALL=C), so that
/// RefusalReason can read why they refused.
bool ProveRootRights(TRunCommandElevated& runner, std::string& output);

/// Why sudo or su refused, as far as their output tells.
enum class TRefusal {
  Unknown,         ///< nothing more than a failed authentication
  NotAllowed,      ///< the account may not use sudo (not in the sudoers file)
  NewLoginNeeded,  ///< NotAllowed, but the account belongs to a group of
                   ///< administrators that the running login does not have yet
  AccountLocked,   ///< the account is locked (failed logins, an administrator) or expired
};

/// The groups of the running user: those the group database lists it in,
/// and those the running process has (a login has the groups of its start).
struct TGroupMembership {
  std::vector<std::string> Listed;
  std::vector<std::string> Current;
};
TGroupMembership CurrentGroupMembership();

/// The groups that give sudo rights on the supported distributions.
inline constexpr const char* SudoGroups[] = {"sudo", "wheel", "admin"};

/// What the output of a refused proof (ProveRootRights, in English) says:
/// a locked or expired account, an account sudo refuses ("is not in the
/// sudoers file", "is not allowed to run sudo"), which is NewLoginNeeded
/// when `groups` lists it in one of SudoGroups that its login lacks.
TRefusal RefusalReason(const std::string& output, const TGroupMembership& groups);
/// The identifier, in the password page's catalogue, of the line said below
/// "Authentication failed." for `refusal`; null for Unknown.
const char* RefusalTextIdentifier(TRefusal refusal);

/// Login name of the user who runs the wizard, from the password database
/// (the real user id; not the environment); the number when it has no entry.
std::string RunningUserName();

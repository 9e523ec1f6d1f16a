// Runs one shell command with root rights through sudo or su. The password
// reaches sudo or su only (never an argument, the environment, the log or
// `output`), and the command itself runs with /dev/null as standard input.
#include "tvRunCommandElevated.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "TevroLinuxInstaller_PrivateDirectory.h"
#include "TevroLinuxInstaller_RunCommand.h"
#include "TevroLinuxInstaller_Text.h"
#include "tvlog.h"

namespace {

/// The askpass program of sudo -A: it is called with the prompt, which is
/// the path of the private pipe, and prints what it reads there.
constexpr const char* AskpassProgram = "/bin/cat";

/// Root's shell takes /dev/null as standard input before the command runs.
std::string InRootShell(const std::string& command) { return QuoteForShell("exec </dev/null; " + command); }

/// A private directory (mode 0700, see TPrivateDirectory) holding the named
/// pipe through which sudo's askpass program gets the password; removed with
/// everything in it when the command has ended.
class TPasswordPipe {
public:
  explicit TPasswordPipe(const std::string& fallbackParent) : directory_("tevro-sudo", fallbackParent) {
    if (directory_.Path().empty()) {
      Error = "Cannot make the pipe for sudo's password: " + directory_.Error();
      return;
    }
    Path = directory_.Path() + "/password";
    if (mkfifo(Path.c_str(), 0600) != 0) {
      Error = "Cannot create the pipe " + Path + " for sudo's password: " + std::strerror(errno);
      Path.clear();
    }
  }

  std::string Path;  ///< empty when it could not be made
  std::string Error;

private:
  TPrivateDirectory directory_;
};

}  // namespace

bool WizardRunsAsRoot() { return RunsAsRootOverride.value_or(geteuid() == 0); }

TRunCommandElevated::TRunCommandElevated(const std::string& password, bool useSudo, const std::string& shell,
                                         const std::string& shellOption)
    : Password(password), UseSudo(useSudo), Shell(shell), ShellOption(shellOption), AsRoot(WizardRunsAsRoot()) {
  // No later log line may carry the password, even when a tool echoes it.
  if (LogInfo != nullptr) LogInfo->AddConfidentialString(Password);
}

bool TRunCommandElevated::Run(const std::string& command, std::string& output) { return Run(command, output, ""); }

bool TRunCommandElevated::Run(const std::string& command, std::string& output, const std::string& shownAs) {
  // Again here: the log may have been created or reopened (which empties its
  // list) since this runner was made.
  if (LogInfo != nullptr) LogInfo->AddConfidentialString(Password);
  std::string captured;
  LastExitCode = ExitCodeNotStarted;
  SetUpError.clear();
  const bool ok = RunAndLogShellCommand(
      command, captured,
      [&]() -> TChildResult {
        TChildOptions options;
        options.WorkingDirectory = WorkingDirectory;
        options.Environment = Environment;
        // No controlling terminal for sudo, su and root's command: a prompt on
        // /dev/tty fails at once, and a terminal's Ctrl-C or hang-up reaches the
        // wizard alone, which stops them in order (through sudo or su, which
        // pass SIGTERM on to root's command).
        options.NewSession = true;
        options.TimeoutMs = TimeoutMs;
        if (RunsDirectly()) {
          // Root needs neither su nor sudo, and no password is written anywhere.
          const std::string direct = ElevatedCommandLine(command, "");
          LogIfOpen("Shell command: " + direct, 7);
          options.Input.FromDevNull = true;
          TChildResult result = RunChild(Shell, {ShellOption, direct}, options);
          LastExitCode = ExitCodeOf(result);
          return result;
        }
        if (!UseSudo) {
          const std::string elevated = ElevatedCommandLine(command, "");
          LogIfOpen("Shell command: " + elevated, 7);
          options.Input.Text = Password + "\n";
          TChildResult result = RunChild(Shell, {ShellOption, elevated}, options);
          LastExitCode = ExitCodeOf(result);
          return result;
        }
        TPasswordPipe pipe(PrivateDirectoryParent);
        if (pipe.Path.empty()) {
          SetUpError = pipe.Error;
          TChildResult notStarted;
          notStarted.Error = pipe.Error;
          notStarted.Output = pipe.Error;
          return notStarted;
        }
        const std::string elevated = ElevatedCommandLine(command, pipe.Path);
        LogIfOpen("Shell command: " + elevated, 7);
        options.Input.FromDevNull = true;
        options.Input.Fifo = pipe.Path;
        options.Input.FifoText = Password + "\n";
        TChildResult result = RunChild(Shell, {ShellOption, elevated}, options);
        LastExitCode = ExitCodeOf(result);
        return result;
      },
      shownAs);
  if (ok)
    output = std::move(captured);
  else
    output = FailedCommandPrefix + captured;
  return ok;
}

std::string TRunCommandElevated::QuoteArgument(const std::string& text) const { return QuoteForShell(text); }

bool TRunCommandElevated::RunsDirectly() const { return AsRoot && !UseSudo; }

std::string TRunCommandElevated::ElevatedCommandLine(const std::string& command,
                                                     const std::string& passwordPipe) const {
  if (RunsDirectly()) return "exec </dev/null; " + command;
  // su prints its prompt without a line break before the command starts;
  // root's shell begins with one, so the command's first line stays whole.
  if (!UseSudo) return "su -c " + QuoteForShell("echo; exec </dev/null; " + command);
  return std::string("SUDO_ASKPASS=") + AskpassProgram + " sudo -A -p " + QuoteForShell(passwordPipe) + " " + Shell +
         " " + ShellOption + " " + InRootShell(command);
}

namespace {

/// Whether a failed mkdir said that the directory is already there (in the
/// languages the tools speak here: "File exists", "existiert", "existe").
bool SaysAlreadyExists(const std::string& output) { return LowerAscii(output).find("exist") != std::string::npos; }

}  // namespace

bool ProveRootRights(TRunCommandElevated& runner, std::string& output) {
  // Their refusals in English, whatever the wizard's language: RefusalReason
  // reads them. Only sudo, su and mkdir see it.
  const auto environment = runner.Environment;
  runner.Environment.emplace_back("LC_ALL", "C");
  bool correct = runner.Run("mkdir /root/testDir", output);
  if (!correct && SaysAlreadyExists(output)) {
    // A directory left behind by an interrupted run. Removing it needs root
    // rights as well, so only the second mkdir decides.
    LogIfOpen("/root/testDir exists already; removing it and trying again", 5);
    runner.Run("rm -rf /root/testDir", output);
    correct = runner.Run("mkdir /root/testDir", output);
  }
  if (correct) runner.Run("rm -rf /root/testDir", output);
  runner.Environment = environment;
  return correct;
}

TGroupMembership CurrentGroupMembership() {
  TGroupMembership groups;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return groups;
  const auto nameOf = [](gid_t id) {
    const group* named = getgrgid(id);
    return named != nullptr && named->gr_name != nullptr ? std::string(named->gr_name) : std::to_string(id);
  };
  int count = 64;
  std::vector<gid_t> listed(static_cast<size_t>(count));
  if (getgrouplist(found->pw_name, found->pw_gid, listed.data(), &count) < 0) {
    listed.resize(static_cast<size_t>(count));
    getgrouplist(found->pw_name, found->pw_gid, listed.data(), &count);
  }
  listed.resize(static_cast<size_t>(std::max(count, 0)));
  for (const gid_t id : listed) groups.Listed.push_back(nameOf(id));
  const int currentCount = getgroups(0, nullptr);
  std::vector<gid_t> current(static_cast<size_t>(std::max(currentCount, 0)));
  if (currentCount > 0 && getgroups(currentCount, current.data()) >= 0)
    for (const gid_t id : current) groups.Current.push_back(nameOf(id));
  groups.Current.push_back(nameOf(getgid()));
  return groups;
}

TRefusal RefusalReason(const std::string& output, const TGroupMembership& groups) {
  const std::string text = LowerAscii(output);
  const auto says = [&text](const char* words) { return text.find(words) != std::string::npos; };
  if (says("account is locked") || says("account locked") || says("account validation failure") ||
      says("has expired") || says("account expired"))
    return TRefusal::AccountLocked;
  if (!says("is not in the sudoers file") && !says("is not allowed to run sudo") && !says("is not allowed to execute"))
    return TRefusal::Unknown;
  const auto has = [](const std::vector<std::string>& names, const char* name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  for (const char* admins : SudoGroups)
    if (has(groups.Listed, admins) && !has(groups.Current, admins)) return TRefusal::NewLoginNeeded;
  return TRefusal::NotAllowed;
}

std::string RunningUserName() {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_name != nullptr && found->pw_name[0] != '\0')
    return found->pw_name;
  return std::to_string(getuid());
}

const char* RefusalTextIdentifier(TRefusal refusal) {
  switch (refusal) {
    case TRefusal::NotAllowed:
      return "rsrefusednotallowed";
    case TRefusal::NewLoginNeeded:
      return "rsrefusednewlogin";
    case TRefusal::AccountLocked:
      return "rsrefusedlocked";
    case TRefusal::Unknown:
      break;
  }
  return nullptr;
}

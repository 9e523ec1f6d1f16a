// Runs one shell command with root rights through "sudo -S" or "su -c",
// handing the password on standard input (never in an argument or the log).
#include "tvRunCommandElevated.h"

#include <vector>

#include "TevroLinuxInstaller_RunCommand.h"
#include "tvlog.h"

namespace {
constexpr size_t kLoggedErrorBytes = 1000;
}

TRunCommandElevated::TRunCommandElevated(const std::string& password, bool useSudo,
                                         const std::string& shell, const std::string& shellOption)
    : Password(password), UseSudo(useSudo), Shell(shell), ShellOption(shellOption) {
  // No later log line may carry the password, even when a tool echoes it.
  if (LogInfo != nullptr) LogInfo->AddConfidentialString(Password);
}

bool TRunCommandElevated::Run(const std::string& command, std::string& output) {
  // Again here: the log may have been created or reopened (which empties its
  // list) since this runner was made.
  if (LogInfo != nullptr) LogInfo->AddConfidentialString(Password);
  LogIfOpen("Shell command: " + command, 6);
  const std::string elevated = UseSudo ? "sudo -S " + command : "su -c \"" + command + "\"";
  LogIfOpen("Shell command: " + elevated, 7);
  output.clear();

  std::string captured;
  const bool ok = RunProgramCapture(Shell, {ShellOption, elevated}, captured, true, Password + "\n");
  if (ok) {
    LogIfOpen("Shell output: " + captured, 7);
    output = captured;
    return true;
  }
  if (captured.size() > kLoggedErrorBytes)
    LogIfOpen("Error in RunCommand: " + captured.substr(0, kLoggedErrorBytes) + "...", 6);
  else
    LogIfOpen("Error in RunCommand: " + captured, 6);
  output = "Error in RunCommand: " + captured;
  return false;
}

std::string TRunCommandElevated::QuoteArgument(const std::string& text) const {
  const std::string word = QuoteForShell(text);
  if (UseSudo) return word;
  // su -c "...": the outer shell removes one level of backslashes inside the
  // double quotes, the root shell then sees the single-quoted word.
  std::string escaped;
  escaped.reserve(word.size() + 8);
  for (char c : word) {
    if (c == '\\' || c == '"' || c == '$' || c == '`') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// Runs one shell command with root rights through "sudo -S" or "su -c",
// handing the password on standard input.
#pragma once

#include <string>

class TRunCommandElevated {
public:
  /// Stores the four values; registers a non-empty password as confidential
  /// with the log.
  TRunCommandElevated(const std::string& password, bool useSudo, const std::string& shell,
                      const std::string& shellOption);

  /// Runs `command` elevated; true when it ended with exit status 0.
  /// `output` gets the captured text, or "Error in RunCommand: " + text.
  bool Run(const std::string& command, std::string& output);

  /// `text` quoted so that it reaches the elevated command as one literal
  /// word in this runner's mode (in su mode the command also passes the
  /// double quotes of su -c "...", so $, `, \ and " are escaped for them).
  std::string QuoteArgument(const std::string& text) const;

  std::string Password;
  bool UseSudo;
  std::string Shell;
  std::string ShellOption;
};

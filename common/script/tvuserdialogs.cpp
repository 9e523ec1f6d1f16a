// Default dialogs for code that runs without a screen: questions are answered
// Yes, messages go to standard error.
#include "tvuserdialogs.h"

#include <cstdio>
#include <cstdlib>

void TUserDialogs::ExitProgram(int status) { std::exit(status); }

namespace {
class TConsoleDialogs final : public TUserDialogs {
public:
  bool AskYesNo(const std::string& caption, const std::string& text) override {
    std::fprintf(stderr, "%s: %s Yes\n", caption.c_str(), text.c_str());
    return true;
  }
  void ShowMessage(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
};

TConsoleDialogs& ConsoleDialogs() {
  static TConsoleDialogs dialogs;
  return dialogs;
}

TUserDialogs* installedDialogs = nullptr;
}  // namespace

TUserDialogs& UserDialogs() { return installedDialogs != nullptr ? *installedDialogs : ConsoleDialogs(); }

void SetUserDialogs(TUserDialogs* dialogs) { installedDialogs = dialogs; }

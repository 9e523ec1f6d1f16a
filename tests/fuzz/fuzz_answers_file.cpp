// Reading an answers file: what the reader makes of any text, what reaches
// the installation data (the default admin password too), and that a file
// written from read answers reads back the same.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "TevroLinuxInstaller_PoReader.h"
#include "tevrocorvane_AnswersFile.h"
#include "tevrocorvane_Catalogues.h"
#include "tevrocorvane_InstallationScriptExecuter.h"
#include "tevrocorvane_QueryData.h"

using tevro_fuzz::Visible;

namespace {

const std::string FileName = "answers.conf";

/// The number of lines of `text` as the reader counts them.
size_t LineCount(const std::string& text) {
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  return lines + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

/// Made once: constructing the data detects the distribution.
TCorvaneData& Data() {
  static TCorvaneData* data = [] {
    RegisterWizardCatalogues();
    return new TCorvaneData();
  }();
  return *data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  TAnswers answers;
  std::string error;
  if (!ParseAnswers(text, FileName, answers, error)) {
    // Refused: nothing kept, and the error names the file and, where there
    // is one, a line of it.
    FUZZ_CHECK(answers.Values.empty(), "refused " + Visible(text) + " but kept answers");
    FUZZ_CHECK(error.rfind(FileName + ":", 0) == 0, Visible(error) + " does not name the file");
    const std::string place = error.substr(FileName.size() + 1);
    if (place.rfind(" ", 0) != 0) {
      const size_t line = std::stoul(place);
      FUZZ_CHECK(line >= 1 && line <= LineCount(text),
                 Visible(error) + " names no line of " + std::to_string(LineCount(text)));
    }
    return 0;
  }

  // Read: known keys, setup_type among them, one-line UTF-8 values.
  const auto& keys = AnswerKeyNames();
  FUZZ_CHECK(answers.Has("setup_type"), "read " + Visible(text) + " without setup_type");
  for (const auto& [key, value] : answers.Values) {
    FUZZ_CHECK(std::find(keys.begin(), keys.end(), key) != keys.end(), "unknown key " + Visible(key) + " read");
    FUZZ_CHECK(value.find_first_of(std::string("\r\n\0", 3)) == std::string::npos,
               "the value of " + key + " holds " + Visible(value));
    FUZZ_CHECK(IsValidUtf8(value), "the value of " + key + " is not UTF-8: " + Visible(value));
  }

  // Written out again, the answers read back the same.
  const std::string written = Joined(AnswersFileLines(answers));
  TAnswers reread;
  FUZZ_CHECK(ParseAnswers(written, FileName, reread, error), Visible(written) + " refused: " + error);
  FUZZ_CHECK(reread.Values == answers.Values, Visible(written) + " reads back otherwise");

  // A key given once more, in a last line, is refused at that line.
  const std::string& firstKey = answers.Values.begin()->first;
  const std::string doubled = written + firstKey + "=" + answers.Values.begin()->second + "\n";
  FUZZ_CHECK(!ParseAnswers(doubled, FileName, reread, error) &&
                 error.rfind(FileName + ":" + std::to_string(LineCount(doubled)) + ": " + firstKey + " is given twice",
                             0) == 0,
             Visible(doubled) + " gave " + Visible(error));

  // Every answer reaches its properties line exactly; every other line is
  // the default, whatever the data held before.
  TCorvaneData& installation = Data();
  SetAnswerDefaults(installation, answers.CustomSetup());
  if (!installation.CustomSetup) installation.SetCustomOnlyDefaults();
  const std::vector<std::string> defaults = PropertyLines(installation);
  installation.Netmask = "left over";
  installation.Reboot->SetEntries("true");
  ApplyAnswers(answers, installation);
  // The run without a window refuses the build's default admin password
  // on the answers alone, before the data exists: the two agree.
  FUZZ_CHECK(answers.AdminGetsDefaultPassword() == installation.AdminGetsDefaultPassword(),
             Visible(text) + ": the answers and the data disagree on the default admin password");
  const std::vector<std::string> lines = PropertyLines(installation);
  FUZZ_CHECK(lines.size() == 21, std::to_string(lines.size()) + " properties lines");
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string key = lines[i].substr(0, lines[i].find('='));
    const std::string expected = answers.Has(key) ? key + "=" + answers.Value(key) : defaults[i];
    FUZZ_CHECK(lines[i] == expected, Visible(lines[i]) + " instead of " + Visible(expected));
  }
  return 0;
}

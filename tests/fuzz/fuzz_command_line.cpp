// Command lines and shell quoting: the splitter that turns a command-line
// text into program and arguments, and the quoting that puts paths and
// server-supplied names into the shell commands of the installation run.
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "PosixWords.h"
#include "TevroLinuxInstaller_RunCommand.h"
#include "tvRunCommandElevated.h"

using tevro_fuzz::ParseShellWords;
using tevro_fuzz::Visible;

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// `word` as the splitter reads it back: as it is when it has no blank and
// no quote, else inside the quote character it does not hold. Empty when it
// holds both quote characters (the splitter has no escape for that).
bool WordForSplitter(const std::string& word, std::string& text) {
  bool special = word.empty();
  for (const char c : word) special = special || IsBlank(c) || c == '\'' || c == '"';
  if (!special) {
    text = word;
    return true;
  }
  const bool hasSingle = word.find('\'') != std::string::npos;
  const bool hasDouble = word.find('"') != std::string::npos;
  if (hasSingle && hasDouble) return false;
  const char quote = hasSingle ? '"' : '\'';
  text = quote + word + quote;
  return true;
}

void CheckQuotedWord(const std::string& text) {
  // Unelevated commands and the sudo form: the shell reads the word back.
  std::vector<std::string> words;
  std::string problem;
  const std::string command = "touch " + QuoteForShell(text);
  FUZZ_CHECK(ParseShellWords(command, words, problem), problem + " in " + Visible(command));
  FUZZ_CHECK(words.size() == 2 && words[1] == text, Visible(text) + " read back as " + Visible(words));

  // The elevated forms: the wizard's shell reads the command line, whose
  // last word is what root's shell runs (through sudo or su): /dev/null as
  // its input, then the command, in which the word reads back. A wizard that
  // runs as root hands the command to its shell directly.
  struct TForm {
    bool useSudo;
    bool asRoot;
    size_t words;        ///< of the wizard's command line; 0: it is root's command
    const char* prefix;  ///< of root's command
  };
  // One of them per input, by its length.
  const TForm forms[] = {TForm{true, false, 8, "exec </dev/null; "}, TForm{false, false, 3, "echo; exec </dev/null; "},
                         TForm{false, true, 0, "exec </dev/null; "}};
  {
    const TForm& form = forms[text.size() % 3];
    TRunCommandElevated runner("", form.useSudo, "/bin/sh", "-c");
    runner.AsRoot = form.asRoot;
    const std::string line = runner.ElevatedCommandLine("touch " + runner.QuoteArgument(text), "/tmp/pipe");
    std::string rootCommand = line;
    if (form.words != 0) {
      FUZZ_CHECK(ParseShellWords(line, words, problem), problem + " in " + Visible(line));
      FUZZ_CHECK(words.size() == form.words, Visible(line) + " gave " + Visible(words));
      rootCommand = words.back();
    }
    const std::string prefix = form.prefix;
    FUZZ_CHECK(rootCommand.compare(0, prefix.size(), prefix) == 0, "root's command " + Visible(rootCommand));
    FUZZ_CHECK(ParseShellWords(rootCommand.substr(prefix.size()), words, problem),
               problem + " in root's " + Visible(rootCommand));
    FUZZ_CHECK(words.size() == 2 && words[1] == text, Visible(text) + " reached root as " + Visible(words));
  }
}

void CheckSplitter(const std::string& line, uint8_t spacing) {
  const std::vector<std::string> words = SplitCommandLine(line);
  for (const auto& word : words) {
    // Only a quoted stretch holds blanks, and only a pair of quotes gives an
    // empty word.
    bool hasBlank = false;
    for (const char c : word) hasBlank = hasBlank || IsBlank(c);
    FUZZ_CHECK(!hasBlank || line.find_first_of("'\"") != std::string::npos, Visible(line) + " gave " + Visible(words));
    FUZZ_CHECK(!word.empty() || line.find("''") != std::string::npos || line.find("\"\"") != std::string::npos,
               Visible(line) + " gave an empty word");
  }
  // The words written out again, each quoted where it needs it and joined
  // by runs of blanks, split into the same words.
  static const char blanks[] = {' ', '\t', '\r', '\n'};
  std::string again;
  for (size_t i = 0; i < words.size(); ++i) {
    std::string text;
    if (!WordForSplitter(words[i], text)) return;
    if (i > 0) {
      const int run = 1 + ((spacing >> (2 * (i % 4))) & 1);
      for (int k = 0; k < run; ++k) again += blanks[(spacing + i + k) % 4];
    }
    again += text;
  }
  const std::vector<std::string> reread = SplitCommandLine(again);
  FUZZ_CHECK(reread == words, Visible(line) + " gave " + Visible(words) + ", written as " + Visible(again) +
                                  " it gave " + Visible(reread));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CheckSplitter(text, size > 0 ? data[0] : 0);
  CheckQuotedWord(text);
  return 0;
}

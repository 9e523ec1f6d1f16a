// The shell-word reader that the command-line fuzz target trusts, checked
// against the real /bin/sh: the quoted forms of awkward texts (the target's
// corpus among them) come back from the shell exactly, and the reader reads
// them back the same way; what the shell would expand, the reader refuses.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "PosixWords.h"
#include "TevroLinuxInstaller_RunCommand.h"
#include "support/TestFiles.h"
#include "tvRunCommandElevated.h"

namespace {

namespace fs = std::filesystem;
using tevro_fuzz::ParseShellWords;

// What /bin/sh -c `command` prints on standard output.
std::string ShellOutput(const std::string& command) {
  std::string output;
  EXPECT_TRUE(RunProgramCapture("/bin/sh", {"-c", command}, output, false)) << command;
  return output;
}

std::vector<std::string> AwkwardTexts() {
  std::vector<std::string> texts = {
      "",
      "plain",
      "a b",
      "it's",
      "''",
      "\"",
      "\\",
      "\\'",
      "$HOME",
      "`id`",
      "$(id)",
      "*",
      "?",
      "[a]",
      "~",
      "#x",
      "a;b|c&d",
      "<in >out",
      "tab\there",
      "new\nline",
      "\r\n",
      "\xc3\xa9t\xc3\xa9",
      "-n",
      "%s%d",
      "\x01\x7f\xff",
      "'\\''",
      "\"$\\`\"",
  };
  for (const auto& entry : fs::directory_iterator(TEVRO_SOURCE_DIR "/tests/fuzz/corpus/command_line")) {
    std::string text = ReadFile(entry.path().string());
    std::erase(text, '\0');  // an argument cannot hold a NUL byte
    texts.push_back(text);
  }
  return texts;
}

TEST(FuzzSupportTest, ShellReadsQuotedWordsBackLikeTheReader) {
  TRunCommandElevated su("", false, "/bin/sh", "-c");
  su.AsRoot = false;  // the su form, also when the test runs as root
  for (const std::string& text : AwkwardTexts()) {
    const std::string word = QuoteForShell(text);
    EXPECT_EQ(ShellOutput("printf %s " + word), text) << word;
    std::vector<std::string> words;
    std::string problem;
    EXPECT_TRUE(ParseShellWords("printf %s " + word, words, problem)) << problem;
    EXPECT_EQ(words, (std::vector<std::string>{"printf", "%s", text}));

    // The su form: a shell reads the command line, a second shell (here sh
    // in place of su) runs its last word.
    std::string suForm = su.ElevatedCommandLine("printf %s " + su.QuoteArgument(text), "");
    ASSERT_EQ(suForm.rfind("su -c ", 0), 0u);
    suForm.replace(0, 2, "sh");
    EXPECT_EQ(ShellOutput(suForm), "\n" + text) << suForm;
    ASSERT_TRUE(ParseShellWords(suForm, words, problem)) << problem;
    ASSERT_EQ(words.size(), 3u);
    const std::string prefix = "echo; exec </dev/null; ";
    ASSERT_EQ(words[2].rfind(prefix, 0), 0u);
    const std::string secondShell = words[2].substr(prefix.size());
    EXPECT_TRUE(ParseShellWords(secondShell, words, problem)) << problem;
    EXPECT_EQ(words, (std::vector<std::string>{"printf", "%s", text}));
  }
}

TEST(FuzzSupportTest, ReaderRefusesWhatTheShellWouldChange) {
  for (const char* text : {"$HOME", "`id`", "a*", "a?", "[ab]", "a;b", "a|b", "a&b", "<x", ">x", "(x)", "~", "#comment",
                           "'open", "\"open", "\"$HOME\"", "\"`id`\"", "x\\"}) {
    std::vector<std::string> words;
    std::string problem;
    EXPECT_FALSE(ParseShellWords(text, words, problem)) << text;
  }
}

}  // namespace

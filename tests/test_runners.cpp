// The command runners and the elevated runner, against children of the
// project: runner_child (one mode per behaviour) and small scripts written
// into the test's own directory, which stand in for sudo, su and the shell.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "TevroLinuxInstaller_Progress.h"
#include "TevroLinuxInstaller_ResourceStrings.h"
#include "TevroLinuxInstaller_RunCommand.h"
#include "TevroLinuxInstaller_Stop.h"
#include "TevroPackageDownloader.h"
#include "TevroSettings.h"
#include "support/RecordingProgress.h"
#include "support/TestFiles.h"
#include "tvRunCommandElevated.h"
#include "tvcoredump.h"
#include "tvlog.h"
#include "tvprogramdir.h"

namespace fs = std::filesystem;

namespace {

const std::string kChild = RUNNER_CHILD;

void WriteScript(const std::string& path, const std::string& body) {
  std::ofstream(path, std::ios::binary) << "#!/bin/sh\n" << body;
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

class RunnerTest : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/tvruntestXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    const char* path = getenv("PATH");
    savedPath_ = path ? path : "";
  }

  void TearDown() override {
    FreeProgramLog();
    SetHostPaths(DefaultHostPaths());
    setenv("PATH", savedPath_.c_str(), 1);
    if (!savedCwd_.empty()) {
      EXPECT_EQ(chdir(savedCwd_.c_str()), 0);
    }
    // Every child was reaped.
    int status = 0;
    EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // A log in the test's directory with every level written.
  std::string OpenLog() {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) != nullptr) savedCwd_ = cwd;
    THostPaths paths = DefaultHostPaths();
    paths.LogDirectory = dir_ + "/logs";
    SetHostPaths(paths);
    CreateProgramLog("runner.log");
    LogInfo->LogLevel = 9;
    return LogInfo->FileName;
  }

  // The messages of the main log from the first line containing `from` on,
  // each prefixed with its level and a blank.
  static std::vector<std::string> LoggedSince(const std::string& path, const std::string& from) {
    std::vector<std::string> messages;
    std::stringstream in(ReadFile(path));
    std::string line;
    bool on = false;
    while (std::getline(in, line)) {
      const auto start = line.find("] [] ");
      if (start == std::string::npos || line.size() < 2) continue;
      const std::string message = line.substr(start + 5);
      if (message.find(from) != std::string::npos) on = true;
      if (on) messages.push_back(line.substr(1, 1) + " " + message);
    }
    return messages;
  }

  void PrependPath(const std::string& directory) { setenv("PATH", (directory + ":" + savedPath_).c_str(), 1); }

  std::string dir_, savedPath_, savedCwd_;
};

TEST(CommandLineTest, SplitsIntoWords) {
  struct Case {
    const char* line;
    std::vector<std::string> words;
  };
  const std::vector<Case> cases = {
      {"prog 'a b'", {"prog", "a b"}},
      {"a  b", {"a", "b"}},
      {"\ta\r\nb ", {"a", "b"}},
      {"", {}},
      {"   ", {}},
      {"echo \"it's here\"", {"echo", "it's here"}},
      {"x a'b c'd", {"x", "a'b c'd"}},
      {"x \"a b\"c", {"x", "\"a b\"c"}},
      {"x 'unterminated rest", {"x", "'unterminated rest"}},
      {"x '", {"x", "'"}},
      {"x '' y", {"x", "", "y"}},
      {"x \"a 'b' c\"", {"x", "a 'b' c"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.words) << c.line;
}

TEST(CommandLineTest, SplitsOutputAtLineBreaks) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"a\nb", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\n\nb\n", {"a", "", "b"}},
      {"", {}},
      {"\n", {""}},
      {"a\r\r\n", {"a", ""}},
      {"a\n\r", {"a", ""}},
      {std::string("x\0y\n", 4), {std::string("x\0y", 3)}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitOutputLines(c.bytes), c.lines);
}

// The compact line list gives back every line as it was put in: empty
// ones, one longer than a block, and many that fill several blocks.
TEST(OutputLinesTest, EveryLineBackInOrder) {
  std::vector<std::string> expected = {"", "a", std::string(3 << 20, 'x'), ""};
  for (int i = 0; i < 400000; ++i) expected.push_back(i % 7 == 0 ? std::string() : std::to_string(i));
  expected.push_back(std::string(1 << 20, 'y'));
  expected.push_back("z");
  TOutputLines lines;
  for (const auto& line : expected) lines.push_back(line);
  ASSERT_EQ(lines.size(), expected.size());
  EXPECT_EQ(lines.ToVector(), expected);
  EXPECT_EQ(lines.back(), "z");
  size_t i = 0;
  for (std::string_view line : lines) ASSERT_EQ(line, expected[i++]) << i;

  // Appended after lines held; and the splitter fills it like a vector.
  TOutputLines more;
  more.push_back("first");
  more.Append(lines);
  EXPECT_EQ(more.size(), expected.size() + 1);
  EXPECT_EQ(more[3], expected[2]);
  TOutputLines split;
  TOutputLineSplitter splitter(split);
  for (const char* piece : {"one\r", "\ntwo\r", "three\n\nfour"}) splitter.Append(piece, std::strlen(piece));
  splitter.Finish();
  EXPECT_EQ(split.ToVector(), (std::vector<std::string>{"one", "two", "three", "", "four"}));
}

TEST(QuoteTest, QuoteForShell) {
  EXPECT_EQ(QuoteForShell(""), "''");
  EXPECT_EQ(QuoteForShell("a b"), "'a b'");
  EXPECT_EQ(QuoteForShell("it's"), "'it'\\''s'");
}

TEST_F(RunnerTest, CapturesLinesAndExitCode) {
  const std::string log = OpenLog();
  std::vector<std::string> lines = {"kept 1", "kept 2"};
  int32_t exitCode = -7;
  const std::string command = kChild + " exit 3";
  ASSERT_TRUE(RunCommandAndCaptureOut(command, lines, exitCode, 0));
  EXPECT_EQ(lines, (std::vector<std::string>{"kept 1", "kept 2", "a", "b"}));
  EXPECT_EQ(exitCode, 3);
  EXPECT_EQ(LoggedSince(log, "RunCommandAndCaptureOut: started:"),
            (std::vector<std::string>{"9 RunCommandAndCaptureOut: started: " + command, "6 ExitCode 3"}));
}

TEST_F(RunnerTest, GetCommandOutputLogsAFramedBlock) {
  const std::string log = OpenLog();
  int32_t exitCode = -7;
  EXPECT_EQ(GetCommandOutput(kChild + " exit 3", exitCode), "a");
  EXPECT_EQ(exitCode, 3);
  const std::string pad(12, ' ');
  EXPECT_EQ(LoggedSince(log, "ExitCode"),
            (std::vector<std::string>{"8 ExitCode 3", "8 " + pad, "8 " + pad + "output:", "8 " + pad + "--------------",
                                      "8 " + pad + "a", "8 " + pad + "b", "8 "}));
  EXPECT_EQ(LogInfo->IndentLevel, 0);

  EXPECT_EQ(GetCommandOutput(kChild + " noread"), "");
  EXPECT_EQ(LoggedSince(log, "ExitCode 0"),
            (std::vector<std::string>{"8 ExitCode 0", "8 " + pad, "8 " + pad + "output:", "8 " + pad + "--------------",
                                      "8 "}));
}

TEST_F(RunnerTest, MissingProgram) {
  const std::string log = OpenLog();
  std::vector<std::string> lines = {"kept"};
  int32_t exitCode = 42;
  EXPECT_FALSE(RunCommandAndCaptureOut("no_such_program_tv 1", lines, exitCode, 0));
  EXPECT_EQ(lines, std::vector<std::string>{"kept"});
  EXPECT_EQ(exitCode, 42);

  EXPECT_EQ(GetCommandOutput("no_such_program_tv", exitCode), "");
  EXPECT_EQ(exitCode, ExitCodeNotStarted);
  const auto logged = LoggedSince(log, "no_such_program_tv");
  EXPECT_EQ(logged, (std::vector<std::string>{"3 Exception in RunCommandAndCaptureOut: Executable not found: "
                                              "\"no_such_program_tv\"",
                                              "3 Exception in RunCommandAndCaptureOut: Executable not found: "
                                              "\"no_such_program_tv\"",
                                              "3 Error: Exitcode: -1"}));

  std::string output = "stale";
  EXPECT_FALSE(RunProgramCapture("no_such_program_tv", {}, output, true));
  EXPECT_EQ(output, "");
  EXPECT_FALSE(RunProgramCapture(dir_ + "/missing/prog", {}, output, true));
  // A path that leads nowhere is not found either.
  EXPECT_FALSE(RunCommandAndCaptureOut(dir_ + "/missing/prog", lines, exitCode, 0));
  EXPECT_EQ(LoggedSince(log, dir_ + "/missing/prog"),
            std::vector<std::string>{"3 Exception in RunCommandAndCaptureOut: Executable not found: \"" + dir_ +
                                     "/missing/prog\""});
  // A file that exists but cannot be executed.
  std::ofstream(dir_ + "/plain") << "data";
  EXPECT_FALSE(RunProgramCapture(dir_ + "/plain", {}, output, true));
  EXPECT_EQ(output, "");
}

TEST_F(RunnerTest, ArgumentsPassUnchanged) {
  std::vector<std::string> lines;
  int32_t exitCode = -1;
  ASSERT_TRUE(RunCommandAndCaptureOut(kChild + " args 'a b'  \"c 'd'\" $HOME *", lines, exitCode, 0));
  EXPECT_EQ(lines, (std::vector<std::string>{"[a b]", "[c 'd']", "[$HOME]", "[*]"}));

  std::string output;
  ASSERT_TRUE(RunProgramCapture(kChild, {"args", "", "x y", "\"q\""}, output, false));
  EXPECT_EQ(output, "[]\n[x y]\n[\"q\"]\n");
}

TEST_F(RunnerTest, ProgramsAreFoundAlongPath) {
  const std::string first = dir_ + "/first", second = dir_ + "/second";
  fs::create_directories(first);
  fs::create_directories(second);
  std::ofstream(first + "/tvtool") << "not executable";
  WriteScript(second + "/tvtool", "echo found \"$@\"\n");
  setenv("PATH", (first + ":" + second).c_str(), 1);
  std::vector<std::string> lines;
  int32_t exitCode = -1;
  ASSERT_TRUE(RunCommandAndCaptureOut("tvtool x", lines, exitCode, 0));
  EXPECT_EQ(lines, std::vector<std::string>{"found x"});
  std::string output;
  EXPECT_TRUE(RunProgramCapture("tvtool", {"y"}, output, true));
  EXPECT_EQ(output, "found y\n");

  // An empty entry stands for the working directory.
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(second.c_str()), 0);
  setenv("PATH", (first + "::" + dir_ + "/none").c_str(), 1);
  lines.clear();
  const bool found = RunCommandAndCaptureOut("tvtool z", lines, exitCode, 0);
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_TRUE(found);
  EXPECT_EQ(lines, std::vector<std::string>{"found z"});
}

TEST_F(RunnerTest, ErrorOutputMergedOrDropped) {
  std::vector<std::string> lines;
  int32_t exitCode = -1;
  ASSERT_TRUE(RunCommandAndCaptureOut(kChild + " interleave", lines, exitCode, 0));
  EXPECT_EQ(lines,
            (std::vector<std::string>{"out0", "err0", "out1", "err1", "out2", "err2", "out3", "err3", "out4", "err4"}));
  std::string output;
  ASSERT_TRUE(RunProgramCapture(kChild, {"interleave"}, output, false));
  EXPECT_EQ(output, "out0\nout1\nout2\nout3\nout4\n");
  ASSERT_TRUE(RunProgramCapture(kChild, {"interleave"}, output, true));
  EXPECT_EQ(output, "out0\nerr0\nout1\nerr1\nout2\nerr2\nout3\nerr3\nout4\nerr4\n");
}

// Both streams written at random, more than any pipe holds: nothing blocks,
// nothing is lost, each stream keeps its order.
TEST_F(RunnerTest, LargeOutputOnBothStreams) {
  auto checkStream = [](const std::vector<std::string>& lines, const std::string& tag) {
    long expected = 0;
    for (const auto& line : lines) {
      if (line.compare(0, tag.size(), tag) != 0) continue;
      char number[32];
      std::snprintf(number, sizeof number, "%08ld", expected++);
      if (line != tag + " " + number) {
        ADD_FAILURE() << "out of order: " << line;
        return 0L;
      }
    }
    return expected;
  };
  std::vector<std::string> lines;
  int32_t exitCode = -1;
  ASSERT_TRUE(RunCommandAndCaptureOut(kChild + " flood 1600000", lines, exitCode, 0));
  EXPECT_EQ(exitCode, 0);
  const long outLines = checkStream(lines, "out"), errLines = checkStream(lines, "err");
  EXPECT_EQ(static_cast<size_t>(outLines + errLines), lines.size());
  EXPECT_GE((outLines + errLines) * 13, 1600000);

  // Kept compactly: the same lines in the same order (more than a block).
  TOutputLines compact;
  ASSERT_TRUE(RunCommandAndCaptureOut(kChild + " flood 1600000", compact, exitCode, 0));
  EXPECT_EQ(compact.ToVector(), lines);

  std::string output;
  ASSERT_TRUE(RunProgramCapture(kChild, {"flood", "1600000"}, output, false));
  EXPECT_EQ(output.size(), static_cast<size_t>(outLines) * 13);
  EXPECT_EQ(output.find("err"), std::string::npos);

  ASSERT_TRUE(RunProgramCapture(kChild, {"flood", "10000000"}, output, true));
  EXPECT_GE(output.size(), 10000000u);
  // Collected in blocks and joined once: every line whole and in order.
  const std::vector<std::string> joined = SplitOutputLines(output);
  EXPECT_EQ(static_cast<size_t>(checkStream(joined, "out") + checkStream(joined, "err")), joined.size());
}

TEST_F(RunnerTest, BytesComeBackUnchanged) {
  std::string output;
  ASSERT_TRUE(RunProgramCapture(kChild, {"bytes"}, output, true));
  EXPECT_EQ(output, std::string("a\0b\n\xff\xfe\xc3\n\0", 9));
  std::vector<std::string> lines;
  int32_t exitCode = -1;
  ASSERT_TRUE(RunCommandAndCaptureOut(kChild + " bytes", lines, exitCode, 0));
  EXPECT_EQ(lines, (std::vector<std::string>{std::string("a\0b", 3), "\xff\xfe\xc3", std::string(1, '\0')}));
  lines.clear();
  ASSERT_TRUE(RunCommandAndCaptureOut(kChild + " crsplit", lines, exitCode, 0));
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three"}));
}

TEST_F(RunnerTest, EndedBySignal) {
  std::vector<std::string> lines;
  int32_t exitCode = -1;
  ASSERT_TRUE(RunCommandAndCaptureOut(kChild + " signal", lines, exitCode, 0));
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(lines, std::vector<std::string>{"before"});
  std::string output;
  EXPECT_FALSE(RunProgramCapture(kChild, {"signal"}, output, true));
  EXPECT_EQ(output, "before\n");
  EXPECT_FALSE(RunProgramCapture(kChild, {"exit", "1"}, output, true));
  EXPECT_EQ(output, "a\nb\n");
}

TEST_F(RunnerTest, StandardInput) {
  std::string output;
  ASSERT_TRUE(RunProgramCapture(kChild, {"stdin"}, output, true));
  EXPECT_EQ(output, "open\n");
  ASSERT_TRUE(RunProgramCapture(kChild, {"stdin"}, output, true, std::string()));
  EXPECT_EQ(output, "eof\n");
  ASSERT_TRUE(RunProgramCapture(kChild, {"echo"}, output, false, std::string("pass\"$`\\ word\n")));
  EXPECT_EQ(output, "pass\"$`\\ word\n");
  // Input larger than a pipe holds while the child also writes both streams.
  const std::string big(3 * 1024 * 1024, 'i');
  ASSERT_TRUE(RunProgramCapture(kChild, {"echo"}, output, true, big));
  EXPECT_EQ(output, big + big);
  std::vector<std::string> lines;
  int32_t exitCode = -1;
  ASSERT_TRUE(RunCommandAndCaptureOut(kChild + " stdin", lines, exitCode, 0));
  EXPECT_EQ(lines, std::vector<std::string>{"open"});
}

// A child that ends without reading a large input: the wizard is not hit by
// SIGPIPE, and its signal mask is as before.
TEST_F(RunnerTest, ChildIgnoringItsInput) {
  sigset_t before;
  pthread_sigmask(SIG_SETMASK, nullptr, &before);
  std::string output;
  EXPECT_TRUE(RunProgramCapture(kChild, {"noread"}, output, true, std::string(10 * 1024 * 1024, 'x')));
  sigset_t after, pending;
  pthread_sigmask(SIG_SETMASK, nullptr, &after);
  EXPECT_EQ(sigismember(&after, SIGPIPE), sigismember(&before, SIGPIPE));
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

TEST_F(RunnerTest, NoDescriptorLeaksIntoTheChild) {
  const int leaky = open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  ASSERT_GE(leaky, 3);
  OpenLog();  // the log's own descriptors
  std::string output;
  ASSERT_TRUE(RunProgramCapture(kChild, {"fds"}, output, false, std::string("x")));
  close(leaky);
  EXPECT_EQ(output, "0\n1\n2\n");
  std::vector<std::string> lines;
  int32_t exitCode = -1;
  ASSERT_TRUE(RunCommandAndCaptureOut(kChild + " fds", lines, exitCode, 0));
  EXPECT_EQ(lines, (std::vector<std::string>{"0", "1", "2"}));
}

// While a child runs, the installed progresses are kept responsive and get
// its output line by line, as the runner splits it, with the secrets masked.
TEST_F(RunnerTest, ProgressSeesTheRunningChild) {
  TRecordingProgress outer, inner;
  const TScopedProgress outerScope(outer);
  const TScopedProgress innerScope(inner);
  std::string output;
  ASSERT_TRUE(RunProgramCapture(kChild, {"sleep", "350"}, output, true));
  EXPECT_EQ(output, "done\n");
  EXPECT_GE(inner.ResponsiveCalls, 3);
  EXPECT_EQ(outer.ResponsiveCalls, inner.ResponsiveCalls);

  inner.OutputLines.clear();
  outer.OutputLines.clear();
  ASSERT_TRUE(RunProgramCapture(kChild, {"crsplit"}, output, true));
  EXPECT_EQ(inner.OutputLines, SplitOutputLines(output));
  EXPECT_EQ(outer.OutputLines, inner.OutputLines);

  inner.OutputLines.clear();
  const TScopedSecrets secrets({"S3cret-word"});
  ASSERT_TRUE(RunProgramCapture(kChild, {"echo"}, output, false, std::string("a S3cret-word b\nlast")));
  EXPECT_EQ(output, "a S3cret-word b\nlast");  // the caller gets the bytes as they are
  EXPECT_EQ(inner.OutputLines, (std::vector<std::string>{"a ***(confidential)*** b", "last"}));

  // Captured lines are split once for the caller and the progress, in both
  // forms of the lines: the caller's unmasked, the progress's masked.
  int32_t exitCode = -1;
  for (const char* arguments : {" crsplit", " args 'a S3cret-word b' plain"}) {
    SCOPED_TRACE(arguments);
    std::vector<std::string> lines;
    TOutputLines compact;
    inner.OutputLines.clear();
    ASSERT_TRUE(RunCommandAndCaptureOut(kChild + arguments, lines, exitCode, 0));
    std::vector<std::string> masked;
    for (const std::string& line : lines) masked.push_back(MaskRunSecrets(line));
    EXPECT_EQ(inner.OutputLines, masked);
    inner.OutputLines.clear();
    ASSERT_TRUE(RunCommandAndCaptureOut(kChild + arguments, compact, exitCode, 0));
    EXPECT_EQ(compact.ToVector(), lines);
    EXPECT_EQ(inner.OutputLines, masked);
  }
  EXPECT_EQ(inner.OutputLines.back(), "[plain]");
  EXPECT_EQ(inner.OutputLines.front(), "[a ***(confidential)*** b]");
}

// An error of a progress (a window's event handler) is no failed command:
// it reaches the caller once the child has ended, and the child is reaped.
TEST_F(RunnerTest, AnErrorOfTheProgressReachesTheCaller) {
  struct TFailingProgress : TProgress {
    void KeepResponsive() override { throw std::runtime_error("handler failed"); }
  } failing;
  const TScopedProgress scope(failing);
  std::string output;
  EXPECT_THROW(RunProgramCapture(kChild, {"sleep", "150"}, output, true), std::runtime_error);
  std::vector<std::string> lines;
  int32_t exitCode = 0;
  EXPECT_THROW(RunCommandAndCaptureOut(kChild + " sleep 150", lines, exitCode, 0), std::runtime_error);
}

// A grandchild that keeps the output pipe open does not hold the runner up
// once the child itself has ended.
TEST_F(RunnerTest, ReturnsWhenTheChildEnds) {
  const auto start = std::chrono::steady_clock::now();
  std::string output;
  ASSERT_TRUE(RunProgramCapture(kChild, {"background"}, output, true));
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
  const pid_t grandchild = static_cast<pid_t>(std::atol(output.c_str()));
  ASSERT_GT(grandchild, 1);
  kill(grandchild, SIGKILL);
  EXPECT_LT(seconds, 20);
}

// --- options and results of a child -----------------------------------------

/// True once `pid` has ended (no longer there, or a zombie waiting for its
/// parent), looked at `tries` times 10 ms apart.
bool Ended(pid_t pid, int tries = 200) {
  for (int i = 0; i < tries; ++i) {
    if (kill(pid, 0) != 0 && errno == ESRCH) return true;
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') return true;
    usleep(10000);
  }
  return false;
}

// Each option, as the child sees it; the wizard's own working directory and
// environment stay as they were.
TEST_F(RunnerTest, OptionsReachTheChild) {
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  setenv("TEVRO_RUNNER_INHERITED", "yes", 1);
  TChildOptions inDirectory;
  inDirectory.WorkingDirectory = dir_;
  // A directory the wizard holds open, by its descriptor.
  const int held = open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 3);
  TChildOptions inHeldDirectory;
  inHeldDirectory.WorkingDirectory = "/proc/self/fd/" + std::to_string(held);
  TChildOptions withEnvironment;
  withEnvironment.Environment = {{"TEVRO_RUNNER_NEW", "a b=c"}, {"TEVRO_RUNNER_INHERITED", "replaced"}};
  TChildOptions separateError;
  separateError.MergeErrorOutput = false;
  separateError.Input.Text = "in\n";
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    TChildOptions options;
    std::string output;
  };
  const std::vector<std::string> names = {"env", "TEVRO_RUNNER_NEW", "TEVRO_RUNNER_INHERITED", "TEVRO_RUNNER_UNSET"};
  const Case cases[] = {
      {"working directory", {"cwd"}, inDirectory, dir_ + "\n"},
      {"working directory held open", {"cwd"}, inHeldDirectory, dir_ + "\n"},
      {"the wizard's working directory", {"cwd"}, {}, std::string(cwd) + "\n"},
      {"environment", names, withEnvironment,
       "TEVRO_RUNNER_NEW=a b=c\nTEVRO_RUNNER_INHERITED=replaced\nTEVRO_RUNNER_UNSET unset\n"},
      {"the wizard's environment",
       names,
       {},
       "TEVRO_RUNNER_NEW unset\nTEVRO_RUNNER_INHERITED=yes\nTEVRO_RUNNER_UNSET unset\n"},
      {"input text, error output apart", {"echo"}, separateError, "in\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TChildResult result = RunChild(kChild, c.arguments, c.options);
    EXPECT_TRUE(result.ExitedZero()) << result.Error;
    EXPECT_EQ(result.Output, c.output);
    char after[PATH_MAX];
    ASSERT_NE(getcwd(after, sizeof after), nullptr);
    EXPECT_STREQ(after, cwd);
  }
  EXPECT_STREQ(getenv("TEVRO_RUNNER_INHERITED"), "yes");
  EXPECT_EQ(getenv("TEVRO_RUNNER_NEW"), nullptr);
  unsetenv("TEVRO_RUNNER_INHERITED");
  close(held);
}

// A child past its time-out is killed, with every process of its group when
// it leads one of its own; what it wrote before stays in the output.
TEST_F(RunnerTest, TimeOutKillsTheChildAndItsGroup) {
  for (const bool ownGroup : {true, false}) {
    SCOPED_TRACE(ownGroup ? "own process group" : "the wizard's process group");
    TChildOptions options;
    options.TimeoutMs = 300;
    options.OwnProcessGroup = ownGroup;
    const TChildResult result = RunChild(kChild, {"hang", "family"}, options);
    EXPECT_TRUE(result.Ran());
    EXPECT_TRUE(result.TimedOut);
    EXPECT_FALSE(result.ExitedZero());
    EXPECT_TRUE(WIFSIGNALED(result.WaitStatus) && WTERMSIG(result.WaitStatus) == SIGKILL);
    const std::vector<std::string> pids = SplitOutputLines(result.Output);
    ASSERT_EQ(pids.size(), 2u) << result.Output;
    const pid_t grandchild = static_cast<pid_t>(std::atol(pids[0].c_str()));
    ASSERT_GT(grandchild, 1);
    if (ownGroup) {
      EXPECT_TRUE(Ended(grandchild));
    } else {
      EXPECT_FALSE(Ended(grandchild, 1));
      kill(grandchild, SIGKILL);
    }
  }
}

// A stop of the run (a signal, the page's Stop) stops the running child and
// the processes it started in its group, and the runner throws; while the
// stop is pending nothing more starts. A child that ignores SIGTERM gets
// SIGKILL after the grace time.
TEST_F(RunnerTest, AStopEndsTheChildWithItsGroupAndThrows) {
  struct TStopper : TProgress {
    void KeepResponsive() override {
      if (++calls == 5) RequestStop(SIGTERM);
    }
    int calls = 0;
  };
  struct TCase {
    const char* name;
    std::vector<std::string> arguments;
    TChildOptions options;
    int endedBy;  ///< the signal the child ended by
  };
  TChildOptions group;
  group.OwnProcessGroup = true;
  TChildOptions session;
  session.NewSession = true;
  for (const TCase& c : {TCase{"own process group", {"hang", "family"}, group, SIGTERM},
                         TCase{"own session", {"hang", "family"}, session, SIGTERM}}) {
    SCOPED_TRACE(c.name);
    ClearStop();
    TStopper stopper;
    const TScopedProgress watching(stopper);
    bool thrown = false;
    const auto start = std::chrono::steady_clock::now();
    try {
      RunChild(kChild, c.arguments, c.options);
    } catch (const TRunInterrupted& stop) {
      thrown = true;
      EXPECT_EQ(stop.Signal, SIGTERM);
    }
    EXPECT_TRUE(thrown);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(StopGraceMs / 1000));
    // Pending, it starts nothing; taken, it runs again.
    EXPECT_THROW(RunChild("/bin/true", {}), TRunInterrupted);
    TakeStop();
    EXPECT_TRUE(RunChild("/bin/true", {}).ExitedZero());
    ClearStop();
  }

  // A child that ignores SIGTERM: SIGKILL after the grace time, its group too.
  ClearStop();
  TStopper stopper;
  const TScopedProgress watching(stopper);
  const std::string pidFile = dir_ + "/grandchild";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(RunChild("/bin/sh", {"-c", "trap '' TERM; sleep 60 & echo $! > " + pidFile + "; wait"}, group),
               TRunInterrupted);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(StopGraceMs));
  EXPECT_LT(took, std::chrono::milliseconds(StopGraceMs + 3000));
  const pid_t grandchild = static_cast<pid_t>(std::atol(ReadFile(pidFile).c_str()));
  ASSERT_GT(grandchild, 1);
  EXPECT_TRUE(Ended(grandchild));
  ClearStop();
}

// In a session of its own a child has no controlling terminal: what it
// asks on /dev/tty fails at once instead of waiting unseen, even when the
// wizard was started from a terminal; so do root's commands of the elevated
// runner (as root, through su). (A process with a terminal of its own, a
// pseudo-terminal, stands in for the wizard.)
TEST_F(RunnerTest, ANewSessionHasNoTerminalToWaitOn) {
  for (const bool newSession : {false, true}) {
    SCOPED_TRACE(newSession ? "own session" : "the wizard's session");
    const pid_t wizard = fork();
    ASSERT_GE(wizard, 0);
    if (wizard == 0) {
      // A session with a terminal: the pseudo-terminal becomes it.
      setsid();
      const int master = posix_openpt(O_RDWR | O_NOCTTY);
      if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) _exit(90);
      const int terminal = open(ptsname(master), O_RDWR);
      if (terminal < 0) _exit(91);
      TChildOptions options;
      options.NewSession = newSession;
      options.TimeoutMs = 3000;
      const TChildResult result = RunChild("/bin/sh", {"-c", "exec 3</dev/tty && echo opened"}, options);
      if (result.TimedOut) _exit(92);
      if (!newSession || geteuid() != 0) _exit(result.ExitedZero() ? 0 : 1);
      // Root's commands of the elevated runner have no terminal either.
      TRunCommandElevated runner("", false, "/bin/sh", "-c");
      runner.TimeoutMs = 3000;
      std::string output;
      const bool opened = runner.Run("exec 3</dev/tty && echo opened", output);
      _exit(opened ? 93 : result.ExitedZero() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(wizard, &status, 0), wizard);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), newSession ? 1 : 0);
  }
}

// The wait between two rounds may be another's (a window's event loop, say):
// the runner hands it the pipes and a time-out and reads what it reports.
TEST_F(RunnerTest, AnotherWaitStepWaitsForTheChild) {
  int calls = 0;
  int longest = 0;
  TChildOptions options;
  options.WaitStep = [&](pollfd* fds, nfds_t count, int timeoutMs) {
    ++calls;
    longest = std::max(longest, timeoutMs);
    return poll(fds, count, timeoutMs);
  };
  const TChildResult result = RunChild(kChild, {"crsplit"}, options);
  EXPECT_TRUE(result.ExitedZero());
  EXPECT_EQ(result.Output, "one\r\ntwo\rthree");
  EXPECT_GE(calls, 2);
  EXPECT_LE(longest, 100);
}

// A progress that owns an event loop does the waiting: the innermost such
// one is asked (with the idle check of 100 ms as its longest wait), the
// others are still kept responsive; a wait step of the options comes first;
// an error raised in the wait reaches the caller once the child has ended.
TEST_F(RunnerTest, AProgressWithAnEventLoopWaitsForTheChild) {
  struct TLoopProgress : TProgress {
    bool WaitsInEventLoop() const override { return true; }
    int WaitForChild(pollfd* fds, nfds_t count, int timeoutMs) override {
      ++Waits;
      Longest = std::max(Longest, timeoutMs);
      if (Fail) throw std::runtime_error("wait failed");
      return TProgress::WaitForChild(fds, count, timeoutMs);
    }
    int Waits = 0, Longest = 0;
    bool Fail = false;
  } outer, inner;
  TRecordingProgress plain;
  const TScopedProgress a(outer), b(plain), c(inner);
  std::string output;
  EXPECT_TRUE(RunProgramCapture(kChild, {"sleep", "250"}, output, true));
  EXPECT_GE(inner.Waits, 2);
  EXPECT_EQ(inner.Longest, 100);
  EXPECT_EQ(outer.Waits, 0);
  EXPECT_GE(plain.ResponsiveCalls, inner.Waits);

  TChildOptions options;
  int steps = 0;
  options.WaitStep = [&](pollfd* fds, nfds_t count, int timeoutMs) {
    ++steps;
    return poll(fds, count, timeoutMs);
  };
  const int waitsBefore = inner.Waits;
  EXPECT_TRUE(RunChild(kChild, {"sleep", "150"}, options).ExitedZero());
  EXPECT_GE(steps, 1);
  EXPECT_EQ(inner.Waits, waitsBefore);

  inner.Fail = true;
  EXPECT_THROW(RunProgramCapture(kChild, {"sleep", "150"}, output, true), std::runtime_error);
}

// Commands started ahead run at the same time (each of three sees the other
// two started), and the runners take their results in the order they ask,
// each once; a call that differs in its program, arguments, merging or
// input, and a call beyond the listed ones, starts its own child.
TEST_F(RunnerTest, CommandsStartedAheadRunTogetherAndAreTakenInOrder) {
  const std::string seen = dir_ + "/seen";
  fs::create_directories(seen);
  const std::string script = dir_ + "/together";
  WriteScript(script, "touch \"" + seen + "/$1\"\ni=0\nwhile [ $(ls \"" + seen +
                          "\" | wc -l) -lt 3 ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i+1)); done\n"
                          "echo \"$1 saw $(ls \"" +
                          seen + "\" | wc -l)\"\n");
  const TCommandsStartedAhead ahead(
      {{script, {"a"}}, {script, {"b"}}, {script, {"c"}}, {script, {"a"}}, {"no-such-program", {}}});
  std::string output;
  EXPECT_TRUE(RunProgramCapture(script, {"a"}, output, true));
  EXPECT_EQ(output, "a saw 3\n");
  std::vector<std::string> lines;
  int32_t exitCode = -1;
  EXPECT_TRUE(RunCommandAndCaptureOut(script + " a", lines, exitCode, 0));
  EXPECT_EQ(lines, std::vector<std::string>{"a saw 3"});
  EXPECT_TRUE(RunProgramCapture(script, {"c"}, output, true));
  EXPECT_EQ(output, "c saw 3\n");
  EXPECT_FALSE(RunProgramCapture("no-such-program", {}, output, true));
  EXPECT_EQ(output, "");
  // Not taken: another argument, error output apart, an input text; and a
  // third "a" runs anew (the files of the three are still there).
  EXPECT_TRUE(RunProgramCapture(script, {"d"}, output, true));
  EXPECT_EQ(output, "d saw 4\n");
  EXPECT_TRUE(RunProgramCapture(script, {"b"}, output, false));
  EXPECT_EQ(output, "b saw 4\n");
  EXPECT_TRUE(RunProgramCapture(script, {"b"}, output, true, std::string("x")));
  EXPECT_EQ(output, "b saw 4\n");
  EXPECT_TRUE(RunProgramCapture(script, {"b"}, output, true));
  EXPECT_EQ(output, "b saw 3\n");
  fs::remove(seen + "/a");
  EXPECT_TRUE(RunProgramCapture(script, {"a"}, output, true));
  EXPECT_EQ(output, "a saw 4\n");
}

// A command that an enclosing object started and that is not yet taken is
// not started again by an inner object: the inner one starts only what the
// enclosing one does not hold, and the runners take the enclosing object's
// result for the rest.
TEST_F(RunnerTest, CommandsStartedAheadAreNotStartedAgainInside) {
  const std::string runs = dir_ + "/runs";
  const std::string script = dir_ + "/count";
  WriteScript(script, "echo \"$1\" >>\"" + runs + "\"\necho \"$1\"\n");
  {
    const TCommandsStartedAhead outer({{script, {"a"}}, {script, {"b"}}});
    const TCommandsStartedAhead inner({{script, {"a"}}, {script, {"a"}}, {script, {"c"}}});
    std::string output;
    for (const char* word : {"a", "a", "c", "b"}) {
      EXPECT_TRUE(RunProgramCapture(script, {word}, output, true)) << word;
      EXPECT_EQ(output, std::string(word) + "\n");
    }
  }
  std::vector<std::string> lines;
  std::ifstream in(runs);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "a", "b", "c"}));
}

// One explanation of a result for the log and the user, for each way a child
// can end or fail to start.
TEST_F(RunnerTest, ExplainsEachResult) {
  const std::string plain = dir_ + "/plain";
  std::ofstream(plain) << "data";
  TChildOptions missingDirectory;
  missingDirectory.WorkingDirectory = dir_ + "/none";
  TChildOptions fileAsDirectory;
  fileAsDirectory.WorkingDirectory = plain;
  TChildOptions shortTime;
  shortTime.TimeoutMs = 200;
  struct Case {
    const char* what;
    std::string program;
    std::vector<std::string> arguments;
    TChildOptions options;
    std::string explanation;
    bool ran;
  };
  const Case cases[] = {
      {"exit code 0", kChild, {"exit", "0"}, {}, "exit code 0", true},
      {"exit code 3", kChild, {"exit", "3"}, {}, "exit code 3", true},
      {"signal", kChild, {"signal"}, {}, "signal 15", true},
      {"time-out", kChild, {"hang"}, shortTime, "killed at its time-out", true},
      {"missing program", "no_such_program_tv", {}, {}, "Executable not found: \"no_such_program_tv\"", false},
      {"empty program word", "", {}, {}, "Executable not found: \"\"", false},
      {"not executable", plain, {}, {}, "Failed to execute \"" + plain + "\": Permission denied", false},
      {"missing working directory",
       kChild,
       {"exit", "0"},
       missingDirectory,
       "Cannot enter the working directory \"" + dir_ + "/none\": No such file or directory",
       false},
      {"working directory is a file",
       kChild,
       {"exit", "0"},
       fileAsDirectory,
       "Cannot enter the working directory \"" + plain + "\": Not a directory",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TChildResult result = RunChild(c.program, c.arguments, c.options);
    EXPECT_EQ(ExplainChildResult(result), c.explanation);
    EXPECT_EQ(result.Ran(), c.ran);
    EXPECT_EQ(result.Started, c.ran);
  }
  // What no child here gives: no start at all, and a started child whose
  // output could not be read.
  EXPECT_EQ(ExplainChildResult(TChildResult()), "not started");
  TChildResult unread;
  unread.Started = true;
  unread.Error = "Cannot read output: Input/output error";
  EXPECT_EQ(ExplainChildResult(unread), unread.Error);
  EXPECT_FALSE(unread.Ran());
}

// --- core dumps -------------------------------------------------------------

// A crash after ForbidCoreDumps writes no core file, even where the limit was
// raised (ulimit -c unlimited). The same crash without it shows that this
// machine would write one.
TEST(CoreDumps, NoCoreFileAfterForbidding) {
  bool controlDumped = false;
  for (const bool forbid : {false, true}) {
    char pattern[] = "/tmp/tvcoreXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (chdir(dir.c_str()) != 0) _exit(2);
      struct rlimit unlimited {
        RLIM_INFINITY, RLIM_INFINITY
      };
      setrlimit(RLIMIT_CORE, &unlimited);
      if (forbid) {
        ForbidCoreDumps();
        struct rlimit now {};
        getrlimit(RLIMIT_CORE, &now);
        if (prctl(PR_GET_DUMPABLE) != 0 || now.rlim_cur != 0 || now.rlim_max != 0) _exit(3);
      }
      signal(SIGABRT, SIG_DFL);
      abort();
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    bool coreFile = false;
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.path().filename().string().rfind("core", 0) == 0) coreFile = true;
    if (forbid) {
      EXPECT_FALSE(WCOREDUMP(status));
      EXPECT_FALSE(coreFile);
    } else {
      controlDumped = WCOREDUMP(status);
    }
    fs::remove_all(dir);
  }
  if (!controlDumped) std::fprintf(stderr, "note: this machine writes no core files at all\n");
}

// --- elevated runner --------------------------------------------------------

class ElevatedTest : public RunnerTest {
protected:
  void SetUp() override {
    RunnerTest::SetUp();
    bin_ = dir_ + "/bin";
    fs::create_directories(bin_);
    // sudo -A -p PROMPT: records its arguments, environment and standard
    // input, asks its askpass program as sudo does, runs the rest.
    WriteScript(bin_ + "/sudo", "printf '%s\\n' \"$@\" > \"" + dir_ +
                                    "/sudo.args\"\n"
                                    "env > \"" +
                                    dir_ +
                                    "/sudo.env\"\n"
                                    "readlink /proc/$$/fd/0 > \"" +
                                    dir_ +
                                    "/sudo.input\"\n"
                                    "[ \"$1\" = -A ] && [ \"$2\" = -p ] || exit 99\n"
                                    "prompt=$3\nshift 3\n"
                                    "\"$SUDO_ASKPASS\" \"$prompt\" > \"" +
                                    dir_ +
                                    "/sudo.password\" || exit 97\n"
                                    "exec \"$@\"\n");
    // su -c TEXT: records the same and the line it reads, runs TEXT in a shell.
    WriteScript(bin_ + "/su", "printf '%s\\n' \"$@\" > \"" + dir_ +
                                  "/su.args\"\n"
                                  "[ \"$1\" = -c ] && [ $# -eq 2 ] || exit 98\n"
                                  "IFS= read -r pw\nprintf '%s' \"$pw\" > \"" +
                                  dir_ +
                                  "/su.stdin\"\n"
                                  "exec /bin/sh -c \"$2\"\n");
    // The shell: records its arguments (one call per line), then is /bin/sh.
    shell_ = bin_ + "/recording-sh";
    WriteScript(shell_, "printf '%s|' \"$@\" >> \"" + dir_ + "/sh.args\"\necho >> \"" + dir_ +
                            "/sh.args\"\nexec /bin/sh \"$@\"\n");
    WriteScript(bin_ + "/fail1500", "i=0\nwhile [ $i -lt 150 ]; do printf 0123456789; i=$((i+1)); done\nexit 1\n");
    PrependPath(bin_);
    // sudo's pipe goes to XDG_RUNTIME_DIR or else the working tree, here
    // the directory above the run directory dir_/tree/bin.
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    savedRuntime_ = runtime != nullptr ? std::optional<std::string>(runtime) : std::nullopt;
    unsetenv("XDG_RUNTIME_DIR");
    fs::create_directories(dir_ + "/tree/bin");
    UseRunDirectory(dir_ + "/tree/bin");
  }
  void TearDown() override {
    if (savedRuntime_)
      setenv("XDG_RUNTIME_DIR", savedRuntime_->c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
    RunnerTest::TearDown();
  }
  static void UseRunDirectory(const std::string& directory) {
    THostPaths paths = HostPaths();
    paths.RunDirectory = directory;
    SetHostPaths(paths);
  }
  std::string bin_, shell_;
  std::optional<std::string> savedRuntime_;
};

TEST_F(ElevatedTest, SudoMode) {
  const std::string log = OpenLog();
  UseRunDirectory(dir_ + "/tree/bin");
  const std::string runtime = dir_ + "/runtime";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  const std::string password = "pa\"ss $x `y` \\z 'q'";
  TRunCommandElevated runner(password, true, shell_, "-c");
  EXPECT_EQ(LogInfo->ConfidentialStrings, std::vector<std::string>{password});
  std::string output = "stale";
  ASSERT_TRUE(runner.Run("echo hello", output));
  EXPECT_EQ(output, "hello\n");

  // sudo's askpass program is cat, and its prompt the pipe it reads: a pipe
  // in a private directory of this call, gone afterwards.
  const std::string args = ReadFile(dir_ + "/sudo.args");
  const std::string pipe = args.substr(6, args.find('\n', 6) - 6);
  EXPECT_EQ(args, "-A\n-p\n" + pipe + "\n" + shell_ + "\n-c\nexec </dev/null; echo hello\n");
  EXPECT_TRUE(std::regex_match(pipe, std::regex(runtime + "/tevro-sudo\\.[A-Za-z0-9]{6}/password"))) << pipe;
  EXPECT_FALSE(fs::exists(fs::path(pipe).parent_path()));
  EXPECT_EQ(ReadFile(dir_ + "/sudo.password"), password + "\n");
  EXPECT_EQ(ReadFile(dir_ + "/sudo.input"), "/dev/null\n");
  const std::string elevated =
      "SUDO_ASKPASS=/bin/cat sudo -A -p '" + pipe + "' " + shell_ + " -c 'exec </dev/null; echo hello'";
  EXPECT_EQ(ReadFile(dir_ + "/sh.args"), "-c|" + elevated + "|\n-c|exec </dev/null; echo hello|\n");
  EXPECT_EQ(LoggedSince(log, "Shell command: echo hello"),
            (std::vector<std::string>{"6 Shell command: echo hello", "7 Shell command: " + elevated,
                                      "7 Shell output: hello"}));
  // The password is in no argument and not in sudo's environment.
  EXPECT_EQ(ReadFile(dir_ + "/sh.args").find("pa\"ss"), std::string::npos);
  EXPECT_EQ(ReadFile(dir_ + "/sudo.env").find("pa\"ss"), std::string::npos);

  // A tool that echoes the password: the log masks it.
  ASSERT_TRUE(runner.Run("cat " + dir_ + "/sudo.password", output));
  EXPECT_EQ(ReadFile(log).find(password), std::string::npos);
  EXPECT_NE(ReadFile(log).find("Shell output: ***(confidential)***"), std::string::npos);
}

// A runner made before the log was opened still keeps its password out of it.
TEST_F(ElevatedTest, PasswordMaskedInALogOpenedLater) {
  const std::string password = "early-secret";
  TRunCommandElevated runner(password, true, shell_, "-c");
  const std::string log = OpenLog();
  std::string output;
  ASSERT_TRUE(runner.Run("cat " + dir_ + "/sudo.password", output));
  ASSERT_TRUE(runner.Run("cat " + dir_ + "/sudo.password", output));
  EXPECT_EQ(output, password + "\n");
  EXPECT_EQ(ReadFile(log).find(password), std::string::npos);
  EXPECT_NE(ReadFile(log).find("Shell output: ***(confidential)***"), std::string::npos);
}

// sudo's pipe lies in XDG_RUNTIME_DIR only when that is the user's own
// private directory, else in the working tree, never in /tmp; when it can be
// made nowhere, the command does not run and the reason names each place.
TEST_F(ElevatedTest, PasswordPipePlaces) {
  const std::string own = dir_ + "/own";
  const std::string open = dir_ + "/open";
  for (const std::string& d : {own, open}) fs::create_directories(d);
  fs::permissions(own, fs::perms::owner_all);
  fs::permissions(open, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_exec);
  fs::create_symlink(own, dir_ + "/link");
  WriteFile(dir_ + "/file", "");
  struct Case {
    const char* what;
    const char* runtime;  // XDG_RUNTIME_DIR below dir_, nullptr: unset
    std::string place;    // where the pipe's directory lies
  };
  const Case cases[] = {
      {"private runtime directory", "/own", own},  {"unset", nullptr, dir_ + "/tree"},
      {"open to others", "/open", dir_ + "/tree"}, {"a link", "/link", dir_ + "/tree"},
      {"a file", "/file", dir_ + "/tree"},         {"missing", "/none", dir_ + "/tree"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.runtime == nullptr)
      unsetenv("XDG_RUNTIME_DIR");
    else
      setenv("XDG_RUNTIME_DIR", (dir_ + c.runtime).c_str(), 1);
    fs::remove(dir_ + "/sudo.args");
    TRunCommandElevated runner("pw", true, shell_, "-c");
    std::string output;
    ASSERT_TRUE(runner.Run("echo hello", output));
    const std::string args = ReadFile(dir_ + "/sudo.args");
    const std::string pipe = args.substr(6, args.find('\n', 6) - 6);
    EXPECT_EQ(fs::path(pipe).parent_path().parent_path().string(), c.place) << pipe;
    EXPECT_TRUE(runner.SetUpError.empty());
  }

  // Nowhere to make it: the real reason, and the command is not tried.
  const std::string log = OpenLog();
  setenv("XDG_RUNTIME_DIR", (dir_ + "/file").c_str(), 1);
  UseRunDirectory(dir_ + "/gone/bin");
  fs::remove(dir_ + "/sudo.args");
  TRunCommandElevated runner("pw", true, shell_, "-c");
  std::string output;
  EXPECT_FALSE(runner.Run("echo hello", output));
  const std::string reason = "Cannot make the pipe for sudo's password: no private directory could be made (in " +
                             dir_ + "/file: not a directory; in " + dir_ + "/gone: No such file or directory)";
  EXPECT_EQ(runner.SetUpError, reason);
  EXPECT_EQ(output, "Error in RunCommand: " + reason);
  EXPECT_FALSE(fs::exists(dir_ + "/sudo.args"));
  EXPECT_EQ(PasswordRefusalText(runner.SetUpError), "The password could not be checked: " + reason);
  EXPECT_NE(ReadFile(log).find("[3] "), std::string::npos);
  // The next command that can run clears it.
  UseRunDirectory(dir_ + "/tree/bin");
  ASSERT_TRUE(runner.Run("echo hello", output));
  EXPECT_TRUE(runner.SetUpError.empty());
  EXPECT_EQ(PasswordRefusalText(runner.SetUpError), "Authentication failed.\nPlease check your password!");
}

TEST_F(ElevatedTest, SuMode) {
  const std::string log = OpenLog();
  TRunCommandElevated runner("rootpw", false, shell_, "-c");
  runner.AsRoot = false;  // a desktop user's wizard
  std::string output;
  ASSERT_TRUE(runner.Run("echo hello", output));
  // Root's shell starts the output on a line of its own after su's prompt.
  EXPECT_EQ(output, "\nhello\n");
  EXPECT_EQ(ReadFile(dir_ + "/sh.args"), "-c|su -c 'echo; exec </dev/null; echo hello'|\n");
  EXPECT_EQ(ReadFile(dir_ + "/su.args"), "-c\necho; exec </dev/null; echo hello\n");
  EXPECT_EQ(ReadFile(dir_ + "/su.stdin"), "rootpw");
  EXPECT_EQ(LoggedSince(log, "Shell command: echo hello")[1],
            "7 Shell command: su -c 'echo; exec </dev/null; echo hello'");
  EXPECT_EQ(ReadFile(log).find("rootpw"), std::string::npos);
}

// Root mode of a wizard that runs as root: the command goes to root's shell
// directly, without su, and the password is written nowhere.
TEST_F(ElevatedTest, RootModeAsRootNeedsNoSu) {
  const std::string log = OpenLog();
  const std::string shell = bin_ + "/stdin-sh";
  WriteScript(shell, "readlink /proc/$$/fd/0 > \"" + dir_ + "/sh.stdin\"\nexec /bin/sh \"$@\"\n");
  TRunCommandElevated runner("rootpw", false, shell, "-c");
  runner.AsRoot = true;
  std::string output;
  ASSERT_TRUE(runner.Run("echo hello", output));
  EXPECT_EQ(output, "hello\n");
  EXPECT_FALSE(fs::exists(dir_ + "/su.args"));
  EXPECT_EQ(ReadFile(dir_ + "/sh.stdin"), "/dev/null\n");
  EXPECT_EQ(LoggedSince(log, "Shell command: echo hello"),
            (std::vector<std::string>{"6 Shell command: echo hello", "7 Shell command: exec </dev/null; echo hello",
                                      "7 Shell output: hello"}));
  // Sudo chosen as root stays sudo (which asks root for nothing).
  TRunCommandElevated sudo("pw", true, shell_, "-c");
  sudo.AsRoot = true;
  ASSERT_TRUE(sudo.Run("echo hello", output));
  EXPECT_TRUE(fs::exists(dir_ + "/sudo.args"));
}

// The lines that the run's commands write are the ones they always wrote,
// byte for byte, at every level: a fixed series of elevated and plain
// commands (a password echoed, output with control characters and arrows,
// a long failure cut for its line, a missing program), compared with the
// logs recorded at levels 9 and 6.
TEST_F(ElevatedTest, TheRunsCommandsLogWhatTheyAlwaysLogged) {
  for (const int level : {9, 6}) {
    SCOPED_TRACE(level);
    const std::string log = OpenLog();
    LogInfo->LogLevel = level;
    const std::string opened = ReadFile(log);
    std::string output;
    TRunCommandElevated sudo("Pw-S3cret", true, "/bin/sh", "-c");
    sudo.Run("echo hello", output);
    sudo.Run("cat " + dir_ + "/sudo.password", output);
    sudo.Run("printf 'a\\tb\\001 --> c\\r\\n--> d  \\n'", output);
    sudo.Run("fail1500", output);
    TRunCommandElevated su("Root-S3cret", false, "/bin/sh", "-c");
    su.Run("echo Root-S3cret via su; exit 2", output);
    RunShellCommand("printf 'x\\ny\\n'", output);
    RunShellCommand("echo no; exit 3", output);
    EXPECT_EQ(GetCommandOutput("echo one two"), "one two");
    int32_t exitCode = 0;
    std::vector<std::string> lines;
    RunCommandAndCaptureOut("no-such-program here", lines, exitCode, 0);
    const std::string written =
        std::regex_replace(LogForComparison(ReadFile(log).substr(opened.size()), {{dir_, "DIR"}}),
                           std::regex("'[^' ]*/tevro-sudo[.-][A-Za-z0-9]{6}/"), "'SUDODIR/");
    const std::string recorded =
        std::string(TEVRO_SOURCE_DIR) + "/tests/fixtures/runners/run-level" + std::to_string(level) + ".log";
    EXPECT_EQ(written, RecordedLog(recorded, written));
    FreeProgramLog();
  }
}

// The command itself never reads the password: its standard input is
// /dev/null in both modes, also where sudo or su read nothing (here the
// stand-ins for su and sudo leave the pipe as it is).
TEST_F(ElevatedTest, TheCommandReadsNothing) {
  WriteScript(bin_ + "/su", "IFS= read -r first\nexec /bin/sh -c \"$2\"\n");
  for (const bool sudo : {true, false}) {
    TRunCommandElevated runner("the-password", sudo, "/bin/sh", "-c");
    runner.AsRoot = false;
    std::string output;
    ASSERT_TRUE(runner.Run("readlink /proc/self/fd/0; cat; echo end", output));
    EXPECT_EQ(output, std::string(sudo ? "" : "\n") + "/dev/null\nend\n") << (sudo ? "sudo" : "su");
  }
}

TEST_F(ElevatedTest, FailuresCarryThePrefix) {
  const std::string log = OpenLog();
  TRunCommandElevated runner("", true, "/bin/sh", "-c");
  EXPECT_TRUE(LogInfo->ConfidentialStrings.empty());
  std::string output;
  EXPECT_FALSE(runner.Run("fail1500", output));
  std::string digits;
  for (int i = 0; i < 150; ++i) digits += "0123456789";
  EXPECT_EQ(output, "Error in RunCommand: " + digits);
  EXPECT_EQ(LoggedSince(log, "Error in RunCommand")[0], "6 Error in RunCommand: " + digits.substr(0, 1000) + "...");
  EXPECT_EQ(ReadFile(dir_ + "/sudo.password"), "\n");

  EXPECT_FALSE(runner.Run("false", output));
  EXPECT_EQ(output, "Error in RunCommand: ");
  TRunCommandElevated noShell("pw", true, dir_ + "/no-shell", "-c");
  EXPECT_FALSE(noShell.Run("true", output));
  EXPECT_EQ(output, "Error in RunCommand: ");
}

// A command that cannot even be started says why in the log: the launcher's
// reason at level 3, or the shell's own message in the error line.
TEST_F(ElevatedTest, ACommandThatCannotStartLogsWhy) {
  struct Case {
    const char* what;
    bool withoutSudo;  ///< PATH holds no sudo
    std::string shell;
    std::string launcherLine;  ///< the level-3 line, "" for none
    std::string inErrorLine;   ///< what the "Error in RunCommand: " line shows
  };
  const Case cases[] = {
      {"missing shell", false, dir_ + "/no-shell",
       "3 The command could not be run: Executable not found: \"" + dir_ + "/no-shell\"", ""},
      {"missing sudo", true, "/bin/sh", "", "sudo: not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string log = OpenLog();
    if (c.withoutSudo) {
      fs::remove(bin_ + "/sudo");
      setenv("PATH", bin_.c_str(), 1);
    }
    TRunCommandElevated runner("pw", true, c.shell, "-c");
    std::string output;
    EXPECT_FALSE(runner.Run("true", output));
    EXPECT_EQ(output.rfind("Error in RunCommand: ", 0), 0u);
    const auto launcher = LoggedSince(log, "The command could not be run");
    EXPECT_EQ(launcher.empty() ? std::string() : launcher[0], c.launcherLine);
    const auto error = LoggedSince(log, "Error in RunCommand");
    ASSERT_FALSE(error.empty());
    EXPECT_NE(error[0].find(c.inErrorLine), std::string::npos) << error[0];
    FreeProgramLog();
  }
}

// The output is cut for the error line before a secret, never through it:
// a cut through it would leave its start behind.
TEST_F(ElevatedTest, SecretAcrossTheCutIsMasked) {
  const std::string log = OpenLog();
  const std::string secret = "Secret-Across-The-Cut";
  LogInfo->AddConfidentialString(secret);
  TRunCommandElevated runner("pw", true, "/bin/sh", "-c");
  std::string output;
  EXPECT_FALSE(runner.Run("head -c 990 /dev/zero | tr '\\0' x; printf " + secret + "; exit 1", output));
  const std::string line = LoggedSince(log, "Error in RunCommand")[0];
  EXPECT_EQ(line, "6 Error in RunCommand: " + std::string(990, 'x') + "...");
  EXPECT_EQ(ReadFile(log).find("Secret-Acr"), std::string::npos);
}

// The line's own cut marker can complete a secret with the output's last
// bytes kept: the line then holds the secret's whole text, so it is masked
// like any other occurrence, although the output alone does not hold it.
TEST_F(ElevatedTest, SecretCompletedByTheCutMarkerIsMasked) {
  const std::string log = OpenLog();
  LogInfo->AddConfidentialString("ab..");
  std::string output;
  EXPECT_FALSE(RunAndLogShellCommand("false", output, [] {
    TChildResult failed;
    failed.Started = true;
    failed.WaitStatus = 1 << 8;
    failed.Output = std::string(998, 'x') + "abcdef";
    return failed;
  }));
  EXPECT_EQ(LoggedSince(log, "Error in RunCommand")[0],
            "6 Error in RunCommand: " + std::string(998, 'x') + "***(confidential)***.");
}

// The commands start in the runner's working directory, in both modes.
TEST_F(ElevatedTest, CommandsStartInTheWorkingDirectory) {
  for (const bool sudo : {true, false}) {
    TRunCommandElevated runner("pw", sudo, "/bin/sh", "-c");
    runner.WorkingDirectory = bin_;
    std::string output;
    ASSERT_TRUE(runner.Run("pwd", output));
    EXPECT_EQ(output, bin_ + "\n") << (sudo ? "sudo" : "su");
  }
}

// A directory held open is where the commands start, in both modes, even
// after it has been moved: root's shell never looks for it by its path.
TEST_F(ElevatedTest, CommandsStartInAHeldDirectoryWhereverItWent) {
  const int held = open(bin_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 3);
  const std::string moved = dir_ + "/moved";
  ASSERT_EQ(rename(bin_.c_str(), moved.c_str()), 0);
  std::filesystem::create_directories(bin_);
  for (const bool sudo : {true, false}) {
    TRunCommandElevated runner("pw", sudo, "/bin/sh", "-c");
    runner.WorkingDirectory = "/proc/self/fd/" + std::to_string(held);
    std::string output;
    ASSERT_TRUE(runner.Run("pwd -P", output)) << output;
    EXPECT_EQ(output, moved + "\n") << (sudo ? "sudo" : "su");
  }
  close(held);
}

// Quoted words reach the command exactly, in both modes, and run nothing.
TEST_F(ElevatedTest, QuotedArgumentsArriveLiterally) {
  const std::string marker = dir_ + "/ran";
  const std::vector<std::string> texts = {
      "a b",
      "it's",
      "say \"hi\"",
      "$HOME",
      "`touch " + marker + "`",
      "\\",
      "back\\slash",
      "\\\"",
      "$(touch " + marker + ")",
      "tab\tand\nnewline",
      "",
      "'",
      "*",
      "a\\$b\\`c",
      "%s %d",
  };
  for (const bool sudo : {true, false}) {
    TRunCommandElevated runner("pw", sudo, "/bin/sh", "-c");
    for (const auto& text : texts) {
      std::string output;
      ASSERT_TRUE(runner.Run("printf '%s|' " + runner.QuoteArgument(text), output)) << text;
      EXPECT_EQ(output, text + "|") << (sudo ? "sudo: " : "su: ") << text;
    }
  }
  EXPECT_FALSE(fs::exists(marker));
}

}  // namespace

// The checks before the password page against a real package server on
// loopback with the real wget, and fake hostname programs in a directory put
// first on PATH; and the programs run together with their time-outs.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "TevroLinuxInstaller_PreflightCheck.h"
#include "TevroLinuxInstaller_Progress.h"
#include "TevroLinuxInstaller_ResourceStrings.h"
#include "TevroLinuxInstaller_RunCommand.h"
#include "TevroLinuxInstaller_Text.h"
#include "support/LoopbackServer.h"
#include "support/RecordingProgress.h"
#include "support/TestFiles.h"
#include "support/TestPorts.h"
#include "tevrocorvane_Preflight.h"
#include "tevrocorvane_QueryData.h"
#include "tvlog.h"
#include "tvprogramdir.h"

namespace fs = std::filesystem;

namespace {

// The last argument makes setenv replace a value that is already there. The change lasts for the
// whole process and reaches the programs started from it, so a test should change only variables
// that SetUp saves and TearDown puts back.
void SetEnv(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

/// True once `pid` no longer runs (gone, or a zombie waiting for its reaper).
bool Gone(pid_t pid) {
  // A killed process may take a moment to disappear, so the state is polled: 200 rounds of 10 ms,
  // about two seconds, before the process counts as still running.
  for (int i = 0; i < 200; ++i) {
    // Signal 0 delivers nothing and only asks whether the process exists. Just ESRCH counts as
    // gone, because another error such as EPERM would mean that it is still there.
    if (kill(pid, 0) != 0 && errno == ESRCH) return true;
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    // The program name stands in parentheses and may itself hold spaces or a ')', so the last ')'
    // is the one to look for. In "123 (sleep) Z 1" it is at index 10 and the state letter at index
    // 12, hence close + 2.
    const size_t close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') return true;
    usleep(10000);
  }
  return false;
}

class PreflightTest : public ::testing::Test {
public:
  // Runs again for PreflightFaultTest, a suite of its own that inherits these static members, so
  // the set-up has to work after an earlier TearDownTestSuite.
  static void SetUpTestSuite() {
    SuiteTemporary = std::make_unique<TTemporaryDirectory>("tevro-preflight");
    ASSERT_FALSE(SuiteTemporary->Path().empty());
    SuiteDir = SuiteTemporary->Path();
    fs::create_directories(SuiteDir + "/www/v43");
    fs::create_directories(SuiteDir + "/www/interp");
    WriteFile(SuiteDir + "/www/v43/l-tevro-server_1.tevro", "archive");
    Server = std::make_unique<TLoopbackServer>(SuiteDir + "/www", SuiteDir + "/server");
    ASSERT_TRUE(Server->Start());
  }
  static void TearDownTestSuite() {
    // The server goes first because its served files and its own directory lie inside the
    // temporary directory released next.
    Server.reset();
    SuiteTemporary.reset();
  }

  void SetUp() override {
    // PATH has to stay first in this list: Saved[0] is read below as the original search path.
    for (const char* name : {"PATH", "WGETRC", "http_proxy", "https_proxy", "no_proxy", "NO_PROXY"}) {
      const char* value = std::getenv(name);
      // Whether a variable was set is kept apart from its value, so that TearDown can tell an
      // empty variable from an absent one.
      Saved.push_back({name, value != nullptr, value != nullptr ? value : ""});
    }
    // wget honours these variables, so a proxy configured on the test machine could otherwise come
    // between it and the loopback server.
    unsetenv("http_proxy");
    unsetenv("https_proxy");
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
    // With this file wget accepts the server's certificate; the CertificateUnknown case removes
    // the variable and expects a refusal.
    SetEnv("WGETRC", Server->WgetrcFile);
    ASSERT_FALSE(Temporary.Path().empty());
    Dir = Temporary.Path();
    Bin = Dir + "/bin";
    fs::create_directories(Bin);
    // Bin comes first so that a fake program wins over the system's, while the old path behind it
    // still supplies the real wget and the other tools.
    SetEnv("PATH", Bin + ":" + Saved[0].Value);
    SetHostName("echo server.example.org");

    Request = TPreflightRequest::FromBuildSettings();
    Request.PackageServerUrl = "https://" + Server->HttpsHostPath("v43/");
    Request.InterpreterRepositoryUrl = Server->HttpUrl("interp/");
    Request.DownloadDirectory = Dir;
    Request.InterpreterDirectory = Dir + "/bin";
    // One byte each keeps the space checks from failing on a nearly full disk.
    Request.DownloadSpaceBytes = Request.InterpreterSpaceBytes = 1;
  }

  void TearDown() override {
    for (const auto& saved : Saved) {
      if (saved.Set)
        setenv(saved.Name.c_str(), saved.Value.c_str(), 1);
      else
        unsetenv(saved.Name.c_str());
    }
  }

  /// hostname prints what `body` prints (a /bin/sh script body).
  void SetHostName(const std::string& body) { WriteTool("hostname", body); }

  // The file needs its execute permission to be found and run as a program. Tests call this again
  // for hostname after SetUp, and the later body has to take the place of the earlier one.
  void WriteTool(const std::string& name, const std::string& body) {
    WriteFile(Bin + "/" + name, "#!/bin/sh\n" + body + "\n");
    fs::permissions(Bin + "/" + name, fs::perms::owner_all);
  }

  // The reference points into `results`, so the vector must outlive it; do not pass a temporary
  // and keep the result. A missing check throws, which fails the test.
  static const TPreflightResult& Find(const std::vector<TPreflightResult>& results, TPreflightCheck check) {
    for (const auto& r : results)
      if (r.Check == check) return r;
    throw std::runtime_error("check missing");
  }

  struct SavedVariable {
    std::string Name;
    bool Set;
    std::string Value;
  };
  std::vector<SavedVariable> Saved;
  TTemporaryDirectory Temporary{"tevro-preflight-case"};
  std::string Dir, Bin;
  TPreflightRequest Request;

  /// A progress that takes nothing, for the checks nobody watches.
  TProgress Nobody;
  static inline std::unique_ptr<TTemporaryDirectory> SuiteTemporary;
  static inline std::string SuiteDir;
  static inline std::unique_ptr<TLoopbackServer> Server;
};

TEST_F(PreflightTest, EverythingInPlacePassesInOrder) {
  TRecordingProgress progress;
  const auto results = RunPreflightChecks(Request, progress);
  ASSERT_EQ(results.size(), 6u);
  const std::vector<TPreflightCheck> order = {
      TPreflightCheck::PackageServer, TPreflightCheck::InterpreterRepository, TPreflightCheck::Tools,
      TPreflightCheck::DownloadSpace, TPreflightCheck::InterpreterSpace,      TPreflightCheck::HostName};
  for (size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(results[i].Check, order[i]) << i;
    EXPECT_TRUE(results[i].Passed) << i << ": " << results[i].Subject << " " << results[i].Detail;
  }
  EXPECT_TRUE(AllPreflightChecksPassed(results));
  EXPECT_EQ(results[0].Reason, TPreflightReason::Reachable);
  EXPECT_EQ(results[0].Subject, Request.PackageServerUrl);
  EXPECT_EQ(results[2].Subject, "wget cpio gzip gunzip tar gpgv");
  EXPECT_EQ(results[5].Subject, "server.example.org");
  // Both directories lie on one file system: each needs room for both.
  EXPECT_EQ(results[3].RequiredBytes, 2u);
  // The window of whoever waits stays painted meanwhile.
  EXPECT_GT(progress.ResponsiveCalls, 0);
}

// One fault at a time: the check it concerns fails with its reason, every
// other check still passes.
struct FaultCase {
  // Becomes part of the test's name, so it must be unique in the table and consist of characters
  // GoogleTest allows there, such as letters and digits.
  const char* Name;
  // Runs in the test body after SetUp, so it may alter the request, the fake programs or the
  // environment of a set-up that would otherwise pass.
  std::function<void(PreflightTest&, TPreflightRequest&)> Make;
  // The order matters when Subject is given, because that is compared with the first entry's
  // result.
  std::vector<std::pair<TPreflightCheck, TPreflightReason>> Failed;
  std::string Subject;  ///< of the first failed check, when given
};

// GoogleTest finds this by argument type and prints the case's name instead of the raw bytes of
// the structure.
void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.Name; }

class PreflightFaultTest : public PreflightTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(PreflightFaultTest, FailsTheCheckItConcerns) {
  GetParam().Make(*this, Request);
  const auto results = RunPreflightChecks(Request, Nobody);
  ASSERT_EQ(results.size(), 6u);
  EXPECT_FALSE(AllPreflightChecksPassed(results));
  for (const auto& r : results) {
    bool expectedToFail = false;
    for (const auto& [check, reason] : GetParam().Failed) {
      if (check != r.Check) continue;
      expectedToFail = true;
      EXPECT_FALSE(r.Passed) << static_cast<int>(check);
      EXPECT_EQ(r.Reason, reason) << static_cast<int>(check) << ": " << r.Subject << " " << r.Detail;
    }
    if (!expectedToFail) {
      EXPECT_TRUE(r.Passed) << static_cast<int>(r.Check) << ": " << r.Subject << " " << r.Detail;
    }
  }
  if (!GetParam().Subject.empty()) {
    EXPECT_EQ(Find(results, GetParam().Failed.front().first).Subject, GetParam().Subject);
  }
}

const std::vector<FaultCase> FaultCases = {
    {"ServerDown",
     [](PreflightTest&, TPreflightRequest& r) {
       r.PackageServerUrl = "https://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/v43/";
     },
     {{TPreflightCheck::PackageServer, TPreflightReason::NetworkFailure}},
     ""},
    {"PackageDirectoryMissing",
     [](PreflightTest&, TPreflightRequest& r) { r.PackageServerUrl += "nothing-here/"; },
     {{TPreflightCheck::PackageServer, TPreflightReason::ServerError}},
     ""},
    {"CertificateUnknown",
     [](PreflightTest&, TPreflightRequest&) { unsetenv("WGETRC"); },
     {{TPreflightCheck::PackageServer, TPreflightReason::CertificateRefused}},
     ""},
    // The run's downloads go through the environment's proxy, and so do
    // the checks.
    {"EnvironmentProxyDown",
     [](PreflightTest&, TPreflightRequest&) {
       const std::string proxy = "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort());
       SetEnv("https_proxy", proxy);
       SetEnv("http_proxy", proxy);
     },
     {{TPreflightCheck::PackageServer, TPreflightReason::NetworkFailure},
      {TPreflightCheck::InterpreterRepository, TPreflightReason::NetworkFailure}},
     ""},
    {"ToolMissing",
     [](PreflightTest& t, TPreflightRequest&) {
       // Only the tools other than cpio, found where the system keeps them.
       const std::string& bin = t.Bin;
       // The fake hostname is already in this directory, so cpio is the one program missing once
       // PATH is narrowed to it.
       for (const char* tool : {"wget", "gzip", "gunzip", "tar", "gpgv"}) {
         for (const char* dir : {"/usr/bin/", "/bin/"})
           if (fs::exists(std::string(dir) + tool)) {
             // The first directory that has the tool is enough. Without the break, a system
             // offering it in both places would make the second create_symlink throw, because the
             // link already exists.
             fs::create_symlink(std::string(dir) + tool, bin + "/" + tool);
             break;
           }
       }
       SetEnv("PATH", bin);
     },
     {{TPreflightCheck::Tools, TPreflightReason::ToolsMissing}},
     "cpio"},
    {"TooLittleSpace",
     [](PreflightTest&, TPreflightRequest& r) { r.DownloadSpaceBytes = uint64_t{1} << 60; },
     {{TPreflightCheck::DownloadSpace, TPreflightReason::TooLittleSpace},
      {TPreflightCheck::InterpreterSpace, TPreflightReason::TooLittleSpace}},
     ""},
    {"DirectoryMissing",
     [](PreflightTest&, TPreflightRequest& r) { r.DownloadDirectory += "/not-there"; },
     {{TPreflightCheck::DownloadSpace, TPreflightReason::SpaceUnknown}},
     ""},
    {"HostNameNotQualified",
     [](PreflightTest& t, TPreflightRequest&) { t.SetHostName("echo 'localhost extra'"); },
     {{TPreflightCheck::HostName, TPreflightReason::InvalidHostName}},
     "localhost"},
    {"HostNameEmpty",
     [](PreflightTest& t, TPreflightRequest&) { t.SetHostName("exit 1"); },
     {{TPreflightCheck::HostName, TPreflightReason::InvalidHostName}},
     ""},
};

// The generator puts the case name in place of an index, giving names such as
// Faults/PreflightFaultTest.FailsTheCheckItConcerns/ServerDown.
INSTANTIATE_TEST_SUITE_P(Faults, PreflightFaultTest, ::testing::ValuesIn(FaultCases),
                         [](const ::testing::TestParamInfo<FaultCase>& c) { return std::string(c.param.Name); });

// The checks take the path of the run's downloads: the proxy the user chose
// (one for the server's repositories, which the run's own downloads do not
// use) plays no part, the environment's proxy does, and its user-info is
// shown masked, in the dialog's reason and in the log.
TEST_F(PreflightTest, ChecksTakeThePathOfTheRunsDownloads) {
  const std::string log = Dir + "/log";
  THostPaths paths = DefaultHostPaths();
  paths.LogDirectory = log;
  SetHostPaths(paths);
  CreateProgramLog("preflight.log");
  ASSERT_NE(LogInfo, nullptr);
  TCorvaneData data;
  data.Proxy = "http://chosen:Chosen-Secret@127.0.0.1:" + std::to_string(ClosedLoopbackPort());
  TInstallationSettings settings = DefaultInstallationSettings();
  settings.PackageServerUrl43 = Server->HttpsHostPath("v43/");
  settings.ScriptInterpreterUrl = Server->HttpUrl("interp/");
  TPreflightRequest request = PreflightRequestFor(Request, data, settings);
  request.DownloadDirectory = Dir;
  request.InterpreterDirectory = Dir + "/bin";
  auto results = RunPreflightChecks(request, Nobody);
  EXPECT_TRUE(Find(results, TPreflightCheck::PackageServer).Passed);
  EXPECT_TRUE(Find(results, TPreflightCheck::InterpreterRepository).Passed);
  EXPECT_EQ(Find(results, TPreflightCheck::PackageServer).Proxy, "");

  const std::string proxy = "http://user:Env-Secret@127.0.0.1:" + std::to_string(ClosedLoopbackPort());
  SetEnv("https_proxy", proxy);
  SetEnv("no_proxy", "interp.example.org,.example.net");
  results = RunPreflightChecks(request, Nobody);
  const TPreflightResult& server = Find(results, TPreflightCheck::PackageServer);
  EXPECT_EQ(server.Reason, TPreflightReason::NetworkFailure);
  EXPECT_EQ(server.Proxy, MaskUrlUserInfo(proxy));
  // The interpreter repository is plain HTTP, and http_proxy is unset.
  EXPECT_TRUE(Find(results, TPreflightCheck::InterpreterRepository).Passed);
  ResetResourceStrings();
  const std::string reason = PreflightLines(results)[0].Reason;
  EXPECT_EQ(reason, request.PackageServerUrl + " cannot be reached through the proxy http://****@127.0.0.1:" +
                        proxy.substr(proxy.rfind(':') + 1) + ".");
  const std::string written = ReadFile(LogInfo->FileName);
  EXPECT_NE(written.find("(through the proxy http://****@127.0.0.1:"), std::string::npos) << written;
  for (const char* secret : {"Env-Secret", "Chosen-Secret", "chosen"})
    EXPECT_EQ(written.find(secret), std::string::npos) << secret;
  FreeProgramLog();
  SetHostPaths(DefaultHostPaths());
}

TEST(EnvironmentProxy, SchemeAndNoProxy) {
  const char* names[] = {"http_proxy", "https_proxy", "no_proxy"};
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  for (const char* name : names) {
    const char* value = std::getenv(name);
    saved.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
  }
  struct Case {
    const char* url;
    const char* noProxy;
    const char* expected;
  };
  const Case cases[] = {
      {"https://pkg.example.org/v43/", "", "http://secure:3128"},
      {"http://pkg.example.org/v43/", "", "http://plain:3128"},
      {"ftp://pkg.example.org/", "", ""},
      {"https://pkg.example.org:8443/", "pkg.example.org", ""},
      {"https://a.pkg.example.org/", "example.org", ""},
      {"https://a.pkg.example.org/", ".example.org", ""},
      {"https://notexample.org/", "example.org", "http://secure:3128"},
      {"https://u:p@pkg.example.org/", " other.org , PKG.example.org ", ""},
  };
  setenv("https_proxy", "http://secure:3128", 1);
  setenv("http_proxy", "http://plain:3128", 1);
  for (const Case& c : cases) {
    setenv("no_proxy", c.noProxy, 1);
    EXPECT_EQ(EnvironmentProxyFor(c.url), c.expected) << c.url << " with no_proxy " << c.noProxy;
  }
  for (const auto& [name, value] : saved)
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
}

TEST_F(PreflightTest, HangingHostNameIsKilledAtItsTimeOut) {
  // The fake leaves its process id behind and then hangs in a grandchild.
  SetHostName("echo $$ > '" + Dir + "/pid'\nsleep 60 &\necho $! > '" + Dir + "/child'\nwait");
  Request.ChildTimeoutMs = 500;
  const auto results = RunPreflightChecks(Request, Nobody);
  const TPreflightResult& host = Find(results, TPreflightCheck::HostName);
  EXPECT_FALSE(host.Passed);
  EXPECT_EQ(host.Reason, TPreflightReason::TimedOut);
  // Neither the program nor the process it started is left behind.
  for (const char* file : {"/pid", "/child"}) {
    const pid_t pid = std::atoi(ReadFile(Dir + file).c_str());
    ASSERT_GT(pid, 0) << file;
    EXPECT_TRUE(Gone(pid)) << file;
  }
  EXPECT_TRUE(Find(results, TPreflightCheck::PackageServer).Passed);
}

TEST_F(PreflightTest, WithoutWgetNothingIsFetchedAndToolsSaySo) {
  SetEnv("PATH", Bin);
  const auto results = RunPreflightChecks(Request, Nobody);
  for (const auto check : {TPreflightCheck::PackageServer, TPreflightCheck::InterpreterRepository}) {
    EXPECT_EQ(Find(results, check).Reason, TPreflightReason::NotChecked);
    EXPECT_EQ(Find(results, check).Detail, "Executable not found: \"wget\"");
  }
  EXPECT_EQ(Find(results, TPreflightCheck::Tools).Subject, "wget cpio gzip gunzip tar gpgv");
  EXPECT_TRUE(Find(results, TPreflightCheck::HostName).Passed);
}

TEST(RunProgramsTogether, KeepsEachOutputAndStatusApart) {
  std::vector<TTimedProgram> programs(3);
  programs[0].Program = "/bin/sh";
  // Output collects both standard output and standard error, in the order written.
  programs[0].Arguments = {"-c", "echo one; echo err >&2; exit 3"};
  programs[1].Program = "/bin/sh";
  programs[1].Arguments = {"-c", "printf %s \"$TEVRO_TEST_VALUE\""};
  programs[1].Environment = {{"TEVRO_TEST_VALUE", "from the environment"}};
  programs[2].Program = "tevro-no-such-program";
  RunProgramsTogether(programs);
  EXPECT_TRUE(programs[0].Started && !programs[0].TimedOut);
  EXPECT_EQ(programs[0].Output, "one\nerr\n");
  // WaitStatus is the raw value from wait, not the exit code, so it has to be taken apart with the
  // macros.
  EXPECT_TRUE(WIFEXITED(programs[0].WaitStatus) && WEXITSTATUS(programs[0].WaitStatus) == 3);
  EXPECT_EQ(programs[1].Output, "from the environment");
  EXPECT_EQ(programs[1].WaitStatus, 0);
  // A program that cannot be found reports its own error and does not keep the others in the list
  // from running.
  EXPECT_FALSE(programs[2].Started);
  EXPECT_EQ(programs[2].Error, "Executable not found: \"tevro-no-such-program\"");
}

// The reasons as the dialog words them (English texts).
TEST(PreflightLines, WordEachReason) {
  ResetResourceStrings();
  TPreflightResult space;
  space.Check = TPreflightCheck::DownloadSpace;
  space.Reason = TPreflightReason::TooLittleSpace;
  space.Subject = "/opt/inst/..";
  space.FreeBytes = 3 * 1024 * 1024 + 1;
  space.RequiredBytes = 400 * 1024 * 1024;
  TPreflightResult network;
  network.Reason = TPreflightReason::NetworkFailure;
  network.Subject = "https://download.example.org/%2/";
  TPreflightResult host;
  host.Check = TPreflightCheck::HostName;
  host.Passed = true;
  host.Reason = TPreflightReason::ValidHostName;
  host.Subject = "server.example.org";

  network.Proxy = "http://****@proxy.example.org:3128";
  const auto lines = PreflightLines({space, network, host});
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].Check, "Free space for the setup package");
  EXPECT_EQ(lines[0].Result, "failed");
  EXPECT_EQ(lines[0].Reason, "/opt/inst/..: 3 MiB free, 400 MiB needed");
  // A "%2" inside an address stays as it is.
  EXPECT_EQ(lines[1].Reason,
            "https://download.example.org/%2/ cannot be reached through the proxy http://****@proxy.example.org:3128.");
  EXPECT_EQ(lines[2].Result, "passed");
  EXPECT_TRUE(lines[2].Passed);
  network.Proxy.clear();
  EXPECT_EQ(PreflightLines({network})[0].Reason, "https://download.example.org/%2/ cannot be reached.");
}

}  // namespace

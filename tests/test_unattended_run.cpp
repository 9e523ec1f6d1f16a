// The program without a window, as a process of its own with neither DISPLAY
// nor WAYLAND_DISPLAY: --answers against a package server on loopback (the
// program with a test's settings, which is the delivered program's main with
// other server addresses), --check, the answers files and passwords it
// refuses, and that no secret shows anywhere but in properties.conf.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TevroLinuxInstaller_RunCommand.h"
#include "TevroLinuxInstaller_Stop.h"
#include "TevroPackageDownloader.h"
#include "TevroSettings.h"
#include "support/InstallTestSupport.h"
#include "support/LoopbackServer.h"
#include "support/TestFiles.h"
#include "support/TestUsers.h"
#include "tvRunCommandElevated.h"

// POSIX leaves it to the program to declare this variable. RunProgram copies the list to build
// each child's environment and never changes it here.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// DefaultVersion is the package that lies in the tree, NewerVersion the one the loopback server
// offers. The tests tell from the version in a directory name which package was used, so the two
// must differ.
const std::string DefaultVersion = "4.3.1.5-1";
const std::string NewerVersion = "4.3.1.6-1";
// No secret is part of another, so a hit when searching output, logs or process data points to
// exactly one of them.
const std::string ElevationSecret = "Sudo-S3cret!";
const std::string AdminSecret = "Adm1n-S3cret";
const std::string UcsSecret = "Ucs-S3cret";

/// The process ids of this test's descendants, now: the processes it
/// started, theirs, and so on. Tests of other build trees run beside this
/// one with the same secrets; their processes are not looked at.
std::vector<std::string> OwnDescendants() {
  // One pass over /proc fills a map from parent id to child ids; the walk below then needs no
  // further reads. Ids stay text, as they are used again to build /proc paths.
  std::map<std::string, std::vector<std::string>> children;
  if (DIR* proc = opendir("/proc")) {
    while (const dirent* entry = readdir(proc)) {
      const std::string id = entry->d_name;
      // Only directories named by digits alone are processes; names such as "self" or "meminfo"
      // are passed over.
      if (id.find_first_not_of("0123456789") != std::string::npos) continue;
      // "pid (comm) state ppid ...": the command's name may hold blanks.
      const std::string stat = ReadFile("/proc/" + id + "/stat");
      // The search runs from the end because the command's name may itself hold a ')'. For "812
      // (a) b) S 40 ..." the last ')' is the one before " S 40", so state becomes "S" and parent
      // "40".
      const size_t end = stat.rfind(')');
      // Text without a ')' names no parent, so the entry is left out rather than filed under a
      // wrong one.
      if (end == std::string::npos) continue;
      std::istringstream fields(stat.substr(end + 1));
      std::string state, parent;
      fields >> state >> parent;
      children[parent].push_back(id);
    }
    closedir(proc);
  }
  std::vector<std::string> found;
  // The walk starts at this process, which is itself not put into the result. Each child goes both
  // into the result and onto the stack, so grandchildren and deeper levels are reached too.
  // Looking up a process without children just adds an empty list to the map.
  std::vector<std::string> open = {std::to_string(getpid())};
  while (!open.empty()) {
    const std::string id = open.back();
    open.pop_back();
    for (const std::string& child : children[id]) {
      found.push_back(child);
      open.push_back(child);
    }
  }
  return found;
}

/// What a run of the program left.
struct TProgramRun {
  // Stays -1 when the program could not be started or was ended by a signal. A real exit status
  // lies between 0 and 255, so -1 cannot be mistaken for one.
  int Status = -1;
  std::string Out, Err;
  /// Argument lists, and environments of any process but the program (which
  /// is handed the passwords in its environment), that held a secret.
  std::set<std::string> Leaks;
};

/// Starts `program` with `arguments` and this process's environment without
/// DISPLAY, WAYLAND_DISPLAY, QT_QPA_PLATFORM and the password variables,
/// plus `variables`; as user `user` when it is not 0; standard output and
/// error into outputDir/stdout and outputDir/stderr. The process id, or -1.
pid_t StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const std::map<std::string, std::string>& variables, const std::string& outputDir, uid_t user = 0) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "QT_QPA_PLATFORM" || name.rfind("TEVRO_", 0) == 0 ||
        variables.count(name) != 0)
      continue;
    environment.push_back(text);
  }
  for (const auto& [name, value] : variables) environment.push_back(name + "=" + value);
  std::vector<std::string> command;
  if (user != 0) {
    const std::string id = std::to_string(user);
    command = {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"};
  }
  command.push_back(program);
  command.insert(command.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  const std::string outFile = outputDir + "/stdout";
  const std::string errFile = outputDir + "/stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

/// Runs `program` as StartProgram does and waits for its end. While it runs,
/// the argument list and environment of every process this test started
/// (and of theirs) are sampled for `secrets`; the environments of the
/// process started and of processes of `program` (or of `alsoPrograms`,
/// started on the way) are the program's own.
TProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                       const std::map<std::string, std::string>& variables, const std::vector<std::string>& secrets,
                       const std::string& outputDir, uid_t user = 0,
                       const std::vector<std::string>& alsoPrograms = {}) {
  TProgramRun run;
  const pid_t pid = StartProgram(program, arguments, variables, outputDir, user);
  if (pid < 0) {
    ADD_FAILURE() << "cannot start " << program;
    return run;
  }
  const std::string outFile = outputDir + "/stdout";
  const std::string errFile = outputDir + "/stderr";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << program << " did not end";
      break;
    }
    for (const std::string& id : OwnDescendants()) {
      const std::string words = ReadFile("/proc/" + id + "/cmdline");
      const std::string first = words.substr(0, words.find('\0'));
      const bool own = id == std::to_string(pid) || first == program ||
                       std::find(alsoPrograms.begin(), alsoPrograms.end(), first) != alsoPrograms.end();
      const std::string variablesOf = own ? std::string() : ReadFile("/proc/" + id + "/environ");
      for (const std::string& secret : secrets) {
        if (words.find(secret) != std::string::npos) run.Leaks.insert(id + " arguments: " + words);
        if (variablesOf.find(secret) != std::string::npos) run.Leaks.insert(id + " environment: " + variablesOf);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.Out = ReadFile(outFile);
  run.Err = ReadFile(errFile);
  return run;
}

/// A delivered tree with the program of the test's settings, its log and
/// the setup script's log in the test's directory.
class UnattendedRun : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_FALSE(Tmp.empty());
    chmod(Tmp.c_str(), 0755);
    Tree = Tmp + "/tree";
    LogDir = Tmp + "/log";
    ScriptLogDir = Tmp + "/scriptlog";
    StateDir = Tmp + "/root-state";
    // The stage without the private directories that runs of the staged
    // program by other tests make and remove beside its bin/ meanwhile.
    Sh("mkdir -p " + Q(Tree) + " && tar -C " + Q(TEVRO_STAGE_DIR) +
       " --exclude='tevro-sudo.*' --exclude='tevro-gpgv.*' -cf - . | tar -C " + Q(Tree) + " -xf - && rm -rf " +
       Q(Tree) + "/l-tevro-server_* && cp " + Q(TEVRO_TEST_PROGRAM) + " " + Q(Tree + "/bin/tevro-corvane") +
       " && mkdir -m 1777 " + Q(LogDir) + " " + Q(ScriptLogDir));
    // The check of the host name asks hostname -f, which gives this one.
    WriteFile(Tmp + "/fakebin/hostname", "#!/bin/sh\necho server.example.org\n");
    chmod((Tmp + "/fakebin").c_str(), 0755);
    chmod((Tmp + "/fakebin/hostname").c_str(), 0755);
    MakeDefaultPackage("success");
  }

  /// The default package beside the program; its setup script writes
  /// `verdict` after waiting `pause` seconds.
  void MakeDefaultPackage(const std::string& verdict, int pause = 0) {
    Sh("rm -rf " + Q(Tree) + "/l-tevro-server_* && sh " + Q(TEVRO_SOURCE_DIR "/tools/demo/make-package.sh") + " " +
       Q(Tree) + " " + DefaultVersion + " " + verdict + " --dir-only --pause " + std::to_string(pause) + " >/dev/null");
  }

  /// Serves the newer package with `verdict` (its script waiting `pause`
  /// seconds first and printing `say`) and the interpreter, signed with the demo key that the
  /// tree's keyring holds, each file spread over `throttle` seconds; the
  /// settings point at the server. Without a server they point at ports
  /// where nothing answers.
  void Serve(const std::string& verdict, double throttle = 0, int pause = 0, const std::string& say = "") {
    const std::string serve = Tmp + "/serve";
    Sh("mkdir -p " + Q(serve + "/v43") + " " + Q(serve + "/interp") + " && sh " +
       Q(TEVRO_SOURCE_DIR "/tools/demo/make-package.sh") + " " + Q(serve + "/v43") + " " + NewerVersion + " " +
       verdict + " --archive-only --pause " + std::to_string(pause) + (say.empty() ? "" : " --say " + Q(say)) +
       " >/dev/null && sh " + Q(TEVRO_SOURCE_DIR "/tools/demo/make-interpreter.sh") + " " + Q(serve + "/interp") +
       " 4.3.1.2 --log-dir " + Q(ScriptLogDir) + " >/dev/null");
    SignServedFiles(serve);
    server = std::make_unique<TLoopbackServer>(serve, Tmp + "/server");
    server->ThrottleSeconds = throttle;
    ASSERT_TRUE(server->Start());
    WriteSettings(server->HttpsHostPath("v43/"), server->HttpUrl("interp/"), server->WgetrcFile);
  }

  void WriteSettings(const std::string& packages, const std::string& interpreter, const std::string& wgetrc) {
    WriteFile(Tree + "/bin/test-settings",
              "PackageServerUrl43=" + packages + "\nPackageServerUrl42=" + packages +
                  "\nScriptInterpreterUrl=" + interpreter + "\nScriptLog=" + ScriptLogDir +
                  "/tevro-corvane-l-tevro-server.log\nLogDirectory=" + LogDir + "\nStateDirectory=" + Tmp +
                  "/state\nRunLockFile=" + Tmp + "/run/installation.lock\nInterpreterCacheDirectory=" + Tmp +
                  "/interpreter-cache\nRootStateDirectory=" + StateDir + "\nWGETRC=" + wgetrc + "\n");
  }

  std::string Answers(const std::string& text, mode_t mode = 0600) {
    return temporary.Write("answers.conf", text, mode);
  }

  TProgramRun Run(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& variables = {},
                  uid_t user = 0) {
    std::map<std::string, std::string> withPath = variables;
    withPath.emplace("PATH", Tmp + "/fakebin:" + std::getenv("PATH"));
    return RunProgram(Tree + "/bin/tevro-corvane", arguments, withPath, {ElevationSecret, AdminSecret, UcsSecret}, Tmp,
                      user);
  }

  /// Starts the program as Run runs it (see StartProgram) and does not wait.
  pid_t Start(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& variables,
              const std::string& outputDir) {
    std::map<std::string, std::string> withPath = variables;
    withPath.emplace("PATH", Tmp + "/fakebin:" + std::getenv("PATH"));
    return StartProgram(Tree + "/bin/tevro-corvane", arguments, withPath, outputDir);
  }

  /// The events of a run with --progress=json, checked against the schema
  /// and for the secrets (tests/check_events.py): one summary line per
  /// event.
  std::string Events(const TProgramRun& run) {
    const std::string stream = temporary.Write("events.json", run.Out);
    const std::string secrets =
        temporary.Write("secrets", ElevationSecret + "\n" + AdminSecret + "\n" + UcsSecret + "\n", 0600);
    std::string summary;
    EXPECT_TRUE(RunProgramCapture("python3",
                                  {TEVRO_SOURCE_DIR "/tests/check_events.py",
                                   TEVRO_SOURCE_DIR "/docs/tevro-corvane-events.schema.json", stream, secrets},
                                  summary, true))
        << summary << "\n"
        << run.Out;
    return summary;
  }

  /// Everything the program wrote into its log directory.
  std::string Logs() const {
    std::string text;
    for (const auto& entry : fs::directory_iterator(LogDir)) text += ReadFile(entry.path().string());
    return text;
  }

  // Searches the whole tree by file name, so it finds the file in whichever package directory it
  // was written.
  bool PropertiesWritten() const {
    for (const auto& entry : fs::recursive_directory_iterator(Tree))
      if (entry.path().filename() == "properties.conf") return true;
    return false;
  }

  TTemporaryDirectory temporary{"tevro-unattended"};
  const std::string Tmp = temporary.Path();
  std::string Tree, LogDir, ScriptLogDir, StateDir;
  std::unique_ptr<TLoopbackServer> server;
};

// Keys left out here, such as backend or gateway, must show up in ExpectedProperties with their
// defaults. The passwords are left out too, as the tests hand them over in other ways.
const std::string CustomAnswers =
    "setup_type=custom\n"
    "distribution=OracleServer 8.9\n"
    "language=en\n"
    "proxy=\n"
    "repo_kind=stable\n"
    "install_and_configure_dhcp=true\n"
    "netmask=255.255.255.0\n"
    "network=192.168.10.0\n"
    "dnsdomain=branch.example.org\n"
    "myipname=tevro.example.org\n";

std::string ExpectedProperties() {
  return "allow_reboot=false\nbackend=mysql\ndnsdomain=branch.example.org\nforce_copy_modules=false\ngateway=\n"
         "grafana_online_repository=" +
         GrafanaOssRepository +
         "\ninstall_and_configure_dhcp=true\nmyipname=tevro.example.org\nmyipnumber=auto\nnameserver=\n"
         "netmask=255.255.255.0\nnetwork=192.168.10.0\ntevro_admin_user_name=adminuser\n"
         "tevro_admin_user_password=" +
         AdminSecret + "\ntevro_online_repository=" + DefaultRepository +
         "\ntevro_noproxy_online_repository=" + DefaultRepository +
         "\npatch_default_link_for_bootimage=default.nomenu\nproxy=\nrepo_kind=stable\n"
         "ucs_master_admin_password=" +
         UcsSecret + "\nupdate_test=false\n";
}

/// What is left of the answers once the setup script has ended: the same
/// lines without the two passwords.
std::string ExpectedPropertiesLeft() {
  std::string left = ExpectedProperties();
  for (const std::string& secret : {AdminSecret, UcsSecret}) left.erase(left.find(secret), secret.size());
  return left;
}

// --- the installation ---------------------------------------------------------------

/// What the run prints on standard output.
enum class TOutput { Lines, Quiet, Events };

struct TInstallCase {
  const char* name;
  bool serverUp;
  const char* newerVerdict;
  const char* defaultVerdict;
  TOutput output;
  int status;
  int scriptRuns;
  bool lastIsDownloaded;  ///< the last script run used the downloaded package
  /// The step lines, in order; for Events the summary lines of the step-end,
  /// failed-command and result events (see Events).
  const char* steps;
  /// What a failed step's line, its failed command and the command's last
  /// lines look like (a regular expression); empty: no step shows one.
  const char* failedBlock;
  /// The result's line after its text (a success with another package than
  /// the newer one); empty: none.
  const char* resultLine = "";
};

// GoogleTest finds this function by its name and uses it in messages; without it the row would be
// printed as raw bytes.
void PrintTo(const TInstallCase& c, std::ostream* out) { *out << c.name; }

/// `text` as a regular expression that matches exactly it.
std::string RegexQuoted(const std::string& text) {
  return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

/// The lines of `text` that report a step ("[name] outcome...").
std::string StepLines(const std::string& text) {
  std::string steps;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("[", 0) == 0 && line.rfind("[check]", 0) != 0) steps += line + "\n";
  return steps;
}

/// The summary lines of the events that tell the run's steps and result.
std::string StepEvents(const std::string& summary) {
  std::string steps;
  std::istringstream lines(summary);
  for (std::string line; std::getline(lines, line);)
    for (const char* kind : {"step-end ", "failed-command ", "result "})
      if (line.rfind(kind, 0) == 0) steps += line + "\n";
  return steps;
}

// The base fixture is an ordinary one shared with the TEST_F tests; the second base adds the
// parameter for the rows below.
class UnattendedInstall : public UnattendedRun, public ::testing::WithParamInterface<TInstallCase> {};

TEST_P(UnattendedInstall, RunsWithoutADisplayWithProgressAndNoSecretOutsideProperties) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the run without a window then needs no sudo";
  const TInstallCase& c = GetParam();
  MakeDefaultPackage(c.defaultVerdict);
  if (c.serverUp) {
    Serve(c.newerVerdict);
  } else {
    // Nothing listens there; wget reads an empty configuration.
    WriteSettings("127.0.0.1:9/v43/", "http://127.0.0.1:9/interp/", temporary.Write("wgetrc", ""));
  }
  const std::string ucsFile = temporary.Write("ucs", UcsSecret + "\n", 0600);
  std::vector<std::string> arguments = {"--answers", Answers(CustomAnswers), "--ucs-password-file", ucsFile};
  if (c.output == TOutput::Quiet) arguments.push_back("--quiet");
  if (c.output == TOutput::Events) arguments.push_back("--progress=json");
  // Without a server the checks fail; the run then goes on only when told.
  if (!c.serverUp) arguments.push_back("--install-anyway");
  const TProgramRun run = Run(
      arguments, {{"TEVRO_ADMIN_PASSWORD", AdminSecret}, {"TEVRO_PASSWORD", ElevationSecret}, {"LANG", "en_US.UTF-8"}});
  EXPECT_EQ(run.Status, c.status) << run.Out << run.Err;

  const std::string result = std::string("Installation of tevro 4.3 ") + (c.status == 0 ? "successful!" : "failed!") +
                             "\n\nYou can find the log files here:\n" + ScriptLogDir +
                             "/tevro-corvane-l-tevro-server.log\n" + LogDir + "/tevro_corvane.log" +
                             (c.resultLine[0] == '\0' ? "" : "\n" + std::string(c.resultLine));
  if (c.output == TOutput::Quiet) {
    EXPECT_EQ(run.Out, "");
  } else if (c.output == TOutput::Events) {
    // One event per line and nothing else; the steps as the lines tell them,
    // the failed commands apart, the result with the message of the lines.
    const std::string summary = Events(run);
    EXPECT_EQ(StepEvents(summary), c.steps) << summary;
    EXPECT_EQ(Count(summary, "check "), 8u) << summary;
    EXPECT_NE(run.Out.find("\"message\":\"" + std::regex_replace(result, std::regex("\n"), "\\n") + "\""),
              std::string::npos)
        << run.Out;
    EXPECT_NE(run.Out.find("\"script_log\":\"" + ScriptLogDir +
                           "/tevro-corvane-l-tevro-server.log\",\"program_log\":\"" + LogDir + "/tevro_corvane.log\""),
              std::string::npos)
        << run.Out;
    if (c.failedBlock[0] != '\0') {
      EXPECT_TRUE(std::regex_search(run.Out, std::regex(c.failedBlock))) << c.failedBlock << "\n" << run.Out;
    }
  } else {
    // The progress lines: the run's texts, one line each, then the result.
    EXPECT_EQ(run.Out.rfind(c.serverUp ? "Installing l-tevro-server: Please wait for the installation to start..."
                                       : "[check] Package server: failed (https://127.0.0.1:9/v43/ ",
                            0),
              0u)
        << run.Out;
    EXPECT_NE(run.Out.find("\nDownloading latest l-tevro-server... (This may take some minutes)\n"), std::string::npos)
        << run.Out;
    EXPECT_EQ(Count(run.Out, "Try older version of l-tevro-server."), c.scriptRuns == 2 ? 1u : 0u) << run.Out;
    EXPECT_EQ(StepLines(run.Out), c.steps) << run.Out;
    // Under a failed step its failed command and that command's last lines,
    // indented; nothing of the kind in a run without one.
    if (c.failedBlock[0] == '\0')
      EXPECT_EQ(run.Out.find("\n  "), std::string::npos) << run.Out;
    else
      EXPECT_TRUE(std::regex_search(run.Out, std::regex(c.failedBlock))) << c.failedBlock << "\n" << run.Out;
    EXPECT_EQ(run.Out.substr(run.Out.size() - std::min(run.Out.size(), result.size() + 1)), result + "\n") << run.Out;
  }
  const std::string scriptLog = ReadFile(ScriptLogDir + "/tevro-corvane-l-tevro-server.log");
  EXPECT_EQ(Count(scriptLog, "run: -batch"), size_t(c.scriptRuns));
  // The script was handed both passwords; they are gone once it has ended.
  EXPECT_EQ(Count(scriptLog, "tevro_admin_user_password = (set)"), size_t(c.scriptRuns));
  EXPECT_EQ(Count(scriptLog, "ucs_master_admin_password = (set)"), size_t(c.scriptRuns));
  const std::string lastPackage =
      c.lastIsDownloaded ? "downloaded_l-tevro-server_" + NewerVersion : "l-tevro-server_" + DefaultVersion;
  EXPECT_EQ(ReadFile(Tree + "/" + lastPackage + "/CLIENT_DATA/properties.conf"), ExpectedPropertiesLeft());
  // Root's record of the run, with its verdict.
  EXPECT_NE(
      ReadFile(StateDir + "/state").find(std::string("\nverdict=") + (c.status == 0 ? "success" : "failed") + "\n"),
      std::string::npos);

  // No secret anywhere else: output, logs, other processes' arguments and
  // environments.
  const std::string logs = Logs();
  EXPECT_NE(logs.find("Installation without a window, with the answers of " + Tmp + "/answers.conf"),
            std::string::npos);
  for (const std::string& secret : {ElevationSecret, AdminSecret, UcsSecret}) {
    EXPECT_EQ(run.Out.find(secret), std::string::npos) << secret;
    EXPECT_EQ(run.Err.find(secret), std::string::npos) << secret;
    EXPECT_EQ(logs.find(secret), std::string::npos) << secret;
  }
  EXPECT_TRUE(run.Leaks.empty()) << *run.Leaks.begin();
}

const char* const NewerSucceedsSteps =
    "[package manager] skipped\n[interpreter] done\n"
    "[package download] done: l-tevro-server\n[unpacking] done: 4.3.1.6-1\n"
    "[answers] done: downloaded_l-tevro-server_4.3.1.6-1\n"
    "[setup script] done: downloaded_l-tevro-server_4.3.1.6-1\n[clean-up] done\n";
const char* const ScriptFailedNote =
    "[setup script] note: The setup script ended with exit status 1, and result.conf says it failed.\n";
const std::string BothFailSteps = std::string(
                                      "[package manager] skipped\n[interpreter] done\n"
                                      "[package download] done: l-tevro-server\n[unpacking] done: 4.3.1.6-1\n"
                                      "[answers] done: downloaded_l-tevro-server_4.3.1.6-1\n") +
                                  ScriptFailedNote +
                                  "[setup script] failed: downloaded_l-tevro-server_4.3.1.6-1\n"
                                  "[answers] done: l-tevro-server_4.3.1.5-1\n" +
                                  ScriptFailedNote +
                                  "[setup script] failed: l-tevro-server_4.3.1.5-1\n"
                                  "[retry with the older package] note: The older package did not succeed either.\n"
                                  "[retry with the older package] failed\n[clean-up] done\n";
const std::string NewerFailsShippedSucceedsSteps =
    std::string(
        "[package manager] skipped\n[interpreter] done\n"
        "[package download] done: l-tevro-server\n[unpacking] done: 4.3.1.6-1\n"
        "[answers] done: downloaded_l-tevro-server_4.3.1.6-1\n") +
    ScriptFailedNote +
    "[setup script] failed: downloaded_l-tevro-server_4.3.1.6-1\n"
    "[answers] done: l-tevro-server_4.3.1.5-1\n"
    "[setup script] done: l-tevro-server_4.3.1.5-1\n"
    "[retry with the older package] done\n[clean-up] done\n";
// A download that failed says why by wget's exit status, and wget's own
// words after it.
const char* const ServerDownSteps =
    "[package manager] skipped\n"
    "[interpreter] note: The server could not be reached, or the download was interrupted: "
    "http://127.0.0.1:9/interp/ (Connecting to 127.0.0.1:9... failed: Connection refused.)\n[interpreter] failed\n"
    "[package download] note: The server could not be reached, or the download was interrupted: "
    "https://127.0.0.1:9/v43/ (Connecting to 127.0.0.1:9... failed: Connection refused.)\n"
    "[package download] failed: l-tevro-server\n"
    "[unpacking] skipped\n[answers] done: l-tevro-server_4.3.1.5-1\n"
    "[setup script] note: No interpreter: the setup script was not started.\n"
    "[setup script] failed: l-tevro-server_4.3.1.5-1\n[clean-up] done\n";

INSTANTIATE_TEST_SUITE_P(
    Rows, UnattendedInstall,
    ::testing::Values(
        TInstallCase{"NewerPackageSucceeds", true, "success", "failed", TOutput::Lines, 0, 1, true, NewerSucceedsSteps,
                     "", ""},
        TInstallCase{"BothPackagesFail", true, "failed", "failed", TOutput::Lines, 1, 2, false, BothFailSteps.c_str(),
                     "\\[setup script\\] failed: l-tevro-server_4\\.3\\.1\\.5-1\n"
                     "  \\$ '/root/tevro-script\\.\\w+/BUILD/rootfs/usr/bin/tevro-script' -batch "
                     "'[^\n]*/l-tevro-server_4\\.3\\.1\\.5-1/CLIENT_DATA/setup\\.tevroscript' [^\n]+\n"
                     "(  [^\n]*\n)+  \\[tevro-script\\] verdict: failed [^\n]*\n"
                     "\\[retry with the older package\\] note: [^\n]+\n"
                     "\\[retry with the older package\\] failed\n",
                     ""},
        TInstallCase{"ServerDownInstallAnyway", false, "", "success", TOutput::Lines, 1, 0, false, ServerDownSteps,
                     "\\[interpreter\\] failed\n"
                     "  \\$ ulimit -f \\d+ && LC_ALL=C wget --no-config [^\n]*--quota=200m "
                     "-A 'tevro-script_\\*\\.tar\\.gz' -r -l 1 'http://127\\.0\\.0\\.1:9/interp/' "
                     "-nd -P '/root/tevro-script\\.\\w+'[^\n]*\n(  [^\n]*\n)+Downloading latest ",
                     ""},
        // The console says which package was installed, and why.
        TInstallCase{"NewerFailsShippedSucceeds", true, "failed", "success", TOutput::Lines, 0, 2, false,
                     NewerFailsShippedSucceedsSteps.c_str(),
                     "\\[setup script\\] failed: downloaded_l-tevro-server_4\\.3\\.1\\.6-1\n  \\$ ",
                     "Installed with l-tevro-server 4.3.1.5-1, after the setup script of l-tevro-server "
                     "4.3.1.6-1 failed."},
        TInstallCase{"QuietSuccess", true, "success", "failed", TOutput::Quiet, 0, 1, true, "", "", ""},
        TInstallCase{"NewerPackageSucceedsAsEvents", true, "success", "failed", TOutput::Events, 0, 1, true,
                     "step-end package-manager skipped\nstep-end interpreter done\n"
                     "step-end package-download done l-tevro-server\nstep-end unpacking done 4.3.1.6-1\n"
                     "step-end answers done downloaded_l-tevro-server_4.3.1.6-1\n"
                     "step-end setup-script done downloaded_l-tevro-server_4.3.1.6-1\nstep-end clean-up done\n"
                     "result installed 0 true\n",
                     "", ""},
        TInstallCase{"BothPackagesFailAsEvents", true, "failed", "failed", TOutput::Events, 1, 2, false,
                     "step-end package-manager skipped\nstep-end interpreter done\n"
                     "step-end package-download done l-tevro-server\nstep-end unpacking done 4.3.1.6-1\n"
                     "step-end answers done downloaded_l-tevro-server_4.3.1.6-1\n"
                     "step-end setup-script failed downloaded_l-tevro-server_4.3.1.6-1\n"
                     "failed-command setup-script\n"
                     "step-end answers done l-tevro-server_4.3.1.5-1\n"
                     "step-end setup-script failed l-tevro-server_4.3.1.5-1\nfailed-command setup-script\n"
                     "step-end retry failed\nstep-end clean-up done\nresult failed 1 true\n",
                     // The failed command and its last lines, in the event and in the result.
                     "\\{\"event\":\"failed-command\",\"time\":\"[^\"]+\",\"step\":\"setup-script\","
                     "\"command\":\"'/root/tevro-script\\.\\w+/BUILD/rootfs/usr/bin/tevro-script' -batch "
                     "'[^\"]*/l-tevro-server_4\\.3\\.1\\.5-1/CLIENT_DATA/setup\\.tevroscript' [^\"]+\","
                     "\"lines\":\\[(\"[^\"]*\",)*\"\\[tevro-script\\] verdict: failed [^\"]*\"\\]\\}\n"
                     "(.|\n)*\"failed_steps\":\\[\\{\"step\":\"setup-script\",\"detail\":"
                     "\"downloaded_l-tevro-server_4\\.3\\.1\\.6-1\"",
                     ""},
        TInstallCase{"ServerDownAsEvents", false, "", "success", TOutput::Events, 1, 0, false,
                     "step-end package-manager skipped\nstep-end interpreter failed\nfailed-command interpreter\n"
                     "step-end package-download failed l-tevro-server\nfailed-command package-download\n"
                     "step-end unpacking skipped\n"
                     "step-end answers done l-tevro-server_4.3.1.5-1\n"
                     // Without an interpreter the setup script has a note, no failed command.
                     "step-end setup-script failed l-tevro-server_4.3.1.5-1\n"
                     "step-end clean-up done\nresult failed 1 true\n",
                     "", ""}),
    [](const ::testing::TestParamInfo<TInstallCase>& row) { return std::string(row.param.name); });

// --- interrupts ---------------------------------------------------------------------------

struct TSignalCase {
  const char* name;
  const char* marker;  ///< the log line's text that says the step runs
  int signal;
  bool inScript;     ///< the setup script runs when the signal comes
  const char* step;  ///< the step's name as the log says where the run stopped
  const char* sentence;
};

void PrintTo(const TSignalCase& c, std::ostream* out) { *out << c.name; }

/// The processes that still run a command line holding `text`.
std::vector<std::string> ProcessesWith(const std::string& text) {
  std::vector<std::string> found;
  if (DIR* proc = opendir("/proc")) {
    while (const dirent* entry = readdir(proc)) {
      const std::string id = entry->d_name;
      if (id.find_first_not_of("0123456789") != std::string::npos) continue;
      std::string words = ReadFile("/proc/" + id + "/cmdline");
      std::replace(words.begin(), words.end(), '\0', ' ');
      if (words.find(text) != std::string::npos) found.push_back(id + ": " + words);
    }
    closedir(proc);
  }
  return found;
}

class UnattendedSignal : public UnattendedRun, public ::testing::WithParamInterface<TSignalCase> {};

// A real signal to the program while a step runs: the running child (root's
// setup script included) is stopped, nothing of the run stays behind, the
// log says where it stopped, one sentence says what was and was not done,
// and the exit status is 130.
TEST_P(UnattendedSignal, StopsTheRunAndLeavesNothingBehind) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the run without a window then needs no sudo";
  const TSignalCase& c = GetParam();
  MakeDefaultPackage("success", c.inScript ? 30 : 0);
  Serve("success", c.inScript ? 0 : 8, c.inScript ? 30 : 0);
  const pid_t pid = Start({"--answers", Answers(CustomAnswers)},
                          {{"TEVRO_ADMIN_PASSWORD", AdminSecret}, {"LANG", "en_US.UTF-8"}}, Tmp);
  ASSERT_GT(pid, 0);
  const std::string log = LogDir + "/tevro_corvane.log";
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (ReadFile(log).find(c.marker) == std::string::npos && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_NE(ReadFile(log).find(c.marker), std::string::npos) << ReadFile(log);
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  const auto signalled = std::chrono::steady_clock::now();
  ASSERT_EQ(kill(pid, c.signal), 0);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < signalled + std::chrono::seconds(60))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(WIFEXITED(status)) << "the program did not end by itself";
  // Ended soon: the script's 30 s pause did not run out.
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(20));
  EXPECT_EQ(WEXITSTATUS(status), 130);

  // One sentence of what was and was not done; the log says where.
  const std::string err = ReadFile(Tmp + "/stderr");
  std::string sentence = c.sentence;
  const std::string placeholder = "SCRIPTLOG";
  if (sentence.find(placeholder) != std::string::npos)
    sentence.replace(sentence.find(placeholder), placeholder.size(),
                     ScriptLogDir + "/tevro-corvane-l-tevro-server.log");
  EXPECT_EQ(err.substr(err.rfind("tevro-corvane: ") == std::string::npos ? 0 : err.rfind("tevro-corvane: ")),
            "tevro-corvane: " + sentence + "\n")
      << err;
  const std::string logged = ReadFile(log);
  EXPECT_NE(
      logged.find(std::string("] [] Installation stopped by ") + StopName(c.signal) + " during the step " + c.step),
      std::string::npos)
      << logged;
  EXPECT_EQ(ReadFile(Tmp + "/stdout").find("successful!"), std::string::npos);
  // A download stopped by the signal is no failed download to fall back from.
  EXPECT_EQ(logged.find("Downloading latest l-tevro-server failed"), std::string::npos);

  // Nothing of the run is left: the interpreter's directory, the partial
  // download, wget's own log, a process of the run (root's setup script).
  const std::string interpreter = InterpreterDirectoryOf(logged);
  ASSERT_EQ(interpreter.rfind("/root/tevro-script.", 0), 0u) << interpreter;
  EXPECT_FALSE(fs::exists(interpreter));
  for (const auto& entry : fs::recursive_directory_iterator(Tree)) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(name.rfind("downloading_", 0), std::string::npos) << entry.path();
    EXPECT_NE(name, "wget-log") << entry.path();
    EXPECT_FALSE(name.size() > 6 && name.substr(name.size() - 6) == ".tevro") << entry.path();
  }
  server->Stop();
  EXPECT_TRUE(ProcessesWith(Tmp).empty()) << ProcessesWith(Tmp).front();
  EXPECT_TRUE(ProcessesWith(interpreter).empty()) << ProcessesWith(interpreter).front();
  // The setup script was stopped part-way, or never started.
  const std::string scriptLog = ReadFile(ScriptLogDir + "/tevro-corvane-l-tevro-server.log");
  EXPECT_EQ(Count(scriptLog, "run: -batch"), c.inScript ? 1u : 0u) << scriptLog;
  EXPECT_EQ(scriptLog.find("verdict:"), std::string::npos) << scriptLog;
  EXPECT_EQ(PropertiesWritten(), c.inScript);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, UnattendedSignal,
    ::testing::Values(
        TSignalCase{"InterpreterDownloadSIGINT", "tevro-script_*.tar.gz' -r -l 1", SIGINT, false, "interpreter",
                    "Installation stopped (SIGINT) at the step \"Downloading the interpreter\": the setup script had "
                    "not started, so nothing was installed; the interpreter and the partial downloads were removed."},
        TSignalCase{"PackageDownloadSIGTERM", "l-tevro-server_*.tevro' -r -l 1", SIGTERM, false, "package download",
                    "Installation stopped (SIGTERM) at the step \"Listing and downloading the setup package\": the "
                    "setup script had not started, so nothing was installed; the interpreter and the partial "
                    "downloads were removed."},
        TSignalCase{"SetupScriptSIGHUP", "' -batch '", SIGHUP, true, "setup script",
                    "Installation stopped (SIGHUP) while the setup script ran: it was ended part-way, so the server "
                    "may be partly set up (the script's log: SCRIPTLOG); the interpreter was removed."},
        TSignalCase{"SetupScriptSIGINT", "' -batch '", SIGINT, true, "setup script",
                    "Installation stopped (SIGINT) while the setup script ran: it was ended part-way, so the server "
                    "may be partly set up (the script's log: SCRIPTLOG); the interpreter was removed."}),
    [](const ::testing::TestParamInfo<TSignalCase>& row) { return std::string(row.param.name); });

/// Waits (at most `seconds`) until `condition` holds.
bool WaitUntil(const std::function<bool()>& condition, int seconds) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// A run killed outright (SIGKILL: nothing of it can clean up) leaves root's
// interpreter directory and its partial download; the next run removes both
// and says so in its log.
TEST_F(UnattendedRun, WhatAKilledRunLeftIsRemovedByTheNext) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the run without a window then needs no sudo";
  Serve("success", 8);
  const std::string answers = Answers(CustomAnswers);
  const std::map<std::string, std::string> variables = {{"TEVRO_ADMIN_PASSWORD", AdminSecret}, {"LANG", "en_US.UTF-8"}};
  const pid_t pid = Start({"--answers", answers}, variables, Tmp);
  ASSERT_GT(pid, 0);
  const std::string log = LogDir + "/tevro_corvane.log";
  ASSERT_TRUE(
      WaitUntil([&] { return ReadFile(log).find("l-tevro-server_*.tevro' -r -l 1") != std::string::npos; }, 90));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  const std::string interpreter = InterpreterDirectoryOf(ReadFile(log));
  ASSERT_TRUE(fs::exists(interpreter)) << interpreter;
  std::vector<std::string> downloads;
  for (const auto& entry : fs::directory_iterator(Tree))
    if (entry.path().filename().string().rfind("downloading_", 0) == 0) downloads.push_back(entry.path().string());
  ASSERT_EQ(downloads.size(), 1u);

  server->Stop();
  Serve("success");
  const TProgramRun run = Run({"--answers", answers}, variables);
  EXPECT_EQ(run.Status, 0) << run.Out << run.Err;
  const std::string next = Logs();
  for (const std::string& left : {interpreter, downloads.front()}) EXPECT_FALSE(fs::exists(left)) << left;
  EXPECT_NE(next.find("Removed what an earlier run left: " + downloads.front()), std::string::npos) << next;
  // Root's directory is the machine's: a run of another test that started
  // meanwhile may be the one that removed the interpreter, and says so.
  if (next.find("Removed what an earlier run left: /root/") != std::string::npos) {
    EXPECT_NE(next.find("Removed what an earlier run left: " + interpreter), std::string::npos) << next;
  }
}

// The program killed while root's setup script runs: the script goes on to
// its end (its output no longer has a reader, which must not end it), says in
// its log that the program ended first, and root removes the interpreter.
TEST_F(UnattendedRun, TheSetupScriptRunsOnWhenTheProgramIsKilled) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the run without a window then needs no sudo";
  Serve("success", 0, 3);
  const pid_t pid = Start({"--answers", Answers(CustomAnswers)},
                          {{"TEVRO_ADMIN_PASSWORD", AdminSecret}, {"LANG", "en_US.UTF-8"}}, Tmp);
  ASSERT_GT(pid, 0);
  const std::string log = LogDir + "/tevro_corvane.log";
  ASSERT_TRUE(WaitUntil([&] { return ReadFile(log).find("' -batch '") != std::string::npos; }, 90));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  const std::string interpreter = InterpreterDirectoryOf(ReadFile(log));
  const std::string scriptLog = ScriptLogDir + "/tevro-corvane-l-tevro-server.log";
  EXPECT_TRUE(WaitUntil([&] { return ReadFile(scriptLog).find("ran on to its end") != std::string::npos; }, 30))
      << ReadFile(scriptLog);
  EXPECT_NE(ReadFile(scriptLog).find("verdict: success"), std::string::npos) << ReadFile(scriptLog);
  EXPECT_NE(ReadFile(scriptLog).find("tevro-corvane (process " + std::to_string(pid) +
                                     ") ended before this setup script; the script ran on to its end with exit "
                                     "status 0"),
            std::string::npos)
      << ReadFile(scriptLog);
  EXPECT_TRUE(WaitUntil([&] { return !fs::exists(interpreter); }, 10)) << interpreter;
  EXPECT_EQ(ReadFile(Tree + "/downloaded_l-tevro-server_" + NewerVersion + "/CLIENT_DATA/result.conf"), "success\n");
}

// --- one run at a time -------------------------------------------------------------------

// Two runs at once: a second one of the same user is refused at its start
// (exit status 6, naming the first) without touching the first one's log or
// tree; one of another user (a state directory of its own) is refused before
// its first command as root. A lock whose process is gone is taken over.
TEST_F(UnattendedRun, OneRunAtATime) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the run without a window then needs no sudo";
  Serve("success", 6);
  const std::string answers = Answers(CustomAnswers);
  const std::map<std::string, std::string> variables = {{"TEVRO_ADMIN_PASSWORD", AdminSecret}, {"LANG", "en_US.UTF-8"}};
  fs::create_directories(Tmp + "/first");
  const pid_t first = Start({"--answers", answers}, variables, Tmp + "/first");
  ASSERT_GT(first, 0);
  const std::string log = LogDir + "/tevro_corvane.log";
  ASSERT_TRUE(WaitUntil([&] { return ReadFile(log).find("tevro-script_*.tar.gz' -r -l 1") != std::string::npos; }, 90));
  const std::string named = "(process " + std::to_string(first) + " (" + Tree + "/bin/tevro-corvane --answers " +
                            answers + ")). Nothing was done; start again when it has ended.\n";

  // The same user's second run: refused before its log.
  const auto entries = [](const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
  };
  const std::set<std::string> logsBefore = entries(LogDir);
  TProgramRun second = Run({"--answers", answers}, variables);
  EXPECT_EQ(second.Status, 6) << second.Out << second.Err;
  EXPECT_EQ(second.Err, "tevro-corvane: Another installation is running on this computer " + named);
  EXPECT_EQ(second.Out, "");
  EXPECT_EQ(entries(LogDir), logsBefore);

  // Another user's run (its own state, log and tree, the same machine):
  // refused before anything runs as root.
  const std::string other = Tmp + "/other";
  Sh("cp -a " + Q(Tree) + " " + Q(other) + " && mkdir -m 1777 " + Q(Tmp + "/log2"));
  std::string settings = ReadFile(Tree + "/bin/test-settings");
  settings.replace(settings.find("LogDirectory=" + LogDir), 13 + LogDir.size(), "LogDirectory=" + Tmp + "/log2");
  settings.replace(settings.find("StateDirectory=" + Tmp + "/state"), 15 + Tmp.size() + 6,
                   "StateDirectory=" + Tmp + "/state2");
  WriteFile(other + "/bin/test-settings", settings);
  std::map<std::string, std::string> withPath = variables;
  withPath.emplace("PATH", Tmp + "/fakebin:" + std::getenv("PATH"));  // the test's host name, as Run gives it
  const TProgramRun third = RunProgram(other + "/bin/tevro-corvane", {"--answers", answers}, withPath,
                                       {ElevationSecret, AdminSecret, UcsSecret}, Tmp);
  EXPECT_EQ(third.Status, 6) << third.Out << third.Err;
  EXPECT_NE(third.Err.find("tevro-corvane: Another installation is running on this computer (process " +
                           std::to_string(first) + " ("),
            std::string::npos)
      << third.Err;
  const std::string thirdLog = ReadFile(Tmp + "/log2/tevro_corvane.log");
  EXPECT_NE(thirdLog.find("] [] Another installation is running on this machine (process " + std::to_string(first)),
            std::string::npos)
      << thirdLog;
  EXPECT_EQ(thirdLog.find("mkdir -m 0700"), std::string::npos) << thirdLog;

  // The first run is killed outright: its locks go with it, and the next run
  // takes them over.
  kill(first, SIGKILL);
  int status = 0;
  waitpid(first, &status, 0);
  server->Stop();
  Serve("success");
  const TProgramRun fourth = Run({"--answers", answers}, variables);
  EXPECT_EQ(fourth.Status, 0) << fourth.Out << fourth.Err;
}

// With --progress=json a run refused because another one runs, and a run
// stopped by a signal, end with their result event; the stopped run is not
// recorded as installed.
TEST_F(UnattendedRun, AnotherRunAndAnInterruptAreEventsToo) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the run without a window then needs no sudo";
  Serve("success", 6);
  const std::string answers = Answers(CustomAnswers);
  const std::map<std::string, std::string> variables = {{"TEVRO_ADMIN_PASSWORD", AdminSecret}, {"LANG", "en_US.UTF-8"}};
  fs::create_directories(Tmp + "/first");
  const pid_t first = Start({"--answers", answers, "--progress=json"}, variables, Tmp + "/first");
  ASSERT_GT(first, 0);
  const std::string log = LogDir + "/tevro_corvane.log";
  ASSERT_TRUE(WaitUntil([&] { return ReadFile(log).find("tevro-script_*.tar.gz' -r -l 1") != std::string::npos; }, 90));

  const TProgramRun second = Run({"--answers", answers, "--progress=json"}, variables);
  EXPECT_EQ(second.Status, 6) << second.Out << second.Err;
  EXPECT_EQ(Events(second), "result another-run 6 false\n");

  ASSERT_EQ(kill(first, SIGINT), 0);
  int status = 0;
  ASSERT_TRUE(WaitUntil([&] { return waitpid(first, &status, WNOHANG) == first; }, 60));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
  TProgramRun stopped;
  stopped.Out = ReadFile(Tmp + "/first/stdout");
  const std::string summary = Events(stopped);
  EXPECT_EQ(summary.substr(summary.rfind('\n', summary.size() - 2) + 1), "result interrupted 130 true\n") << summary;
  EXPECT_NE(ReadFile(StateDir + "/state").find("\nverdict=failed\n"), std::string::npos);
}

// --- after a failed run: --retry, --report -----------------------------------------------

/// How many requests the package server got for a path that holds `part`.
size_t Requests(const TLoopbackServer& server, const std::string& part) {
  return Count(ReadFile(server.ServerLog), part);
}

// --retry repeats the last failed run from its failed step: the interpreter
// and the package that passed their signature check are not fetched again
// (their signatures are checked again), the answers are the same file's; a
// retry after a success has nothing to do.
TEST_F(UnattendedRun, RetryStartsAtTheFailedStepWithTheKeptDownloads) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the run without a window then needs no sudo";
  MakeDefaultPackage("failed");
  Serve("failed");
  const std::map<std::string, std::string> variables = {{"TEVRO_ADMIN_PASSWORD", AdminSecret}, {"LANG", "en_US.UTF-8"}};
  TProgramRun first = Run({"--answers", Answers(CustomAnswers)}, variables);
  ASSERT_EQ(first.Status, 1) << first.Out << first.Err;
  const size_t tarballs = Requests(*server, "/interp/tevro-script_4.3.1.2.tar.gz ");
  const size_t archives = Requests(*server, "/v43/l-tevro-server_" + NewerVersion + ".tevro ");
  ASSERT_EQ(tarballs, 1u) << ReadFile(server->ServerLog);
  ASSERT_EQ(archives, 1u) << ReadFile(server->ServerLog);

  MakeDefaultPackage("success");
  const TProgramRun retry = Run({"--retry"}, variables);
  EXPECT_EQ(retry.Status, 0) << retry.Out << retry.Err;
  EXPECT_EQ(Requests(*server, "/interp/tevro-script_4.3.1.2.tar.gz "), tarballs);
  EXPECT_EQ(Requests(*server, "/v43/l-tevro-server_" + NewerVersion + ".tevro "), archives);
  EXPECT_NE(retry.Out.find("[interpreter] note: Kept from the previous attempt, its signature checked again"),
            std::string::npos)
      << retry.Out;
  EXPECT_NE(retry.Out.find("[package download] note: Kept from the previous attempt, its signature checked again"),
            std::string::npos)
      << retry.Out;
  EXPECT_NE(retry.Out.find("[package manager] note: Done in the previous attempt"), std::string::npos) << retry.Out;
  const std::string log = ReadFile(LogDir + "/tevro_corvane.log");
  EXPECT_NE(log.find("] [] Retry of the installation (attempt 2) from the step setup script"), std::string::npos)
      << log;
  EXPECT_EQ(Count(ReadFile(ScriptLogDir + "/tevro-corvane-l-tevro-server.log"), "run: -batch"), 4u);
  // Nothing is kept once the run succeeded.
  EXPECT_TRUE(fs::is_empty(Tmp + "/interpreter-cache"));
  for (const auto& entry : fs::directory_iterator(Tree))
    EXPECT_NE(entry.path().filename().string().rfind("kept_", 0), 0u) << entry.path();

  const TProgramRun again = Run({"--retry"}, variables);
  EXPECT_EQ(again.Status, 2);
  EXPECT_NE(again.Err.find("nothing to retry: the last run ("), std::string::npos) << again.Err;
}

/// `secret` base64-encoded as it stands in encoded text that it starts at
/// `offset` bytes into a group of three: the characters its bytes alone fix.
std::string Base64Core(const std::string& secret, int offset) {
  std::string padded(static_cast<size_t>(offset), '\0');
  padded += secret;
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string encoded;
  for (size_t i = 0; i < padded.size(); i += 3) {
    const uint32_t group = (uint32_t(uint8_t(padded[i])) << 16) |
                           (i + 1 < padded.size() ? uint32_t(uint8_t(padded[i + 1])) << 8 : 0) |
                           (i + 2 < padded.size() ? uint32_t(uint8_t(padded[i + 2])) : 0);
    for (int j = 0; j < 4 && (i * 8 + size_t(j) * 6) < padded.size() * 8; ++j)
      encoded += alphabet[(group >> (18 - 6 * j)) & 63];
  }
  const size_t first = (size_t(offset) * 8 + 5) / 6;
  const size_t end = padded.size() * 8 / 6;
  return encoded.substr(first, end - first);
}

std::string UrlEncoded(const std::string& secret) {
  std::string text;
  for (const unsigned char c : secret) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      text += char(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      text += hex;
    }
  }
  return text;
}

// The support report of a failed run: one tar.gz of the user's alone with
// the logs, the step table, the setup files and the facts; none of the
// secrets in any byte of it, also not as the setup script printed them
// base64- and URL-encoded.
TEST_F(UnattendedRun, TheSupportReportHoldsNoSecret) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the run without a window then needs no sudo";
  const std::string admin = "Adm1n S3cret/+?&";
  const std::string ucs = "Ucs:S3cret=42";
  std::string told;
  for (const std::string& secret : {admin, ucs})
    for (int offset = 0; offset < 3; ++offset) told += " b64=" + Base64Core(secret, offset);
  told += " url=" + UrlEncoded(admin) + " url=" + UrlEncoded(ucs) + " plain=" + admin;
  MakeDefaultPackage("failed");
  Serve("failed", 0, 0, "the secrets:" + told);
  const std::string ucsFile = temporary.Write("ucs", ucs + "\n", 0600);
  TProgramRun run = Run({"--answers", Answers(CustomAnswers), "--ucs-password-file", ucsFile},
                        {{"TEVRO_ADMIN_PASSWORD", admin}, {"LANG", "en_US.UTF-8"}});
  ASSERT_EQ(run.Status, 1) << run.Out << run.Err;
  // The script told them: they are there to be found, in its log at least.
  ASSERT_NE(ReadFile(ScriptLogDir + "/tevro-corvane-l-tevro-server.log").find(Base64Core(admin, 2)), std::string::npos);

  // Made without the run's passwords, the report leaves out what only they
  // could clean: the setup script's log and result.conf.
  const std::string top = "tevro-corvane-report/";
  const auto make = [&](const std::string& name, const std::vector<std::string>& options,
                        const std::map<std::string, std::string>& variables) {
    const std::string report = Tmp + "/" + name + ".tar.gz";
    std::vector<std::string> arguments = {"--report", report};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const TProgramRun made = Run(arguments, variables);
    EXPECT_EQ(made.Status, 0) << made.Out << made.Err;
    struct stat info {};
    EXPECT_EQ(stat(report.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    const std::string unpacked = Tmp + "/" + name;
    Sh("mkdir " + Q(unpacked) + " && tar -xzf " + Q(report) + " -C " + Q(unpacked) + " && gzip -dc " + Q(report) +
       " > " + Q(Tmp + "/" + name + ".tar"));
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(unpacked))
      if (entry.is_regular_file()) names.insert(fs::relative(entry.path(), unpacked).string());
    return names;
  };
  std::set<std::string> expected = {top + "README.txt",
                                    top + "facts.txt",
                                    top + "steps.txt",
                                    top + "preflight.txt",
                                    top + "logs/tevro_corvane.log",
                                    top + "setup/properties.conf"};
  for (const auto& entry : fs::directory_iterator(LogDir))
    if (entry.path().filename().string().rfind("tevro_corvane.log-part-", 0) == 0)
      expected.insert(top + "logs/" + entry.path().filename().string());
  EXPECT_EQ(make("without", {}, {{"LANG", "en_US.UTF-8"}}), expected);
  const std::string readme = ReadFile(Tmp + "/without/" + top + "README.txt");
  EXPECT_NE(readme.find("logs/tevro-corvane-l-tevro-server.log: left out: the run's tevro_admin_user_password, "
                        "ucs_master_admin_password was not given"),
            std::string::npos)
      << readme;

  // Given them as to --answers, it holds everything.
  const std::set<std::string> names =
      make("report", {"--ucs-password-file", ucsFile}, {{"TEVRO_ADMIN_PASSWORD", admin}, {"LANG", "en_US.UTF-8"}});
  expected.insert(top + "logs/tevro-corvane-l-tevro-server.log");
  expected.insert(top + "setup/result.conf");
  EXPECT_EQ(names, expected);
  const std::string unpacked = Tmp + "/report";
  const std::string steps = ReadFile(unpacked + "/" + top + "steps.txt");
  EXPECT_NE(steps.find("setup script | failed | "), std::string::npos) << steps;
  const std::string facts = ReadFile(unpacked + "/" + top + "facts.txt");
  EXPECT_NE(facts.find("verdict: failed\n"), std::string::npos) << facts;
  EXPECT_NE(facts.find("distribution: OracleServer 8.9\n"), std::string::npos) << facts;
  EXPECT_NE(ReadFile(unpacked + "/" + top + "setup/properties.conf").find("\ntevro_admin_user_password="),
            std::string::npos);
  EXPECT_NE(ReadFile(unpacked + "/" + top + "logs/tevro-corvane-l-tevro-server.log").find("the secrets:"),
            std::string::npos);

  // No byte of either report, packed or not, holds a secret in any form.
  std::vector<std::string> forms;
  for (const std::string& secret : {admin, ucs}) {
    forms.push_back(secret);
    forms.push_back(UrlEncoded(secret));
    for (int offset = 0; offset < 3; ++offset) forms.push_back(Base64Core(secret, offset));
  }
  std::vector<std::string> files;
  for (const std::string name : {"without", "report"}) {
    files.push_back(Tmp + "/" + name + ".tar");
    files.push_back(Tmp + "/" + name + ".tar.gz");
    for (const auto& entry : fs::recursive_directory_iterator(Tmp + "/" + name))
      if (entry.is_regular_file()) files.push_back(entry.path().string());
  }
  for (const std::string& file : files) {
    const std::string bytes = ReadFile(file);
    for (const std::string& form : forms) EXPECT_EQ(bytes.find(form), std::string::npos) << form << " in " << file;
  }
}

// --- what is refused before anything is written ----------------------------------------

TEST_F(UnattendedRun, FaultyAnswersOrPasswordFilesChangeNothing) {
  const std::string plain = "setup_type=standard\ndistribution=OracleServer 8.9\n";
  const std::string file = Tmp + "/answers.conf";
  const std::string openSecret = temporary.Write("admin", AdminSecret + "\n", 0644);
  temporary.Write("a-file", "x");
  struct Case {
    const char* name;
    std::string text;  ///< written to `file` first
    mode_t mode;
    std::vector<std::string> arguments;
    std::string error;  ///< what standard error begins with after "tevro-corvane: "
  };
  const std::vector<Case> cases = {
      {"unknown key", plain + "backend=pgsql\n", 0600, {"--answers", file}, file + ":3: unknown key \"backend\""},
      {"duplicate key",
       plain + "netmask=1\nnetmask=2\n",
       0600,
       {"--answers", file},
       file + ":4: netmask is given twice (first on line 3)"},
      {"line break in a value",
       plain + "gateway=10.0.0.1\r\n",
       0600,
       {"--answers", file},
       file + ":3: the value of \"gateway\" holds a line break"},
      {"password readable by others",
       plain + "tevro_admin_user_password=" + AdminSecret + "\n",
       0644,
       {"--answers", file},
       file + " holds a password and others can read it"},
      {"missing file",
       plain,
       0600,
       {"--answers", Tmp + "/missing.conf"},
       "cannot open " + Tmp + "/missing.conf: No such file or directory"},
      {"unreadable file",
       plain,
       0600,
       {"--check", Tmp + "/a-file/answers.conf"},
       "cannot open " + Tmp + "/a-file/answers.conf: Not a directory"},
      {"password file readable by others",
       plain,
       0600,
       {"--answers", file, "--admin-password-file", openSecret},
       "the password file " + openSecret + " is open to other users"},
      {"usage error", plain, 0600, {"--answers", file, "--answer"}, "unknown option --answer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answers(c.text, c.mode);
    const TProgramRun run = Run(c.arguments, {{"TEVRO_PASSWORD", ElevationSecret}});
    EXPECT_EQ(run.Status, 2);
    EXPECT_EQ(run.Err.rfind("tevro-corvane: " + c.error, 0), 0u) << run.Err;
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err.find(AdminSecret), std::string::npos) << run.Err;
    EXPECT_TRUE(fs::is_empty(LogDir)) << Logs();
    EXPECT_FALSE(PropertiesWritten());
  }
}

TEST_F(UnattendedRun, TheDefaultAdminPasswordIsRefusedUnlessAllowed) {
  // The servers answer, so that the checks that follow the refusal pass.
  Serve("success");
  const std::string plain = "setup_type=standard\ndistribution=OracleServer 8.9\n";
  const std::string refusal = "tevro-corvane: the admin user would be created with this build's default admin password";
  struct Case {
    const char* name;
    std::string answers;
    std::vector<std::string> options;
    std::map<std::string, std::string> variables;
    int status;
  };
  const std::vector<Case> cases = {
      {"no password, install", plain, {"--answers"}, {}, 2},
      {"no password, check", plain, {"--check"}, {}, 2},
      {"the default password written out",
       plain + "tevro_admin_user_password=" + DefaultAdminPassword + "\n",
       {"--check"},
       {},
       2},
      {"the default password in the environment",
       plain,
       {"--check"},
       {{"TEVRO_ADMIN_PASSWORD", DefaultAdminPassword}},
       2},
      {"the key set to false", plain + "allow_default_admin_password=false\n", {"--check"}, {}, 2},
      {"allowed by the option", plain, {"--check", "--allow-default-admin-password"}, {}, 0},
      {"allowed by the key", plain + "allow_default_admin_password=true\n", {"--check"}, {}, 0},
      {"a password of its own", plain, {"--check"}, {{"TEVRO_ADMIN_PASSWORD", AdminSecret}}, 0},
      {"no admin user", plain + "tevro_admin_user_name=\n", {"--check"}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments = {c.options.front(), Answers(c.answers)};
    arguments.insert(arguments.end(), c.options.begin() + 1, c.options.end());
    const TProgramRun run = Run(arguments, c.variables);
    EXPECT_EQ(run.Status, c.status) << run.Out << run.Err;
    if (c.status == 2) {
      // Said before the log or anything else is written.
      EXPECT_EQ(run.Err.rfind(refusal, 0), 0u) << run.Err;
      EXPECT_NE(run.Err.find("--allow-default-admin-password"), std::string::npos) << run.Err;
      EXPECT_EQ(run.Out, "");
      EXPECT_EQ(run.Err.find(DefaultAdminPassword), std::string::npos) << run.Err;
    } else {
      EXPECT_EQ(run.Err.find(refusal), std::string::npos) << run.Err;
      EXPECT_EQ(run.Out.rfind("properties.conf:\n", 0), 0u) << run.Out;
    }
    EXPECT_TRUE(fs::is_empty(LogDir)) << Logs();
    EXPECT_FALSE(PropertiesWritten());
  }
}

TEST_F(UnattendedRun, WithoutRootTheElevationPasswordIsNeededAndProved) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
  const uid_t user = AttackerId();
  ASSERT_NE(user, 0u);
  WriteSettings("127.0.0.1:9/v43/", "http://127.0.0.1:9/interp/", "/dev/null");
  const std::string answers = Answers("setup_type=standard\ndistribution=OracleServer 8.9\n", 0644);

  TProgramRun run = Run({"--answers", answers}, {{"LANG", "en_US.UTF-8"}, {"TEVRO_ADMIN_PASSWORD", AdminSecret}}, user);
  EXPECT_EQ(run.Status, 2);
  EXPECT_EQ(run.Err,
            "tevro-corvane: the sudo password (your own) is missing: give it as TEVRO_PASSWORD or with "
            "--password-file FILE, or run as root.\n");
  EXPECT_TRUE(fs::is_empty(LogDir));

  // The checks come before any authentication: the servers are down, so
  // nothing more happens; the check of root rights says sudo is asked.
  // The session's runtime directory takes sudo's password pipe.
  const std::string runtime = Tmp + "/runtime";
  fs::create_directories(runtime);
  ASSERT_EQ(chown(runtime.c_str(), user, user), 0);
  fs::permissions(runtime, fs::perms::owner_all);
  const std::map<std::string, std::string> variables = {{"LANG", "en_US.UTF-8"},
                                                        {"TEVRO_PASSWORD", ElevationSecret},
                                                        {"TEVRO_ADMIN_PASSWORD", AdminSecret},
                                                        {"XDG_RUNTIME_DIR", runtime}};
  run = Run({"--answers", answers}, variables, user);
  EXPECT_EQ(run.Status, 3) << run.Out << run.Err;
  EXPECT_NE(run.Out.find("\n[check] Root rights: passed (Through sudo, with the password of "), std::string::npos)
      << run.Out;
  EXPECT_EQ(Logs().find("Shell command: sudo"), std::string::npos) << Logs();

  // The account has no sudo rights: the proof of root rights fails.
  run = Run({"--answers", answers, "--install-anyway"}, variables, user);
  EXPECT_EQ(run.Status, 4) << run.Out << run.Err;
  EXPECT_NE(run.Err.find("Authentication failed.\nPlease check your password!"), std::string::npos) << run.Err;
  EXPECT_FALSE(PropertiesWritten());
  EXPECT_FALSE(fs::exists(StateDir));
  EXPECT_EQ(Logs().find(ElevationSecret), std::string::npos);
  EXPECT_TRUE(run.Leaks.empty()) << *run.Leaks.begin();
}

TEST_F(UnattendedRun, AFailedCheckStopsTheInstallationBeforeAnythingIsChanged) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the run without a window then needs no sudo";
  // The package server answers, the interpreter repository does not.
  Serve("success");
  WriteSettings(server->HttpsHostPath("v43/"), "http://127.0.0.1:9/interp/", server->WgetrcFile);
  const std::string answers = Answers(CustomAnswers);
  const std::map<std::string, std::string> variables = {{"TEVRO_ADMIN_PASSWORD", AdminSecret}, {"LANG", "en_US.UTF-8"}};
  TProgramRun run = Run({"--answers", answers}, variables);
  EXPECT_EQ(run.Status, 3) << run.Out << run.Err;
  EXPECT_EQ(run.Out.rfind("[check] Package server: passed (https://127.0.0.1:", 0), 0u) << run.Out;
  EXPECT_NE(run.Out.find("\n[check] Interpreter repository: failed (http://127.0.0.1:9/interp/ "), std::string::npos)
      << run.Out;
  EXPECT_EQ(Count(run.Out, "\n"), 8u) << "the checks only: " << run.Out;
  EXPECT_EQ(run.Err,
            "tevro-corvane: a check before the installation failed (Interpreter repository); nothing was changed "
            "(--install-anyway installs all the same).\n");
  // Nothing changed: no answers written, no download, no record, no script.
  EXPECT_FALSE(PropertiesWritten());
  EXPECT_TRUE(FindMatches(Tree, "downloaded_*").empty());
  EXPECT_FALSE(fs::exists(StateDir));
  EXPECT_FALSE(fs::exists(ScriptLogDir + "/tevro-corvane-l-tevro-server.log"));
  EXPECT_EQ(ReadFile(server->ServerLog).find(".tevro"), std::string::npos) << ReadFile(server->ServerLog);
  EXPECT_NE(Logs().find("Check interpreter repository: failed"), std::string::npos) << Logs();

  // The same as events: every check, then the result naming the failed one.
  run = Run({"--answers", answers, "--progress=json"}, variables);
  EXPECT_EQ(run.Status, 3);
  const std::string summary = Events(run);
  EXPECT_EQ(summary.substr(summary.find("check interpreter-repository")),
            "check interpreter-repository false network-failure\ncheck tools true tools-present\n"
            "check download-space true enough-space\ncheck interpreter-space true enough-space\n"
            "check host-name true valid-host-name\ncheck distribution true supported\ncheck elevation true root\n"
            "result preflight-failed 3 false\n")
      << summary;
  EXPECT_NE(run.Out.find("\"message\":\"tevro-corvane: a check before the installation failed (Interpreter "
                         "repository); nothing was changed"),
            std::string::npos)
      << run.Out;
  EXPECT_FALSE(PropertiesWritten());
}

TEST_F(UnattendedRun, ARunWithTheSameAnswersChangesNothingUnlessSomethingChanged) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the run without a window then needs no sudo";
  Serve("success");
  const std::string answers = Answers(CustomAnswers);
  const std::map<std::string, std::string> variables = {{"TEVRO_ADMIN_PASSWORD", AdminSecret}, {"LANG", "en_US.UTF-8"}};
  const std::string scriptLog = ScriptLogDir + "/tevro-corvane-l-tevro-server.log";
  const auto scriptRuns = [&] { return Count(ReadFile(scriptLog), "run: -batch"); };

  TProgramRun run = Run({"--answers", answers}, variables);
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  ASSERT_EQ(scriptRuns(), 1u);
  // Root's record, private to root.
  struct stat info {};
  ASSERT_EQ(lstat((StateDir + "/state").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(info.st_uid, 0u);
  ASSERT_EQ(stat(StateDir.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  const std::string record = ReadFile(StateDir + "/state");
  EXPECT_NE(record.find("\npackage=downloaded_l-tevro-server_4.3.1.6-1\npackage_version=4.3.1.6-1\n"),
            std::string::npos)
      << record;
  EXPECT_TRUE(std::regex_search(record, std::regex("\nanswers_sha256=[0-9a-f]{64}\n"))) << record;
  for (const std::string& secret : {AdminSecret, UcsSecret}) EXPECT_EQ(record.find(secret), std::string::npos);

  // The same answers again: nothing runs, said on standard output, exit 0.
  run = Run({"--answers", answers}, variables);
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_TRUE(std::regex_match(run.Out, std::regex("Nothing to do: tevro 4\\.3 is installed with these answers "
                                                   "\\(downloaded_l-tevro-server_4\\.3\\.1\\.6-1, [-0-9T:.]+Z\\)\\. "
                                                   "--force installs again\\.\n")))
      << run.Out;
  EXPECT_EQ(scriptRuns(), 1u);
  EXPECT_EQ(ReadFile(StateDir + "/state"), record);
  run = Run({"--answers", answers, "--progress=json"}, variables);
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(StepEvents(Events(run)), "result unchanged 0 false\n");
  EXPECT_NE(Events(run).find("\nstate unchanged true\n"), std::string::npos);
  // --check says so too.
  run = Run({"--check", answers, "--progress=json"}, variables);
  EXPECT_EQ(StepEvents(Events(run)), "result checked 0 false\n");

  // Each of these makes the next run install again, and only that run.
  struct Change {
    const char* name;
    std::function<void()> make;
    std::vector<std::string> arguments;
    const char* reason;  ///< the state event's reason
  };
  const std::vector<Change> changes = {
      {"forced", [] {}, {"--force"}, ""},
      {"another answer", [&] { Answers(CustomAnswers + "gateway=192.168.10.1\n"); }, {}, "answers-changed"},
      {"a newer package offered",
       [&] {
         Sh("sh " + Q(TEVRO_SOURCE_DIR "/tools/demo/make-package.sh") + " " + Q(Tmp + "/serve/v43") +
            " 4.3.1.7-1 success --archive-only >/dev/null");
         SignServedFiles(Tmp + "/serve");
       },
       {},
       "newer-package"},
      {"another run in between (the wizard's)",
       [&] { Sh("echo 'another run' >>" + Q(scriptLog)); },
       {},
       "script-log-changed"},
      {"the last run failed",
       [&] { Sh("sed -i s/^verdict=.*/verdict=failed/ " + Q(StateDir + "/state")); },
       {},
       "last-run-failed"},
  };
  size_t expectedRuns = 1;
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    change.make();
    std::vector<std::string> arguments = {"--answers", answers, "--progress=json"};
    arguments.insert(arguments.end(), change.arguments.begin(), change.arguments.end());
    run = Run(arguments, variables);
    EXPECT_EQ(run.Status, 0) << run.Out << run.Err;
    const std::string summary = Events(run);
    if (change.reason[0] != '\0') {
      EXPECT_NE(summary.find(std::string("\nstate ") + change.reason + " false\n"), std::string::npos) << summary;
    }
    EXPECT_NE(summary.find("\nresult installed 0 true\n"), std::string::npos) << summary;
    EXPECT_EQ(scriptRuns(), ++expectedRuns);
    run = Run({"--answers", answers}, variables);
    EXPECT_EQ(run.Out.rfind("Nothing to do: ", 0), 0u) << run.Out;
    EXPECT_EQ(scriptRuns(), expectedRuns);
  }
  EXPECT_NE(ReadFile(StateDir + "/state").find("\npackage_version=4.3.1.7-1\n"), std::string::npos);
}

// The wizard without options takes the password variables out of its
// environment at its start as well: no child of its pages inherits them.
TEST_F(UnattendedRun, TheWizardsChildrenInheritNoPasswordVariable) {
  WriteSettings("127.0.0.1:9/v43/", "http://127.0.0.1:9/interp/", "");
  const std::string bin = Tmp + "/fake-bin";
  fs::create_directories(bin);
  // The distribution detection at the start runs lsb_release; this one keeps
  // its environment and ends the wizard.
  WriteFile(bin + "/lsb_release", "#!/bin/sh\nenv > " + Q(Tmp + "/child-environment") + "\nkill -TERM $PPID\n");
  fs::permissions(bin + "/lsb_release", fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  const TProgramRun run = Run({}, {{"QT_QPA_PLATFORM", "offscreen"},
                                   {"PATH", bin + ":" + (path != nullptr ? path : "/usr/bin:/bin")},
                                   {"TEVRO_PASSWORD", ElevationSecret},
                                   {"TEVRO_ADMIN_PASSWORD", AdminSecret},
                                   {"TEVRO_UCS_PASSWORD", UcsSecret}});
  const std::string environment = ReadFile(Tmp + "/child-environment");
  ASSERT_NE(environment.find("PATH="), std::string::npos) << run.Out << run.Err;
  for (const char* variable : {"TEVRO_PASSWORD=", "TEVRO_ADMIN_PASSWORD=", "TEVRO_UCS_PASSWORD="})
    EXPECT_EQ(environment.find(variable), std::string::npos) << variable;
  for (const std::string& secret : {ElevationSecret, AdminSecret, UcsSecret})
    EXPECT_EQ(environment.find(secret), std::string::npos);
  EXPECT_TRUE(run.Leaks.empty()) << *run.Leaks.begin();
}

// --- --check, --help, --version --------------------------------------------------------

TEST_F(UnattendedRun, CheckListsThePropertiesAndTheChecksAndChangesNothing) {
  Serve("success");
  const std::string answers = Answers(CustomAnswers);
  const std::map<std::string, std::string> variables = {{"TEVRO_ADMIN_PASSWORD", AdminSecret}, {"LANG", "en_US.UTF-8"}};
  TProgramRun run = Run({"--check", answers}, variables);
  EXPECT_EQ(run.Status, 0) << run.Out << run.Err;
  std::string expected = "properties.conf:\n" + ExpectedProperties();
  expected.replace(expected.find(AdminSecret), AdminSecret.size(), "***(confidential)***");
  // Not given, the UCS password is the server options page's first text,
  // masked like every password.
  expected.replace(expected.find("ucs_master_admin_password=" + UcsSecret), 26 + UcsSecret.size(),
                   "ucs_master_admin_password=***(confidential)***");
  const std::string packages = "https://" + server->HttpsHostPath("v43/");
  expected += "package server: " + packages + "\n";
  EXPECT_EQ(run.Out.substr(0, expected.size()), expected);
  const std::string root = geteuid() == 0 ? "Running as root: no password is needed."
                                          : "Through sudo, with the password of " + RunningUserName() + ".";
  const std::string state = geteuid() == 0 ? "state: an installation would run: no installation is recorded on "
                                             "this machine\n"
                                           : "state: an installation would run: the record of the last installation "
                                             "is root's; run as root to know\n";
  EXPECT_TRUE(std::regex_match(
      run.Out.substr(std::min(run.Out.size(), expected.size())),
      std::regex("\\[check\\] Package server: passed \\(" + RegexQuoted(packages) +
                 " answers\\.\\)\n"
                 "\\[check\\] Interpreter repository: passed \\(http://127\\.0\\.0\\.1:[0-9]+/interp/ answers\\.\\)\n"
                 "\\[check\\] Tools of the installation: passed \\(All there: wget cpio gzip gunzip tar gpgv\\)\n"
                 "\\[check\\] Free space for the setup package: passed \\(" +
                 RegexQuoted(Tree) +
                 ": [0-9]+ MiB free, [0-9]+ MiB needed\\)\n"
                 "\\[check\\] Free space for the interpreter: passed \\(/root: [0-9]+ MiB free, [0-9]+ MiB "
                 "needed\\)\n"
                 "\\[check\\] DNS hostname: passed \\(server\\.example\\.org is a valid DNS hostname\\.\\)\n"
                 "\\[check\\] Supported distribution: passed \\(OracleServer 8\\.9 is supported\\.\\)\n"
                 "\\[check\\] Root rights: passed \\(" +
                 RegexQuoted(root) + "\\)\n" + RegexQuoted(state))))
      << run.Out;
  EXPECT_EQ(run.Err, "");
  EXPECT_FALSE(PropertiesWritten());
  EXPECT_FALSE(fs::exists(StateDir));
  EXPECT_TRUE(fs::is_empty(LogDir)) << "a check leaves the logs as they are";
  EXPECT_EQ(ReadFile(server->ServerLog).find(".tevro"), std::string::npos) << "nothing downloaded";
  EXPECT_TRUE(run.Leaks.empty());

  // As events: the properties, each check, the state, the result.
  run = Run({"--check", answers, "--progress=json"}, variables);
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(Events(run),
            "run-start check\nproperties\ncheck package-server true reachable\n"
            "check interpreter-repository true reachable\ncheck tools true tools-present\n"
            "check download-space true enough-space\ncheck interpreter-space true enough-space\n"
            "check host-name true valid-host-name\ncheck distribution true supported\n"
            "check elevation true " +
                std::string(geteuid() == 0 ? "root" : "sudo") + "\nstate " +
                (geteuid() == 0 ? "no-record" : "unreadable") + " false\nresult checked 0 true\n");

  // A check that fails: exit status 3, still nothing changed.
  server->Stop();
  run = Run({"--check", answers}, variables);
  EXPECT_EQ(run.Status, 3) << run.Out;
  EXPECT_NE(run.Out.find("\n[check] Package server: failed (" + packages), std::string::npos) << run.Out;
  EXPECT_FALSE(PropertiesWritten());

  // An unsupported distribution: the wizard's message, exit status 5.
  run = Run({"--check", Answers("setup_type=standard\ndistribution=Debian 13\n"), "--allow-default-admin-password"},
            {{"LANG", "de_DE.UTF-8"}});
  EXPECT_EQ(run.Status, 5);
  EXPECT_EQ(run.Out, "");
  EXPECT_NE(run.Err.find("Debian 10, Debian 11, Debian 12,"), std::string::npos) << run.Err;
  EXPECT_EQ(run.Err.find("Unfortunately"), std::string::npos) << "not in German: " << run.Err;
  run = Run({"--answers", Answers("setup_type=standard\ndistribution=Debian 13\n"), "--progress=json",
             "--allow-default-admin-password"},
            {{"LANG", "en_US.UTF-8"}});
  EXPECT_EQ(run.Status, 5);
  EXPECT_EQ(Events(run),
            "run-start answers\ncheck distribution false unsupported\n"
            "result unsupported-distribution 5 false\n");
  EXPECT_FALSE(PropertiesWritten());
}

TEST_F(UnattendedRun, RefusalsAreEventsToo) {
  // A faulty answers file: the result alone, with the error.
  const std::string file = Answers("setup_type=standard\nbackend=pgsql\n");
  const TProgramRun run = Run({"--check", file, "--progress=json"});
  EXPECT_EQ(run.Status, 2);
  EXPECT_EQ(Events(run), "result refused 2 false\n");
  EXPECT_NE(run.Out.find("\"message\":\"tevro-corvane: " + file + ":2: unknown key \\\"backend\\\"\""),
            std::string::npos)
      << run.Out;
  EXPECT_EQ(run.Err, "tevro-corvane: " + file + ":2: unknown key \"backend\"\n");

  // A usage error of a command line that asks for events: the result too.
  const TProgramRun usage = Run({"--check", file, "--progress=json", "--force"});
  EXPECT_EQ(usage.Status, 2);
  EXPECT_EQ(Events(usage), "result refused 2 false\n");
  EXPECT_NE(usage.Out.find("\"message\":\"tevro-corvane: --force goes with --answers, not --check\""),
            std::string::npos)
      << usage.Out;
  EXPECT_EQ(Run({"--check", file, "--force"}).Out, "") << "no events unless asked for";
}

TEST_F(UnattendedRun, TheDeliveredProgramAnswersWithoutADisplay) {
  TProgramRun run = RunProgram(TEVRO_PROGRAM, {"--version"}, {}, {}, Tmp);
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Out.rfind("tevro-Corvane version: " + ProgramVersion + "-", 0), 0u) << run.Out;
  run = RunProgram(TEVRO_PROGRAM, {"--help"}, {}, {}, Tmp);
  EXPECT_EQ(run.Status, 0);
  EXPECT_NE(run.Out.find("--answers FILE"), std::string::npos);
  // The build's package servers (reserved example names) cannot be reached.
  const std::string answers = Answers("setup_type=standard\ndistribution=OracleServer 8.9\n");
  run = RunProgram(TEVRO_PROGRAM, {"--check", answers}, {}, {}, Tmp);
  EXPECT_EQ(run.Status, 2) << run.Err;
  EXPECT_NE(run.Err.find("this build's default admin password"), std::string::npos) << run.Err;
  run = RunProgram(TEVRO_PROGRAM, {"--check", answers, "--allow-default-admin-password"}, {}, {}, Tmp);
  EXPECT_EQ(run.Status, 3) << run.Out << run.Err;
  EXPECT_NE(run.Out.find("\npackage server: https://" + PackageServerUrl43 + "\n[check] Package server: failed ("),
            std::string::npos)
      << run.Out;
  EXPECT_NE(run.Err.find("no password for the admin user is given"), std::string::npos) << run.Err;
  // Without options it is the wizard, which needs a display.
  run = RunProgram(TEVRO_PROGRAM, {}, {}, {}, Tmp);
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Err.find("needs a graphical desktop"), std::string::npos) << run.Err;
}

// --- Ansible ---------------------------------------------------------------------------

/// The playbook against this machine with the local connection, four hosts
/// in the inventory that install from the loopback server (its certificate
/// authority named by the role's tevro_wgetrc): one with good answers and
/// the passwords of a host_vars file encrypted with ansible-vault, one whose
/// answers hold an unknown key, and two without an admin password, one of
/// them allowed the build's default one.
TEST_F(UnattendedRun, ThePlaybookInstallsEveryHostAndFailsTheOnesThatFail) {
  std::string playbook;
  if (!RunProgramCapture("/bin/sh", {"-c", "command -v ansible-playbook"}, playbook, false))
    GTEST_SKIP() << "ansible-playbook is not installed";
  playbook = playbook.substr(0, playbook.find('\n'));
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the play becomes root with sudo";
  Serve("success");
  WriteSettings(server->HttpsHostPath("v43/"), server->HttpUrl("interp/"), "");
  // Modes of the tree the play copies from that an installed copy must not
  // keep: a set-user-ID bit, files and a directory others may change.
  Sh("chmod 04666 " + Q(Tree + "/version.txt") + " && chmod 02777 " + Q(Tree + "/locale") + " && chmod 0775 " +
     Q(Tree + "/bin/tevro-corvane"));
  const std::string vaultPassword = temporary.Write("vault-password", "vault pass\n", 0600);
  ASSERT_EQ(mkdir((Tmp + "/host_vars").c_str(), 0700), 0);
  const std::string secrets = temporary.Write(
      "host_vars/good.yml",
      "tevro_admin_password: \"" + AdminSecret + "\"\ntevro_ucs_password: \"" + UcsSecret + "\"\n", 0600);
  Sh("ansible-vault encrypt --vault-password-file " + Q(vaultPassword) + " " + Q(secrets) + " >/dev/null 2>&1");
  ASSERT_EQ(ReadFile(secrets).rfind("$ANSIBLE_VAULT;", 0), 0u);
  const std::string host =
      "      ansible_connection: local\n      ansible_python_interpreter: /usr/bin/python3\n"
      "      tevro_program_tree: " +
      Tree + "\n      tevro_wgetrc: " + server->WgetrcFile + "\n";
  temporary.Write("inventory.yml",
                  "tevro_servers:\n"
                  "  vars:\n"
                  "    tevro_common_answers:\n"
                  "      setup_type: custom\n"
                  "      distribution: OracleServer 8.9\n"
                  "      language: en\n"
                  "      repo_kind: stable\n"
                  "      install_and_configure_dhcp: true\n"
                  "      netmask: 255.255.255.0\n"
                  "      network: 192.168.10.0\n"
                  "      dnsdomain: branch.example.org\n"
                  "      proxy: null\n"
                  "  hosts:\n"
                  "    good:\n" +
                      host + "      tevro_install_dir: " + Tmp +
                      "/good\n"
                      "      tevro_answers_path: " +
                      Tmp +
                      "/good.conf\n"
                      "      tevro_answers: {myipname: tevro.example.org}\n"
                      "    bad:\n" +
                      host + "      tevro_install_dir: " + Tmp +
                      "/bad\n"
                      "      tevro_answers_path: " +
                      Tmp +
                      "/bad.conf\n"
                      "      tevro_answers: {backend: pgsql}\n"
                      "    nopassword:\n" +
                      host + "      tevro_install_dir: " + Tmp + "/nopassword\n      tevro_answers_path: " + Tmp +
                      "/nopassword.conf\n"
                      "    allowed:\n" +
                      host + "      tevro_install_dir: " + Tmp + "/allowed\n      tevro_answers_path: " + Tmp +
                      "/allowed.conf\n      tevro_allow_default_admin_password: true\n");
  // The hosts share this one machine, where one installation runs at a
  // time: one host after the other.
  const TProgramRun run = RunProgram(playbook,
                                     {"-i", Tmp + "/inventory.yml", TEVRO_SOURCE_DIR "/deploy/ansible/site.yml",
                                      "--forks", "1", "--vault-password-file", vaultPassword},
                                     {{"ANSIBLE_NOCOLOR", "1"},
                                      {"ANSIBLE_HOME", Tmp + "/ansible"},
                                      {"ANSIBLE_LOCAL_TEMP", Tmp + "/ansible/tmp"},
                                      {"ANSIBLE_REMOTE_TEMP", Tmp + "/ansible/remote"},
                                      {"LANG", "C.UTF-8"},
                                      {"LC_ALL", "C.UTF-8"},
                                      {"PATH", Tmp + "/fakebin:" + std::getenv("PATH")}},
                                     {AdminSecret, UcsSecret}, Tmp, 0,
                                     {Tmp + "/good/bin/tevro-corvane", Tmp + "/bad/bin/tevro-corvane",
                                      Tmp + "/nopassword/bin/tevro-corvane", Tmp + "/allowed/bin/tevro-corvane"});

  // The play fails because one host failed; the summary says what happened
  // on each host, the failed host's task says why.
  EXPECT_EQ(run.Status, 2) << run.Out << run.Err;
  EXPECT_NE(run.Out.find("\"good: installed tevro 4.3 (downloaded_l-tevro-server_4.3.1.6-1)\",\n"), std::string::npos)
      << run.Out;
  const std::string refusal =
      "refused (exit status 2): tevro-corvane: " + Tmp + "/bad.conf:3: unknown key \\\"backend\\\"";
  EXPECT_NE(run.Out.find("\"bad: " + refusal + "\",\n"), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("\"msg\": \"tevro-corvane --answers: " + refusal + "\""), std::string::npos) << run.Out;
  EXPECT_TRUE(std::regex_search(run.Out, std::regex("\ngood +: ok=12 +changed=4 +unreachable=0 +failed=0 +skipped=3")))
      << run.Out;
  EXPECT_TRUE(std::regex_search(run.Out, std::regex("\nbad +: ok=8 +changed=3 +unreachable=0 +failed=1 "))) << run.Out;
  // Without an admin password the host fails with the program's refusal
  // before anything is installed, unless the inventory allows the default.
  EXPECT_NE(run.Out.find("\"nopassword: refused (exit status 2): tevro-corvane: the admin user would be created with "
                         "this build's default admin password"),
            std::string::npos)
      << run.Out;
  EXPECT_TRUE(std::regex_search(run.Out, std::regex("\nnopassword +: ok=8 +changed=3 +unreachable=0 +failed=1 ")))
      << run.Out;
  EXPECT_FALSE(fs::exists(Tmp + "/nopassword/downloaded_l-tevro-server_" + NewerVersion));
  EXPECT_NE(run.Out.find("\"allowed: installed tevro 4.3 (downloaded_l-tevro-server_4.3.1.6-1)\"\n"), std::string::npos)
      << run.Out;
  // Its answers were handed over, and the default password is gone from
  // them once the script has ended.
  const std::string allowed =
      ReadFile(Tmp + "/allowed/downloaded_l-tevro-server_" + NewerVersion + "/CLIENT_DATA/properties.conf");
  EXPECT_NE(allowed.find("\ntevro_admin_user_password=\n"), std::string::npos) << allowed;
  EXPECT_EQ(allowed.find(DefaultAdminPassword), std::string::npos) << allowed;
  // The good host is installed with its answers and the vault's passwords,
  // which stand nowhere else: not in the answers file, not in Ansible's
  // output, not on any command line, and not in the answers left on the
  // host once its setup script has ended.
  EXPECT_EQ(ReadFile(Tmp + "/good/downloaded_l-tevro-server_" + NewerVersion + "/CLIENT_DATA/properties.conf"),
            ExpectedPropertiesLeft());
  struct stat info {};
  ASSERT_EQ(stat((Tmp + "/good.conf").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  const std::string answers = ReadFile(Tmp + "/good.conf");
  EXPECT_NE(answers.find("\nmyipname=tevro.example.org\n"), std::string::npos) << answers;
  EXPECT_NE(answers.find("\nproxy=\n"), std::string::npos) << answers;
  EXPECT_NE(answers.find("\ninstall_and_configure_dhcp=true\n"), std::string::npos) << answers;
  for (const std::string& secret : {AdminSecret, UcsSecret}) {
    EXPECT_EQ(answers.find(secret), std::string::npos);
    EXPECT_EQ(run.Out.find(secret), std::string::npos) << run.Out;
    EXPECT_EQ(run.Err.find(secret), std::string::npos) << run.Err;
  }
  EXPECT_TRUE(run.Leaks.empty()) << *run.Leaks.begin();
  EXPECT_FALSE(fs::exists(Tmp + "/bad/downloaded_l-tevro-server_" + NewerVersion));

  // The copy has fixed modes: directories 0755, programs 0755, other files
  // 0644, whatever the tree it came from held.
  size_t checked = 0;
  for (const auto& entry : fs::recursive_directory_iterator(Tmp + "/good")) {
    struct stat entryInfo {};
    ASSERT_EQ(lstat(entry.path().c_str(), &entryInfo), 0);
    if (S_ISLNK(entryInfo.st_mode) || entry.path().string().find("/downloaded_") != std::string::npos ||
        entry.path().filename() == "properties.conf" || entry.path().filename() == "result.conf")
      continue;
    const mode_t mode = entryInfo.st_mode & 07777;
    const bool program = entry.path().filename() == "tevro-corvane";
    EXPECT_EQ(mode, S_ISDIR(entryInfo.st_mode) || program ? 0755u : 0644u) << entry.path();
    ++checked;
  }
  EXPECT_GT(checked, 10u);
}

}  // namespace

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
#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TevroLinuxInstaller_RunCommand.h"
#include "TevroSettings.h"
#include "support/InstallTestSupport.h"
#include "support/LoopbackServer.h"
#include "support/TestFiles.h"
#include "support/TestUsers.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

const std::string DefaultVersion = "4.3.1.5-1";
const std::string NewerVersion = "4.3.1.6-1";
const std::string ElevationSecret = "Sudo-S3cret!";
const std::string AdminSecret = "Adm1n-S3cret";
const std::string UcsSecret = "Ucs-S3cret";

/// The process ids of this test's descendants, now: the processes it
/// started, theirs, and so on. Tests of other build trees run beside this
/// one with the same secrets; their processes are not looked at.
std::vector<std::string> OwnDescendants() {
  std::map<std::string, std::vector<std::string>> children;
  if (DIR* proc = opendir("/proc")) {
    while (const dirent* entry = readdir(proc)) {
      const std::string id = entry->d_name;
      if (id.find_first_not_of("0123456789") != std::string::npos) continue;
      // "pid (comm) state ppid ...": the command's name may hold blanks.
      const std::string stat = ReadFile("/proc/" + id + "/stat");
      const size_t end = stat.rfind(')');
      if (end == std::string::npos) continue;
      std::istringstream fields(stat.substr(end + 1));
      std::string state, parent;
      fields >> state >> parent;
      children[parent].push_back(id);
    }
    closedir(proc);
  }
  std::vector<std::string> found;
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
  int Status = -1;
  std::string Out, Err;
  /// Argument lists, and environments of any process but the program (which
  /// is handed the passwords in its environment), that held a secret.
  std::set<std::string> Leaks;
};

/// Runs `program` with `arguments` and this process's environment without
/// DISPLAY, WAYLAND_DISPLAY, QT_QPA_PLATFORM and the password variables,
/// plus `variables`; as user `user` when it is not 0. While it runs, the
/// argument list and environment of every process this test started (and
/// of theirs) are sampled for `secrets`; the
/// environments of the process started and of processes of `program` (or of
/// `alsoPrograms`, started on the way) are the program's own.
TProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                       const std::map<std::string, std::string>& variables, const std::vector<std::string>& secrets,
                       const std::string& outputDir, uid_t user = 0,
                       const std::vector<std::string>& alsoPrograms = {}) {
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
  TProgramRun run;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << program;
    return run;
  }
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
    Sh("cp -a " + Q(TEVRO_STAGE_DIR) + " " + Q(Tree) + " && rm -rf " + Q(Tree) + "/l-tevro-server_* && cp " +
       Q(TEVRO_TEST_PROGRAM) + " " + Q(Tree + "/bin/tevro-corvane") + " && mkdir -m 1777 " + Q(LogDir) + " " +
       Q(ScriptLogDir));
    MakeDefaultPackage("success");
  }

  void MakeDefaultPackage(const std::string& verdict) {
    Sh("rm -rf " + Q(Tree) + "/l-tevro-server_* && sh " + Q(TEVRO_SOURCE_DIR "/tools/demo/make-package.sh") + " " +
       Q(Tree) + " " + DefaultVersion + " " + verdict + " --dir-only >/dev/null");
  }

  /// Serves the newer package with `verdict` and the interpreter, signed
  /// with the demo key that the tree's keyring holds; the
  /// settings point at the server. Without a server they point at ports
  /// where nothing answers.
  void Serve(const std::string& verdict) {
    const std::string serve = Tmp + "/serve";
    Sh("mkdir -p " + Q(serve + "/v43") + " " + Q(serve + "/interp") + " && sh " +
       Q(TEVRO_SOURCE_DIR "/tools/demo/make-package.sh") + " " + Q(serve + "/v43") + " " + NewerVersion + " " +
       verdict + " --archive-only >/dev/null && sh " + Q(TEVRO_SOURCE_DIR "/tools/demo/make-interpreter.sh") + " " +
       Q(serve + "/interp") + " 4.3.1.2 --log-dir " + Q(ScriptLogDir) + " >/dev/null");
    SignServedFiles(serve);
    server = std::make_unique<TLoopbackServer>(serve, Tmp + "/server");
    ASSERT_TRUE(server->Start());
    WriteSettings(server->HttpsHostPath("v43/"), server->HttpUrl("interp/"), server->WgetrcFile);
  }

  void WriteSettings(const std::string& packages, const std::string& interpreter, const std::string& wgetrc) {
    WriteFile(Tree + "/bin/test-settings", "PackageServerUrl43=" + packages + "\nPackageServerUrl42=" + packages +
                                               "\nScriptInterpreterUrl=" + interpreter + "\nScriptLog=" + ScriptLogDir +
                                               "/tevro-corvane-l-tevro-server.log\nLogDirectory=" + LogDir +
                                               "\nWGETRC=" + wgetrc + "\n");
  }

  std::string Answers(const std::string& text, mode_t mode = 0600) {
    return temporary.Write("answers.conf", text, mode);
  }

  TProgramRun Run(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& variables = {},
                  uid_t user = 0) {
    return RunProgram(Tree + "/bin/tevro-corvane", arguments, variables, {ElevationSecret, AdminSecret, UcsSecret}, Tmp,
                      user);
  }

  /// Everything the program wrote into its log directory.
  std::string Logs() const {
    std::string text;
    for (const auto& entry : fs::directory_iterator(LogDir)) text += ReadFile(entry.path().string());
    return text;
  }

  bool PropertiesWritten() const {
    for (const auto& entry : fs::recursive_directory_iterator(Tree))
      if (entry.path().filename() == "properties.conf") return true;
    return false;
  }

  TTemporaryDirectory temporary{"tevro-unattended"};
  const std::string Tmp = temporary.Path();
  std::string Tree, LogDir, ScriptLogDir;
  std::unique_ptr<TLoopbackServer> server;
};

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

struct TInstallCase {
  const char* name;
  bool serverUp;
  const char* newerVerdict;
  const char* defaultVerdict;
  bool quiet;
  int status;
  int scriptRuns;
  bool lastIsDownloaded;  ///< the last script run used the downloaded package
  const char* steps;      ///< the step lines, in order (not with --quiet)
  /// What a failed step's line, its failed command and the command's last
  /// lines look like (a regular expression); empty: no step shows one.
  const char* failedBlock;
  /// The result's line after its text (a success with another package than
  /// the newer one); empty: none.
  const char* resultLine = "";
};

void PrintTo(const TInstallCase& c, std::ostream* out) { *out << c.name; }

/// The lines of `text` that report a step ("[name] outcome...").
std::string StepLines(const std::string& text) {
  std::string steps;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("[", 0) == 0) steps += line + "\n";
  return steps;
}

class UnattendedInstall : public UnattendedRun, public ::testing::WithParamInterface<TInstallCase> {};

TEST_P(UnattendedInstall, RunsWithoutADisplayWithProgressLinesAndNoSecretOutsideProperties) {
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
  if (c.quiet) arguments.push_back("--quiet");
  const TProgramRun run = Run(
      arguments, {{"TEVRO_ADMIN_PASSWORD", AdminSecret}, {"TEVRO_PASSWORD", ElevationSecret}, {"LANG", "en_US.UTF-8"}});
  EXPECT_EQ(run.Status, c.status) << run.Out << run.Err;

  // The progress lines: the run's texts, one line each, then the result.
  if (c.quiet) {
    EXPECT_EQ(run.Out, "");
  } else {
    EXPECT_EQ(run.Out.rfind("Installing l-tevro-server: Please wait for the installation to start...", 0), 0u)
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
    const std::string result = std::string("Installation of tevro 4.3 ") + (c.status == 0 ? "successful!" : "failed!") +
                               "\n\nYou can find the log files here:\n" + ScriptLogDir +
                               "/tevro-corvane-l-tevro-server.log\n" + LogDir + "/tevro_corvane.log\n" +
                               (c.resultLine[0] == '\0' ? "" : std::string(c.resultLine) + "\n");
    EXPECT_EQ(run.Out.substr(run.Out.size() - std::min(run.Out.size(), result.size())), result) << run.Out;
  }
  const std::string scriptLog = ReadFile(ScriptLogDir + "/tevro-corvane-l-tevro-server.log");
  EXPECT_EQ(Count(scriptLog, "run: -batch"), size_t(c.scriptRuns));
  // The script was handed both passwords; they are gone once it has ended.
  EXPECT_EQ(Count(scriptLog, "tevro_admin_user_password = (set)"), size_t(c.scriptRuns));
  EXPECT_EQ(Count(scriptLog, "ucs_master_admin_password = (set)"), size_t(c.scriptRuns));
  const std::string lastPackage =
      c.lastIsDownloaded ? "downloaded_l-tevro-server_" + NewerVersion : "l-tevro-server_" + DefaultVersion;
  EXPECT_EQ(ReadFile(Tree + "/" + lastPackage + "/CLIENT_DATA/properties.conf"), ExpectedPropertiesLeft());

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

INSTANTIATE_TEST_SUITE_P(
    Rows, UnattendedInstall,
    ::testing::Values(
        TInstallCase{"NewerPackageSucceeds", true, "success", "failed", false, 0, 1, true,
                     "[package manager] skipped\n[interpreter] done\n"
                     "[package download] done: l-tevro-server\n[unpacking] done: 4.3.1.6-1\n"
                     "[answers] done: downloaded_l-tevro-server_4.3.1.6-1\n"
                     "[setup script] done: downloaded_l-tevro-server_4.3.1.6-1\n[clean-up] done\n",
                     ""},
        TInstallCase{"BothPackagesFail", true, "failed", "failed", false, 1, 2, false,
                     "[package manager] skipped\n[interpreter] done\n"
                     "[package download] done: l-tevro-server\n[unpacking] done: 4.3.1.6-1\n"
                     "[answers] done: downloaded_l-tevro-server_4.3.1.6-1\n"
                     "[setup script] note: The setup script ended with exit status 1, and result.conf "
                     "says it failed.\n"
                     "[setup script] failed: downloaded_l-tevro-server_4.3.1.6-1\n"
                     "[answers] done: l-tevro-server_4.3.1.5-1\n"
                     "[setup script] note: The setup script ended with exit status 1, and result.conf "
                     "says it failed.\n"
                     "[setup script] failed: l-tevro-server_4.3.1.5-1\n"
                     "[retry with the older package] note: The older package did not succeed either.\n"
                     "[retry with the older package] failed\n[clean-up] done\n",
                     "\\[setup script\\] failed: l-tevro-server_4\\.3\\.1\\.5-1\n"
                     "  \\$ '/root/tevro-script\\.\\w+/BUILD/rootfs/usr/bin/tevro-script' -batch "
                     "'[^\n]*/l-tevro-server_4\\.3\\.1\\.5-1/CLIENT_DATA/setup\\.tevroscript' [^\n]+\n"
                     "(  [^\n]*\n)+  \\[tevro-script\\] verdict: failed [^\n]*\n"
                     "\\[retry with the older package\\] note: [^\n]+\n"
                     "\\[retry with the older package\\] failed\n"},
        TInstallCase{
            "ServerDown", false, "", "success", false, 1, 0, false,
            "[package manager] skipped\n"
            "[interpreter] note: The server could not be reached, or the download was interrupted: "
            "http://127.0.0.1:9/interp/\n[interpreter] failed\n"
            "[package download] note: The server could not be reached, or the download was "
            "interrupted: https://127.0.0.1:9/v43/\n[package download] failed: l-tevro-server\n"
            "[unpacking] skipped\n[answers] done: l-tevro-server_4.3.1.5-1\n"
            "[setup script] note: No interpreter: the setup script was not started.\n"
            "[setup script] failed: l-tevro-server_4.3.1.5-1\n[clean-up] done\n",
            "\\[interpreter\\] failed\n"
            "  \\$ wget --no-config --quota=200m -A 'tevro-script_\\*\\.tar\\.gz' -r -l 1 "
            "'http://127\\.0\\.0\\.1:9/interp/' -nd -P '/root/tevro-script\\.\\w+'\n(  [^\n]*\n)+Downloading latest "},
        // The console says which package was installed, and why.
        TInstallCase{"NewerFailsShippedSucceeds", true, "failed", "success", false, 0, 2, false,
                     "[package manager] skipped\n[interpreter] done\n"
                     "[package download] done: l-tevro-server\n[unpacking] done: 4.3.1.6-1\n"
                     "[answers] done: downloaded_l-tevro-server_4.3.1.6-1\n"
                     "[setup script] note: The setup script ended with exit status 1, and result.conf "
                     "says it failed.\n"
                     "[setup script] failed: downloaded_l-tevro-server_4.3.1.6-1\n"
                     "[answers] done: l-tevro-server_4.3.1.5-1\n"
                     "[setup script] done: l-tevro-server_4.3.1.5-1\n"
                     "[retry with the older package] done\n[clean-up] done\n",
                     "\\[setup script\\] failed: downloaded_l-tevro-server_4\\.3\\.1\\.6-1\n  \\$ ",
                     "Installed with l-tevro-server 4.3.1.5-1, after the setup script of l-tevro-server "
                     "4.3.1.6-1 failed."},
        TInstallCase{"QuietSuccess", true, "success", "failed", true, 0, 1, true, "", ""}),
    [](const ::testing::TestParamInfo<TInstallCase>& row) { return std::string(row.param.name); });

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
  WriteSettings("127.0.0.1:9/v43/", "http://127.0.0.1:9/interp/", "/dev/null");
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

  // The account has no sudo rights: the proof of root rights fails. Its
  // session's runtime directory takes sudo's password pipe.
  const std::string runtime = Tmp + "/runtime";
  fs::create_directories(runtime);
  ASSERT_EQ(chown(runtime.c_str(), user, user), 0);
  fs::permissions(runtime, fs::perms::owner_all);
  run = Run({"--answers", answers},
            {{"LANG", "en_US.UTF-8"},
             {"TEVRO_PASSWORD", ElevationSecret},
             {"TEVRO_ADMIN_PASSWORD", AdminSecret},
             {"XDG_RUNTIME_DIR", runtime}},
            user);
  EXPECT_EQ(run.Status, 1) << run.Out << run.Err;
  EXPECT_NE(run.Err.find("Authentication failed.\nPlease check your password!"), std::string::npos) << run.Err;
  EXPECT_FALSE(PropertiesWritten());
  EXPECT_EQ(Logs().find(ElevationSecret), std::string::npos);
  EXPECT_TRUE(run.Leaks.empty()) << *run.Leaks.begin();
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

TEST_F(UnattendedRun, CheckListsThePropertiesMaskedAndChangesNothing) {
  WriteSettings("packages.example.org/v43/", "https://interp.example.org/", "/dev/null");
  const std::string answers = Answers(CustomAnswers);
  TProgramRun run = Run({"--check", answers}, {{"TEVRO_ADMIN_PASSWORD", AdminSecret}, {"LANG", "en_US.UTF-8"}});
  EXPECT_EQ(run.Status, 0) << run.Err;
  std::string expected = "properties.conf:\n" + ExpectedProperties();
  expected.replace(expected.find(AdminSecret), AdminSecret.size(), "***(confidential)***");
  expected.replace(expected.find("ucs_master_admin_password=" + UcsSecret), 26 + UcsSecret.size(),
                   "ucs_master_admin_password=");
  EXPECT_EQ(run.Out, expected + "package server: https://packages.example.org/v43/\n");
  EXPECT_EQ(run.Err, "");
  EXPECT_FALSE(PropertiesWritten());
  EXPECT_TRUE(fs::is_empty(LogDir)) << "a check leaves the logs as they are";
  EXPECT_TRUE(run.Leaks.empty());

  // An unsupported distribution: the wizard's message, exit status 1.
  run = Run({"--check", Answers("setup_type=standard\ndistribution=Debian 13\n"), "--allow-default-admin-password"},
            {{"LANG", "de_DE.UTF-8"}});
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Out, "");
  EXPECT_NE(run.Err.find("Debian 10, Debian 11, Debian 12,"), std::string::npos) << run.Err;
  EXPECT_EQ(run.Err.find("Unfortunately"), std::string::npos) << "not in German: " << run.Err;
}

TEST_F(UnattendedRun, TheDeliveredProgramAnswersWithoutADisplay) {
  TProgramRun run = RunProgram(TEVRO_PROGRAM, {"--version"}, {}, {}, Tmp);
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Out.rfind("tevro-Corvane version: " + ProgramVersion + "-", 0), 0u) << run.Out;
  run = RunProgram(TEVRO_PROGRAM, {"--help"}, {}, {}, Tmp);
  EXPECT_EQ(run.Status, 0);
  EXPECT_NE(run.Out.find("--answers FILE"), std::string::npos);
  const std::string answers = Answers("setup_type=standard\ndistribution=OracleServer 8.9\n");
  run = RunProgram(TEVRO_PROGRAM, {"--check", answers}, {}, {}, Tmp);
  EXPECT_EQ(run.Status, 2) << run.Err;
  EXPECT_NE(run.Err.find("this build's default admin password"), std::string::npos) << run.Err;
  run = RunProgram(TEVRO_PROGRAM, {"--check", answers, "--allow-default-admin-password"}, {}, {}, Tmp);
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_NE(run.Out.find("\npackage server: https://" + PackageServerUrl43 + "\n"), std::string::npos) << run.Out;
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
  const TProgramRun run = RunProgram(playbook,
                                     {"-i", Tmp + "/inventory.yml", TEVRO_SOURCE_DIR "/deploy/ansible/site.yml",
                                      "--vault-password-file", vaultPassword},
                                     {{"ANSIBLE_NOCOLOR", "1"},
                                      {"ANSIBLE_HOME", Tmp + "/ansible"},
                                      {"ANSIBLE_LOCAL_TEMP", Tmp + "/ansible/tmp"},
                                      {"ANSIBLE_REMOTE_TEMP", Tmp + "/ansible/remote"},
                                      {"LANG", "C.UTF-8"},
                                      {"LC_ALL", "C.UTF-8"}},
                                     {AdminSecret, UcsSecret}, Tmp, 0,
                                     {Tmp + "/good/bin/tevro-corvane", Tmp + "/bad/bin/tevro-corvane",
                                      Tmp + "/nopassword/bin/tevro-corvane", Tmp + "/allowed/bin/tevro-corvane"});

  // The play fails because one host failed; each host's result is said.
  EXPECT_EQ(run.Status, 2) << run.Out << run.Err;
  EXPECT_NE(run.Out.find("\"msg\": \"good: Installation of tevro 4.3 successful!\""), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("tevro-corvane --check exited with status 2 (refused): tevro-corvane: " + Tmp +
                         "/bad.conf:3: unknown key \\\"backend\\\""),
            std::string::npos)
      << run.Out;
  EXPECT_NE(run.Out.find("good                       : ok=8 "), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("failed=1"), std::string::npos) << run.Out;
  // Without an admin password the host fails with the program's refusal
  // before anything is installed, unless the inventory allows the default.
  EXPECT_NE(run.Out.find("tevro-corvane --check exited with status 2 (refused): tevro-corvane: the admin user would "
                         "be created with this build's default admin password"),
            std::string::npos)
      << run.Out;
  EXPECT_FALSE(fs::exists(Tmp + "/nopassword/downloaded_l-tevro-server_" + NewerVersion));
  EXPECT_NE(run.Out.find("\"msg\": \"allowed: Installation of tevro 4.3 successful!\""), std::string::npos) << run.Out;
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

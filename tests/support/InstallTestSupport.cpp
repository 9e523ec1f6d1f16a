/*
 * Prepares the surroundings of an installation run and reads its log back. SetUp points the
 * process-wide paths, dialogs and progress at objects of the test, MakeTree then opens the log in
 * them, and TearDown undoes both. The log readers look for "] [] ", which separates a line's
 * header from its message. The command builders compose the texts that a test compares with what
 * those readers return.
 */
#include "InstallTestSupport.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>

#include "TestFiles.h"
#include "TevroLinuxInstaller_Leftovers.h"
#include "TevroLinuxInstaller_ResourceStrings.h"
#include "TevroLinuxInstaller_WgetProgress.h"
#include "TevroPackageDownloader.h"
#include "TevroSettings.h"
#include "tvlog.h"
#include "tvprogramdir.h"

namespace fs = std::filesystem;

const std::string Demo = TEVRO_SOURCE_DIR "/tools/demo/";

// The search resumes one character after each match, so overlapping matches count: "aa" occurs
// twice in "aaa".
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// ASSERT_TRUE leaves only this function. The caller goes on after a failed command unless it
// checks for the failure itself.
void Sh(const std::string& command) {
  std::string output;
  ASSERT_TRUE(RunProgramCapture("/bin/sh", {"-c", command}, output, true)) << command << "\n" << output;
}

std::string ValueAfter(const std::string& log, const std::string& prefix) {
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find("] [] " + prefix);
    // The separator "] [] " is five characters long, so the value starts at + 5 + the length of
    // the prefix.
    if (at != std::string::npos) return line.substr(at + 5 + prefix.size());
  }
  return {};
}

namespace {

// The level is the single digit after the opening bracket: a line starting "[6] " gives 6. Lines
// without that bracket or the separator, such as further lines of a long message, are passed over.
int LevelOfFirst(const std::string& log, const std::function<bool(const std::string&)>& matches) {
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find("] [] ");
    if (line.size() > 3 && line[0] == '[' && at != std::string::npos && matches(line.substr(at + 5)))
      return line[1] - '0';
  }
  return -1;
}

}  // namespace

int LevelOf(const std::string& log, const std::string& message) {
  return LevelOfFirst(log, [&](const std::string& text) { return text == message; });
}

int LevelOfLineStarting(const std::string& log, const std::string& prefix) {
  // rfind from position 0 can match only at the start, so this tests for a prefix.
  return LevelOfFirst(log, [&](const std::string& text) { return text.rfind(prefix, 0) == 0; });
}

namespace {

bool EndsWith(const std::string& text, const std::string& end) {
  // The length is compared first because the unsigned subtraction would wrap for a text shorter
  // than the ending.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

// Pairs each level 6 command line with the line right after it. If that is a level 7 line holding
// the same command in one of the elevated forms, the command gets "E ", otherwise "- ". For
// example, "id" followed by a level 7 line ending in "exec </dev/null; id" becomes "E id".
std::vector<std::string> CommandsOf(const std::string& log) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const std::string marker = "] [] Shell command: ";
  std::vector<std::string> commands;
  for (size_t i = 0; i < lines.size(); ++i) {
    const size_t at = lines[i].find(marker);
    // Level 7 lines carry the marker too; taking them as commands of their own would list an
    // elevated command twice.
    if (lines[i].rfind("[6] ", 0) != 0 || at == std::string::npos) continue;
    const std::string command = lines[i].substr(at + marker.size());
    // The last line has no successor; an empty text stands in and makes it a "- " command.
    const std::string next = i + 1 < lines.size() ? lines[i + 1] : std::string();
    // Through sudo, through su, or by root's own shell when the wizard runs
    // as root with Root chosen.
    const bool elevated = next.rfind("[7] ", 0) == 0 &&
                          (EndsWith(next, marker + "exec </dev/null; " + command) ||
                           (next.find(marker + "SUDO_ASKPASS=/bin/cat sudo -A -p ") != std::string::npos &&
                            EndsWith(next, QuoteForShell("exec </dev/null; " + command))) ||
                           EndsWith(next, marker + "su -c " + QuoteForShell("echo; exec </dev/null; " + command)));
    commands.push_back((elevated ? "E " : "- ") + command);
  }
  return commands;
}

std::string RunWget() { return "wget" + WgetBaseOptions(); }

std::string InterpreterDownloadCommand(const std::string& url, const std::string& dir) {
  // Recursion one level deep follows the links of the page at the URL, -A keeps the matching
  // tarballs, and -nd puts them straight into the directory.
  return RunWget() + " --quota=" + std::to_string(InterpreterDownloadQuotaMiB) +
         "m -A 'tevro-script_*.tar.gz' -r -l 1" + HttpsOnlyOption(url) + " " + Q(url) + " -nd -P " + Q(dir);
}

std::string InterpreterSignatureCommand(const std::string& log, const std::string& dir, const std::string& keyring,
                                        const std::string& tarball) {
  // The marker differs from run to run, so it is taken from the log, with its trailing ": ". If
  // the log has none, "?" takes its place and the result will not equal a command with a real
  // marker.
  std::smatch found;
  const std::string marker =
      std::regex_search(log, found, std::regex("gpgv-status-[A-Za-z0-9]{12}: ")) ? found.str() : std::string("?");
  const std::string status = dir + "/gpgv.status";
  // gpgv writes its status lines to descriptor 3, which goes to a file, and sed then prints them
  // with the marker in front. The exit status of gpgv is saved before sed runs, so the whole group
  // ends with gpgv's verdict and not with that of sed.
  return "mkdir -m 0700 " + Q(dir + "/gnupg") + " && { gpgv --homedir " + Q(dir + "/gnupg") + " --keyring " +
         Q(keyring) + " --status-fd 3 -- " + Q(dir + "/" + tarball + ".sig") + " " + Q(dir + "/" + tarball) + " 3>" +
         Q(status) + " >/dev/null 2>&1; checked=$?; sed " + Q("s/^/" + marker + "/") + " " + Q(status) +
         "; exit $checked; }";
}

bool TSamplingDialogs::AskYesNo(const std::string& caption, const std::string& text) {
  Questions.push_back(caption + "|" + text);
  return Answer;
}

void TSamplingProgress::KeepResponsive() {
  TRecordingProgress::KeepResponsive();
  // Counts each call, even one in which /proc cannot be opened.
  ++Samples;
  if (OnWait) OnWait();
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return;
  while (dirent* entry = readdir(proc)) {
    const std::string pid = entry->d_name;
    // Only the entries of /proc with purely numeric names are processes.
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string arguments = ReadFile("/proc/" + pid + "/cmdline");
    // An empty secret is skipped because find would report it in each argument list.
    for (const auto& secret : Secrets)
      if (!secret.empty() && arguments.find(secret) != std::string::npos) Leaks.insert(arguments);
  }
  closedir(proc);
}

// _exit ends the process at once, without exit handlers or static destructors, and so keeps the
// promise not to return.
void TSamplingDialogs::ExitProgram(int status) { _exit(status); }

std::string InterpreterDirectoryOf(const std::string& log) {
  // The prefix ends with the opening quote, so the value begins with the path and is cut at the
  // closing quote. With no such command both steps give an empty string.
  const std::string made = ValueAfter(log, "Shell command: mkdir -m 0700 '");
  return made.substr(0, made.find('\''));
}

std::string InterpreterDirectoryCommand(const std::string& dir) {
  return "mkdir -m 0700 " + QuoteForShell(dir) + " && printf '%s\\n' " + QuoteForShell(OwnerOfThisProcess()) + " > " +
         QuoteForShell(dir + "/owner");
}

void InstallTest::SetUp() {
  char pattern[] = "/tmp/tevro-install-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  Tmp = pattern;
  // With a null buffer getcwd allocates the result itself, hence the free after the copy.
  char* cwd = getcwd(nullptr, 0);
  SavedCwd = cwd;
  free(cwd);
  fs::create_directories(Tmp + "/log");
  // Starting from the defaults keeps path changes of an earlier test out of this one.
  THostPaths paths = DefaultHostPaths();
  paths.LogDirectory = Tmp + "/log";
  SetHostPaths(paths);
  ResetResourceStrings();
  SetUserDialogs(&Dialogs);
  progressScope_ = std::make_unique<TScopedProgress>(Progress);
}

// The log is closed and the working directory left before the tree is removed, since both may lie
// inside it.
void InstallTest::TearDown() {
  progressScope_.reset();
  FreeProgramLog();
  SetUserDialogs(nullptr);
  SetHostPaths(DefaultHostPaths());
  // The environment belongs to the whole test process, so a WGETRC set by one test would reach the
  // next.
  unsetenv("WGETRC");
  if (chdir(SavedCwd.c_str()) != 0) ADD_FAILURE() << "cannot return to " << SavedCwd;
  // TEVRO_KEEP_TEST_DIR=1 keeps the tree of a failing run for a look.
  std::error_code ignored;
  // The error_code form reports a failed removal without throwing.
  if (getenv("TEVRO_KEEP_TEST_DIR") == nullptr) fs::remove_all(Tmp, ignored);
}

void InstallTest::MakeTree(const std::string& name) {
  Inst = Tmp + "/" + name;
  Bin = Inst + "/bin";
  fs::create_directories(Bin);
  // Starts from the current paths, not the defaults, so that the log directory chosen in SetUp
  // stays in force. SetUp must therefore have run.
  THostPaths paths = HostPaths();
  paths.ProgramDirectory = Bin;
  SetHostPaths(paths);
  CreateProgramLog("tevro_corvane.log");
  ASSERT_NE(LogInfo, nullptr);
  // CommandsOf depends on lines of levels 6 and 7 being in the log.
  LogInfo->LogLevel = 9;
}

// Lock file, cache and script log all lie below Tmp, so runs of different tests do not share them
// and TearDown removes them.
TInstallationSettings InstallTest::TestSettings(const std::string& interpreterUrl) const {
  TInstallationSettings settings = DefaultInstallationSettings();
  settings.ScriptInterpreterUrl = interpreterUrl;
  settings.ScriptLog = Tmp + "/log/script.log";
  settings.TrustedKeyring = TestKeyring();
  settings.RunLockFile = Tmp + "/run/installation.lock";
  settings.InterpreterCacheDirectory = Tmp + "/interpreter-cache";
  return settings;
}

std::string TestKeyring() { return TEVRO_BINARY_DIR "/demo/signing/keyring.gpg"; }

void SignServedFiles(const std::string& directory) {
  Sh("sh " + Q(Demo + "signing.sh") + " sign-tree " + Q(TEVRO_BINARY_DIR "/demo/signing/signing-key.gpg") + " " +
     Q(directory));
}

void SignWithAnotherKey(const std::string& file, const std::string& keyDirectory) {
  Sh("sh " + Q(Demo + "signing.sh") + " make-key " + Q(keyDirectory) + " 'Other <other@tevro.example.org>'");
  Sh("sh " + Q(Demo + "signing.sh") + " sign " + Q(keyDirectory + "/signing-key.gpg") + " " + Q(file));
}

std::unique_ptr<TRunCommandElevated> Runner(bool useSudo) {
  return std::make_unique<TRunCommandElevated>("pw", useSudo, "/bin/sh", "-c");
}

void MakeInterpreterTarball(const std::string& outDir, const std::string& version, const std::string& script,
                            const std::string& tarOptions) {
  // The tree is built in a hidden directory next to the result, and tar runs inside it so that
  // member names start with BUILD.
  const std::string work = outDir + "/.make-" + version;
  fs::create_directories(work + "/BUILD/rootfs/usr/bin");
  WriteFile(work + "/BUILD/rootfs/usr/bin/tevro-script", "#!/bin/sh\n" + script);
  // tarOptions stays unquoted on purpose of splitting: the shell makes several options of it.
  Sh("chmod 0755 " + Q(work + "/BUILD/rootfs/usr/bin/tevro-script") + " && cd " + Q(work) + " && tar -czf " +
     Q(outDir + "/tevro-script_" + version + ".tar.gz") + " " + tarOptions + " BUILD");
  fs::remove_all(work);
}

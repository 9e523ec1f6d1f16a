// The installation run against a second, unprivileged local user and against
// hostile downloads: planted links, hostile interpreter tarballs and package
// archives, plain-HTTP links and redirects, a log the user refuses to go on
// without. Real sudo, su, wget, tar, cpio and gzip, a loopback server, and a
// spy interpreter that records what it was given. Needs root (for a second
// user id and a password-free sudo and su).
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "IndependentMessageDisplayer.h"
#include "TevroLinuxInstaller_ArchiveCheck.h"
#include "TevroLinuxInstaller_InstallationScriptExecuter.h"
#include "TevroLinuxInstaller_ResourceStrings.h"
#include "TevroLinuxInstaller_SignatureCheck.h"
#include "TevroLinuxInstaller_WorkingTree.h"
#include "TevroPackageDownloader.h"
#include "support/InstallTestSupport.h"
#include "support/LoopbackServer.h"
#include "support/TestFiles.h"
#include "tevrocorvane_InstallationScriptExecuter.h"
#include "tevrocorvane_QueryData.h"
#include "tvRunCommandElevated.h"
#include "tvlog.h"
#include "tvprogramdir.h"

namespace fs = std::filesystem;

namespace {

const char* const NewerArchive = "l-tevro-server_4.3.1.6-1.tevro";
const char* const NewerDir = "downloaded_l-tevro-server_4.3.1.6-1";

class AttackTest : public InstallTest {
protected:
  void SetUp() override {
    InstallTest::SetUp();
    if (getuid() != 0) GTEST_SKIP() << "needs root: a second user id, sudo and su without a password";
    if (AttackerId() == 0) GTEST_SKIP() << "no free user id for the attacker";
    Attacker = std::to_string(AttackerId());
    // Like /tmp: the attacker can reach what the tests put here.
    fs::permissions(Tmp, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    Www = Tmp + "/www";
    fs::create_directories(Www + "/interp");
    fs::create_directories(Www + "/pkg");
    fs::create_directories(Www + "/plain");
    Spy = Tmp + "/spy";
    Victim = Tmp + "/victim";
    // What an attacker would have a link point to: an interpreter that
    // must never run and a file that must never go.
    fs::create_directories(Victim + "/rootfs/usr/bin");
    WriteFile(Victim + "/rootfs/usr/bin/tevro-script", "#!/bin/sh\ntouch " + Q(Tmp + "/victim-ran") + "\n");
    fs::permissions(Victim + "/rootfs/usr/bin/tevro-script", fs::perms::owner_all);
    WriteFile(Victim + "/precious", "keep me\n");
  }

  /// The delivered tree with the default package; the loopback server.
  void SetUpTree(const std::string& defaultVerdict = "failed") {
    MakeTree();
    Sh(Q(Demo + "make-package.sh") + " " + Q(Inst) + " 4.3.1.5-1 " + defaultVerdict + " --dir-only >/dev/null");
    Server = std::make_unique<TLoopbackServer>(Www, Tmp + "/server");
    ASSERT_TRUE(Server->Start());
  }

  /// A spy interpreter: records its standard input, its own owner and mode,
  /// the directories above it and whether the attacker's id can change it;
  /// then reports success.
  std::string SpyScript(const std::string& version) const {
    return "spy=" + Q(Spy) +
           "\nmkdir -p \"$spy\"\n"
           "readlink /proc/self/fd/0 > \"$spy/stdin-source\"\n"
           "cat > \"$spy/stdin-content\"\n"
           "stat -c '%u %a' \"$0\" > \"$spy/self\"\n"
           "d=$(dirname \"$0\"); : > \"$spy/dirs\"\n"
           "while [ \"$d\" != /root ] && [ \"$d\" != / ]; do stat -c '%n %u %a' \"$d\" >> \"$spy/dirs\"; "
           "d=$(dirname \"$d\"); done\n"
           "if setpriv --reuid=" +
           Attacker + " --regid=" + Attacker +
           " --clear-groups "
           "sh -c 'echo hijacked >> \"$1\"' sh \"$0\" 2>/dev/null; then echo changed; else echo refused; fi"
           " > \"$spy/attack\"\n"
           "echo " +
           version +
           " >> \"$spy/ran\"\n"
           "printf 'success\\n' > \"$(dirname \"$2\")/result.conf\"\n";
  }

  /// The whole run; packages from `packageUrl` (host and path), by default a
  /// port where nothing listens, so the default package runs.
  void Run(bool useSudo, const std::string& interpreterUrl, const std::string& packageUrl = "127.0.0.1:9/pkg/",
           const std::function<void(TInstallationSettings&)>& change = {}) {
    // Signed with the trusted key: the attacks below aim past the signatures.
    SignServedFiles(Www);
    TInstallationSettings settings = TestSettings(interpreterUrl);
    if (change) change(settings);
    TLTevroServerInstallationScriptExecuter executer("pw", useSudo, "", "l-tevro-server", packageUrl, Progress,
                                                     settings);
    executer.Data = &Data;
    executer.Execute();
    ExitStatus = executer.Succeeded ? 0 : 1;
    Log = ReadFile(LogInfo->FileName);
    InterpreterDir = InterpreterDirectoryOf(Log);
  }

  /// Back to the state before SetUpTree, for the next case of a table.
  void NextCase() {
    Server->Stop();
    FreeProgramLog();
    for (const char* dir : {"/inst", "/spy", "/tarball", "/server", "/www/interp", "/www/plain"})
      fs::remove_all(Tmp + dir);
    fs::create_directories(Www + "/interp");
    fs::create_directories(Www + "/plain");
  }

  std::string Attacker, Www, Spy, Victim, Log, InterpreterDir;
  /// What the last Run's verdict calls for: 0, or 1 after a failure.
  int ExitStatus = -1;
  std::unique_ptr<TLoopbackServer> Server;
  TCorvaneData Data;
};

// ---------------------------------------------------------------------------
// The interpreter

// A BUILD link planted in the program's directory (as a setup package could)
// is neither run nor emptied; the tarball's owner (the attacker's id) and its
// modes do not survive; the interpreter reads /dev/null, never the password.
TEST_F(AttackTest, InterpreterLivesInRootsOwnDirectory) {
  for (const bool sudo : {true, false}) {
    SCOPED_TRACE(sudo ? "sudo" : "su");
    SetUpTree();
    fs::create_symlink(Victim, Bin + "/BUILD");
    MakeInterpreterTarball(Www + "/interp", "1.0", SpyScript("1.0"),
                           "--owner=" + Attacker + " --group=" + Attacker + " --mode=u+s,a+w");
    Run(sudo, Server->HttpUrl("interp/"));

    EXPECT_EQ(ReadFile(Spy + "/ran"), "1.0\n");
    EXPECT_EQ(ReadFile(Spy + "/stdin-source"), "/dev/null\n");
    EXPECT_EQ(ReadFile(Spy + "/stdin-content"), "");
    EXPECT_EQ(ReadFile(Spy + "/attack"), "refused\n");
    // Root's, without set-user-ID bit, writable by root alone.
    const std::string self = ReadFile(Spy + "/self");
    EXPECT_EQ(self.substr(0, 2), "0 ");
    const int mode = std::stoi(self.substr(2), nullptr, 8);
    EXPECT_EQ(mode & 04022, 0) << self;
    // Every directory up to root's private one belongs to root; the top one
    // is open to root alone.
    const std::string dirs = ReadFile(Spy + "/dirs");
    EXPECT_NE(dirs.find(InterpreterDir + " 0 700\n"), std::string::npos) << dirs;
    ASSERT_EQ(InterpreterDir.rfind("/root/tevro-script.", 0), 0u) << InterpreterDir;
    for (const std::string& line : SplitOutputLines(dirs)) {
      const size_t blank = line.rfind(' ');
      EXPECT_EQ(line.substr(line.find(' ', line.rfind('/')) + 1, 2), "0 ") << line;
      EXPECT_EQ(std::stoi(line.substr(blank + 1), nullptr, 8) & 022, 0) << line;
    }
    // The planted link was left alone and never followed.
    EXPECT_TRUE(fs::is_symlink(Bin + "/BUILD"));
    EXPECT_EQ(ReadFile(Victim + "/precious"), "keep me\n");
    EXPECT_FALSE(fs::exists(Tmp + "/victim-ran"));
    EXPECT_FALSE(fs::exists(InterpreterDir));
    EXPECT_EQ(ExitStatus, 0);

    NextCase();
  }
}

// A tarball whose path to the interpreter leads out of root's directory
// through a link: nothing is started there, the run fails, and removing the
// directory removes the link, not what it points to.
TEST_F(AttackTest, TarballLinksCannotLeadTheInterpreterOutside) {
  struct Case {
    const char* name;
    const char* layout;  // shell commands run in the tarball's tree
  };
  const Case cases[] = {
      {"BUILD is a link", "ln -s VICTIM BUILD"},
      {"the interpreter is a link",
       "mkdir -p BUILD/rootfs/usr/bin && ln -s VICTIM/rootfs/usr/bin/tevro-script BUILD/rootfs/usr/bin/tevro-script"},
      {"a directory on the way is a relative link",
       "mkdir -p BUILD/rootfs && ln -s RELVICTIM/rootfs/usr BUILD/rootfs/usr"},
  };
  std::string up;
  for (int i = 0; i < 12; ++i) up += "../";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUpTree("success");
    const std::string work = Tmp + "/tarball";
    fs::create_directories(work);
    std::string layout = c.layout;
    if (const size_t at = layout.find("RELVICTIM"); at != std::string::npos)
      layout.replace(at, 9, up + Victim.substr(1));
    if (const size_t at = layout.find("VICTIM"); at != std::string::npos) layout.replace(at, 6, Victim);
    Sh("cd " + Q(work) + " && " + layout + " && tar -czf " + Q(Www + "/interp/tevro-script_1.0.tar.gz") + " BUILD");
    Run(false, Server->HttpUrl("interp/"));

    EXPECT_FALSE(fs::exists(Tmp + "/victim-ran"));
    EXPECT_EQ(ReadFile(Victim + "/precious"), "keep me\n");
    EXPECT_TRUE(fs::exists(Victim + "/rootfs/usr/bin/tevro-script"));
    EXPECT_EQ(LevelOf(Log, "The interpreter " + InterpreterDir +
                               "/BUILD/rootfs/usr/bin/tevro-script is missing or not a file reached through real "
                               "directories; the setup script is not started"),
              3);
    EXPECT_FALSE(fs::exists(InterpreterDir));
    EXPECT_EQ(ExitStatus, 1);

    NextCase();
  }
}

// Several tarballs in the listing: the newest by the version-aware order is
// unpacked and run (1.10 after 1.9, which byte-wise would come first).
TEST_F(AttackTest, NewestOfSeveralTarballs) {
  SetUpTree();
  for (const char* version : {"1.9", "1.10", "1.2"})
    MakeInterpreterTarball(Www + "/interp", version, SpyScript(version));
  Run(true, Server->HttpUrl("interp/"));
  EXPECT_EQ(ReadFile(Spy + "/ran"), "1.10\n");
  EXPECT_EQ(LevelOf(Log, "Several tevro-script tarballs downloaded; using the newest: tevro-script_1.10.tar.gz"), 5);
  EXPECT_EQ(ExitStatus, 0);
}

// A roll-back: a well-signed interpreter older than the oldest version the
// program accepts is not used; the run fails before anything runs as root,
// and the log and the step say why.
TEST_F(AttackTest, AnInterpreterOlderThanTheMinimumIsRefused) {
  SetUpTree();
  MakeInterpreterTarball(Www + "/interp", "1.10", SpyScript("1.10"));
  Run(true, Server->HttpUrl("interp/"), "127.0.0.1:9/pkg/",
      [](TInstallationSettings& settings) { settings.MinimumInterpreterVersion = "1.11"; });
  EXPECT_FALSE(fs::exists(Spy + "/ran"));
  EXPECT_EQ(LevelOf(Log,
                    "Error in the installation run: the interpreter tevro-script_1.10.tar.gz is not used, it is "
                    "older than the oldest version this program accepts, 1.11. Nothing is run as root"),
            3);
  EXPECT_EQ(
      Progress.Notes,
      (std::vector<std::pair<TInstallStep, std::string>>{
          {TInstallStep::Interpreter,
           "Interpreter not used, it is older than the oldest version accepted, 1.11: tevro-script_1.10.tar.gz"}}));
  EXPECT_EQ(ExitStatus, 1);
  EXPECT_FALSE(fs::exists(InterpreterDir));
  NextCase();

  // The same interpreter with the minimum at its own version, or at 1.9.
  for (const char* minimum : {"1.10", "1.9"}) {
    SCOPED_TRACE(minimum);
    SetUpTree();
    MakeInterpreterTarball(Www + "/interp", "1.10", SpyScript("1.10"));
    const std::string least = minimum;
    Run(true, Server->HttpUrl("interp/"), "127.0.0.1:9/pkg/",
        [&](TInstallationSettings& settings) { settings.MinimumInterpreterVersion = least; });
    EXPECT_EQ(ReadFile(Spy + "/ran"), "1.10\n");
    EXPECT_EQ(ExitStatus, 0);
    NextCase();
  }
}

// su mode ("Root") of a desktop user: su asks for root's password and prints
// its prompt, without a line break, into the output of every command. The
// interpreter's signature is judged from gpgv's own status lines all the
// same, and the run succeeds; a wrong root password is refused. The real su
// as a throw-away unprivileged user, in a private mount namespace whose /etc
// gives root a password.
TEST_F(AttackTest, SuModeOfADesktopUser) {
  if (access("/usr/sbin/useradd", X_OK) != 0) GTEST_SKIP() << "needs useradd";
  SetUpTree();
  MakeInterpreterTarball(Www + "/interp", "1.0", SpyScript("1.0"));
  SignServedFiles(Www);
  const std::string user = "tvsu" + std::to_string(getpid() % 100000);
  const std::string rootPassword = "Root-Pw-7$`\"\\x";
  Sh("/usr/sbin/useradd -M -d /nonexistent -s /bin/sh " + user);
  const passwd* entry = getpwnam(user.c_str());
  ASSERT_NE(entry, nullptr);
  const uid_t uid = entry->pw_uid;
  const gid_t gid = entry->pw_gid;
  // A copy of /etc in which root has a password: the child mounts it over
  // /etc (a bind mount of /etc/shadow alone would go as soon as another test
  // writes the real one, which replaces the file).
  const std::string etc = Tmp + "/etc";
  Sh("cp -a /etc " + Q(etc) + " && hash=$(printf '%s\\n' " + Q(rootPassword) +
     " | openssl passwd -6 -stdin) && sed -i \"s|^root:[^:]*:|root:$hash:|\" " + Q(etc + "/shadow"));
  // The user's tree and log; the interpreter's spy writes as root.
  Sh("chown -R " + user + " " + Q(Inst) + " " + Q(Tmp + "/log"));
  const TInstallationSettings settings = TestSettings(Server->HttpUrl("interp/"));
  FreeProgramLog();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(etc.c_str(), "/etc", nullptr, MS_BIND | MS_REC, nullptr) != 0)
      _exit(100);
    if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(101);
    setenv("HOME", "/nonexistent", 1);
    setenv("LC_ALL", "C", 1);
    unsetenv("XDG_RUNTIME_DIR");
    CreateProgramLog("tevro_corvane.log");
    if (LogInfo == nullptr) _exit(102);
    LogInfo->LogLevel = 9;
    int failures = 0;
    std::string output;
    TRunCommandElevated wrong("not-the-password", false, "/bin/sh", "-c");
    if (ProveRootRights(wrong, output)) failures |= 1;
    TRunCommandElevated right(rootPassword, false, "/bin/sh", "-c");
    if (!ProveRootRights(right, output)) failures |= 2;
    TLTevroServerInstallationScriptExecuter executer(rootPassword, false, "", "l-tevro-server", "127.0.0.1:9/pkg/",
                                                     Progress, settings);
    executer.Data = &Data;
    executer.Execute();
    if (!executer.Succeeded) failures |= 4;
    const std::string log = ReadFile(LogInfo->FileName);
    if (log.find("Good signature of tevro-script_1.0.tar.gz by key ") == std::string::npos) failures |= 8;
    // su really asked, and printed its prompt into the output.
    if (log.find("Shell output: Password: ") == std::string::npos) failures |= 16;
    if (log.find(rootPassword) != std::string::npos) failures |= 32;
    _exit(failures);
  }
  int status = 0;
  waitpid(child, &status, 0);
  Sh("/usr/sbin/userdel " + user + " 2>/dev/null || true");
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "100/101/102: set-up; 1: wrong root password accepted, 2: right one refused, "
                                       "4: the run failed, 8: no good signature, 16: su asked nothing, "
                                       "32: the password in the log";
  EXPECT_EQ(ReadFile(Spy + "/ran"), "1.0\n");
}

// A read-only /tmp stops neither sudo's password pipe nor gpgv's home, which
// lie in the working tree; with no writable place at all the reason is the
// real one, not "Authentication failed". In a private mount namespace.
TEST_F(AttackTest, ReadOnlyTmpStopsNeitherSudoNorGpgv) {
  MakeTree();
  const std::string file = Tmp + "/l-tevro-server_4.3.1.6-1.tevro";
  WriteFile(file, "package\n");
  SignServedFiles(Tmp);
  char pattern[] = TEVRO_BINARY_DIR "/tests/private-tree.XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string tree = pattern;
  fs::create_directories(tree + "/bin");
  THostPaths paths = HostPaths();
  paths.RunDirectory = tree + "/bin";
  SetHostPaths(paths);
  FreeProgramLog();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto readOnly = [](const char* dir) {
      return mount(dir, dir, nullptr, MS_BIND | MS_REC, nullptr) == 0 &&
             mount(nullptr, dir, nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    };
    // The tree a mount of its own first, so that it stays writable when the
    // build directory lies in /tmp.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(tree.c_str(), tree.c_str(), nullptr, MS_BIND, nullptr) != 0 || !readOnly("/tmp"))
      _exit(100);
    unsetenv("XDG_RUNTIME_DIR");
    int failures = 0;
    TRunCommandElevated runner("pw", true, "/bin/sh", "-c");
    std::string output;
    if (!runner.Run("id -u", output) || output != "0\n") failures |= 1;
    std::string reason;
    if (!VerifyDetachedSignature(file, file + ".sig", fs::path(file).filename(), TestKeyring(), reason)) failures |= 2;
    // Nowhere left to write.
    if (!readOnly(tree.c_str())) _exit(101);
    if (runner.Run("id -u", output) || runner.SetUpError.find(tree + ": Read-only file system") == std::string::npos ||
        PasswordRefusalText(runner.SetUpError).rfind("The password could not be checked: ", 0) != 0)
      failures |= 4;
    if (VerifyDetachedSignature(file, file + ".sig", fs::path(file).filename(), TestKeyring(), reason) ||
        reason.find("gpgv has no home: no private directory could be made (in " + tree + ": Read-only file system)") ==
            std::string::npos)
      failures |= 8;
    _exit(failures);
  }
  int status = 0;
  waitpid(child, &status, 0);
  fs::remove_all(tree);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "100/101: set-up; 1: sudo did not run, 2: gpgv did not check, "
                                       "4/8: no real reason for sudo/gpgv";
}

// Root's recursive download takes no more than the quota and no more than a
// few tarballs from the listing: once a file has passed the quota wget
// fetches nothing more, and a listing with more tarballs than accepted is
// refused as a whole.
TEST_F(AttackTest, RootsDownloadIsLimitedInSizeAndCount) {
  SetUpTree();
  // Two tarballs of 1.5 MiB each (random, so that gzip keeps them large).
  for (const char* version : {"1.0", "2.0"}) {
    const std::string work = Tmp + "/tarball-" + version;
    fs::create_directories(work + "/BUILD/rootfs/usr/bin");
    WriteFile(work + "/BUILD/rootfs/usr/bin/tevro-script", "#!/bin/sh\n" + SpyScript(version));
    Sh("chmod 0755 " + Q(work + "/BUILD/rootfs/usr/bin/tevro-script") + " && head -c 1572864 /dev/urandom > " +
       Q(work + "/BUILD/padding") + " && cd " + Q(work) + " && tar -czf " +
       Q(Www + "/interp/tevro-script_" + version + ".tar.gz") + " --owner=0 --group=0 BUILD");
  }
  Run(true, Server->HttpUrl("interp/"), "127.0.0.1:9/pkg/",
      [](TInstallationSettings& settings) { settings.InterpreterDownloadQuotaMiB = 1; });
  const std::string served = ReadFile(Server->ServerLog);
  EXPECT_EQ(Count(served, ".tar.gz HTTP/"), 1u) << served;
  EXPECT_EQ(ReadFile(Spy + "/ran"), "1.0\n");
  EXPECT_EQ(ExitStatus, 0);
  NextCase();

  SetUpTree();
  for (const char* version : {"1.0", "1.1", "1.2", "1.3", "1.4"})
    MakeInterpreterTarball(Www + "/interp", version, SpyScript(version));
  Run(true, Server->HttpUrl("interp/"));
  EXPECT_EQ(LevelOf(Log, "The interpreter repository offered 5 tevro-script tarballs; more than 4 are not accepted"),
            3);
  EXPECT_FALSE(fs::exists(Spy + "/ran"));
  EXPECT_FALSE(fs::exists(InterpreterDir));
  EXPECT_EQ(ExitStatus, 1);
}

// From an HTTPS repository only HTTPS is fetched: a plain-HTTP link in the
// listing is not followed and a redirect to plain HTTP is refused.
TEST_F(AttackTest, InterpreterDownloadStaysOnHttps) {
  struct Case {
    const char* name;
    bool runs;
  };
  for (const Case c :
       {Case{"https link", true}, Case{"plain-HTTP link", false}, Case{"redirect to plain HTTP", false}}) {
    SCOPED_TRACE(c.name);
    SetUpTree();
    setenv("WGETRC", Server->WgetrcFile.c_str(), 1);  // su keeps it; sudo would not
    const std::string plainUrl = Server->HttpUrl("plain/tevro-script_1.0.tar.gz");
    const std::string name = c.name;
    MakeInterpreterTarball(Www + (name == "https link" ? "/interp" : "/plain"), "1.0", SpyScript("1.0"));
    const std::string link = name == "plain-HTTP link" ? plainUrl : "tevro-script_1.0.tar.gz";
    WriteFile(Www + "/interp/index.html", "<a href=\"" + link + "\">tevro-script_1.0.tar.gz</a>\n");
    if (name == "redirect to plain HTTP") WriteFile(Www + "/interp/tevro-script_1.0.tar.gz.redirect", plainUrl);
    const std::string url = "https://" + Server->HttpsHostPath("interp/");
    Run(false, url);

    EXPECT_EQ(fs::exists(Spy + "/ran"), c.runs);
    if (name == "plain-HTTP link") {
      EXPECT_EQ(ReadFile(Server->ServerLog).find("/plain/"), std::string::npos);
      EXPECT_EQ(LevelOf(Log, "No tevro-script tarball was downloaded"), 3);
    }
    if (name == "redirect to plain HTTP") {
      EXPECT_EQ(
          LevelOf(Log, "Download from " + url + " refused: it was redirected to " + plainUrl + ", which is not HTTPS"),
          3);
    }
    EXPECT_FALSE(fs::exists(InterpreterDir));
    EXPECT_EQ(ExitStatus, c.runs ? 0 : 1);

    NextCase();
  }
}

// The answer No to the log question during a run stops it as a failure: the
// interpreter is removed, the result dialog says failed, the exit status is 1.
TEST_F(AttackTest, AnsweringNoToTheLogQuestionStopsTheRunAsAFailure) {
  SetUpTree();
  MakeInterpreterTarball(Www + "/interp", "1.0", "sleep 1\n" + SpyScript("1.0"));
  Dialogs.Answer = false;
  // While the interpreter runs, the log file stops growing (as on a full
  // disk): its next line fails.
  struct rlimit old {};
  getrlimit(RLIMIT_FSIZE, &old);
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  bool limited = false;
  Progress.OnWait = [&] {
    if (limited || LogInfo == nullptr || ReadFile(LogInfo->FileName).find("' -batch ") == std::string::npos) return;
    struct rlimit limit = old;
    limit.rlim_cur = fs::file_size(LogInfo->FileName);
    limited = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  };
  Run(true, Server->HttpUrl("interp/"));
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);

  ASSERT_TRUE(limited);
  ASSERT_EQ(Dialogs.Questions.size(), 1u);
  EXPECT_EQ(Dialogs.Questions[0],
            "Question|Logfile " + LogInfo->FileName + " not available.  Continue without logging? ");
  ASSERT_EQ(Dialogs.Messages.size(), 1u);
  EXPECT_EQ(Dialogs.Messages[0].rfind("Installation of tevro 4.3 failed!\n\n", 0), 0u);
  EXPECT_EQ(ExitStatus, 1);
  EXPECT_FALSE(InterpreterDir.empty());
  EXPECT_FALSE(fs::exists(InterpreterDir));
  EXPECT_EQ(Progress.Finished.size(), 1u);  // the run ended, and said so
}

// ---------------------------------------------------------------------------
// The setup package

class PackageAttackTest : public AttackTest {
protected:
  /// An archive as the package server offers it, made of the two inner
  /// archives.
  void Serve(const std::string& clientData, const std::string& tevro = "", const std::vector<TCpioMember>& extra = {}) {
    std::vector<TCpioMember> members = extra;
    members.push_back({"CLIENT_DATA.cpio.gz", 0100644, clientData});
    members.push_back({"TEVRO.cpio.gz", 0100644,
                       tevro.empty() ? Gzip(NewcArchive({{"package.info", 0100644, "Version: 4.3.1.6-1\n"}})) : tevro});
    WriteFile(Www + "/pkg/" + NewerArchive, NewcArchive(members));
  }
  std::string GoodClientData(const std::vector<TCpioMember>& extra = {}) {
    std::vector<TCpioMember> members = {{"setup.tevroscript", 0100644, "verdict=success\n"}};
    members.insert(members.end(), extra.begin(), extra.end());
    return Gzip(NewcArchive(members));
  }
  bool Download(const std::string& url = "") {
    SignServedFiles(Www);
    const bool ok = DownloadLatestPackage("l-tevro-server", url.empty() ? Server->HttpsHostPath("pkg/") : url,
                                          *Runner(true), "", "https://", TestKeyring(), RunDirectory(), Progress);
    Log = ReadFile(LogInfo->FileName);
    return ok;
  }
  /// Nothing of a download is left in the program's directory or beside it.
  void ExpectNoLeftovers() {
    for (const std::string& dir : {Bin, Inst})
      for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(name.find(".cpio"), std::string::npos) << name;
        EXPECT_EQ(name.find(".tevro"), std::string::npos) << name;
        EXPECT_EQ(name.find("downloading_"), std::string::npos) << name;
        EXPECT_NE(name, "CLIENT_DATA");
        EXPECT_NE(name, "TEVRO");
      }
  }
  void SetUp() override {
    AttackTest::SetUp();
    if (IsSkipped()) return;
    SetUpTree();
    setenv("WGETRC", Server->WgetrcFile.c_str(), 1);
  }
};

// Links, devices, FIFOs and names that leave the directory are refused, in
// the outer archive and in the inner ones, before anything is extracted.
TEST_F(PackageAttackTest, HostileArchivesAreRefusedBeforeExtraction) {
  const std::string planted = Victim + "/planted";
  const std::vector<TCpioMember> throughLink = {{"x", 0120777, Victim}, {"x/planted", 0100644, "pwned\n"}};
  // The attack is real: this cpio writes through a link of the same archive.
  Sh("mkdir -p " + Q(Tmp + "/scratch"));
  WriteFile(Tmp + "/scratch.cpio", NewcArchive(throughLink));
  Sh("cd " + Q(Tmp + "/scratch") + " && cpio --extract --quiet --no-absolute-filenames < " + Q(Tmp + "/scratch.cpio"));
  ASSERT_EQ(ReadFile(planted), "pwned\n");
  fs::remove(planted);
  // So does it through a link it finds inside the data of a member it skips
  // as junk, one whose header switched to the crc format.
  const std::vector<TCpioMember> switching = {{"a", 0100644, "first\n"},
                                              {"hide", 0100644, NewcMembers(throughLink), "070702"}};
  WriteFile(Tmp + "/scratch.cpio", NewcArchive(switching));
  Sh("cd " + Q(Tmp + "/scratch") + " && cpio --extract --quiet --no-absolute-filenames < " + Q(Tmp + "/scratch.cpio") +
     " 2>/dev/null");
  ASSERT_EQ(ReadFile(planted), "pwned\n");
  fs::remove(planted);

  struct Case {
    const char* name;
    std::vector<TCpioMember> outer, inner;
    std::string refused;  // archive and problem of the level-3 line
  };
  const Case cases[] = {
      {"outer: a link, then a file through it",
       throughLink,
       {},
       "l-tevro-server_4.3.1.6-1.tevro refused: member \"x\" is a symbolic link"},
      {"inner: a link, then a file through it",
       {},
       throughLink,
       "CLIENT_DATA.cpio refused: member \"x\" is a symbolic link"},
      {"outer: a name that leaves the directory",
       {{"../planted", 0100644, "pwned\n"}},
       {},
       "l-tevro-server_4.3.1.6-1.tevro refused: member \"../planted\" leaves the directory it is extracted into"},
      {"inner: an absolute name",
       {},
       {{planted, 0100644, "pwned\n"}},
       "CLIENT_DATA.cpio refused: member \"" + planted + "\" leaves the directory it is extracted into"},
      {"outer: a member in the crc format after a newc one, a link and a file through it in its data",
       switching,
       {},
       "l-tevro-server_4.3.1.6-1.tevro refused: switches from the format of its first member, newc (070701), to crc "
       "(070702) at member 2"},
      {"inner: the same", {}, switching, "CLIENT_DATA.cpio refused: switches from the format of its first member"},
      {"inner: a FIFO", {}, {{"pipe", 0010644, ""}}, "CLIENT_DATA.cpio refused: member \"pipe\" is a FIFO"},
      {"inner: a device",
       {},
       {{"null", 0020666, ""}},
       "CLIENT_DATA.cpio refused: member \"null\" is a character device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Serve(GoodClientData(c.inner), "", c.outer);
    EXPECT_FALSE(Download());
    EXPECT_EQ(LevelOfLineStarting(Log, "Archive " + c.refused), 3) << Log;
    EXPECT_FALSE(fs::exists(planted));
    EXPECT_FALSE(fs::exists(Inst + "/" + NewerDir));
    ExpectNoLeftovers();
  }
  // The same package without the hostile members is taken.
  Serve(GoodClientData());
  EXPECT_TRUE(Download());
  EXPECT_EQ(ReadFile(Inst + "/" + NewerDir + "/CLIENT_DATA/setup.tevroscript"), "verdict=success\n");
  ExpectNoLeftovers();
}

// A failed extraction leaves nothing behind and keeps the earlier download;
// a later good package is taken (an inner archive left over once blocked
// every later run). cpio's refusal to create a member counts as a failure.
TEST_F(PackageAttackTest, FailedExtractionLeavesNothingAndKeepsTheEarlierDownload) {
  const std::string earlier = Inst + "/downloaded_l-tevro-server_4.3.1.4-1/CLIENT_DATA/setup.tevroscript";
  WriteFile(earlier, "earlier\n");
  struct Case {
    const char* name;
    std::string clientData;
    const char* line;  // the level-3 line, "" for none
  };
  const Case cases[] = {
      {"inner archive not gzip", "this is no gzip data\n", ""},
      {"a member twice (cpio refuses the second and exits 0)",
       Gzip(NewcArchive({{"setup.tevroscript", 0100644, "a\n"}, {"setup.tevroscript", 0100644, "b\n"}})),
       "cpio reported a problem with CLIENT_DATA.cpio: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Serve(c.clientData);
    EXPECT_FALSE(Download());
    EXPECT_EQ(LevelOf(Log, "Downloading latest l-tevro-server failed. Using default l-tevro-server:"), 1);
    if (*c.line != '\0') {
      EXPECT_NE(Log.find(std::string("] [] ") + c.line), std::string::npos) << Log;
    }
    EXPECT_EQ(ReadFile(earlier), "earlier\n");
    EXPECT_FALSE(fs::exists(Inst + "/" + NewerDir));
    ExpectNoLeftovers();
  }
  Serve(GoodClientData());
  EXPECT_TRUE(Download());
  EXPECT_TRUE(fs::exists(Inst + "/" + NewerDir + "/CLIENT_DATA/setup.tevroscript"));
  EXPECT_FALSE(fs::exists(earlier));
  ExpectNoLeftovers();
}

// From the HTTPS package server only HTTPS is fetched.
TEST_F(PackageAttackTest, PackageDownloadStaysOnHttps) {
  Serve(GoodClientData());
  fs::rename(Www + "/pkg/" + NewerArchive, Www + "/plain/" + NewerArchive);
  const std::string plainUrl = Server->HttpUrl(std::string("plain/") + NewerArchive);
  WriteFile(Www + "/pkg/index.html", "<a href=\"" + plainUrl + "\">" + NewerArchive + "</a>\n");
  EXPECT_FALSE(Download());
  EXPECT_EQ(ReadFile(Server->ServerLog).find("/plain/"), std::string::npos);

  WriteFile(Www + "/pkg/index.html", std::string("<a href=\"") + NewerArchive + "\">" + NewerArchive + "</a>\n");
  WriteFile(Www + "/pkg/" + NewerArchive + ".redirect", plainUrl);
  EXPECT_FALSE(Download());
  EXPECT_EQ(LevelOf(Log, "Download from https://" + Server->HttpsHostPath("pkg/") + " refused: it was redirected to " +
                             plainUrl + ", which is not HTTPS"),
            3);
  EXPECT_FALSE(fs::exists(Inst + "/" + NewerDir));
  ExpectNoLeftovers();

  // Served over HTTPS, the same archive is taken.
  fs::remove(Www + "/pkg/" + NewerArchive + ".redirect");
  fs::rename(Www + "/plain/" + NewerArchive, Www + "/pkg/" + NewerArchive);
  EXPECT_TRUE(Download());
}

// A wget configuration told to be quiet (verbose = off, in WGETRC as in
// ~/.wgetrc) hid every request line, and with them a redirect to plain HTTP.
// The run's wget reads no configuration but its certificate authority: the
// redirect is seen and refused, and the archive served over HTTPS is taken.
TEST_F(PackageAttackTest, AQuietWgetConfigurationHidesNoRedirect) {
  Serve(GoodClientData());
  const std::string quiet = Tmp + "/quiet-wgetrc";
  WriteFile(quiet, "verbose = off\nquiet = on\nca_certificate = " + Server->CaFile + "\n");
  setenv("WGETRC", quiet.c_str(), 1);
  fs::rename(Www + "/pkg/" + NewerArchive, Www + "/plain/" + NewerArchive);
  const std::string plainUrl = Server->HttpUrl(std::string("plain/") + NewerArchive);
  WriteFile(Www + "/pkg/index.html", std::string("<a href=\"") + NewerArchive + "\">" + NewerArchive + "</a>\n");
  WriteFile(Www + "/pkg/" + NewerArchive + ".redirect", plainUrl);
  EXPECT_FALSE(Download());
  EXPECT_EQ(LevelOf(Log, "Download from https://" + Server->HttpsHostPath("pkg/") + " refused: it was redirected to " +
                             plainUrl + ", which is not HTTPS"),
            3);
  EXPECT_FALSE(fs::exists(Inst + "/" + NewerDir));
  fs::remove(Www + "/pkg/" + NewerArchive + ".redirect");
  fs::rename(Www + "/plain/" + NewerArchive, Www + "/pkg/" + NewerArchive);
  EXPECT_TRUE(Download());
  ExpectNoLeftovers();
}

// ---------------------------------------------------------------------------
// properties.conf and result.conf

// Created by root with mode 0600 from the start: the attacker cannot open it
// even before the wizard writes the passwords into it.
TEST_F(AttackTest, FilesAreCreatedPrivate) {
  MakeTree();
  const std::string dir = Inst + "/pkg/CLIENT_DATA/";
  fs::create_directories(dir);
  // The attacker can reach the directory and read a file that is not private.
  WriteFile(dir + "readable", "x\n");
  chmod((dir + "readable").c_str(), 0644);
  ASSERT_TRUE(RunAsAttacker("cat " + Q(dir + "readable") + " >/dev/null"));
  for (const bool sudo : {true, false}) {
    for (const char* name : {"properties.conf", "result.conf"}) {
      const std::string path = dir + name;
      fs::remove(path);
      std::string error;
      EXPECT_TRUE(PrepareWritableFile(path, *Runner(sudo), error)) << error;
      struct stat info {};
      ASSERT_EQ(stat(path.c_str(), &info), 0) << path;
      EXPECT_EQ(info.st_mode & 07777, 0600u) << name;
      EXPECT_EQ(info.st_uid, getuid());
      EXPECT_FALSE(RunAsAttacker("cat " + Q(path))) << name;
    }
  }
  // An existing one is narrowed before anything is written.
  WriteFile(dir + "result.conf", "old\n");
  chmod((dir + "result.conf").c_str(), 0666);
  std::string error;
  EXPECT_TRUE(PresetResultFile(dir, *Runner(true), error)) << error;
  struct stat info {};
  ASSERT_EQ(stat((dir + "result.conf").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// What stands at properties.conf or result.conf and is not the user's own
// file with a single link is removed, never followed or reused: the
// attacker, who may place entries in the directory (sticky, as /tmp), gets
// nothing of what is written, not even through a descriptor opened before.
// Only a directory with something in it stays, and is refused.
TEST_F(AttackTest, WhatIsNotTheUsersOwnFileIsRemovedNotReused) {
  MakeTree();
  const std::string dir = Inst + "/pkg/CLIENT_DATA/";
  const std::string cron = Victim + "/cron.d/x";
  const std::string owned = Victim + "/attackers-file";
  const std::string otherName = Tmp + "/other-name";
  fs::create_directories(Victim + "/cron.d");
  WriteFile(owned, "mine\n");
  Sh("chown " + Attacker + ":" + Attacker + " " + Q(owned));
  struct Case {
    const char* name;
    std::string make;     // commands that put it at the file, as the attacker (or, with "root:", the user)
    std::string removed;  // what the level-3 line calls it; empty: refused
  };
  const Case cases[] = {
      {"link to a missing file", "ln -s " + Q(cron) + " FILE", "a symbolic link"},
      {"link to a file of the attacker", "ln -s " + Q(owned) + " FILE", "a symbolic link"},
      {"file of the attacker", "echo planted > FILE && chmod 666 FILE",
       "a file of another user (uid " + Attacker + ")"},
      {"FIFO", "mkfifo -m 666 FILE", "not a regular file"},
      {"empty directory", "mkdir -m 777 FILE", "a directory"},
      {"the user's file with a second name", "root:echo old > FILE && ln FILE " + Q(otherName), "a file with 2 links"},
      {"directory with something in it", "mkdir -m 777 FILE && touch FILE/x", ""},
  };
  for (const char* file : {"properties.conf", "result.conf"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(file) + ": " + c.name);
      fs::remove_all(dir);
      fs::remove(otherName);
      fs::create_directories(dir);
      fs::permissions(dir, fs::perms::all | fs::perms::sticky_bit);
      std::string make = c.make;
      const bool asUser = make.rfind("root:", 0) == 0;
      if (asUser) make.erase(0, 5);
      for (size_t at = make.find("FILE"); at != std::string::npos; at = make.find("FILE", at + 1))
        make.replace(at, 4, Q(dir + file));
      if (asUser)
        Sh(make);
      else
        ASSERT_TRUE(RunAsAttacker(make));
      // A descriptor the attacker opened before anything is written.
      const int held = open((dir + file).c_str(), O_RDONLY | O_NONBLOCK);
      const size_t logBefore = ReadFile(LogInfo->FileName).size();

      TCorvaneData data;
      data.AdminPassword = "Adm1n-Secret-7";
      std::vector<std::string> lines;
      std::string error;
      const bool written = std::string(file) == "properties.conf"
                               ? WritePropertiesFile(dir, data, *Runner(false), lines, error)
                               : PresetResultFile(dir, *Runner(true), error);
      const std::string log = ReadFile(LogInfo->FileName).substr(logBefore);
      if (c.removed.empty()) {
        EXPECT_FALSE(written);
        EXPECT_EQ(error, dir + file + " is a directory and cannot be removed; it is not handed over");
        EXPECT_EQ(LevelOf(log, error), 3);
        EXPECT_EQ(log.find("Shell command: umask 077 && touch"), std::string::npos);
        EXPECT_EQ(log.find("Shell command: chown"), std::string::npos);
      } else {
        EXPECT_TRUE(written) << error;
        EXPECT_EQ(LevelOf(log, dir + file + " was " + c.removed + ": removed, not reused"), 3) << log;
        struct stat info {};
        ASSERT_EQ(lstat((dir + file).c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_uid, getuid());
        EXPECT_EQ(info.st_nlink, 1u);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        EXPECT_FALSE(RunAsAttacker("cat " + Q(dir + file)));
      }
      // Nothing written reached the attacker: not the held descriptor, not a
      // link's target, not the file's other name.
      if (held >= 0) {
        char buffer[4096];
        const ssize_t n = read(held, buffer, sizeof buffer);
        close(held);
        const std::string through(buffer, n > 0 ? static_cast<size_t>(n) : 0);
        EXPECT_EQ(through.find("Adm1n-Secret-7"), std::string::npos) << through;
        EXPECT_EQ(through.find("failed"), std::string::npos) << through;
      }
      EXPECT_FALSE(fs::exists(cron));
      struct stat info {};
      ASSERT_EQ(stat(owned.c_str(), &info), 0);
      EXPECT_EQ(std::to_string(info.st_uid), Attacker);
      EXPECT_EQ(ReadFile(owned), "mine\n");
      if (fs::exists(otherName)) {
        EXPECT_EQ(ReadFile(otherName), "old\n");
      }
    }
  }
}

// What the setup script (run as root) leaves behind can neither hang the run
// nor make it write elsewhere: a FIFO at result.conf is not waited for (the
// run fails at once, saying why), a link put at properties.conf is removed
// rather than written through when the passwords are taken out again, and
// so is a properties.conf that is no longer the user's.
TEST_F(AttackTest, WhatTheSetupScriptLeavesCannotHangOrRedirectTheRun) {
  struct Case {
    const char* name;
    std::string script;  // shell commands of the interpreter, in the script's directory d
    int status;
    bool propertiesLeft;
  };
  const Case cases[] = {
      {"a FIFO at result.conf", "rm -f \"$d/result.conf\" && mkfifo \"$d/result.conf\"", 1, true},
      {"a link at properties.conf",
       "ln -sf " + Q(Victim + "/precious") + " \"$d/properties.conf\" && echo success > \"$d/result.conf\"", 0, false},
      {"properties.conf given to another user",
       "chown " + Attacker + " \"$d/properties.conf\" && echo success > \"$d/result.conf\"", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUpTree();
    MakeInterpreterTarball(Www + "/interp", "1.0", "d=$(dirname \"$2\")\n" + c.script + "\n");
    Data.AdminPassword = "Adm1n-Secret-7";
    Run(true, Server->HttpUrl("interp/"));

    const std::string dir = Bin + "/../l-tevro-server_4.3.1.5-1/CLIENT_DATA/";
    EXPECT_EQ(ExitStatus, c.status);
    if (c.status != 0) {
      EXPECT_EQ(
          LevelOf(Log, "Error in the installation run: " + dir + "result.conf is not a regular file; it is not read"),
          3);
    }
    EXPECT_EQ(ReadFile(Victim + "/precious"), "keep me\n");
    const fs::path properties = dir + "properties.conf";
    EXPECT_EQ(fs::exists(fs::symlink_status(properties)), c.propertiesLeft);
    if (c.propertiesLeft) {
      EXPECT_NE(ReadFile(properties).find("\ntevro_admin_user_password=\n"), std::string::npos);
    }
    EXPECT_EQ(Log.find("Error in the installation run: " + dir + "properties.conf still holds"), std::string::npos);
    EXPECT_FALSE(fs::exists(InterpreterDir));

    NextCase();
  }
}

// The attack on a working tree in a cache another user can reach: the
// cache lies in a directory the attacker made, and the tree is swapped for
// the attacker's own while the run goes on (a run that found its tree by
// its path again had root run the attacker's setup script, reported success,
// and let the attacker read the admin password through a descriptor held on
// a properties.conf of its own). Now the attacker's directory is refused
// before anything is made in it, and the run, holding its tree open, never
// reaches whatever stands at the tree's path later: root runs the delivered
// package's script from the held tree, and nothing reaches the attacker.
TEST_F(AttackTest, AWorkingTreeInAnotherUsersDirectoryOrSwappedDuringTheRunIsNotUsed) {
  SetUpTree();
  WriteFile(Inst + "/" + InstalledTreeMarker, "installed\n");
  const std::string shared = Tmp + "/shared";
  // Made by the attacker, open to everybody, as a shared cache would be.
  Sh("mkdir -m 0777 " + Q(shared) + " && chown " + Attacker + ":" + Attacker + " " + Q(shared));
  // The fallback's temporary directory, sticky as /tmp is.
  const std::string tmp = Tmp + "/tmp";
  fs::create_directories(tmp);
  fs::permissions(tmp, fs::perms::all | fs::perms::sticky_bit);
  const char* oldCache = getenv("XDG_CACHE_HOME");
  const char* oldTmp = getenv("TMPDIR");
  const std::string savedCache = oldCache ? oldCache : "", savedTmp = oldTmp ? oldTmp : "";
  setenv("XDG_CACHE_HOME", (shared + "/cache").c_str(), 1);
  setenv("TMPDIR", tmp.c_str(), 1);
  const auto lines = UseWorkingTreeIfInstalled("l-tevro-server");
  oldCache ? setenv("XDG_CACHE_HOME", savedCache.c_str(), 1) : unsetenv("XDG_CACHE_HOME");
  oldTmp ? setenv("TMPDIR", savedTmp.c_str(), 1) : unsetenv("TMPDIR");

  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].first, 3);
  EXPECT_EQ(lines[0].second, "Cannot use the working tree " + shared +
                                 "/cache/tevro-corvane: another user could change it: " + shared +
                                 " belongs to another user (uid " + Attacker + ")");
  EXPECT_TRUE(fs::is_empty(shared));
  ASSERT_GE(HostPaths().RunDirectoryFd, 0);
  const std::string work = fs::path(HostPaths().RunDirectory).parent_path().string();
  EXPECT_EQ(lines[1].second, "Installed program in " + Inst + ": the run works in " + work);
  EXPECT_EQ(work.rfind(tmp + "/tevro-corvane.", 0), 0u) << work;

  // The attacker's tree, put at the tree's path once the run has begun: a
  // setup script of its own, and a properties.conf and result.conf the
  // attacker holds open.
  const std::string planted = Tmp + "/planted";
  const std::string plantedDir = planted + "/l-tevro-server_4.3.1.5-1/CLIENT_DATA/";
  fs::create_directories(planted + "/bin");
  WriteFile(plantedDir + "setup.tevroscript", "the attacker's script\n");
  WriteFile(plantedDir + "properties.conf", "planted\n");
  WriteFile(plantedDir + "result.conf", "planted\n");
  Sh("chown -R " + Attacker + ":" + Attacker + " " + Q(planted) + " && chmod -R a+rwX " + Q(planted));
  const int held = open((plantedDir + "properties.conf").c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  bool swapped = false;
  Progress.OnWait = [&] {
    if (!swapped)
      swapped = rename(work.c_str(), (work + ".moved").c_str()) == 0 && rename(planted.c_str(), work.c_str()) == 0;
  };
  // The interpreter keeps what it was handed and says success beside it.
  MakeInterpreterTarball(Www + "/interp", "1.0",
                         "spy=" + Q(Spy) +
                             "\nmkdir -p \"$spy\"\ncat \"$2\" > \"$spy/script\"\n"
                             "cp \"$(dirname \"$2\")/properties.conf\" \"$spy/properties\"\n"
                             "printf 'success\\n' > \"$(dirname \"$2\")/result.conf\"\n");
  Data.AdminPassword = "Adm1n-Secret-7";
  Run(true, Server->HttpUrl("interp/"));

  ASSERT_TRUE(swapped);
  EXPECT_EQ(ExitStatus, 0);
  // Root ran the delivered package's script, in the tree the run holds, with
  // the answers written there.
  EXPECT_EQ(ReadFile(Spy + "/script"), ReadFile(Inst + "/l-tevro-server_4.3.1.5-1/CLIENT_DATA/setup.tevroscript"));
  EXPECT_NE(ReadFile(Spy + "/properties").find("\ntevro_admin_user_password=Adm1n-Secret-7\n"), std::string::npos);
  const std::string kept = work + ".moved/l-tevro-server_4.3.1.5-1/CLIENT_DATA/";
  EXPECT_EQ(ReadFile(kept + "result.conf"), "success\n");
  EXPECT_NE(ReadFile(kept + "properties.conf").find("\ntevro_admin_user_password=\n"), std::string::npos);
  // Nothing reached the attacker's tree, nor the descriptor held on it.
  char buffer[4096];
  const ssize_t n = read(held, buffer, sizeof buffer);
  close(held);
  EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0), "planted\n");
  EXPECT_EQ(ReadFile(work + "/l-tevro-server_4.3.1.5-1/CLIENT_DATA/result.conf"), "planted\n");
  for (const auto& entry : fs::recursive_directory_iterator(work)) {
    EXPECT_EQ(ReadFile(entry.path()).find("Adm1n-Secret-7"), std::string::npos) << entry.path();
    struct stat info {};
    ASSERT_EQ(lstat(entry.path().c_str(), &info), 0);
    EXPECT_EQ(std::to_string(info.st_uid), Attacker) << entry.path();
  }
}

// The file goes to the running user's name from the password database,
// whatever USER holds, and nothing in USER is run by root's shell.
TEST_F(AttackTest, OwnerComesFromThePasswordDatabase) {
  MakeTree();
  ASSERT_EQ(chdir(Tmp.c_str()), 0);
  const std::string dir = Inst + "/pkg/";
  fs::create_directories(dir);
  const char* const users[] = {nullptr, "", "nobody", "x;touch PWNED1", "$(touch PWNED2)", "`touch PWNED3`"};
  for (const bool sudo : {true, false}) {
    for (const char* user : users) {
      SCOPED_TRACE(std::string(sudo ? "sudo, USER=" : "su, USER=") + (user ? user : "(unset)"));
      if (user == nullptr)
        unsetenv("USER");
      else
        setenv("USER", user, 1);
      fs::remove(dir + "result.conf");
      std::string error;
      PrepareWritableFile(dir + "result.conf", *Runner(sudo), error);
      const std::string log = ReadFile(LogInfo->FileName);
      const std::string chown = "Shell command: chown -c -h " + Q(RunningUserName()) + " " + Q(dir + "result.conf");
      const size_t at = log.rfind(chown);
      ASSERT_NE(at, std::string::npos);
      EXPECT_EQ(log.find("Error in RunCommand", at), std::string::npos) << log.substr(at);
    }
  }
  unsetenv("USER");
  for (const char* marker : {"PWNED1", "PWNED2", "PWNED3"}) {
    EXPECT_FALSE(fs::exists(Tmp + "/" + marker));
    EXPECT_FALSE(fs::exists(Bin + "/" + marker));
  }
}

// ---------------------------------------------------------------------------
// The package-manager steps and the result dialog

// A distribution without a package-manager command skips the steps (the
// bare word "install" is a real program that would copy files as root).
TEST_F(AttackTest, PackageManagerStepsNeedACommand) {
  MakeTree();
  const std::string spy = Tmp + "/pm-spy";
  WriteFile(spy, "#!/bin/sh\necho \"$@\" >> " + Q(Tmp + "/pm-steps") + "\n");
  fs::permissions(spy, fs::perms::owner_all);
  for (const std::string& command : std::vector<std::string>{"", "   ", spy + " "}) {
    std::string output;
    RunPackageManagerStep(*Runner(true), command, "install wget tar", output);
  }
  EXPECT_EQ(ReadFile(Tmp + "/pm-steps"), "install wget tar\n");
  const std::string log = ReadFile(LogInfo->FileName);
  EXPECT_EQ(Count(log, "[5] "), 2u);
  EXPECT_EQ(LevelOf(log, "No package-manager command for this distribution: skipped \"install wget tar\""), 5);
  EXPECT_EQ(log.find("Shell command: install"), std::string::npos);
}

// Every log name is held by the attacker: no log is written, and the result
// dialog says so instead of naming the attacker's file.
TEST_F(AttackTest, WithoutALogTheDialogNamesNone) {
  // Root moves a file away from the first name when it rotates the logs, so
  // the attacker holds that one with a directory.
  fs::permissions(Tmp + "/log", fs::perms::all | fs::perms::sticky_bit);
  std::string names;
  for (int i = 0; i <= 9; ++i) names += " " + Q(Tmp + "/log/tevro_corvane." + std::to_string(i));
  ASSERT_TRUE(
      RunAsAttacker("mkdir " + Q(Tmp + "/log/tevro_corvane.log") + " && touch" + names + " && chmod 666" + names));
  MakeTree();
  EXPECT_FALSE(LogInfo->HasLogFile);
  TLTevroServerInstallationScriptExecuter executer("pw", true, "", "l-tevro-server", "", Progress);
  executer.ShowInstallationResult("success", "tevro 4.3", "/var/log/script.log");
  ASSERT_EQ(Dialogs.Messages.size(), 1u);
  EXPECT_EQ(Dialogs.Messages[0],
            "Installation of tevro 4.3 successful!\n\nYou can find the log files here:\n"
            "/var/log/script.log\n(The wizard could not write a log file.)");
  for (int i = 0; i <= 9; ++i) EXPECT_EQ(fs::file_size(Tmp + "/log/tevro_corvane." + std::to_string(i)), 0u) << i;
}

// ---------------------------------------------------------------------------
// The archive check on its own

TEST(ArchiveCheck, FormatsAndMembers) {
  char pattern[] = "/tmp/tevro-cpio-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  Sh("cd " + Q(dir) + " && mkdir -p tree/sub && echo data > tree/sub/file && echo top > tree/top");
  Sh("cd " + Q(dir) + " && mkdir -p linked && ln -s /etc linked/etc && echo x > linked/x");
  for (const char* format : {"newc", "crc", "odc", "bin"}) {
    const std::string f = format;
    Sh("cd " + Q(dir) + "/tree && find . | LC_ALL=C sort | cpio --quiet -o -H " + f + " > ../good-" + f + ".cpio");
    Sh("cd " + Q(dir) + "/linked && find . | LC_ALL=C sort | cpio --quiet -o -H " + f + " > ../link-" + f + ".cpio");
  }
  const std::string big = NewcArchive({{"file", 0100644, std::string(1000, 'x')}});
  WriteFile(dir + "/truncated.cpio", big.substr(0, 500));
  WriteFile(dir + "/empty.cpio", "");
  WriteFile(dir + "/gzip.cpio", Gzip(ReadFile(dir + "/good-newc.cpio")));
  // Formats mixed: what cpio makes of the archive is not what a check of
  // each member by its own format sees.
  WriteFile(dir + "/newc-then-crc.cpio", NewcArchive({{"a", 0100644, "x\n"}, {"b", 0100644, "y\n", "070702"}}));
  WriteFile(dir + "/crc-then-newc.cpio", NewcArchive({{"a", 0100644, "x\n", "070702"}, {"b", 0100644, "y\n"}}));
  // A name whose field does not end with its NUL: cpio goes on reading the
  // name with what its buffer held from the member before.
  std::string unended = NewcArchive({{"a-longer-name", 0100644, ""}, {"abc", 0100644, "x"}});
  const size_t second = unended.find("070701", 6);
  ASSERT_EQ(unended.substr(second + 94, 8), "00000004");
  unended.replace(second + 94, 8, "00000003");
  WriteFile(dir + "/unended-name.cpio", unended);
  WriteFile(dir + "/odc-then-newc.cpio",
            ReadFile(dir + "/good-odc.cpio").substr(0, 76 + 2) + NewcArchive({{"b", 0100644, ""}}));
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"good-newc.cpio", ""},
      {"good-crc.cpio", ""},
      {"good-odc.cpio", ""},
      {"good-bin.cpio", ""},
      {"link-newc.cpio", "member \"etc\" is a symbolic link"},
      {"link-crc.cpio", "member \"etc\" is a symbolic link"},
      {"link-odc.cpio", "member \"etc\" is a symbolic link"},
      {"link-bin.cpio", "member \"etc\" is a symbolic link"},
      {"truncated.cpio", "ends inside member \"file\""},
      {"empty.cpio", "ends without its trailer"},
      {"gzip.cpio", "is not a cpio archive in a format that can be checked"},
      {"missing.cpio", "cannot be read: No such file or directory"},
      {"newc-then-crc.cpio",
       "switches from the format of its first member, newc (070701), to crc (070702) at member 2"},
      {"crc-then-newc.cpio",
       "switches from the format of its first member, crc (070702), to newc (070701) at member 2"},
      {"unended-name.cpio", "has a member whose name does not end with a NUL byte"},
      {"odc-then-newc.cpio",
       "switches from the format of its first member, odc (070707), to newc (070701) at member 2"},
  };
  for (const auto& [name, problem] : expected) {
    std::string found;
    EXPECT_EQ(CheckCpioMembers(dir + "/" + name, found), problem.empty()) << name;
    EXPECT_EQ(found.substr(0, problem.size()), problem) << name;
  }
  fs::remove_all(dir);
}

}  // namespace

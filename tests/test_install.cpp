// The installation run end to end: the properties and result files, the
// package download and choice, and the executer, against a real package
// server on loopback with the real tools, in a delivered tree in a temporary
// directory.
#include <arpa/inet.h>
#include <dirent.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "IndependentMessageDisplayer.h"
#include "TevroLinuxInstaller_InstallationScriptExecuter.h"
#include "TevroLinuxInstaller_LanguageObject.h"
#include "TevroLinuxInstaller_Leftovers.h"
#include "TevroLinuxInstaller_ResourceStrings.h"
#include "TevroLinuxInstaller_RunCommand.h"
#include "TevroLinuxInstaller_SignatureCheck.h"
#include "TevroPackageDownloader.h"
#include "TevroSettings.h"
#include "support/InstallTestSupport.h"
#include "support/LoopbackServer.h"
#include "support/SeenProperties.h"
#include "support/TestFiles.h"
#include "tevrocorvane_Installation.h"
#include "tevrocorvane_InstallationScriptExecuter.h"
#include "tevrocorvane_QueryData.h"
#include "tvRunCommandElevated.h"
#include "tvlog.h"
#include "tvprogramdir.h"
#include "tvuserdialogs.h"

namespace fs = std::filesystem;

namespace {

/// The limits of a run's signature downloads.
TWgetLimits SignatureLimitsOf(const TInstallationSettings& settings) {
  TWgetLimits limits = WgetLimitsOf(settings);
  limits.MaxFileBytes = SignatureLimitBytes;
  return limits;
}

std::string DefaultProperties() {
  return "allow_reboot=false\n"
         "backend=mysql\n"
         "dnsdomain=\n"
         "force_copy_modules=false\n"
         "gateway=\n"
         "grafana_online_repository=" +
         GrafanaOssRepository +
         "\n"
         "install_and_configure_dhcp=false\n"
         "myipname=auto\n"
         "myipnumber=auto\n"
         "nameserver=\n"
         "netmask=\n"
         "network=\n"
         "tevro_admin_user_name=adminuser\n"
         "tevro_admin_user_password=" +
         DefaultAdminPassword +
         "\n"
         "tevro_online_repository=" +
         DefaultRepository +
         "\n"
         "tevro_noproxy_online_repository=" +
         DefaultRepository +
         "\n"
         "patch_default_link_for_bootimage=default.nomenu\n"
         "proxy=\n"
         "repo_kind=testing\n"
         "ucs_master_admin_password=\n"
         "update_test=false\n";
}

// ---------------------------------------------------------------------------
// result.conf

TEST_F(InstallTest, ResultFileFirstLine) {
  struct Case {
    const char* content;
    const char* firstLine;
  };
  const Case cases[] = {
      {"failed\n", "failed"}, {"failed\r\n", "failed"},         {"failed\r", "failed"},
      {"failed", "failed"},   {"Failed\n", "Failed"},           {"failed \n", "failed "},
      {"\nfailed\n", ""},     {"success\nfailed\n", "success"}, {"\r\nfailed", ""},
  };
  const std::string dir = Tmp + "/";
  for (const auto& c : cases) {
    WriteFile(dir + "result.conf", c.content);
    std::string line, error;
    EXPECT_TRUE(ReadResultFile(dir, line, error)) << error;
    EXPECT_EQ(line, c.firstLine) << "content: " << ::testing::PrintToString(c.content);
  }
}

// A missing file and an empty one fail with different texts, the first with the reason from the
// system. An empty file is not the same as an empty line: "\nfailed\n" in the test above is read
// successfully as "".
TEST_F(InstallTest, ResultFileMissingOrWithoutLineIsAnError) {
  std::string line, error;
  EXPECT_FALSE(ReadResultFile(Tmp + "/nowhere/", line, error));
  EXPECT_EQ(error, "Cannot read " + Tmp + "/nowhere/result.conf: No such file or directory");
  WriteFile(Tmp + "/result.conf", "");
  EXPECT_FALSE(ReadResultFile(Tmp + "/", line, error));
  EXPECT_EQ(error, "No line in " + Tmp + "/result.conf");
}

// Whatever the setup script leaves at result.conf, reading it neither waits
// nor follows a link nor reads more than the first few KiB: a FIFO without a
// writer (which would block an ordinary read for ever) and a link are
// errors, and a huge file is judged by its beginning.
TEST_F(InstallTest, ResultFileIsReadOnlyAsARegularFileAndOnlyItsBeginning) {
  const std::string dir = Tmp + "/";
  const std::string path = dir + "result.conf";
  WriteFile(Tmp + "/elsewhere", "success\n");
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string firstLine;  // empty: an error
    std::string error;
  };
  const Case cases[] = {
      {"FIFO", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, "", path + " is not a regular file; it is not read"},
      {"link", [&] { fs::create_symlink(Tmp + "/elsewhere", path); }, "",
       "Cannot read " + path + ": Too many levels of symbolic links"},
      {"directory", [&] { fs::create_directory(path); }, "", path + " is not a regular file; it is not read"},
      {"huge, failed first", [&] { WriteFile(path, "failed\n" + std::string(1 << 20, 'x')); }, "failed", ""},
      {"first line longer than what is read", [&] { WriteFile(path, std::string(10000, 'y') + "\nfailed\n"); },
       std::string(ResultFileReadLimit, 'y'), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(path);
    c.make();
    std::string line, error;
    EXPECT_EQ(ReadResultFile(dir, line, error), !c.firstLine.empty());
    EXPECT_EQ(line, c.firstLine);
    EXPECT_EQ(error, c.error);
  }
}

// The file is set to "failed" before a script starts, so a script that ends without writing its
// verdict is read as a failure. An earlier, longer "success" must vanish entirely, otherwise the
// old verdict or its remaining lines could be taken for the new result.
TEST_F(InstallTest, PresetResultFileReplacesAnyContent) {
  MakeTree();
  const std::string dir = Tmp + "/";
  WriteFile(dir + "result.conf", "success\nmore lines of an earlier run\n");
  auto runner = Runner(true);
  std::string error;
  EXPECT_TRUE(PresetResultFile(dir, *runner, error)) << error;
  EXPECT_EQ(ReadFile(dir + "result.conf"), "failed\n");
  // The preset does not create a missing directory; it returns false and the error names the full
  // path of the file.
  EXPECT_FALSE(PresetResultFile(Tmp + "/missing/", *runner, error));
  EXPECT_NE(error.find(Tmp + "/missing/result.conf"), std::string::npos) << error;
}

// ---------------------------------------------------------------------------
// properties.conf

TEST_F(InstallTest, PropertiesOfFreshDataByteForByte) {
  // Pins the file written from untouched data: content, mode, owner and the collected lines. The
  // file carries passwords in clear text, hence the exact mode 0600. The mask 07777 also takes in
  // the setuid, setgid and sticky bits, so a stray one of these would fail the comparison as well.
  MakeTree();
  TCorvaneData data;
  std::vector<std::string> lines;
  auto runner = Runner(true);
  const std::string dir = Tmp + "/";
  std::string error;
  EXPECT_TRUE(WritePropertiesFile(dir, data, *runner, lines, error)) << error;
  EXPECT_EQ(ReadFile(dir + "properties.conf"), DefaultProperties());
  struct stat info {};
  ASSERT_EQ(stat((dir + "properties.conf").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(info.st_uid, getuid());
  // The vector comes back filled with one entry per property. The retry test below relies on it
  // being handed in again.
  EXPECT_EQ(lines.size(), 21u);
}

// The vector of lines carries the answers from the first package to the second. It is empty on the
// first call and filled there; on the second call it is already filled, so the changes made to the
// data in between have no effect and both files are equal.
TEST_F(InstallTest, PropertiesAsEnteredAndReusedForTheRetry) {
  MakeTree();
  TCorvaneData data;
  // An emptied name has to be written as an empty value, not replaced by the "adminuser" of a
  // fresh data object.
  data.AdminName = "";
  data.Proxy = "http://proxy.example.org:3128/?user=a&x=b c";
  data.Dhcp->SetEntries("true");
  data.IpName = "server.example.org";
  std::vector<std::string> lines;
  auto runner = Runner(false);
  const std::string first = Tmp + "/first/", second = Tmp + "/second/";
  fs::create_directories(first);
  fs::create_directories(second);
  // A stale, longer file with a wide mode is replaced entirely and narrowed.
  WriteFile(second + "properties.conf", std::string(5000, 'x'));
  // The mode is set by chmod because the mode given at creation would be cut by the umask.
  // Starting at 0666 shows that an existing file is narrowed to 0600 too, not just one newly
  // created.
  chmod((second + "properties.conf").c_str(), 0666);

  std::string error;
  EXPECT_TRUE(WritePropertiesFile(first, data, *runner, lines, error)) << error;
  data.Proxy = "changed";
  data.AdminName = "changed";
  EXPECT_TRUE(WritePropertiesFile(second, data, *runner, lines, error)) << error;

  const std::string text = ReadFile(first + "properties.conf");
  EXPECT_EQ(ReadFile(second + "properties.conf"), text);
  EXPECT_NE(text.find("\ntevro_admin_user_name=\n"), std::string::npos);
  EXPECT_NE(text.find("\nproxy=http://proxy.example.org:3128/?user=a&x=b c\n"), std::string::npos);
  EXPECT_NE(text.find("\ninstall_and_configure_dhcp=true\n"), std::string::npos);
  EXPECT_NE(text.find("\nmyipname=server.example.org\n"), std::string::npos);
  struct stat info {};
  ASSERT_EQ(stat((second + "properties.conf").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  // touch only for the missing file, chown for both.
  const std::string log = ReadFile(LogInfo->FileName);
  // The second directory already holds a properties.conf, so one touch is expected for two writes.
  // The umask of 077 in that command makes the new file private from the moment it exists, before
  // the ownership changes.
  EXPECT_EQ(Count(log, "Shell command: umask 077 && touch "), 1u);
  EXPECT_EQ(Count(log, "Shell command: chown -c -h " + QuoteForShell(RunningUserName()) + " "), 2u);
}

TEST_F(InstallTest, PropertiesNeverWrittenThroughALinkOrIntoNothing) {
  MakeTree();
  TCorvaneData data;
  std::vector<std::string> lines;
  auto runner = Runner(true);
  const std::string dir = Tmp + "/pkg/";
  fs::create_directories(dir);
  WriteFile(Tmp + "/target", "keep me\n");
  chmod((Tmp + "/target").c_str(), 0644);
  fs::create_symlink(Tmp + "/target", dir + "properties.conf");
  std::string error;
  // The link goes, not its target; the answers go into a new file.
  EXPECT_TRUE(WritePropertiesFile(dir, data, *runner, lines, error)) << error;
  EXPECT_EQ(ReadFile(Tmp + "/target"), "keep me\n");
  EXPECT_FALSE(fs::is_symlink(dir + "properties.conf"));
  EXPECT_EQ(ReadFile(dir + "properties.conf"), DefaultProperties());
  EXPECT_EQ(LevelOf(ReadFile(LogInfo->FileName), dir + "properties.conf was a symbolic link: removed, not reused"), 3);
  EXPECT_FALSE(WritePropertiesFile(Tmp + "/nowhere/", data, *runner, lines, error));
  EXPECT_NE(error.find(Tmp + "/nowhere/properties.conf"), std::string::npos) << error;
}

// ---------------------------------------------------------------------------
// Package choice without the network, versions, result dialog

TEST(InstallVersions, ByteWiseOrder) {
  struct Case {
    const char* a;
    const char* b;
    bool notGreater;
  };
  const Case cases[] = {
      {"4.3.1.5-1", "4.3.1.5-1", true},
      {"4.3.1.5-1", "4.3.1.6-1", true},
      {"4.3.1.6-1", "4.3.1.5-1", false},
      {"4.3.1.10-1", "4.3.1.9-1", true},
      {"4.3.1", "4.3.1.0", true},
      {"4.3.1.0", "4.3.1", false},
      {"", "", true},
      {"\xc3\xa9", "z", false},
  };
  for (const auto& c : cases) EXPECT_EQ(VersionNotGreater(c.a, c.b), c.notGreater) << c.a << " vs " << c.b;
}

// The interpreter's order: numbers as numbers, the rest byte-wise.
TEST(InstallVersions, VersionAwareOrder) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  const Case cases[] = {
      {"4.3.1.9", "4.3.1.10", -1}, {"4.3.1.10", "4.3.1.9", 1}, {"1.0", "1.0", 0},
      {"1.0", "1.0.1", -1},        {"1.0-2", "1.0-10", -1},    {"1.010", "1.9", 1},
      {"1.01", "1.1", -1},         {"1.1", "1.01", 1},         {"1.0a", "1.0b", -1},
      {"1.0", "1.0a", -1},         {"1.a", "1.1", 1},          {"", "0", -1},
      {"20240101", "2023.12", 1},  {"1.0~rc1", "1.0", 1},      {"99999999999999999999", "1", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CompareVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
    EXPECT_EQ(CompareVersions(c.b, c.a), -c.order) << c.b << " vs " << c.a;
  }
  // The package keeps its byte-wise rule.
  EXPECT_EQ(CompareVersionsByteWise("4.3.1.10", "4.3.1.9"), -1);
}

// The version starts after the underscore that ends the package name; a later one belongs to the
// version, as "4.3_x" shows. The underscore of the "downloaded_" prefix must not be taken for that
// separator. For archives the ending goes as well, even where ".tevro" stands twice.
TEST(InstallVersions, TextsOfNames) {
  EXPECT_EQ(VersionOfDirectory("l-tevro-server_4.3.2.1-1"), "4.3.2.1-1");
  EXPECT_EQ(VersionOfDownloadedDirectory("downloaded_l-tevro-server_4.3_x"), "4.3_x");
  EXPECT_EQ(VersionOfArchive("l-tevro-server_4.3.1.6-1.tevro"), "4.3.1.6-1");
  EXPECT_EQ(VersionOfArchive("l-tevro-server_a.tevro.tevro"), "a");
}

// Fixes the two overridden hooks, no retry and no report, and takes over the base constructors. A
// test can then call a single step such as SelectPackageDirectory or ShowInstallationResult
// directly, without going through Execute and its downloads.
class TTestExecuter : public TInstallationScriptExecuter {
public:
  using TInstallationScriptExecuter::TInstallationScriptExecuter;
  bool ShouldTryOlderVersion() override { return false; }
  void ReportResult() override {}
};

TEST_F(InstallTest, WithoutDownloadTheDefaultPackageIsChosenQuietly) {
  MakeTree();
  fs::create_directories(Inst + "/l-tevro-server_4.3.1.5-1/CLIENT_DATA");
  fs::create_directories(Inst + "/downloaded_l-tevro-server_4.3.1.9-1/CLIENT_DATA");
  TTestExecuter executer("pw", true, "", "l-tevro-server", "127.0.0.1:1/", Progress);
  executer.SelectPackageDirectory();
  EXPECT_TRUE(Progress.Texts.empty());
  EXPECT_EQ(executer.ChosenPackageDir, "l-tevro-server_4.3.1.5-1");
  EXPECT_EQ(executer.ScriptDirectory, Bin + "/../l-tevro-server_4.3.1.5-1/CLIENT_DATA/");
  EXPECT_EQ(ReadFile(LogInfo->FileName).find("Try downloading"), std::string::npos);

  fs::remove_all(Inst + "/l-tevro-server_4.3.1.5-1");
  TTestExecuter bare("pw", true, "", "l-tevro-server", "127.0.0.1:1/", Progress);
  bare.SelectPackageDirectory();
  EXPECT_EQ(bare.ScriptDirectory, Bin + "/..//CLIENT_DATA/");
}

TEST_F(InstallTest, ResultDialogTextAndExitStatus) {
  MakeTree();
  TTestExecuter executer("pw", true, "", "l-tevro-server", "", Progress);
  LogInfo->FileName = "/tmp//logs///tevro_corvane.log";
  executer.ShowInstallationResult("success", "tevro 4.3", "/var/log/script.log");
  ASSERT_EQ(Dialogs.Messages.size(), 1u);
  EXPECT_EQ(Dialogs.Messages[0],
            "Installation of tevro 4.3 successful!\n\nYou can find the log files here:\n/var/log/script.log\n"
            "/tmp/logs/tevro_corvane.log");
  EXPECT_TRUE(executer.Succeeded);
  EXPECT_TRUE(Progress.Texts.empty());

  executer.ShowInstallationResult("failed", "tevro 4.2", "/var/log/script.log");
  ASSERT_EQ(Dialogs.Messages.size(), 2u);
  EXPECT_EQ(Dialogs.Messages[1].rfind("Installation of tevro 4.2 failed!\n\n", 0), 0u);
  ASSERT_EQ(Progress.Texts.size(), 1u);
  EXPECT_EQ(Progress.Texts[0], "Installation failed.");
  EXPECT_FALSE(executer.Succeeded);
}

TEST_F(InstallTest, ResultDialogInEachLanguage) {
  // The marks the run appends follow the language: French puts a no-break
  // space before "!", Spanish opens the sentence with "¡".
  MakeTree();
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"de", "Installation von tevro 4.3 erfolgreich!\n\n"},
      {"en", "Installation of tevro 4.3 successful!\n\n"},
      {"es", "¡Instalación de tevro 4.3 correcta!\n\n"},
      {"fr", "Installation de tevro 4.3 réussie\u00a0!\n\n"}};
  for (const auto& [code, start] : expected) {
    TLanguageObject language(TEVRO_SOURCE_DIR "/common/TevroLinuxInstaller/locale/", TEVRO_SOURCE_DIR "/locale/");
    language.LanguageCode = code;
    LanguageObject = &language;
    TTestExecuter executer("pw", true, "", "l-tevro-server", "", Progress);
    executer.ShowInstallationResult("success", "tevro 4.3", "/var/log/script.log");
    LanguageObject = nullptr;
    ASSERT_FALSE(Dialogs.Messages.empty());
    EXPECT_EQ(Dialogs.Messages.back().rfind(start, 0), 0u) << Dialogs.Messages.back();
  }
  ResetResourceStrings();
}

// ---------------------------------------------------------------------------
// Unpacking

TEST_F(InstallTest, ArchiveMembersStayInsideTheTargetDirectory) {
  MakeTree();
  const std::string work = Tmp + "/work", sub = work + "/sub";
  fs::create_directories(sub);
  fs::create_directories(Tmp + "/outside");
  WriteFile(work + "/up.txt", "up");
  WriteFile(Tmp + "/outside/abs.txt", "abs");
  Sh("cd " + Q(sub) + " && printf '%s\\n' ../up.txt " + Q(Tmp + "/outside/abs.txt") + " | cpio --quiet -o -H newc > " +
     Q(Tmp + "/evil.cpio"));
  fs::remove(work + "/up.txt");
  fs::remove(Tmp + "/outside/abs.txt");
  ASSERT_EQ(chdir(sub.c_str()), 0);
  ExtractCpioArchive(Tmp + "/evil.cpio");
  EXPECT_FALSE(fs::exists(work + "/up.txt"));
  EXPECT_FALSE(fs::exists(Tmp + "/outside/abs.txt"));
  EXPECT_TRUE(fs::exists(sub + "/up.txt"));
}

TEST_F(InstallTest, ShellCommandOutputAndErrorLine) {
  MakeTree();
  std::string output;
  // The exit status 3 makes the call return false, yet the caller receives the whole output of
  // 1500 bytes. Only the log line is cut, after 1000 characters and with "..." appended; the
  // search for 1001 letters in a row proves that the rest did not get in.
  EXPECT_FALSE(RunShellCommand("head -c 1500 /dev/zero | tr '\\0' a; exit 3", output));
  EXPECT_EQ(output, std::string(1500, 'a'));
  const std::string log = ReadFile(LogInfo->FileName);
  EXPECT_NE(log.find("Error in RunCommand: " + std::string(1000, 'a') + "..."), std::string::npos);
  EXPECT_EQ(log.find(std::string(1001, 'a')), std::string::npos);
  // The optional last argument names the shell that runs the command. "$0" prints that shell,
  // which shows that the choice took effect.
  EXPECT_TRUE(RunShellCommand("echo $0", output, "/bin/bash"));
  EXPECT_EQ(output, "/bin/bash\n");
  // Never cut through a secret: its start stays hidden.
  LogInfo->AddConfidentialString("Cut-Through-Secret");
  // The numbers put the cut inside the secret: 995 letters plus the 18 of the secret make 1013, so
  // a plain cut at 1000 would leave its first five, "Cut-T". The log line has to end after the 995
  // letters instead, and those five characters must not appear anywhere in the log.
  EXPECT_FALSE(RunShellCommand("head -c 995 /dev/zero | tr '\\0' b; printf Cut-Through-Secret; exit 1", output));
  const std::string masked = ReadFile(LogInfo->FileName);
  EXPECT_NE(masked.find("Error in RunCommand: " + std::string(995, 'b') + "..."), std::string::npos);
  EXPECT_EQ(masked.find("Cut-T"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Whole runs against the loopback server

/// What became of the newer package on the server.
enum class TDownload {
  Failed,    ///< none fetched or none usable: "Downloading latest ... failed", earlier download kept
  Equal,     ///< the default's version: the archive removed again, earlier download kept
  Unpacked,  ///< unpacked into its downloaded_ directory, replacing the earlier download
};

struct Scenario {
  const char* name;
  bool useSudo;
  const char* installDir;      ///< name of the delivered tree in the temp dir
  const char* defaultVersion;  ///< shipped beside the program
  const char* defaultVerdict;
  const char* serverVersion;  ///< archive on the package server ("" none)
  const char* serverVerdict;
  const char* archiveKind;  ///< "good", "broken", "stopped" (server gone),
                            ///< "untrusted" (good, but wget lacks the server's CA),
                            ///< or "dropped once" (good, but the connection drops
                            ///< half-way through its first download)
  TDownload download;
  std::vector<const char*> runOrder;  ///< package directories whose script ran
  int exitStatus;
  /// The archive's signature: "good", "tampered" (the archive changed after
  /// signing), "missing", or "other key" (a good signature by a key the
  /// program does not trust).
  const char* packageSignature = "good";
};

// gtest prints parameters through this operator. Without it a failing row would be shown as a dump
// of the bytes of the struct.
std::ostream& operator<<(std::ostream& out, const Scenario& s) { return out << s.name; }

class InstallRun : public InstallTest, public ::testing::WithParamInterface<Scenario> {};

TEST_P(InstallRun, EndToEnd) {
  // The run's commands go through the real sudo and su with a made-up
  // password, which only root passes without a real one.
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the run goes through the real sudo and su";
  const Scenario& s = GetParam();
  MakeTree(s.installDir);
  const std::string www = Tmp + "/www";
  fs::create_directories(www + "/pkg");
  fs::create_directories(www + "/interp");
  Sh(Q(Demo + "make-interpreter.sh") + " " + Q(www + "/interp") + " 1.0 --log-dir " + Q(Tmp + "/log") + " >/dev/null");
  Sh(Q(Demo + "make-package.sh") + " " + Q(Inst) + " " + Q(s.defaultVersion) + " " + s.defaultVerdict +
     " --dir-only >/dev/null");
  const std::string archive = www + "/pkg/l-tevro-server_" + s.serverVersion + ".tevro";
  const std::string kind = s.archiveKind;
  if (kind == "good" || kind == "untrusted" || kind == "dropped once")
    Sh(Q(Demo + "make-package.sh") + " " + Q(www + "/pkg") + " " + Q(s.serverVersion) + " " + s.serverVerdict +
       " --archive-only >/dev/null");
  if (std::string(s.archiveKind) == "broken") WriteFile(archive, "this is not a cpio archive\n");
  // Everything served is signed by the trusted key, then spoilt as the row says.
  SignServedFiles(www);
  const std::string signature = std::string(s.packageSignature);
  if (signature == "tampered") WriteFile(archive, ReadFile(archive) + "changed after signing\n");
  if (signature == "missing") fs::remove(archive + ".sig");
  if (signature == "other key") SignWithAnotherKey(archive, Tmp + "/other");
  if (kind == "dropped once") WriteFile(archive + ".drop-once", "");
  const std::string archiveName = fs::path(archive).filename().string();
  const bool signatureChecked =
      (kind == "good" || kind == "broken" || kind == "dropped once") && s.download != TDownload::Equal;
  // An earlier download stays when nothing newer can be unpacked, and is
  // removed before a newer one is.
  const std::string earlier = Inst + "/downloaded_l-tevro-server_4.3.0.1-1";
  fs::create_directories(earlier + "/CLIENT_DATA");

  TLoopbackServer server(www, Tmp + "/server");
  ASSERT_TRUE(server.Start());
  std::string packageUrl = server.HttpsHostPath("pkg/");
  TLoopbackServer gone(www, Tmp + "/gone");
  if (std::string(s.archiveKind) == "stopped") {
    ASSERT_TRUE(gone.Start());
    packageUrl = gone.HttpsHostPath("pkg/");
    gone.Stop();
  }
  // Certificate checking stays on: without the CA the package download fails.
  const std::string noCaWgetrc = Tmp + "/wgetrc-without-ca";
  WriteFile(noCaWgetrc, "");
  setenv("WGETRC", (std::string(s.archiveKind) == "untrusted" ? noCaWgetrc : server.WgetrcFile).c_str(), 1);

  TCorvaneData data;
  data.AdminPassword = "Adm1n-Secret-7";
  data.UcsPassword = "Ucs-Secret-42";
  // The server's proxy, with a user and password of its own.
  data.Proxy = "http://ops:Pr0xy-Secret-5@proxy.example.org:3128";
  const std::string password = "Auth-Secret-3";
  Progress.Secrets = {data.AdminPassword, data.UcsPassword, password, "ops:Pr0xy-Secret-5"};
  TLTevroServerInstallationScriptExecuter executer(password, s.useSudo, "", "l-tevro-server", packageUrl, Progress,
                                                   TestSettings(server.HttpUrl("interp/")));
  executer.Data = &data;
  // The run never moves the wizard's working directory: each command starts
  // in its own.
  struct TWorkingDirectoryWatch : TProgress {
    void KeepResponsive() override { Seen.insert(fs::current_path().string()); }
    std::set<std::string> Seen;
  } cwd;
  const std::string cwdBefore = fs::current_path().string();
  TSeenProperties seen;
  {
    const TScopedProgress watching(cwd);
    const TScopedProgress handed(seen);
    executer.Execute();
  }
  server.Stop();
  if (kind == "dropped once") {
    // wget tried again and got the whole archive the second time.
    EXPECT_EQ(Count(ReadFile(server.ServerLog), "\"GET /pkg/" + fs::path(archive).filename().string() + " "), 2u);
    EXPECT_NE(ReadFile(LogInfo->FileName).find("(try: 2)  https://" + packageUrl), std::string::npos);
  }
  EXPECT_EQ(cwd.Seen, std::set<std::string>{cwdBefore});

  // The scripts that ran, in order.
  const std::string scriptLog = ReadFile(Tmp + "/log/script.log");
  std::vector<std::string> ran;
  for (size_t at = scriptLog.find("run: -batch "); at != std::string::npos;
       at = scriptLog.find("run: -batch ", at + 1)) {
    const std::string line = scriptLog.substr(at, scriptLog.find('\n', at) - at);
    const size_t end = line.rfind("/CLIENT_DATA/setup.tevroscript");
    ASSERT_NE(end, std::string::npos) << line;
    ran.push_back(line.substr(line.rfind("/", end - 1) + 1, end - line.rfind("/", end - 1) - 1));
  }
  ASSERT_EQ(ran.size(), s.runOrder.size()) << scriptLog;
  for (size_t i = 0; i < ran.size(); ++i) EXPECT_EQ(ran[i], s.runOrder[i]);

  // Each package that ran got the same properties, private to the user:
  // the defaults of a fresh data object apart from the two passwords, which
  // are removed again once the script has ended.
  std::string expectedProperties = DefaultProperties();
  const std::string adminLine = "tevro_admin_user_password=" + DefaultAdminPassword + "\n";
  const std::string ucsLine = "ucs_master_admin_password=\n";
  ASSERT_NE(expectedProperties.find(adminLine), std::string::npos);
  expectedProperties.replace(expectedProperties.find(adminLine), adminLine.size(),
                             "tevro_admin_user_password=" + data.AdminPassword + "\n");
  const std::string proxyLine = "proxy=\n";
  ASSERT_NE(expectedProperties.find(proxyLine), std::string::npos);
  expectedProperties.replace(expectedProperties.find(proxyLine), proxyLine.size(), "proxy=" + data.Proxy + "\n");
  expectedProperties.replace(expectedProperties.find(ucsLine), ucsLine.size(),
                             "ucs_master_admin_password=" + data.UcsPassword + "\n");
  std::string firstProperties;
  for (const auto& dir : ran) {
    const std::string props = Inst + "/" + dir + "/CLIENT_DATA/properties.conf";
    struct stat info {};
    ASSERT_EQ(stat(props.c_str(), &info), 0) << props;
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(info.st_uid, getuid());
    const std::string text = seen.At(props);
    EXPECT_EQ(Count(text, "\n"), 21u);
    EXPECT_EQ(text, expectedProperties);
    if (firstProperties.empty()) firstProperties = text;
    EXPECT_EQ(text, firstProperties);
    std::string left = expectedProperties;
    for (const std::string& secret : {data.AdminPassword, data.UcsPassword})
      left.erase(left.find(secret), secret.size());
    EXPECT_EQ(ReadFile(props), left);
    EXPECT_EQ(LevelOf(ReadFile(LogInfo->FileName),
                      "The passwords were removed from " + Bin + "/../" + dir + "/CLIENT_DATA/properties.conf"),
              6);
  }

  // What the user saw.
  const std::string installing =
      "Installing l-tevro-server:\nPlease wait for the installation to start... \n"
      "(This may take some minutes)";
  const std::string downloading = "Downloading latest l-tevro-server... \n(This may take some minutes)";
  const std::string retry = "Installation failed.\nTry older version of l-tevro-server.";
  std::vector<std::string> expected = {installing, downloading};
  for (size_t i = 0; i < s.runOrder.size(); ++i) {
    if (i == 1) expected.push_back(retry);
    expected.push_back(std::string("Installing ") + s.runOrder[i] + "... \n(This may take some minutes)");
  }
  if (s.exitStatus != 0) expected.push_back("Installation failed.");
  EXPECT_EQ(Progress.Texts, expected);
  // The steps as the run reported them, each one ended.
  std::vector<TInstallStep> steps = {TInstallStep::PackageManager, TInstallStep::Interpreter,
                                     TInstallStep::PackageDownload, TInstallStep::Unpacking};
  for (size_t i = 0; i < s.runOrder.size(); ++i) {
    if (i == 1) steps.push_back(TInstallStep::Retry);
    steps.push_back(TInstallStep::Answers);
    steps.push_back(TInstallStep::SetupScript);
  }
  steps.push_back(TInstallStep::CleanUp);
  std::vector<TInstallStep> reported;
  for (const auto& step : Progress.Steps) {
    reported.push_back(step.Step);
    EXPECT_TRUE(step.Finished) << StepName(step.Step);
  }
  EXPECT_EQ(reported, steps);
  ASSERT_FALSE(Progress.Steps.empty());
  EXPECT_EQ(Progress.Steps[0].Outcome, TStepOutcome::Skipped);  // no package-manager command
  EXPECT_EQ(Progress.Steps[3].Outcome, s.download == TDownload::Unpacked        ? TStepOutcome::Done
                                       : std::string(s.archiveKind) == "broken" ? TStepOutcome::Failed
                                                                                : TStepOutcome::Skipped);
  EXPECT_EQ(Progress.Finished, std::vector<bool>{s.exitStatus == 0});
  // Each failed step says why in a note of its own: the newer package's
  // download (a failed one by wget's exit status, then in wget's own words)
  // or unpacking, each failed pass of the setup script with its exit
  // status, a retry that failed as well.
  using TNotes = std::vector<std::pair<TInstallStep, std::string>>;
  const std::map<std::string, std::string> signatureReasons = {
      {"tampered", "the file does not match its signature"},
      {"missing", "no signature could be downloaded"},
      {"other key", "the signature was made by a key that is not trusted"}};
  TNotes notes;
  if (signature != "good")
    notes.push_back({TInstallStep::PackageDownload,
                     "Downloaded package not used, its signature could not be verified: " + archiveName + " (" +
                         signatureReasons.at(signature) + ")"});
  else if (kind == "stopped")
    notes.push_back(
        {TInstallStep::PackageDownload, "The server could not be reached, or the download was interrupted: https://" +
                                            packageUrl + " (Connecting to 127.0.0.1:" + std::to_string(gone.HttpsPort) +
                                            "... failed: Connection refused.)"});
  else if (kind == "untrusted")
    notes.push_back(
        {TInstallStep::PackageDownload, "The server's certificate was not accepted: https://" + packageUrl +
                                            " (ERROR: The certificate of '127.0.0.1' doesn't have a known issuer.)"});
  else if (kind == "broken")
    notes.push_back(
        {TInstallStep::Unpacking, "The archive " + archiveName + " was refused: it is damaged or not a cpio archive"});
  for (size_t i = 0; i < s.runOrder.size(); ++i) {
    const bool last = i + 1 == s.runOrder.size();
    if (!last || s.exitStatus != 0) {
      const bool deleted = std::string(s.runOrder[i]).rfind("downloaded_", 0) == 0
                               ? std::string(s.serverVerdict) == "delete-result"
                               : std::string(s.defaultVerdict) == "delete-result";
      notes.push_back({TInstallStep::SetupScript,
                       deleted ? "The setup script ended with exit status 1; result.conf could not be read."
                               : "The setup script ended with exit status 1, and result.conf says it failed."});
    }
    if (i == 1 && s.exitStatus != 0)
      notes.push_back({TInstallStep::Retry, "The older package did not succeed either."});
  }
  EXPECT_EQ(Progress.Notes, notes);
  // Every command reached the progress, masked like the log.
  EXPECT_EQ(Progress.Commands.size(), CommandsOf(ReadFile(LogInfo->FileName)).size());
  EXPECT_EQ(Progress.CommandResults.size(), Progress.Commands.size());
  ASSERT_EQ(Dialogs.Messages.size(), 1u);
  std::string logPath = LogInfo->FileName;
  for (size_t at = logPath.find("//"); at != std::string::npos; at = logPath.find("//")) logPath.erase(at, 1);
  // A success with another package than the newer one adds a line that
  // names it and says why.
  const auto shownPackage = [](std::string dir) {
    if (dir.rfind("downloaded_", 0) == 0) dir.erase(0, 11);
    return dir.replace(dir.find('_'), 1, " ");
  };
  std::string fallback;
  if (s.exitStatus == 0 && s.runOrder.size() == 2)
    fallback = "\nInstalled with " + shownPackage(s.runOrder[1]) + ", after the setup script of " +
               shownPackage(s.runOrder[0]) + " failed.";
  else if (s.exitStatus == 0 && s.download == TDownload::Failed)
    fallback = "\nInstalled with " + shownPackage(s.runOrder[0]) +
               ", the package delivered with the wizard. Why not a newer one: " + notes.front().second;
  EXPECT_EQ(Dialogs.Messages[0],
            std::string("Installation of tevro 4.3 ") + (s.exitStatus == 0 ? "successful" : "failed") +
                "!\n\nYou can find the log files here:\n" + executer.Settings.ScriptLog + "\n" + logPath + fallback);
  EXPECT_EQ(executer.Succeeded, s.exitStatus == 0);

  // Left behind: no interpreter, no archive, no tarball, no download
  // directory; the run is over. A failed run keeps the archive that passed
  // its signature check and unpacked, with its signature, for a retry.
  const std::string log = ReadFile(LogInfo->FileName);
  const std::string interpreterDir = InterpreterDirectoryOf(log);
  ASSERT_EQ(interpreterDir.rfind("/root/tevro-script.", 0), 0u) << interpreterDir;
  EXPECT_FALSE(fs::exists(interpreterDir));
  for (const std::string& dir : {Bin, Inst}) {
    for (const auto& entry : fs::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      const std::string kept = "kept_l-tevro-server_" + std::string(s.serverVersion) + ".tevro";
      if (dir == Inst && s.exitStatus != 0 && s.download == TDownload::Unpacked &&
          (name == kept || name == kept + ".sig"))
        continue;
      EXPECT_EQ(name.find(".tevro"), std::string::npos) << name;
      EXPECT_EQ(name.find("tevro-script"), std::string::npos) << name;
      EXPECT_EQ(name.find(".cpio"), std::string::npos) << name;
      EXPECT_EQ(name.find("downloading_"), std::string::npos) << name;
    }
  }
  EXPECT_EQ(Progress.Finished.size(), 1u);  // the run ended, and said so
  EXPECT_EQ(fs::exists(earlier), s.download != TDownload::Unpacked);
  if (s.download == TDownload::Equal) {
    EXPECT_EQ(LevelOf(log, "Downloaded and default l-tevro-server are equal: Remove downloaded l-tevro-server again"),
              5);
    EXPECT_EQ(FindMatches(Inst, "downloaded_*"), std::vector<std::string>{fs::path(earlier).filename().string()});
  }
  EXPECT_EQ(LevelOf(log, "Downloading latest l-tevro-server failed. Using default l-tevro-server:"),
            s.download == TDownload::Failed ? 1 : -1);
  if (s.download == TDownload::Unpacked) {
    EXPECT_EQ(LevelOf(log, std::string("l-tevro-server successfully downloaded (version ") + s.serverVersion + ")"), 1);
    // The outer extraction is logged with the pattern it was given.
    EXPECT_EQ(LevelOf(log, "l-tevro-server_*.tevro successfully extracted"), 6);
  }
  if (std::string(s.archiveKind) == "broken") {
    EXPECT_EQ(LevelOf(log,
                      "Archive l-tevro-server_4.3.1.6-1.tevro refused: is not a cpio archive in a format that "
                      "can be checked"),
              3);
  }
  // The signatures: the interpreter's always good, the archive's as the row says.
  EXPECT_FALSE(ValueAfter(log, "Good signature of tevro-script_1.0.tar.gz by key ").empty());
  EXPECT_EQ(!ValueAfter(log, "Good signature of " + archiveName + " by key ").empty(),
            signatureChecked && signature == "good");
  const std::string refused = "The downloaded " + archiveName + " is not used, its signature is not accepted: ";
  const std::map<std::string, std::string> reasons = {
      {"good", ""},
      {"tampered", "the file does not match its signature (BAD signature by key "},
      {"missing", "no signature could be downloaded from " + SignatureUrl("https://" + packageUrl, archiveName)},
      {"other key", ", which is not in the trusted keyring"}};
  EXPECT_EQ(LevelOfLineStarting(log, refused), signature == "good" ? -1 : 3);
  EXPECT_NE(ValueAfter(log, refused).find(reasons.at(signature)), std::string::npos) << ValueAfter(log, refused);
  // The log lines of the passes.
  EXPECT_EQ(LevelOf(log, "Try downloading latest l-tevro-server:"), 5);
  EXPECT_EQ(LevelOf(log, "Try older version of l-tevro-server:"), s.runOrder.size() == 2 ? 5 : -1);
  if (s.runOrder.size() == 2) {
    EXPECT_EQ(LevelOf(log, std::string("Installation failed: ") + s.runOrder[0]), 1);
  }
  const std::string verdict = s.exitStatus == 0 ? "successful" : "failed";
  EXPECT_EQ(LevelOf(log, "Installation " + verdict + ": " + s.runOrder.back()), 1);
  EXPECT_EQ(LevelOf(log, "tevro 4.3 installation " + verdict), 1);

  // Every command of the run, in its order, with its rights: the elevated
  // ones through sudo or su, the package download and unpacking with the
  // wizard's own rights. The distribution has no package-manager command, so
  // the package-manager steps are left out, each with a level-5 line.
  const TRunCommandElevated quoting("", s.useSudo, "/bin/sh", "-c");
  const auto E = [](const std::string& command) { return "E " + command; };
  const auto U = [](const std::string& command) { return "- " + command; };
  for (const char* step : {"update", "install wget tar", "install wget"})
    EXPECT_EQ(LevelOf(log, std::string("No package-manager command for this distribution: skipped \"") + step + "\""),
              5);
  const std::string& dir = interpreterDir;
  const std::string& cache = executer.Settings.InterpreterCacheDirectory;
  const TWgetLimits limits = WgetLimitsOf(executer.Settings);
  const TWgetLimits signatureLimits = SignatureLimitsOf(executer.Settings);
  std::vector<std::string> commands = {
      // First what earlier runs whose process is gone left.
      E(DeadInterpreterRemoval("/root")),
      E(InterpreterDirectoryCommand(dir)),
      E(LimitedWget("--quota=" + std::to_string(executer.Settings.InterpreterDownloadQuotaMiB) +
                        "m -A 'tevro-script_*.tar.gz' -r -l 1 " + Q(executer.Settings.ScriptInterpreterUrl) +
                        " -nd -P " + Q(dir),
                    limits)),
      E("find " + Q(dir) + " -maxdepth 1 -type f -name 'tevro-script_*.tar.gz' -printf 'tevro-script tarball: %f\\n'"),
      // The signature beside the chosen tarball, checked by root in its directory.
      E(LimitedWget("-O " + Q(dir + "/tevro-script_1.0.tar.gz.sig") + " " +
                        Q(executer.Settings.ScriptInterpreterUrl + "tevro-script_1.0.tar.gz.sig"),
                    signatureLimits)),
      E(InterpreterSignatureCommand(log, dir, TestKeyring(), "tevro-script_1.0.tar.gz")),
      // Kept, with its signature, for a retry of the run.
      E("mkdir -p -m 0700 " + Q(cache) + " && rm -f " + Q(cache) + "/tevro-script_* && cp -- " +
        Q(dir + "/tevro-script_1.0.tar.gz") + " " + Q(dir + "/tevro-script_1.0.tar.gz.sig") + " " + Q(cache) + "/"),
      E("tar -xvf " + Q(dir + "/tevro-script_1.0.tar.gz") + " -C " + Q(dir) + " --no-same-owner --no-same-permissions"),
      U(LimitedWget("-A 'l-tevro-server_*.tevro' -r -l 1 --https-only " + Q("https://" + packageUrl) + " -nd", limits)),
  };
  // The signature beside the archive the wizard chose, by the name it made.
  if (signatureChecked)
    commands.push_back(U(LimitedWget(
        "-O " + Q(archiveName + ".sig") + " --https-only " + Q(SignatureUrl("https://" + packageUrl, archiveName)),
        signatureLimits)));
  if (s.download == TDownload::Equal)
    commands.push_back(U("rm " + Q(std::string("l-tevro-server_") + s.serverVersion + ".tevro")));
  if (s.download == TDownload::Unpacked) {
    const std::string target = std::string("downloaded_l-tevro-server_") + s.serverVersion;
    const std::vector<std::string> unpacking = {
        U("cpio --extract --quiet --no-absolute-filenames < 'l-tevro-server_'*'.tevro'"),
        U("gunzip CLIENT_DATA.cpio.gz TEVRO.cpio.gz"),
        U("mkdir " + Q(target)),
        U("mkdir " + Q(target + "/CLIENT_DATA")),
        U("mkdir " + Q(target + "/TEVRO")),
        U("mv CLIENT_DATA.cpio " + Q(target + "/CLIENT_DATA/")),
        U("mv TEVRO.cpio " + Q(target + "/TEVRO/")),
        U("cpio --extract --quiet --no-absolute-filenames < 'CLIENT_DATA.cpio'"),
        U("cpio --extract --quiet --no-absolute-filenames < 'TEVRO.cpio'"),
        U("rm 'l-tevro-server_'*'.tevro'"),
        U("rm " + Q(target + "/CLIENT_DATA/CLIENT_DATA.cpio")),
        U("rm " + Q(target + "/TEVRO/TEVRO.cpio")),
        // The earlier download goes only now that the new one is unpacked.
        U("rm -rf '../downloaded_l-tevro-server_'*"),
        U("mv " + Q(target) + " ../"),
    };
    commands.insert(commands.end(), unpacking.begin(), unpacking.end());
  }
  const std::string workDir = ValueAfter(log, "Download directory: ");
  EXPECT_TRUE(std::regex_match(workDir, std::regex("\\.\\./downloading_l-tevro-server\\.[A-Za-z0-9]{6}"))) << workDir;
  commands.push_back(U("rm -rf " + Q(workDir)));
  const std::string interpreter = dir + "/BUILD/rootfs/usr/bin/tevro-script";
  for (const auto& runDir : s.runOrder) {
    const std::string scriptDir = Bin + "/../" + runDir + "/CLIENT_DATA/";
    for (const char* file : {"properties.conf", "result.conf"}) {
      commands.push_back(E("umask 077 && touch " + Q(scriptDir + file)));
      commands.push_back(E("chown -c -h " + Q(RunningUserName()) + " " + Q(scriptDir + file)));
    }
    commands.push_back(E("test -f " + Q(interpreter) + " && test \"$(realpath -e -- " + Q(interpreter) +
                         ")\" = \"$(realpath -e -- " + Q(dir) + ")\"'/BUILD/rootfs/usr/bin/tevro-script'"));
    commands.push_back(E(SupervisedScriptCommand(
        Q(interpreter) + " -batch " + Q(scriptDir + "setup.tevroscript") + " " + Q(executer.Settings.ScriptLog), dir,
        executer.Settings.ScriptLog, OwnerOfThisProcess())));
  }
  commands.push_back(E("rm -r " + Q(dir)));
  // A run that succeeded needs nothing kept.
  if (s.exitStatus == 0) commands.push_back(E("rm -f " + Q(cache) + "/tevro-script_*"));
  EXPECT_EQ(CommandsOf(log), commands);

  // Shell syntax in names from the listing never ran.
  std::error_code ignored;
  for (auto it = fs::recursive_directory_iterator(Tmp, ignored); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    EXPECT_TRUE(name.rfind("PWNED", 0) != 0) << it->path();
  }

  // The secrets stayed out of the log, the part file and every argument list.
  EXPECT_GT(Progress.Samples, 5);
  EXPECT_TRUE(Progress.Leaks.empty()) << *Progress.Leaks.begin();
  const std::string part = ReadFile(LogInfo->PartFileName);
  EXPECT_FALSE(part.empty());
  for (const auto& secret : Progress.Secrets) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    EXPECT_EQ(part.find(secret), std::string::npos) << secret;
    for (const auto& shown : {Progress.Commands, Progress.OutputLines, Progress.Texts})
      for (const auto& text : shown) EXPECT_EQ(text.find(secret), std::string::npos) << text;
  }
}

const char* const Newer = "downloaded_l-tevro-server_4.3.1.6-1";
const char* const Default = "l-tevro-server_4.3.1.5-1";
// A version text in the server's listing that holds shell syntax.
#define TEVRO_SHELL_VERSION "4.3.1.6-1;touch PWNED1;$(touch PWNED2)`touch PWNED3`\"$HOME'&"
const char* const ShellVersion = TEVRO_SHELL_VERSION;
// The version is a macro because adjacent literals are joined at compile time, which would not
// work with a const char* variable. If the shell evaluated the text, files beginning with PWNED
// would appear, and the end-to-end test searches the temporary directory for them.
const char* const ShellDownloaded = "downloaded_l-tevro-server_" TEVRO_SHELL_VERSION;

INSTANTIATE_TEST_SUITE_P(InstallRuns, InstallRun,
                         ::testing::Values(Scenario{"NewerSucceedsSudo",
                                                    true,
                                                    "inst",
                                                    "4.3.1.5-1",
                                                    "failed",
                                                    "4.3.1.6-1",
                                                    "success",
                                                    "good",
                                                    TDownload::Unpacked,
                                                    {Newer},
                                                    0},
                                           Scenario{"NewerSucceedsSu",
                                                    false,
                                                    "inst",
                                                    "4.3.1.5-1",
                                                    "failed",
                                                    "4.3.1.6-1",
                                                    "success",
                                                    "good",
                                                    TDownload::Unpacked,
                                                    {Newer},
                                                    0},
                                           // A flaky network: wget's retry is no redirect, and the
                                           // newer package is installed.
                                           Scenario{"ConnectionDropsOnce",
                                                    true,
                                                    "inst",
                                                    "4.3.1.5-1",
                                                    "failed",
                                                    "4.3.1.6-1",
                                                    "success",
                                                    "dropped once",
                                                    TDownload::Unpacked,
                                                    {Newer},
                                                    0},
                                           Scenario{"BothFail",
                                                    true,
                                                    "inst",
                                                    "4.3.1.5-1",
                                                    "failed",
                                                    "4.3.1.6-1",
                                                    "failed",
                                                    "good",
                                                    TDownload::Unpacked,
                                                    {Newer, Default},
                                                    1},
                                           Scenario{"ServerStopped",
                                                    true,
                                                    "inst",
                                                    "4.3.1.5-1",
                                                    "failed",
                                                    "4.3.1.6-1",
                                                    "failed",
                                                    "stopped",
                                                    TDownload::Failed,
                                                    {Default},
                                                    1},
                                           Scenario{"UntrustedServer",
                                                    true,
                                                    "inst",
                                                    "4.3.1.5-1",
                                                    "success",
                                                    "4.3.1.6-1",
                                                    "success",
                                                    "untrusted",
                                                    TDownload::Failed,
                                                    {Default},
                                                    0},
                                           Scenario{"EqualVersions",
                                                    true,
                                                    "inst",
                                                    "4.3.1.5-1",
                                                    "failed",
                                                    "4.3.1.5-1",
                                                    "success",
                                                    "good",
                                                    TDownload::Equal,
                                                    {Default},
                                                    1},
                                           Scenario{
                                               "TenBeforeNine",
                                               false,
                                               "inst",
                                               "4.3.1.9-1",
                                               "failed",
                                               "4.3.1.10-1",
                                               "success",
                                               "good",
                                               TDownload::Unpacked,
                                               {"l-tevro-server_4.3.1.9-1", "downloaded_l-tevro-server_4.3.1.10-1"},
                                               0},
                                           Scenario{"BrokenArchive",
                                                    true,
                                                    "inst",
                                                    "4.3.1.5-1",
                                                    "success",
                                                    "4.3.1.6-1",
                                                    "",
                                                    "broken",
                                                    TDownload::Failed,
                                                    {Default},
                                                    0},
                                           Scenario{"ScriptDeletesResult",
                                                    true,
                                                    "inst",
                                                    "4.3.1.5-1",
                                                    "success",
                                                    "4.3.1.6-1",
                                                    "delete-result",
                                                    "good",
                                                    TDownload::Unpacked,
                                                    {Newer, Default},
                                                    0},
                                           Scenario{"OddInstallDirSudo",
                                                    true,
                                                    "my inst 'q' $HOME `x`",
                                                    "4.3.1.5-1",
                                                    "failed",
                                                    "4.3.1.6-1",
                                                    "success",
                                                    "good",
                                                    TDownload::Unpacked,
                                                    {Newer},
                                                    0},
                                           Scenario{"OddInstallDirSu",
                                                    false,
                                                    "my inst 'q' $HOME \"x\"",
                                                    "4.3.1.5-1",
                                                    "failed",
                                                    "4.3.1.6-1",
                                                    "success",
                                                    "good",
                                                    TDownload::Unpacked,
                                                    {Newer},
                                                    0},
                                           Scenario{"ShellSyntaxInListingSudo",
                                                    true,
                                                    "inst",
                                                    "4.3.1.5-1",
                                                    "failed",
                                                    ShellVersion,
                                                    "success",
                                                    "good",
                                                    TDownload::Unpacked,
                                                    {ShellDownloaded},
                                                    0},
                                           Scenario{"ShellSyntaxInListingSu",
                                                    false,
                                                    "inst",
                                                    "4.3.1.5-1",
                                                    "failed",
                                                    ShellVersion,
                                                    "success",
                                                    "good",
                                                    TDownload::Unpacked,
                                                    {ShellDownloaded},
                                                    0},
                                           // The newer package with a signature that does not hold: the shipped
                                           // one runs, as when the download fails.
                                           Scenario{"TamperedPackage",
                                                    true,
                                                    "inst",
                                                    "4.3.1.5-1",
                                                    "success",
                                                    "4.3.1.6-1",
                                                    "success",
                                                    "good",
                                                    TDownload::Failed,
                                                    {Default},
                                                    0,
                                                    "tampered"},
                                           Scenario{"UnsignedPackage",
                                                    false,
                                                    "inst",
                                                    "4.3.1.5-1",
                                                    "success",
                                                    "4.3.1.6-1",
                                                    "success",
                                                    "good",
                                                    TDownload::Failed,
                                                    {Default},
                                                    0,
                                                    "missing"},
                                           Scenario{"PackageByAnotherKey",
                                                    true,
                                                    "inst",
                                                    "4.3.1.5-1",
                                                    "success",
                                                    "4.3.1.6-1",
                                                    "success",
                                                    "good",
                                                    TDownload::Failed,
                                                    {Default},
                                                    0,
                                                    "other key"}),
                         [](const ::testing::TestParamInfo<Scenario>& row) { return std::string(row.param.name); });

// An interpreter without a good signature: the run stops as a failed
// installation before anything of the download is unpacked or run as root.
// The served tarball holds a spy that would leave a mark.
class InterpreterSignature : public InstallTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(InterpreterSignature, RefusedInterpreterStopsTheRun) {
  const std::string kind = GetParam();
  MakeTree();
  const std::string www = Tmp + "/www";
  Sh(Q(Demo + "make-package.sh") + " " + Q(Inst) + " 4.3.1.5-1 success --dir-only >/dev/null");
  Sh(Q(Demo + "make-package.sh") + " " + Q(www + "/pkg") + " 4.3.1.6-1 success --archive-only >/dev/null");
  const std::string spy =
      "touch " + Q(Tmp + "/spy-ran") + "\nprintf 'success\\n' > \"$(dirname \"$2\")/result.conf\"\n";
  const std::string tarball = www + "/interp/tevro-script_1.0.tar.gz";
  MakeInterpreterTarball(www + "/interp", "1.0", kind == "tampered" ? std::string("exit 0\n") : spy);
  SignServedFiles(www);
  if (kind == "tampered") MakeInterpreterTarball(www + "/interp", "1.0", spy);
  if (kind == "missing") fs::remove(tarball + ".sig");
  if (kind == "other key") SignWithAnotherKey(tarball, Tmp + "/other");
  TLoopbackServer server(www, Tmp + "/server");
  ASSERT_TRUE(server.Start());
  setenv("WGETRC", server.WgetrcFile.c_str(), 1);
  TCorvaneData data;
  TLTevroServerInstallationScriptExecuter executer("pw", true, "", "l-tevro-server", server.HttpsHostPath("pkg/"),
                                                   Progress, TestSettings(server.HttpUrl("interp/")));
  executer.Data = &data;
  executer.Execute();
  server.Stop();

  // A failed installation: the result dialog, exit status 1.
  EXPECT_FALSE(executer.Succeeded);
  ASSERT_EQ(Dialogs.Messages.size(), 1u);
  EXPECT_EQ(Dialogs.Messages[0].rfind("Installation of tevro 4.3 failed!\n\n", 0), 0u) << Dialogs.Messages[0];
  EXPECT_EQ(Progress.Finished, std::vector<bool>{false});
  // The spy never ran, and neither did anything after the check.
  EXPECT_FALSE(fs::exists(Tmp + "/spy-ran"));
  EXPECT_FALSE(fs::exists(Inst + "/l-tevro-server_4.3.1.5-1/CLIENT_DATA/properties.conf"));
  const std::string log = ReadFile(LogInfo->FileName);
  const std::string why =
      "Error in the installation run: the interpreter tevro-script_1.0.tar.gz is not used, its "
      "signature is not accepted: ";
  EXPECT_EQ(LevelOfLineStarting(log, why), 3);
  const std::map<std::string, std::string> reasons = {
      {"tampered", "the file does not match its signature (BAD signature by key "},
      {"missing", "no signature could be downloaded from " + server.HttpUrl("interp/tevro-script_1.0.tar.gz.sig")},
      {"other key", ", which is not in the trusted keyring"}};
  EXPECT_NE(ValueAfter(log, why).find(reasons.at(kind)), std::string::npos) << ValueAfter(log, why);
  EXPECT_NE(ValueAfter(log, why).find(". Nothing is run as root"), std::string::npos);
  EXPECT_EQ(LevelOf(log, "Try downloading latest l-tevro-server:"), -1);
  // The step says why, in the user's words.
  const std::map<std::string, std::string> notes = {
      {"tampered", "the file does not match its signature"},
      {"missing", "no signature could be downloaded"},
      {"other key", "the signature was made by a key that is not trusted"}};
  EXPECT_EQ(Progress.Notes,
            (std::vector<std::pair<TInstallStep, std::string>>{
                {TInstallStep::Interpreter,
                 "Interpreter not used, its signature could not be verified: tevro-script_1.0.tar.gz (" +
                     notes.at(kind) + ")"}}));
  // Root fetched, listed and checked, then removed the directory: nothing else.
  const std::string dir = InterpreterDirectoryOf(log);
  std::vector<std::string> commands = {
      "E " + DeadInterpreterRemoval("/root"), "E " + InterpreterDirectoryCommand(dir),
      "E " +
          LimitedWget("--quota=" + std::to_string(TestSettings("").InterpreterDownloadQuotaMiB) +
                          "m -A 'tevro-script_*.tar.gz' -r -l 1 " + Q(server.HttpUrl("interp/")) + " -nd -P " + Q(dir),
                      WgetLimitsOf(TestSettings(""))),
      "E find " + Q(dir) + " -maxdepth 1 -type f -name 'tevro-script_*.tar.gz' -printf 'tevro-script tarball: %f\\n'",
      "E " + LimitedWget("-O " + Q(dir + "/tevro-script_1.0.tar.gz.sig") + " " +
                             Q(server.HttpUrl("interp/tevro-script_1.0.tar.gz.sig")),
                         SignatureLimitsOf(TestSettings("")))};
  if (kind != "missing")
    commands.push_back("E " + InterpreterSignatureCommand(log, dir, TestKeyring(), "tevro-script_1.0.tar.gz"));
  commands.push_back("E rm -r " + Q(dir));
  EXPECT_EQ(CommandsOf(log), commands);
  EXPECT_FALSE(fs::exists(dir));
}

INSTANTIATE_TEST_SUITE_P(Kinds, InterpreterSignature, ::testing::Values("tampered", "missing", "other key"),
                         [](const ::testing::TestParamInfo<const char*>& row) {
                           std::string name = row.param;
                           // gtest accepts only letters, digits and underscores in test names, so
                           // the blank has to go: "other key" becomes "otherkey".
                           name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
                           return name;
                         });

TEST_F(InstallTest, AFileThatCannotBeWrittenFailsTheRunButNotHalfWay) {
  // No default package and no package server: the script directory does not
  // exist, so properties.conf cannot be written.
  MakeTree();
  const std::string www = Tmp + "/www";
  fs::create_directories(www + "/interp");
  Sh(Q(Demo + "make-interpreter.sh") + " " + Q(www + "/interp") + " 1.0 --log-dir " + Q(Tmp + "/log") + " >/dev/null");
  SignServedFiles(www);
  TLoopbackServer server(www, Tmp + "/server");
  ASSERT_TRUE(server.Start());
  TCorvaneData data;
  TLTevroServerInstallationScriptExecuter executer("pw", true, "", "l-tevro-server", "127.0.0.1:9/pkg/", Progress,
                                                   TestSettings(server.HttpUrl("interp/")));
  executer.Data = &data;
  executer.Execute();
  server.Stop();

  EXPECT_EQ(executer.ScriptDirectory, Bin + "/..//CLIENT_DATA/");
  EXPECT_FALSE(fs::exists(Tmp + "/log/script.log"));
  EXPECT_FALSE(fs::exists(Bin + "/BUILD"));
  const std::string log = ReadFile(LogInfo->FileName);
  EXPECT_NE(log.find("[3] "), std::string::npos);
  EXPECT_NE(log.find("properties.conf"), std::string::npos);
  ASSERT_EQ(Dialogs.Messages.size(), 1u);
  EXPECT_EQ(Dialogs.Messages[0].rfind("Installation of tevro 4.3 failed!\n\nYou can find the log files here:\n", 0),
            0u);
  EXPECT_EQ(Progress.Texts.back(), "Installation failed.");
  EXPECT_FALSE(executer.Succeeded);
  EXPECT_EQ(Progress.Finished.size(), 1u);  // the run ended, and said so
}

// No server holds a download and no file fills the disk: real wget under
// the run's limits gives up on a server that accepts and never answers
// after its tries, ends a file that passes the size limit, and reports a
// full disk in its own words, each failure with the reason the step shows.
TEST_F(InstallTest, EveryDownloadGivesUpAndSaysWhy) {
  // A server that accepts connections and never says a word.
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 8), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  std::atomic<int> connections{0};
  std::vector<int> accepted;
  std::thread silent([&] {
    for (;;) {
      const int connection = accept(listener, nullptr, nullptr);
      if (connection < 0) return;
      ++connections;
      accepted.push_back(connection);
    }
  });
  const std::string silentUrl = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x.tevro";

  const std::string www = Tmp + "/www";
  fs::create_directories(www);
  Sh("head -c 3145728 /dev/zero > " + Q(www + "/big.tevro") + " && echo small > " + Q(www + "/small.tevro"));
  TLoopbackServer server(www, Tmp + "/server");
  ASSERT_TRUE(server.Start());

  struct Case {
    const char* name;
    std::string arguments;
    std::string reason;  ///< what WgetFailureReason finds
  };
  TWgetLimits limits;
  limits.TimeoutSeconds = 1;
  limits.Tries = 2;
  limits.MaxFileBytes = 1 << 20;
  const std::vector<Case> cases = {
      {"silent server", "-O " + Q(Tmp + "/silent") + " " + Q(silentUrl), "Giving up."},
      {"too big", "-O " + Q(Tmp + "/big") + " " + Q(server.HttpUrl("big.tevro")),
       "wget was stopped: a file passed the size limit of 1048576 bytes"},
      {"disk full", "-O /dev/full " + Q(server.HttpUrl("small.tevro")),
       "Cannot write to '/dev/full' (No space left on device)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string output;
    EXPECT_FALSE(RunShellCommand(LimitedWget(c.arguments, limits), output));
    EXPECT_NE(WgetFailureReason(output).find(c.reason), std::string::npos) << output;
  }
  EXPECT_EQ(connections.load(), limits.Tries);
  EXPECT_LE(fs::file_size(Tmp + "/big"), limits.MaxFileBytes);
  std::string output;
  EXPECT_TRUE(
      RunShellCommand(LimitedWget("-O " + Q(Tmp + "/small") + " " + Q(server.HttpUrl("small.tevro")), limits), output))
      << output;
  EXPECT_EQ(WgetFailureReason(output), "");

  shutdown(listener, SHUT_RDWR);
  close(listener);
  silent.join();
  for (const int connection : accepted) close(connection);
  server.Stop();
}

// The run as its caller builds it: it works with the host paths, settings,
// answers and progress it is handed (the process's places point elsewhere
// meanwhile) and returns what came of it; the program's exit status is the
// caller's business and stays as it was.
TEST_F(InstallTest, RunServerInstallationReturnsItsResultAndLeavesTheExitStatusAlone) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the run's commands go through the real sudo";
  MakeTree();
  Sh(Q(Demo + "make-package.sh") + " " + Q(Inst) + " 4.3.1.5-1 success --dir-only >/dev/null");
  TCorvaneData data;
  data.TevroVersion = "tevro 4.3";
  data.AdminPassword = "Adm1n-Secret-7";
  TRecordingProgress watching;
  TInstallationRun run;
  // Nothing answers: no interpreter, no newer package.
  run.Settings = TestSettings("http://127.0.0.1:9/interp/");
  run.Settings.PackageServerUrl43 = run.Settings.PackageServerUrl42 = "127.0.0.1:9/pkg/";
  run.HostPaths = HostPaths();
  run.Data = &data;
  run.ElevationPassword = "Auth-Secret-3";
  run.UseSudo = true;
  run.Progress = &watching;
  THostPaths elsewhere = HostPaths();
  elsewhere.ProgramDirectory = elsewhere.RunDirectory = Tmp + "/nowhere/bin";
  SetHostPaths(elsewhere);
  ProgramExitStatus = 7;
  const TInstallationResult result = RunServerInstallation(run);
  EXPECT_EQ(ProgramExitStatus, 7);
  ProgramExitStatus = 0;

  EXPECT_FALSE(result.Succeeded);
  EXPECT_EQ(result.ExitStatus(), 1);
  EXPECT_EQ(result.Product, "tevro 4.3");
  EXPECT_EQ(result.ScriptLog, Tmp + "/log/script.log");
  EXPECT_EQ(result.ProgramLog, Tmp + "/log/tevro_corvane.log");
  // The failed steps as the page lists them, each with its cause and its
  // failed command (a wget under the run's limits: the file-size limit of
  // its shell first); without an interpreter the setup script has none.
  std::vector<std::string> failed;
  for (const TStepRow& row : result.FailedSteps) {
    std::string notes;
    for (const std::string& note : row.Notes) notes += "|" + note;
    const std::string line = row.FailedOutput.substr(0, row.FailedOutput.find('\n'));
    const bool limitedWget = line.rfind("$ ulimit -f ", 0) == 0 && line.find(" && LC_ALL=C wget ") != std::string::npos;
    failed.push_back(std::string(StepName(row.Step)) + notes + "|" +
                     (limitedWget ? "$ wget" : line.substr(0, line.find(' ', 2))));
  }
  const std::string refused = " (Connecting to 127.0.0.1:9... failed: Connection refused.)";
  EXPECT_EQ(failed, (std::vector<std::string>{
                        "interpreter|The server could not be reached, or the download was interrupted: "
                        "http://127.0.0.1:9/interp/" +
                            refused + "|$ wget",
                        "package download|The server could not be reached, or the download was interrupted: "
                        "https://127.0.0.1:9/pkg/" +
                            refused + "|$ wget",
                        "setup script|No interpreter: the setup script was not started.|"}));
  for (const TStepRow& row : result.FailedSteps) EXPECT_EQ(row.FailedOutput.find("Secret"), std::string::npos);
  // The answers went where the run's host paths say.
  EXPECT_TRUE(fs::exists(Inst + "/l-tevro-server_4.3.1.5-1/CLIENT_DATA/properties.conf"));
  EXPECT_FALSE(fs::exists(Tmp + "/nowhere"));
  // The run's own observer saw it all; the result dialog said it.
  EXPECT_EQ(watching.Finished, std::vector<bool>{false});
  EXPECT_EQ(watching.Texts.back(), "Installation failed.");
  EXPECT_FALSE(watching.Commands.empty());
  ASSERT_EQ(Dialogs.Messages.size(), 1u);
  EXPECT_EQ(Dialogs.Messages[0].rfind("Installation of tevro 4.3 failed!\n\n", 0), 0u);
}

TEST_F(InstallTest, ALineBreakInAnAnswerFailsTheRunBeforePropertiesExist) {
  MakeTree();
  Sh(Q(Demo + "make-package.sh") + " " + Q(Inst) + " 4.3.1.5-1 success --dir-only >/dev/null");
  const std::string scriptDir = Inst + "/l-tevro-server_4.3.1.5-1/CLIENT_DATA/";
  const std::string props = scriptDir + "properties.conf";
  auto runner = Runner(true);
  struct Case {
    std::string TCorvaneData::*field;
    const char* value;
    const char* key;
  };
  const Case cases[] = {{&TCorvaneData::AdminPassword, "s3cret\n", "tevro_admin_user_password"},
                        {&TCorvaneData::AdminName, "name\nallow_reboot=true", "tevro_admin_user_name"},
                        {&TCorvaneData::Proxy, "http://proxy.example.org:3128\r", "proxy"},
                        {&TCorvaneData::Domain, "example.org\vallow_reboot=true", "dnsdomain"},
                        {&TCorvaneData::Gateway,
                         "10.0.0.1\xE2\x80\xA8"
                         "allow_reboot=true",
                         "gateway"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    TCorvaneData data;
    data.*c.field = c.value;
    std::vector<std::string> lines;
    std::string error;
    EXPECT_FALSE(WritePropertiesFile(scriptDir, data, *runner, lines, error));
    EXPECT_NE(error.find(std::string("the value of ") + c.key + " holds a line break"), std::string::npos) << error;
    EXPECT_EQ(error.find(c.value), std::string::npos);  // the value (maybe a password) is not named
    EXPECT_FALSE(fs::exists(props));
  }
  EXPECT_EQ(Count(ReadFile(LogInfo->FileName), "Shell command: touch "), 0u);

  // In a run: a level-3 line, a failed installation, no script started.
  TCorvaneData data;
  data.AdminPassword = "s3cret\n";
  TLTevroServerInstallationScriptExecuter executer("pw", true, "", "l-tevro-server", "127.0.0.1:9/pkg/", Progress,
                                                   TestSettings("http://127.0.0.1:9/interp/"));
  executer.Data = &data;
  executer.Execute();
  EXPECT_EQ(executer.ScriptDirectory, Bin + "/../l-tevro-server_4.3.1.5-1/CLIENT_DATA/");
  EXPECT_FALSE(fs::exists(props));
  EXPECT_FALSE(fs::exists(Tmp + "/log/script.log"));
  const std::string log = ReadFile(LogInfo->FileName);
  EXPECT_NE(log.find("Error in the installation run: the value of tevro_admin_user_password holds a line break"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("s3cret"), std::string::npos);
  ASSERT_EQ(Dialogs.Messages.size(), 1u);
  EXPECT_EQ(Dialogs.Messages[0].rfind("Installation of tevro 4.3 failed!", 0), 0u);
  EXPECT_FALSE(executer.Succeeded);
}

// ---------------------------------------------------------------------------
// sudo with a real password, as an unprivileged user

TEST_F(InstallTest, SudoPasswordOfAnUnprivilegedUser) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to create a throw-away user";
  if (access("/usr/sbin/useradd", X_OK) != 0 || access("/usr/bin/sudo", X_OK) != 0)
    GTEST_SKIP() << "needs useradd and sudo";
  MakeTree();
  const std::string user = "tvinst" + std::to_string(getpid() % 100000);
  const std::string sudoers = "/etc/sudoers.d/" + user;
  const std::string rightPassword = "Right-Pw-9$`\"\\x";
  Sh("/usr/sbin/useradd -M -d /nonexistent -s /bin/sh " + user);
  Sh("printf '%s:%s\\n' " + user + " " + Q(rightPassword) + " | /usr/sbin/chpasswd");
  WriteFile(sudoers, user + " ALL=(ALL) ALL\n");
  chmod(sudoers.c_str(), 0440);
  const passwd* entry = getpwnam(user.c_str());
  ASSERT_NE(entry, nullptr);
  const uid_t uid = entry->pw_uid;
  const gid_t gid = entry->pw_gid;

  // A package directory of root's, where the wizard's user gets its file.
  const std::string handover = Tmp + "/handover";
  fs::create_directories(handover);
  chmod(Tmp.c_str(), 0755);
  chmod(handover.c_str(), 0755);
  // The user's session directory, which takes sudo's password pipe.
  const std::string runtime = Tmp + "/runtime";
  fs::create_directories(runtime);
  ASSERT_EQ(chown(runtime.c_str(), uid, gid), 0);
  chmod(runtime.c_str(), 0700);
  // The log belongs to the parent; the child keeps its own results.
  FreeProgramLog();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int failures = 0;
    if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(100);
    setenv("USER", user.c_str(), 1);
    setenv("HOME", "/nonexistent", 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    std::string output;
    TRunCommandElevated wrong("not-the-password", true, "/bin/sh", "-c");
    if (wrong.Run("id -u", output)) failures |= 1;
    TRunCommandElevated right(rightPassword, true, "/bin/sh", "-c");
    if (!right.Run("id -u", output) || output.find("0\n") == std::string::npos) failures |= 2;
    // The command's standard input is /dev/null, never the password.
    if (!right.Run("readlink /proc/self/fd/0; cat; echo end", output) ||
        output.find("/dev/null\nend\n") == std::string::npos)
      failures |= 4;
    if (RunningUserName() != user) failures |= 8;
    // Root creates the file private and hands it to the user by the name
    // from the password database; USER plays no part.
    unsetenv("USER");
    std::string error;
    PrepareWritableFile(handover + "/properties.conf", right, error);
    struct stat info {};
    if (stat((handover + "/properties.conf").c_str(), &info) != 0 || info.st_uid != uid ||
        (info.st_mode & 07777) != 0600)
      failures |= 16;
    std::string ignored;
    RunProgramCapture("/usr/bin/sudo", {"-K"}, ignored, true);
    _exit(failures);
  }
  int status = 0;
  waitpid(child, &status, 0);
  fs::remove(sudoers);
  Sh("/usr/sbin/userdel " + user + " 2>/dev/null || true");
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "1: wrong password accepted, 2: right password refused, 4: the command could read its input, "
         "8: wrong user name, 16: file not handed over privately";
}

}  // namespace

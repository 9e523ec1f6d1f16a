// The demo interpreter as the installation run uses it: the verdict it leaves
// in result.conf, and its refusal of a properties file that is not the 21
// keys in their order.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "TevroLinuxInstaller_RunCommand.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;

namespace {

const char* const Keys[] = {"allow_reboot",
                            "backend",
                            "dnsdomain",
                            "force_copy_modules",
                            "gateway",
                            "grafana_online_repository",
                            "install_and_configure_dhcp",
                            "myipname",
                            "myipnumber",
                            "nameserver",
                            "netmask",
                            "network",
                            "tevro_admin_user_name",
                            "tevro_admin_user_password",
                            "tevro_online_repository",
                            "tevro_noproxy_online_repository",
                            "patch_default_link_for_bootimage",
                            "proxy",
                            "repo_kind",
                            "ucs_master_admin_password",
                            "update_test"};

std::string GoodProperties() {
  std::string text;
  for (const char* key : Keys)
    text += std::string(key) + "=" + (std::string(key) == "proxy" ? "http://p?a=b" : "") + "\n";
  return text;
}

class DemoInterpreter : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp replaces the six X in place, so the pattern must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/tevro-demo-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    // A package directory whose name needs quoting, as the program delivers.
    package = dir / "it's $x l-tevro-server_4.3.1.5-1";
    fs::create_directories(package);
  }
  void TearDown() override { fs::remove_all(dir); }

  /// make-package.sh with `verdict`, "failed" preset, then the interpreter.
  int Run(const std::string& verdict, const std::string& properties) {
    // TEVRO_SOURCE_DIR is joined with the literal behind it at compile time, so the build must
    // define it as a quoted string.
    const std::string make = "sh " + QuoteForShell(TEVRO_SOURCE_DIR "/tools/demo/make-package.sh") + " " +
                             QuoteForShell(package.string()) + " 9 " + verdict + " --dir-only >/dev/null";
    // Returning -1 keeps a failed preparation apart from the interpreter's own exit statuses,
    // which the tests expect to be 0 or 1.
    if (std::system(make.c_str()) != 0) return -1;
    clientData = package / "l-tevro-server_9" / "CLIENT_DATA";
    WriteFile(clientData / "properties.conf", properties);
    // The preset has to be written after the package is made and before the interpreter starts. It
    // lets "keep" be recognised, since an untouched file still reads "failed".
    WriteFile(clientData / "result.conf", "failed\n");
    const std::string run = QuoteForShell(TEVRO_SOURCE_DIR "/tools/demo/tevro-script") + " -batch " +
                            QuoteForShell((clientData / "setup.tevroscript").string()) + " " +
                            QuoteForShell((dir / "script.log").string()) + " >/dev/null";
    const int status = std::system(run.c_str());
    // std::system returns a wait status, not an exit status, so it is decoded first. An end by a
    // signal becomes -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  fs::path dir, package, clientData;
};

TEST_F(DemoInterpreter, LeavesTheVerdictTheSetupScriptNames) {
  struct Case {
    const char* verdict;
    int exitStatus;
    bool resultExists;
    const char* result;
  } cases[] = {
      {"success", 0, true, "success\n"}, {"failed", 1, true, "failed\n"},
      {"keep", 1, true, "failed\n"},     {"empty", 1, true, ""},
      {"delete-result", 1, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.verdict);
    EXPECT_EQ(Run(c.verdict, GoodProperties()), c.exitStatus);
    ASSERT_EQ(fs::exists(clientData / "result.conf"), c.resultExists);
    if (c.resultExists) {
      EXPECT_EQ(ReadFile(clientData / "result.conf"), c.result);
    }
  }
  const std::string log = ReadFile(dir / "script.log");
  EXPECT_NE(log.find("all 21 keys present and in order"), std::string::npos);
  EXPECT_NE(log.find("proxy = http://p?a=b"), std::string::npos);
}

TEST_F(DemoInterpreter, RefusesPropertiesThatAreNotTheTwentyOneKeysInOrder) {
  const std::string good = GoodProperties();
  std::string swapped = good;
  swapped.replace(0, good.find('\n', good.find('\n') + 1) + 1, "backend=\nallow_reboot=\n");
  const std::string cases[] = {
      good.substr(0, good.size() - 1),   // last line without LF
      good + "extra=1\n",                // a 22nd line
      good.substr(good.find('\n') + 1),  // first key missing
      swapped,                           // two keys swapped
  };
  for (const std::string& properties : cases) {
    SCOPED_TRACE(properties.substr(0, 40));
    EXPECT_EQ(Run("success", properties), 1);
    EXPECT_EQ(ReadFile(clientData / "result.conf"), "failed\n");
  }
}

TEST_F(DemoInterpreter, KeepsPasswordsOutOfItsLog) {
  std::string properties = GoodProperties();
  const std::string line = "tevro_admin_user_password=\n";
  // Replacing the line where it stands keeps the number and order of the keys, so the run succeeds
  // and reaches the point where values are logged.
  properties.replace(properties.find(line), line.size(), "tevro_admin_user_password=Very$ecret\n");
  EXPECT_EQ(Run("success", properties), 0);
  const std::string log = ReadFile(dir / "script.log");
  EXPECT_EQ(log.find("Very$ecret"), std::string::npos);
  // The log still says that a value was given, which separates hiding the password from leaving
  // its key out.
  EXPECT_NE(log.find("tevro_admin_user_password = (set)"), std::string::npos);
}

}  // namespace

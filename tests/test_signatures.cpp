// The signature check of downloads: the real gpgv against keys made for the
// test (tools/demo/signing.sh), and the demo build's signed server files.
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "TevroLinuxInstaller_RunCommand.h"
#include "TevroLinuxInstaller_SignatureCheck.h"
#include "TevroSettings.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;

namespace {

const std::string Signing = TEVRO_SOURCE_DIR "/tools/demo/signing.sh";

std::string Shell(const std::string& command) {
  std::string output;
  EXPECT_TRUE(RunProgramCapture("/bin/sh", {"-c", command}, output, true)) << command << "\n" << output;
  return output;
}

std::string Q(const std::string& text) { return QuoteForShell(text); }

/// Two keys, A (trusted) and B (another), and files signed in every way a
/// server could get it wrong. Made once for all tests.
class SignatureTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Temporary = std::make_unique<TTemporaryDirectory>("tevro-signatures-test");
    ASSERT_FALSE(Temporary->Path().empty());
    Dir = Temporary->Path();
    Shell("sh " + Q(Signing) + " make-key " + Q(Dir + "/a") + " 'Key A <a@tevro.example.org>'");
    Shell("sh " + Q(Signing) + " make-key " + Q(Dir + "/b") + " 'Key B <b@tevro.example.org>'");
    const std::string name = Dir + "/l-tevro-server_4.3.1.6-1.tevro";
    WriteFile(name, "the newer package\n");
    Shell("sh " + Q(Signing) + " sign " + Q(Dir + "/a/signing-key.gpg") + " " + Q(name));
    WriteFile(Dir + "/by-b/l-tevro-server_4.3.1.6-1.tevro", "the newer package\n");
    Shell("sh " + Q(Signing) + " sign " + Q(Dir + "/b/signing-key.gpg") + " " +
          Q(Dir + "/by-b/l-tevro-server_4.3.1.6-1.tevro"));
    // The older package, well signed under its own name.
    WriteFile(Dir + "/l-tevro-server_4.3.1.5-1.tevro", "the older package\n");
    Shell("sh " + Q(Signing) + " sign " + Q(Dir + "/a/signing-key.gpg") + " " +
          Q(Dir + "/l-tevro-server_4.3.1.5-1.tevro"));
    // A name with a blank and a percent sign travels escaped in gpgv's status.
    WriteFile(Dir + "/odd name %41.tevro", "odd\n");
    Shell("sh " + Q(Signing) + " sign " + Q(Dir + "/a/signing-key.gpg") + " " + Q(Dir + "/odd name %41.tevro"));
    // Key A's signatures made by gpg itself: without the file-name
    // notation, and a complete signed message instead of a detached one.
    const std::string home = Dir + "/gnupg";
    Shell("mkdir -m 0700 " + Q(home) + " && gpg --homedir " + Q(home) + " --batch --quiet --import " +
          Q(Dir + "/a/signing-key.gpg") + " 2>/dev/null");
    const std::string gpg = "gpg --homedir " + Q(home) + " --batch --quiet --yes --pinentry-mode loopback ";
    Shell(gpg + "--detach-sign --output " + Q(Dir + "/unnamed.sig") + " " + Q(name));
    Shell(gpg + "--sign --output " + Q(Dir + "/attached.sig") + " " + Q(name));
    Shell("gpgconf --homedir " + Q(home) + " --kill all");
  }
  static void TearDownTestSuite() { Temporary.reset(); }

  static inline std::unique_ptr<TTemporaryDirectory> Temporary;
  static std::string Dir;
};
std::string SignatureTest::Dir;

TEST_F(SignatureTest, GpgvVerdicts) {
  const std::string newer = "l-tevro-server_4.3.1.6-1.tevro";
  const std::string older = "l-tevro-server_4.3.1.5-1.tevro";
  const std::string keyringA = Dir + "/a/keyring.gpg";
  WriteFile(Dir + "/tampered/" + newer, "the newer package, changed\n");
  WriteFile(Dir + "/empty.sig", "");
  WriteFile(Dir + "/html.sig", "<html><body>Not Found</body></html>\n");
  WriteFile(Dir + "/two.sig", ReadFile(Dir + "/" + newer + ".sig") + ReadFile(Dir + "/by-b/" + newer + ".sig"));
  WriteFile(Dir + "/renamed/" + newer, ReadFile(Dir + "/" + older));
  WriteFile(Dir + "/renamed/" + newer + ".sig", ReadFile(Dir + "/" + older + ".sig"));
  struct Case {
    const char* what;
    std::string file, signature, signedName, keyring;
    bool valid;
    std::string reason;  // part of the reason when refused
  };
  const Case cases[] = {
      {"good", Dir + "/" + newer, Dir + "/" + newer + ".sig", newer, keyringA, true, ""},
      {"odd name", Dir + "/odd name %41.tevro", Dir + "/odd name %41.tevro.sig", "odd name %41.tevro", keyringA, true,
       ""},
      {"tampered file", Dir + "/tampered/" + newer, Dir + "/" + newer + ".sig", newer, keyringA, false,
       "does not match its signature"},
      {"signature of another file", Dir + "/" + newer, Dir + "/" + older + ".sig", newer, keyringA, false,
       "does not match its signature"},
      {"older package under a newer name", Dir + "/renamed/" + newer, Dir + "/renamed/" + newer + ".sig", newer,
       keyringA, false, "was made for \"" + older + "\", not for \"" + newer + "\""},
      {"no name in the signature", Dir + "/" + newer, Dir + "/unnamed.sig", newer, keyringA, false, "names no file"},
      {"signed message instead of a detached signature", Dir + "/" + newer, Dir + "/attached.sig", newer, keyringA,
       false, "checked no signature"},
      {"another key", Dir + "/by-b/" + newer, Dir + "/by-b/" + newer + ".sig", newer, keyringA, false,
       "which is not in the trusted keyring"},
      {"a good and an unknown signature", Dir + "/" + newer, Dir + "/two.sig", newer, keyringA, false,
       "which is not in the trusted keyring"},
      {"missing signature", Dir + "/" + newer, Dir + "/nothing.sig", newer, keyringA, false,
       "the signature " + Dir + "/nothing.sig is missing"},
      {"empty signature", Dir + "/" + newer, Dir + "/empty.sig", newer, keyringA, false, "holds no OpenPGP signature"},
      {"error page as signature", Dir + "/" + newer, Dir + "/html.sig", newer, keyringA, false,
       "holds no OpenPGP signature"},
      {"missing keyring", Dir + "/" + newer, Dir + "/" + newer + ".sig", newer, Dir + "/none.gpg", false,
       "the trusted keyring " + Dir + "/none.gpg is missing"},
      {"keyring is a directory", Dir + "/" + newer, Dir + "/" + newer + ".sig", newer, Dir + "/a", false,
       "is not a regular file"},
      {"relative keyring", Dir + "/" + newer, Dir + "/" + newer + ".sig", newer, "keyring.gpg", false,
       "not an absolute path"},
  };
  for (const Case& c : cases) {
    std::string reason;
    EXPECT_EQ(VerifyDetachedSignature(c.file, c.signature, c.signedName, c.keyring, reason), c.valid) << c.what;
    if (!c.valid) {
      EXPECT_NE(reason.find(c.reason), std::string::npos) << c.what << ": " << reason;
    }
  }
}

TEST_F(SignatureTest, TheUsersGnuPGTakesNoPart) {
  // The user's own GnuPG trusts key B everywhere gpgv could look by itself;
  // the check still trusts the given keyring alone and leaves no directory.
  const std::string user = Dir + "/user";
  for (const std::string& home : {user + "/.gnupg", user + "/gnupghome"}) {
    fs::create_directories(home);
    fs::permissions(home, fs::perms::owner_all);
    fs::copy_file(Dir + "/b/keyring.gpg", home + "/trustedkeys.gpg", fs::copy_options::overwrite_existing);
    fs::copy_file(Dir + "/b/keyring.gpg", home + "/trustedkeys.kbx", fs::copy_options::overwrite_existing);
  }
  fs::create_directories(user + "/tmp");
  const std::string newer = Dir + "/by-b/l-tevro-server_4.3.1.6-1.tevro";
  const char* const names[] = {"HOME", "GNUPGHOME", "TMPDIR"};
  const std::string values[] = {user, user + "/gnupghome", user + "/tmp"};
  std::vector<std::pair<std::string, std::string>> saved;
  for (size_t i = 0; i < 3; ++i) {
    const char* old = getenv(names[i]);
    saved.emplace_back(names[i], old != nullptr ? old : "");
    setenv(names[i], values[i].c_str(), 1);
  }
  std::string reason;
  const bool valid =
      VerifyDetachedSignature(newer, newer + ".sig", "l-tevro-server_4.3.1.6-1.tevro", Dir + "/a/keyring.gpg", reason);
  for (const auto& [name, value] : saved)
    if (value.empty())
      unsetenv(name.c_str());
    else
      setenv(name.c_str(), value.c_str(), 1);
  EXPECT_FALSE(valid);
  EXPECT_NE(reason.find("not in the trusted keyring"), std::string::npos) << reason;
  EXPECT_TRUE(fs::is_empty(user + "/tmp"));
  for (const std::string& home : {user + "/.gnupg", user + "/gnupghome"})
    EXPECT_EQ(std::distance(fs::directory_iterator(home), fs::directory_iterator()), 2) << home;
}

TEST(DemoSignatures, EveryServedFileIsSignedForTheStagedKeyring) {
  const std::string keyring = TEVRO_STAGE_DIR "/" + TrustedKeyringInTree;
  ASSERT_TRUE(fs::is_regular_file(keyring)) << keyring;
  size_t checked = 0;
  for (const auto& entry : fs::recursive_directory_iterator(TEVRO_BINARY_DIR "/demo/serve")) {
    if (!entry.is_regular_file() || entry.path().extension() == ".sig") continue;
    std::string reason;
    const std::string file = entry.path().string();
    EXPECT_TRUE(
        VerifyDetachedSignature(file, file + SignatureSuffix, entry.path().filename().string(), keyring, reason))
        << file << ": " << reason;
    ++checked;
  }
  // Both package servers' newer packages and the interpreter.
  EXPECT_EQ(checked, 3u);
}

}  // namespace

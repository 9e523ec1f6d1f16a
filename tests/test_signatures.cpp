// The signature check of downloads: the real gpgv against keys made for the
// test (tools/demo/signing.sh), and the demo build's signed server files.
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "TevroLinuxInstaller_Keyring.h"
#include "TevroLinuxInstaller_ResourceStrings.h"
#include "TevroLinuxInstaller_RunCommand.h"
#include "TevroLinuxInstaller_SignatureCheck.h"
#include "TevroSettings.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;

namespace {

// Checks verdicts on detached OpenPGP signatures by making real keys, packages and signatures in a
// temporary directory and handing their paths to VerifyDetachedSignature or
// CheckDetachedSignature. The two fixtures build their material once per suite through Shell and
// keep its location in static members, which the tests then read. Tables pair a file, signature,
// signed name and keyring with the expected verdict and with a part of the refusal's reason. The
// last test uses neither fixture: it walks the demo build's serve directory, so that build must
// have run before it.
const std::string Signing = TEVRO_SOURCE_DIR "/tools/demo/signing.sh";

// A failing command is recorded with EXPECT, because ASSERT cannot be used in a function that
// returns a value. The caller therefore goes on and gets whatever output was captured, so one
// broken command in a set-up can show up as several later failures; the first one carries the
// command line and its output.
std::string Shell(const std::string& command) {
  std::string output;
  EXPECT_TRUE(RunProgramCapture("/bin/sh", {"-c", command}, output, true)) << command << "\n" << output;
  return output;
}

// Paths and user ids must pass through here before they are pasted into a command line. Unquoted,
// the shell would split "odd name %41.tevro" into three words and take the angle brackets of a
// user id as redirections.
std::string Q(const std::string& text) { return QuoteForShell(text); }

/// Two keys, A (trusted) and B (another), and files signed in every way a
/// server could get it wrong. Made once for all tests.
class SignatureTest : public ::testing::Test {
protected:
  // The order matters: the keys come first, then each file is written before it is signed.
  // Afterwards the directories a and b each hold signing-key.gpg and keyring.gpg, and the tests
  // expect a file's signature beside it under the same name plus .sig.
  static void SetUpTestSuite() {
    Temporary = std::make_unique<TTemporaryDirectory>("tevro-signatures-test");
    // Stops the set-up here, since with an empty path the names built below, such as "/a", would
    // lie in the root directory.
    ASSERT_FALSE(Temporary->Path().empty());
    Dir = Temporary->Path();
    Shell("sh " + Q(Signing) + " make-key " + Q(Dir + "/a") + " 'Key A <a@tevro.example.org>'");
    Shell("sh " + Q(Signing) + " make-key " + Q(Dir + "/b") + " 'Key B <b@tevro.example.org>'");
    const std::string name = Dir + "/l-tevro-server_4.3.1.6-1.tevro";
    WriteFile(name, "the newer package\n");
    Shell("sh " + Q(Signing) + " sign " + Q(Dir + "/a/signing-key.gpg") + " " + Q(name));
    // The same file name and the same bytes as the package signed by A, so that the signing key is
    // the one thing that differs between the two cases.
    WriteFile(Dir + "/by-b/l-tevro-server_4.3.1.6-1.tevro", "the newer package\n");
    Shell("sh " + Q(Signing) + " sign " + Q(Dir + "/b/signing-key.gpg") + " " +
          Q(Dir + "/by-b/l-tevro-server_4.3.1.6-1.tevro"));
    // The older package, well signed under its own name.
    WriteFile(Dir + "/l-tevro-server_4.3.1.5-1.tevro", "the older package\n");
    Shell("sh " + Q(Signing) + " sign " + Q(Dir + "/a/signing-key.gpg") + " " +
          Q(Dir + "/l-tevro-server_4.3.1.5-1.tevro"));
    // A name with a blank and a percent sign travels escaped in gpgv's status.
    WriteFile(Dir + "/odd name %41.tevro", "odd\n");
    // "%41" is itself a valid escape for "A". Decoding the status line once gives back "odd name
    // %41.tevro"; decoding it twice would give "odd name A.tevro", which no longer equals the
    // expected name.
    Shell("sh " + Q(Signing) + " sign " + Q(Dir + "/a/signing-key.gpg") + " " + Q(Dir + "/odd name %41.tevro"));
    // Key A's signatures made by gpg itself: without the file-name
    // notation, and a complete signed message instead of a detached one.
    const std::string home = Dir + "/gnupg";
    // A GnuPG home of its own keeps the keys out of the caller's keyring. It is made with mode
    // 0700 because gpg complains about a home that others can enter.
    Shell("mkdir -m 0700 " + Q(home) + " && gpg --homedir " + Q(home) + " --batch --quiet --import " +
          Q(Dir + "/a/signing-key.gpg") + " 2>/dev/null");
    // The loopback mode keeps gpg from opening a passphrase dialog, which would block a run
    // without a terminal.
    const std::string gpg = "gpg --homedir " + Q(home) + " --batch --quiet --yes --pinentry-mode loopback ";
    Shell(gpg + "--detach-sign --output " + Q(Dir + "/unnamed.sig") + " " + Q(name));
    Shell(gpg + "--sign --output " + Q(Dir + "/attached.sig") + " " + Q(name));
    // gpg starts an agent in the background for this home. It has to be stopped here, or it would
    // outlive the commands that needed it and keep its sockets in a directory about to go away.
    Shell("gpgconf --homedir " + Q(home) + " --kill all");
  }
  // Ends the directory object's life together with the suite instead of leaving it to static
  // destruction at program exit.
  static void TearDownTestSuite() { Temporary.reset(); }

  // Static because GoogleTest makes a new fixture object for each test; what SetUpTestSuite
  // prepares can reach the tests through static members alone.
  static inline std::unique_ptr<TTemporaryDirectory> Temporary;
  static std::string Dir;
};
std::string SignatureTest::Dir;

TEST_F(SignatureTest, GpgvVerdicts) {
  const std::string newer = "l-tevro-server_4.3.1.6-1.tevro";
  const std::string older = "l-tevro-server_4.3.1.5-1.tevro";
  const std::string keyringA = Dir + "/a/keyring.gpg";
  // The row "tampered file" pairs these changed bytes with the signature of the untouched package,
  // so the name still fits and the content does not.
  WriteFile(Dir + "/tampered/" + newer, "the newer package, changed\n");
  WriteFile(Dir + "/empty.sig", "");
  WriteFile(Dir + "/html.sig", "<html><body>Not Found</body></html>\n");
  // OpenPGP packets carry their own length, so two binary signatures put one after the other form
  // a valid file with two signatures: A's first, then B's.
  WriteFile(Dir + "/two.sig", ReadFile(Dir + "/" + newer + ".sig") + ReadFile(Dir + "/by-b/" + newer + ".sig"));
  WriteFile(Dir + "/renamed/" + newer, ReadFile(Dir + "/" + older));
  WriteFile(Dir + "/renamed/" + newer + ".sig", ReadFile(Dir + "/" + older + ".sig"));
  struct Case {
    const char* what;
    std::string file, signature, signedName, keyring;
    bool valid;
    std::string reason;  // part of the reason when refused
  };
  // The first row is the accepted base case, and the refused rows mostly change one input against
  // it. The expected reasons differ from row to row where the causes differ, so a refusal for the
  // wrong cause also fails the test.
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
      // A release signed during a rotation of the key: the other key is
      // unknown here, the trusted one's signature is good.
      {"a good and an unknown signature", Dir + "/" + newer, Dir + "/two.sig", newer, keyringA, true, ""},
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
      // The reason is compared as a part, so the wording around it may change. After an accepted
      // check its content is not asserted.
      EXPECT_NE(reason.find(c.reason), std::string::npos) << c.what << ": " << reason;
    }
  }
}

TEST_F(SignatureTest, TheUsersGnuPGTakesNoPart) {
  // The user's own GnuPG trusts key B everywhere gpgv could look by itself;
  // the check still trusts the given keyring alone and leaves no directory.
  const std::string user = Dir + "/user";
  // gpgv looks for its default keyrings in GNUPGHOME or, without that variable, in .gnupg below
  // HOME. Both places are filled, and under both default file names, so that falling back to
  // either one would accept B's signature.
  for (const std::string& home : {user + "/.gnupg", user + "/gnupghome"}) {
    fs::create_directories(home);
    fs::permissions(home, fs::perms::owner_all);
    fs::copy_file(Dir + "/b/keyring.gpg", home + "/trustedkeys.gpg", fs::copy_options::overwrite_existing);
    fs::copy_file(Dir + "/b/keyring.gpg", home + "/trustedkeys.kbx", fs::copy_options::overwrite_existing);
  }
  fs::create_directories(user + "/tmp");
  const std::string newer = Dir + "/by-b/l-tevro-server_4.3.1.6-1.tevro";
  // The environment belongs to the whole process and is inherited by the programs it starts, which
  // is how these values reach gpgv. They have to be put back for the tests that follow.
  const char* const names[] = {"HOME", "GNUPGHOME", "TMPDIR"};
  const std::string values[] = {user, user + "/gnupghome", user + "/tmp"};
  std::vector<std::pair<std::string, std::string>> saved;
  for (size_t i = 0; i < 3; ++i) {
    // The value is copied into a string at once, because the pointer from getenv may no longer be
    // valid after setenv changes the same variable.
    const char* old = getenv(names[i]);
    saved.emplace_back(names[i], old != nullptr ? old : "");
    setenv(names[i], values[i].c_str(), 1);
  }
  std::string reason;
  // The result is only stored here; the assertions wait until the environment has been restored.
  const bool valid =
      VerifyDetachedSignature(newer, newer + ".sig", "l-tevro-server_4.3.1.6-1.tevro", Dir + "/a/keyring.gpg", reason);
  for (const auto& [name, value] : saved)
    if (value.empty())
      unsetenv(name.c_str());
    else
      setenv(name.c_str(), value.c_str(), 1);
  EXPECT_FALSE(valid);
  EXPECT_NE(reason.find("not in the trusted keyring"), std::string::npos) << reason;
  // TMPDIR pointed here during the check, so a working directory left behind by it would be found
  // in this place.
  EXPECT_TRUE(fs::is_empty(user + "/tmp"));
  // The two entries are the trustedkeys files copied above. A third would mean that GnuPG had
  // written something of its own into the user's home.
  for (const std::string& home : {user + "/.gnupg", user + "/gnupghome"})
    EXPECT_EQ(std::distance(fs::directory_iterator(home), fs::directory_iterator()), 2) << home;
}

/// Keys made by gpg for the policy: an RSA key of 2048 bits (signing with
/// SHA-256, SHA-1 and MD5), a DSA key of 1024 bits, a key that has expired,
/// a key that has been revoked, and the old and the new key of a rotation.
class SignaturePolicyTest : public ::testing::Test {
protected:
  // The signatures are made before the key "revoked" is revoked, because gpg refuses to sign with
  // a revoked key. That key is therefore exported twice: in the loop, and again after the
  // revocation, when the second export replaces the first.
  static void SetUpTestSuite() {
    Temporary = std::make_unique<TTemporaryDirectory>("tevro-signature-policy");
    ASSERT_FALSE(Temporary->Path().empty());
    Dir = Temporary->Path();
    const std::string home = Dir + "/gnupg";
    Shell("mkdir -m 0700 " + Q(home));
    // Sign and Fingerprint build their commands from this prefix too, so it must be set before
    // either is called. The empty passphrase together with loopback lets gpg make and use keys
    // without asking.
    Gpg = "gpg --homedir " + Q(home) + " --batch --quiet --no-tty --pinentry-mode loopback --passphrase '' ";
    // The columns are the short name used in user ids and file names, gpg's algorithm name, and
    // options for making the key. The third column also selects the lifetime: a faked clock goes
    // with a life of one day, an empty text with no expiry.
    const char* const keys[][3] = {{"rsa", "rsa2048", ""},
                                   {"dsa", "dsa1024", ""},
                                   {"expired", "ed25519", "--faked-system-time 20200101T000000 "},
                                   {"revoked", "ed25519", ""},
                                   {"old", "ed25519", ""},
                                   {"new", "ed25519", ""}};
    for (const auto& key : keys) {
      const std::string expiry = *key[2] != '\0' ? " 1d" : " never";
      Shell(Gpg + key[2] + "--quick-generate-key " + Q(Uid(key[0])) + " " + key[1] + " sign" + expiry + " 2>/dev/null");
      Shell(Gpg + "--export " + Q(Uid(key[0])) + " > " + Q(Dir + "/" + key[0] + ".gpg"));
    }
    WriteFile(Dir + "/" + Name, "the newer package\n");
    Sign("rsa", {"rsa"}, "");
    // Signed by the same key as the kind "rsa", so the digest alone explains the refusal.
    Sign("sha1", {"rsa"}, "--digest-algo SHA1 ");
    // gpg rejects MD5 by default, hence the extra option for making this signature.
    Sign("md5", {"rsa"}, "--digest-algo MD5 --allow-weak-digest-algos ");
    // An accepted digest is chosen so that the refusal must come from the key's length.
    Sign("dsa", {"dsa"}, "--digest-algo SHA256 ");
    // The faked clock stands one hour after the key was made, well inside its life of one day. On
    // the real clock that day is long over, so the check meets a valid signature from an expired
    // key.
    Sign("expired", {"expired"}, "--faked-system-time 20200101T010000 ");
    Sign("revoked", {"revoked"}, "");
    Sign("rotation", {"old", "new"}, "");
    Sign("new-only", {"new"}, "");
    // Revoked after it signed, with the certificate gpg made with the key.
    const std::string fingerprint = Fingerprint("revoked");
    // gpg stores the certificate with a colon before its BEGIN line so that it cannot be imported
    // by accident. sed turns ":-----BEGIN" into "-----BEGIN", after which the import revokes the
    // key.
    Shell("sed 's/^:-----BEGIN/-----BEGIN/' " + Q(home + "/openpgp-revocs.d/" + fingerprint + ".rev") + " | " + Gpg +
          "--import 2>/dev/null");
    Shell(Gpg + "--export " + Q(Uid("revoked")) + " > " + Q(Dir + "/revoked.gpg"));
    // Exported public keys are plain packet sequences, so joining two exports gives a keyring with
    // both keys.
    Shell("cat " + Q(Dir + "/old.gpg") + " " + Q(Dir + "/new.gpg") + " > " + Q(Dir + "/old-and-new.gpg"));
    WriteFile(Dir + "/tampered/" + Name, "the newer package, changed\n");
    Shell("gpgconf --homedir " + Q(home) + " --kill all");
  }
  static void TearDownTestSuite() { Temporary.reset(); }

  // The same text creates a key and later selects it for export, listing and signing, so the short
  // names must stay distinct.
  static std::string Uid(const std::string& key) { return "Key " + key + " <" + key + "@tevro.example.org>"; }
  // In gpg's colon listing the fingerprint is the tenth field: "fpr", nine colons, then 40 hex
  // digits. Counted from the newline that is 1 + 3 + 9 = 13 characters to pass over. The first
  // such record belongs to the primary key; without one the result is empty.
  static std::string Fingerprint(const std::string& key) {
    const std::string listing = Shell(Gpg + "--with-colons --list-keys " + Q(Uid(key)));
    const size_t at = listing.find("\nfpr:");
    return at == std::string::npos ? std::string() : listing.substr(at + 13, 40);
  }
  /// NAME.sig-KIND: a detached signature of the file by `keys`, naming it.
  static void Sign(const std::string& kind, const std::vector<std::string>& keys, const std::string& options) {
    std::string users;
    // Repeating -u makes gpg write one signature per key into the same output, so {"old", "new"}
    // yields a rotation file with two.
    for (const std::string& key : keys) users += "-u " + Q(Uid(key)) + " ";
    Shell(Gpg + options + users + "--sig-notation " + Q(std::string(SignedNameNotation) + "=" + Name) +
          " --detach-sign --output " + Q(Dir + "/" + Name + ".sig-" + kind) + " " + Q(Dir + "/" + Name) +
          " 2>/dev/null");
  }

  static inline std::unique_ptr<TTemporaryDirectory> Temporary;
  static inline std::string Dir, Gpg;
  static inline const std::string Name = "l-tevro-server_4.3.1.6-1.tevro";
};

// The user's texts come from the resource strings, which are global and may hold another test's
// language; the reset brings back the English defaults compared here.
TEST_F(SignaturePolicyTest, EachRefusalWithItsOwnReason) {
  ResetResourceStrings();
  struct Case {
    const char* what;
    const char* signature;  // NAME.sig-KIND
    const char* keyring;
    TSignatureProblem problem;  // None: accepted
    std::string reason;         // part of the log's reason
    std::string note;           // the user's text
  };
  const Case cases[] = {
      {"RSA 2048, SHA-256", "rsa", "rsa", TSignatureProblem::None, "", ""},
      {"SHA-1", "sha1", "rsa", TSignatureProblem::WeakHash, "uses SHA-1, which is no longer accepted",
       "the signature uses SHA-1, which is no longer accepted"},
      {"MD5", "md5", "rsa", TSignatureProblem::WeakHash, "uses MD5, which is no longer accepted",
       "the signature uses MD5, which is no longer accepted"},
      {"DSA of 1024 bits", "dsa", "dsa", TSignatureProblem::WeakKey,
       "is a 1024-bit DSA key; keys under 2048 bits are not accepted",
       "the signing key is a 1024-bit DSA key, shorter than 2048 bits"},
      {"expired key", "expired", "expired", TSignatureProblem::ExpiredKey, "has expired",
       "the signing key has expired"},
      {"revoked key", "revoked", "revoked", TSignatureProblem::RevokedKey, "has been revoked",
       "the signing key has been revoked"},
      // A rotation: the release is signed by the old and the new key; copies
      // that trust either, or both, take it.
      {"rotation, old key trusted", "rotation", "old", TSignatureProblem::None, "", ""},
      {"rotation, new key trusted", "rotation", "new", TSignatureProblem::None, "", ""},
      {"rotation, both trusted", "rotation", "old-and-new", TSignatureProblem::None, "", ""},
      {"new key alone, old key trusted", "new-only", "old", TSignatureProblem::UnknownKey,
       "which is not in the trusted keyring", "the signature was made by a key that is not trusted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TSignatureVerdict verdict = CheckDetachedSignature(Dir + "/" + Name, Dir + "/" + Name + ".sig-" + c.signature,
                                                             Name, Dir + "/" + c.keyring + ".gpg");
    EXPECT_EQ(verdict.Accepted, c.problem == TSignatureProblem::None) << verdict.Reason;
    EXPECT_EQ(verdict.Problem, c.problem) << verdict.Reason;
    // Accepted rows have an empty reason, which find locates at position 0, so this check passes
    // for them whatever the log's text is. The user's note below is compared in full instead, and
    // must be empty when accepted.
    EXPECT_NE(verdict.Reason.find(c.reason), std::string::npos) << verdict.Reason;
    EXPECT_EQ(SignatureProblemText(verdict), c.note);
  }
  // A bad signature spoils a rotation's good one.
  const TSignatureVerdict tampered = CheckDetachedSignature(
      Dir + "/tampered/" + Name, Dir + "/" + Name + ".sig-rotation", Name, Dir + "/old-and-new.gpg");
  EXPECT_FALSE(tampered.Accepted);
  EXPECT_EQ(tampered.Problem, TSignatureProblem::BadSignature);
  EXPECT_EQ(SignatureProblemText(tampered), "the file does not match its signature");
}

// The keyring's keys as gpg itself lists them, and SHA-1 of the standard's
// examples.
TEST_F(SignaturePolicyTest, KeyringKeysAsGpgListsThem) {
  EXPECT_EQ(Sha1Hex(""), "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
  EXPECT_EQ(Sha1Hex("abc"), "A9993E364706816ABA3E25717850C26C9CD0D89D");
  // These 56 characters plus the padding byte and the 8 length bytes make 65, one more than a
  // block of 64, so the padding has to run into a second block.
  EXPECT_EQ(Sha1Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "84983E441C3BD26EBAAE4AA1F95129E5E54670F1");
  // A million bytes are exactly 15625 blocks of 64, so here the padding forms a block of its own.
  EXPECT_EQ(Sha1Hex(std::string(1000000, 'a')), "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F");
  // The numbers are OpenPGP's algorithm identifiers. For the Ed25519 key the expected bit length
  // is 0, so a caller must not read that value as a short key.
  for (const auto& [key, algorithm, bits] :
       {std::tuple<std::string, int, unsigned>{"rsa", 1, 2048}, {"dsa", 17, 1024}, {"new", 22, 0}}) {
    std::vector<TKeyringKey> keys;
    std::string error;
    ASSERT_TRUE(ReadKeyringFile(Dir + "/" + key + ".gpg", keys, error)) << error;
    // Must be an ASSERT, because the lines below read keys[0].
    ASSERT_EQ(keys.size(), 1u) << key;
    // Compares the fingerprint from the reader with the one gpg prints for the same key, so the
    // two are obtained independently.
    EXPECT_EQ(keys[0].Fingerprint, Fingerprint(key)) << key;
    EXPECT_EQ(keys[0].Algorithm, algorithm) << key;
    EXPECT_EQ(keys[0].Bits, bits) << key;
  }
  std::vector<TKeyringKey> keys;
  std::string error;
  EXPECT_FALSE(ReadKeyringKeys("not a keyring", keys, error));
  EXPECT_FALSE(error.empty());
}

TEST(DemoSignatures, EveryServedFileIsSignedForTheStagedKeyring) {
  const std::string keyring = TEVRO_STAGE_DIR "/" + TrustedKeyringInTree;
  ASSERT_TRUE(fs::is_regular_file(keyring)) << keyring;
  size_t checked = 0;
  for (const auto& entry : fs::recursive_directory_iterator(TEVRO_BINARY_DIR "/demo/serve")) {
    if (!entry.is_regular_file() || entry.path().extension() == ".sig") continue;
    std::string reason;
    const std::string file = entry.path().string();
    // The signed name is the bare file name, without the directories of the serve tree, while the
    // file itself is opened by its full path.
    EXPECT_TRUE(
        VerifyDetachedSignature(file, file + SignatureSuffix, entry.path().filename().string(), keyring, reason))
        << file << ": " << reason;
    ++checked;
  }
  // Both package servers' newer packages and the interpreter.
  EXPECT_EQ(checked, 3u);
}

}  // namespace

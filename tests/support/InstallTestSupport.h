// Shared by the installation-run tests: a delivered tree in a temporary
// directory with the program's log in it, recording dialogs, reading the
// run's commands back from the log, and the means of the attack tests (a
// second, unprivileged user id, cpio archives written member by member,
// interpreter tarballs holding a spy).
#pragma once

#include <sys/types.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "IndependentMessageDisplayer.h"
#include "RecordingProgress.h"
#include "TestArchives.h"
#include "TestUsers.h"
#include "TevroLinuxInstaller_InstallationScriptExecuter.h"
#include "TevroLinuxInstaller_Progress.h"
#include "TevroLinuxInstaller_RunCommand.h"
#include "tvRunCommandElevated.h"
#include "tvuserdialogs.h"

/// tools/demo/ of the source tree, with a trailing slash.
extern const std::string Demo;

size_t Count(const std::string& text, const std::string& part);

/// Runs a set-up command of the test itself; fails the test when it fails.
void Sh(const std::string& command);

inline std::string Q(const std::string& text) { return QuoteForShell(text); }

/// The rest of the first log message that begins with `prefix`; empty when
/// none does.
std::string ValueAfter(const std::string& log, const std::string& prefix);
/// Root's interpreter directory of the run that wrote `log` (the first
/// quoted word of its "mkdir -m 0700" command); empty when none.
std::string InterpreterDirectoryOf(const std::string& log);
/// The command that makes root's interpreter directory `dir` with its owner
/// file naming this process, as the run sends it.
std::string InterpreterDirectoryCommand(const std::string& dir);

/// Level of the first log line whose message is `message`; -1 when none is.
int LevelOf(const std::string& log, const std::string& message);
/// Level of the first log line whose message begins with `prefix`; -1 when
/// none does.
int LevelOfLineStarting(const std::string& log, const std::string& prefix);

/// The commands of a run as the log shows them, in order: "E " + command for
/// one that went through sudo or su or, with Root chosen by a wizard that
/// runs as root, straight to root's shell (its elevated line follows at
/// level 7: root's shell runs it with /dev/null as standard input), "- " +
/// command for
/// one run with the wizard's own rights.
std::vector<std::string> CommandsOf(const std::string& log);

/// Root's recursive download of the interpreter from `url` into `dir`, as
/// the run with the build's settings composes it (the run's wget options,
/// the quota).
std::string InterpreterDownloadCommand(const std::string& url, const std::string& dir);
/// "wget" and the run's options (WgetBaseOptions): the start of every wget
/// command of the run.
std::string RunWget();
/// Root's check of `tarball` in `dir` with gpgv and `keyring`, as the run
/// composes it; the marker of its status lines is the one the log shows.
std::string InterpreterSignatureCommand(const std::string& log, const std::string& dir, const std::string& keyring,
                                        const std::string& tarball);

/// Records message boxes and questions.
class TSamplingDialogs : public TUserDialogs {
public:
  bool AskYesNo(const std::string& caption, const std::string& text) override;
  void ShowMessage(const std::string& text) override { Messages.push_back(text); }
  [[noreturn]] void ExitProgram(int status) override;

  std::vector<std::string> Messages;
  std::vector<std::string> Questions;
  bool Answer = true;
};

/// Records what the run reports; while children run it samples the
/// argument lists of every process for the secrets and calls OnWait.
class TSamplingProgress : public TRecordingProgress {
public:
  void KeepResponsive() override;

  std::vector<std::string> Secrets;
  std::set<std::string> Leaks;
  int Samples = 0;
  std::function<void()> OnWait;
};

/// A temporary directory, the program's log inside it, recording dialogs,
/// and everything put back afterwards.
class InstallTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  /// The delivered tree: `name`/bin is the program's directory.
  void MakeTree(const std::string& name = "inst");
  /// The build's settings with the interpreter from `interpreterUrl`, the
  /// setup script's log in Tmp/log/script.log and TestKeyring as the
  /// trusted keyring.
  TInstallationSettings TestSettings(const std::string& interpreterUrl) const;

  std::string Tmp, SavedCwd, Inst, Bin;
  TSamplingDialogs Dialogs;
  /// Installed for the whole test.
  TSamplingProgress Progress;

private:
  std::unique_ptr<TScopedProgress> progressScope_;
};

/// The keyring of the build's demo signing key (the tests' trusted keys).
std::string TestKeyring();
/// Signs every file below `directory` with the demo signing key, as the
/// demo server's files are: NAME.sig beside each NAME.
void SignServedFiles(const std::string& directory);
/// Replaces the signature of `file` by a good one made with a new key (in
/// `keyDirectory`) that the program does not trust.
void SignWithAnotherKey(const std::string& file, const std::string& keyDirectory);

/// A runner whose commands really run: as root through su or sudo.
std::unique_ptr<TRunCommandElevated> Runner(bool useSudo);

/// Writes `outDir`/tevro-script_VERSION.tar.gz holding
/// BUILD/rootfs/usr/bin/tevro-script with `script` (a /bin/sh script) as its
/// content. `tarOptions` go to tar as they are (owners, modes).
void MakeInterpreterTarball(const std::string& outDir, const std::string& version, const std::string& script,
                            const std::string& tarOptions = "--owner=0 --group=0");

// Set-up shared by the page tests: a temporary directory with fake inspection
// tools first on PATH, the staged tree as the program's directory, the log in
// the temporary directory, recording message boxes, and creating and
// destroying the ten pages so that no top-level widget is left behind.
#pragma once

#include <QString>
#include <QTemporaryDir>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "TevroLinuxInstaller_InstallationScriptExecuter.h"
#include "tvprogramdir.h"
#include "tvuserdialogs.h"

/// Message boxes that record what they were asked and never block.
class TRecordingUserDialogs : public TUserDialogs {
public:
  bool AskYesNo(const std::string& caption, const std::string& text) override;
  void ShowMessage(const std::string& text) override;
  /// Records caption and proposal; answers SaveAnswer.
  std::string AskSaveFileName(const std::string& caption, const std::string& proposedPath) override;
  /// Records the status and ends the process with it (use in child processes).
  [[noreturn]] void ExitProgram(int status) override;

  std::vector<std::string> Messages;     ///< ShowMessage texts, in order
  std::vector<std::string> Questions;    ///< AskYesNo texts, in order
  bool Answer = true;                    ///< what AskYesNo answers
  std::vector<std::string> SaveDialogs;  ///< caption + "|" + proposed path of each save dialog
  std::string SaveAnswer;                ///< what a save dialog returns (empty: cancelled)
  /// Called after each ShowMessage is recorded (e.g. to act while "shown").
  std::function<void(const std::string&)> OnMessage;
};

/// One page-test environment. Create it in init() (or per test), destroy it
/// in cleanup(); the destructor destroys the pages and restores PATH, LANG,
/// the program directory, the log directory and the dialogs.
class TPageTestEnvironment {
public:
  /// Sets up the fakes with these defaults: Ubuntu 22.04, host name
  /// "server.example.org", nmcli without output, LANG "en_US.UTF-8".
  /// With `baseDir` the temporary directory is made inside it (for child
  /// processes that end without running destructors).
  explicit TPageTestEnvironment(const QString& baseDir = QString());
  ~TPageTestEnvironment();
  TPageTestEnvironment(const TPageTestEnvironment&) = delete;
  TPageTestEnvironment& operator=(const TPageTestEnvironment&) = delete;

  /// Root of the temporary directory (removed by the destructor).
  QString Dir() const;
  /// Directory of the fake tools (first on PATH).
  QString BinDir() const;
  /// Directory the program log goes to.
  QString LogDir() const;

  /// Writes an executable /bin/sh script `name` into BinDir().
  void WriteTool(const QString& name, const QString& scriptBody);
  /// lsb_release --all naming this distributor and release; an empty
  /// distributor makes lsb_release fail (and os-release is a missing file).
  void SetDistribution(const QString& distributor, const QString& release);
  /// hostname -f prints this line (empty: prints nothing).
  void SetHostName(const QString& fqdn);
  /// nmcli prints this text for "nmcli dev show".
  void SetNmcliOutput(const QString& text);
  /// LANG for the next CreatePages (an empty value unsets it).
  void SetLanguageEnvironment(const QString& lang);

  /// Points the program's directory at another directory (default: the staged
  /// bin directory).
  void SetProgramDirectory(const QString& dir);
  /// A copy of the staged bin directory (pictures) and tree (version file,
  /// translations, trusted keyring) in Dir()/tree, returned as the new
  /// program directory; with `withPictures` false the two pictures are left
  /// out.
  QString MakeProgramTree(bool withPictures, bool withVersionFile = true);

  /// Creates the ten pages (the program's start-up runs in Corvane) with
  /// Settings for the installation run; with `showMainWindow` shows Corvane
  /// and waits until it is active.
  void CreatePages(bool showMainWindow = true);

  /// The installation settings the next CreatePages passes (the build's by
  /// default).
  TInstallationSettings Settings = DefaultInstallationSettings();
  /// Deletes the pages, CorvaneData, LanguageObject and the log; resets the
  /// resource strings. Safe to call twice.
  void DestroyPages();

  /// The checks before the password page pass without a package server: a
  /// fake wget answers every --spider with success (and fetches nothing), and
  /// the pages created next ask for no free space.
  void LetChecksBeforeInstallationPass();

  /// Contents of the main log file ("" when none).
  std::string LogText() const;

  TRecordingUserDialogs Dialogs;

private:
  QTemporaryDir temp_;
  QByteArray oldPath_;
  QByteArray oldLang_;
  bool hadLang_ = false;
  THostPaths oldPaths_;
  QString oldCwd_;
  bool pagesCreated_ = false;
  bool checksPass_ = false;
};

/// Stand-ins for sudo and su, first on the environment's PATH: the real
/// elevated runner starts them, they record each call (sudo or su, the
/// password they were given, the command root's shell would run) and answer
/// from the answers in order (when those run out: success without output).
/// While one exists, runners take the wizard for a desktop user's
/// (RunsAsRootOverride), so that Root mode starts the stand-in for su.
class TElevationStandIn {
public:
  explicit TElevationStandIn(TPageTestEnvironment& env);
  ~TElevationStandIn();
  TElevationStandIn(const TElevationStandIn&) = delete;
  TElevationStandIn& operator=(const TElevationStandIn&) = delete;

  struct TCall {
    std::string Command, Password;
    bool UseSudo;
  };
  /// Success or failure with the text the tool prints, per call in order.
  void SetAnswers(const std::vector<std::pair<bool, std::string>>& answers);
  /// Each call waits this long (sleep's argument, "0.5") before it answers.
  void SetDelay(const QString& seconds);
  /// Forgets the calls and the answers.
  void Clear();
  std::vector<TCall> Calls() const;
  std::vector<std::string> Commands() const;

private:
  QString dir_;
};

/// Processes events until `condition` holds or `timeoutMs` passes.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 2000);

/// Top-level widgets that are visible (QApplication::topLevelWidgets()).
std::vector<QWidget*> VisibleTopLevels();

/// Clicks `button` with the left mouse button in its middle.
void ClickButton(class QAbstractButton* button);

/// Chooses the standard or the custom setup on the welcome page and leaves
/// it: `clickNext` presses its Next and waits for the page after the
/// distribution dialog, which is accepted as soon as it is active (its
/// activation fills the field that Next reads; a click before would take
/// the empty field for a correction). Returns what `clickNext` returns.
bool PassWelcomePage(bool custom, const std::function<bool()>& clickNext);

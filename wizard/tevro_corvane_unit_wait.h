// The wait page: a small window that stays on top while the installation
// runs. Its first activation runs the whole installation; closing it closes
// the password page, which ends the wizard.
#pragma once

#include <QObject>
#include <QWidget>
#include <string>

#include "TevroLinuxInstaller_InstallationScriptExecuter.h"
#include "TevroLinuxInstaller_Progress.h"

class QLabel;
class QCloseEvent;
class QEvent;
class QShowEvent;

/// While it exists, every request to close a page window of the program is
/// refused: the installation still needs the pages and the data that the
/// close chain would release. Dialogs (the message boxes the run shows) close
/// as usual. The wait page holds one during the run.
class TCloseRefusal : public QObject {
public:
  TCloseRefusal();
  ~TCloseRefusal() override;
  TCloseRefusal(const TCloseRefusal&) = delete;
  TCloseRefusal& operator=(const TCloseRefusal&) = delete;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

/// The wait page's view of the run: the run's texts on its label, and the
/// window kept painted while children run. User input meant for any other
/// window of the program is dropped meanwhile, not kept for later (a key
/// pressed during a long download must not answer the result dialog that
/// follows); input to `ownWindow` itself is delivered.
class TWaitProgress : public TProgress {
public:
  TWaitProgress(QWidget* ownWindow, QLabel* label);
  void ShowText(const std::string& text) override;
  void KeepResponsive() override;

private:
  QWidget* ownWindow_;
  QLabel* label_;
};

class TWait : public QWidget {
  Q_OBJECT

public:
  explicit TWait(QWidget* parent = nullptr);
  ~TWait() override;

  /// Fills the whole window; text centred and wrapped at word boundaries.
  QLabel* LabelWait;

  /// Runs the installation on the first activation only.
  void FormActivate();
  /// Closes the password page (the close chain ends the wizard).
  void FormClose();

  /// True once the installation has been started (first activation).
  bool InstallationStarted() const { return Started; }
  /// True while the installation runs.
  bool InstallationRunning() const { return Running; }

  /// Where the run fetches from and writes to: the build's settings unless
  /// CreatePages was given others.
  TInstallationSettings Settings;

protected:
  bool event(QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

private:
  bool Started = false;
  bool Running = false;
};

extern TWait* Wait;

// The wait page: a small window that stays on top while the installation
// runs. Its first activation runs the whole installation; closing it closes
// the password page, which ends the wizard.
#pragma once

#include <QWidget>
#include <memory>
#include <string>

class QLabel;
class TMessageLabel;
class QCloseEvent;
class QEvent;
class QShowEvent;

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

  /// Where the run looks for packages and the interpreter. Initialised from
  /// the build settings; tests point them at a server of their own.
  std::string PackageUrl43;     ///< PackageServerUrl43
  std::string PackageUrl42;     ///< PackageServerUrl42
  std::string InterpreterUrl;   ///< ScriptInterpreterRepository

protected:
  bool event(QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

private:
  bool Started = false;
  bool Running = false;
  std::unique_ptr<TMessageLabel> LabelAdapter;
};

extern TWait* Wait;

// The distribution dialog base: shows the detected distribution in an
// editable field; Back and Next close it and tell which through Accepted.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "TevroLinuxInstaller_BaseForm.h"

class QEvent;
class QHideEvent;
class QShowEvent;

inline constexpr int DistributionFormWidth = 345;
inline constexpr int DistributionFormHeight = 240;

class TTevroLinuxInstallerDistributionForm : public QDialog {
  Q_OBJECT
public:
  explicit TTevroLinuxInstallerDistributionForm(QWidget* parent = nullptr);

  /// Fills the dialog; runs each time it becomes the active window.
  virtual void FormActivate() = 0;
  /// Accepted = true, closes the dialog.
  virtual void BtnNextClick();
  /// Accepted = false, closes the dialog.
  void BtnBackClick();

  QPushButton* BtnBack = nullptr;
  QPushButton* BtnNext = nullptr;
  TPanel* PanelDistr = nullptr;
  QLineEdit* EditDistr = nullptr;
  QLabel* LabelCorrect = nullptr;
  QLabel* LabelDistr = nullptr;
  TInfoImage* InfoDistribution = nullptr;
  /// True when the dialog was last left with Next.
  bool Accepted = false;
  /// Return clicks Next, Escape Back; the focus goes to the text field.
  TKeyboardNavigation* Keyboard = nullptr;

  /// Places the panel's children after a text change (labels wrap).
  void LayoutPanel();

protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

private:
  /// Coming back from another program keeps what the user typed.
  TActivationGuard guard_;
};

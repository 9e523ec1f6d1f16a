// The password page base: root or sudo, the password, and the proof that it
// gives root rights (creating and removing a directory under /root).
#pragma once

#include <functional>
#include <string>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "TevroLinuxInstaller_BaseForm.h"
#include "tvRunCommandElevated.h"

class TTevroLinuxInstallerPasswordForm : public TTevroLinuxInstallerBaseForm {
  Q_OBJECT
public:
  explicit TTevroLinuxInstallerPasswordForm(QWidget* parent = nullptr);

  /// Masks the password and sets the captions in the current language.
  void FormActivate() override;
  virtual void BtnBackClick() = 0;
  virtual void BtnFinishClick() = 0;
  virtual void CloseProject() {}
  virtual void FormClose() = 0;
  /// The password page has no Next button; Finish takes its place.
  void BtnNextClick() override {}

  /// Carriage return (13) clicks Finish; other keys edit the field as usual.
  void EditPasswordUTF8KeyPress(int key);
  void CheckBoxShowPasswordChange();
  /// ProveRootRights with a runner made from the page's password and mode;
  /// shows rswrongpassword once on failure, with a line saying why when
  /// sudo's or su's answer tells (RefusalReason), over this page; the field
  /// then has the focus with its text selected. While an attempt runs (its
  /// box included) a further call starts none and gives false; the input
  /// that arrives during the proof is dropped.
  bool IsPasswordCorrect();

  TPanel* PanelRights = nullptr;
  QLabel* LabelRights = nullptr;
  QRadioButton* RadioBtnRoot = nullptr;
  QRadioButton* RadioBtnSudo = nullptr;
  TPanel* PanelPassword = nullptr;
  QLabel* LabelPassword = nullptr;
  QLineEdit* EditPassword = nullptr;
  QCheckBox* CheckBoxShowPassword = nullptr;
  QPushButton* BtnBack = nullptr;
  QPushButton* BtnFinish = nullptr;

  std::string CommandOutput;   ///< output of the last command of IsPasswordCorrect
  bool Authenticated = false;  ///< Finish passed the root test

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

private:
  bool attempting_ = false;
};

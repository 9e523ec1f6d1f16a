// The password page of this wizard: after a proven root password it starts
// the installation by showing the wait page.
#pragma once

#include "TevroLinuxInstaller_PasswordForm.h"

class TPassword : public TTevroLinuxInstallerPasswordForm {
  Q_OBJECT
public:
  explicit TPassword(QWidget* parent = nullptr);

  void FormActivate() override;
  void BtnBackClick() override;
  void BtnFinishClick() override;
  void FormClose() override;
  /// The wizard runs as root: root's commands need no password, so the page
  /// is not shown; it counts as authenticated for root and shows the wait
  /// page.
  void StartAsRoot();
};

extern TPassword* Password;

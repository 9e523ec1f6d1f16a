// The dialog that lists the checks before the password page when one of
// them failed: every check with its result and a one-line reason, and the
// choice between going back to the overview and installing anyway.
#pragma once

#include <QDialog>

#include <vector>

#include "tevrocorvane_Preflight.h"

class QGridLayout;
class QLabel;
class QPushButton;

class TPreflightDialog : public QDialog {
  Q_OBJECT
public:
  explicit TPreflightDialog(QWidget* parent = nullptr);

  /// Fills the captions in the current language and one row per line.
  void ShowLines(const std::vector<TPreflightLine>& lines);

  QLabel* LabelIntro = nullptr;
  QPushButton* BtnBack = nullptr;
  QPushButton* BtnInstallAnyway = nullptr;
  /// The rows as shown: check, result, reason.
  struct TRow {
    QLabel* Check;
    QLabel* Result;
    QLabel* Reason;
  };
  std::vector<TRow> Rows;

private:
  QGridLayout* Grid = nullptr;
};

/*
 * Shows the results of the checks as a grid and turns the user's choice into the dialog's accepted
 * or rejected signal, which the overview page acts on. The constructor builds the fixed parts
 * once; ShowLines sets captions and rows anew and has to run before the dialog is opened.
 */
#include "tevro_corvane_unit_preflight.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "tevro_corvane_QueryPageHelpers.h"

using namespace querypage;

TPreflightDialog::TPreflightDialog(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("PreflightDialog"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 16);
  LabelIntro = MakeLabel(this, "LabelIntro");
  layout->addWidget(LabelIntro);
  layout->addSpacing(8);
  Grid = new QGridLayout();
  Grid->setHorizontalSpacing(12);
  // The reason column takes all spare width, so check and result stay as narrow as their texts.
  Grid->setColumnStretch(2, 1);
  layout->addLayout(Grid);
  layout->addStretch(1);
  auto* buttons = new QHBoxLayout();
  BtnBack = MakeComponent<QPushButton>(this, "BtnBack");
  BtnInstallAnyway = MakeComponent<QPushButton>(this, "BtnInstallAnyway");
  buttons->addWidget(BtnBack);
  buttons->addStretch(1);
  buttons->addWidget(BtnInstallAnyway);
  layout->addLayout(buttons);
  // Going back is the safe answer: Return and Escape give it.
  BtnBack->setDefault(true);
  connect(BtnBack, &QPushButton::clicked, this, &QDialog::reject);
  connect(BtnInstallAnyway, &QPushButton::clicked, this, &QDialog::accept);
}

void TPreflightDialog::ShowLines(const std::vector<TPreflightLine>& lines) {
  setWindowTitle(Gui("rspreflightcaption"));
  SetLabel(LabelIntro, Gui("rspreflightintro"));
  SetButtonCaption(BtnBack, Common("rsback"));
  SetButtonCaption(BtnInstallAnyway, Gui("rsinstallanyway"));
  // Rows of an earlier call are removed first. Deleting a label also takes it out of the grid, and
  // clearing Rows makes the numbering start at 0 again.
  for (const TRow& row : Rows) {
    delete row.Check;
    delete row.Result;
    delete row.Reason;
  }
  Rows.clear();
  for (const TPreflightLine& line : lines) {
    // The count before the new row is added is its grid row: the first line goes to 0, the second
    // to 1.
    const int at = static_cast<int>(Rows.size());
    TRow row{new QLabel(QStr(line.Check), this), new QLabel(QStr(line.Result), this),
             new QLabel(QStr(line.Reason), this)};
    // Names from servers and the host are shown as text, never as markup.
    for (QLabel* label : {row.Check, row.Result, row.Reason}) label->setTextFormat(Qt::PlainText);
    row.Reason->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Said in words and in colour, so the colour is never the only sign.
    row.Result->setStyleSheet(line.Passed ? QStringLiteral("color: #1b6e1b; font-weight: bold")
                                          : QStringLiteral("color: #b00020; font-weight: bold"));
    row.Result->setAccessibleName(QStr(line.Check + ": " + line.Result));
    Grid->addWidget(row.Check, at, 0);
    Grid->addWidget(row.Result, at, 1);
    Grid->addWidget(row.Reason, at, 2);
    Rows.push_back(row);
  }
  // Fits the window to the new rows, whose number and length differ from call to call.
  adjustSize();
}

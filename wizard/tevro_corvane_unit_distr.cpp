/*
 * Lets the user confirm or correct the detected distribution in a dialog that the welcome page
 * runs with exec. Activation copies name and release from CorvaneData into the text field; Next
 * writes the text back and has the result checked, and a refusal ends the program.
 */
#include "tevro_corvane_unit_distr.h"

#include "DistributionInfo.h"
#include "TevroLinuxInstaller_Accessibility.h"
#include "TevroLinuxInstaller_ResourceStrings.h"
#include "tevro_corvane_unit_language.h"
#include "tevrocorvane_Installation.h"
#include "tevrocorvane_QueryData.h"
#include "tvlog.h"
#include "tvuserdialogs.h"

TDistribution::TDistribution(QWidget* parent) : TTevroLinuxInstallerDistributionForm(parent) {
  setObjectName(QStringLiteral("Distribution"));
}

void TDistribution::FormActivate() {
  if (Corvane != nullptr) {
    CenterOverForm(this, Corvane);
    BtnBack->move(Corvane->BtnBack->x(), BtnBack->y());
    // Reads Back's new position, so it must follow the move above: Next ends as far from the right
    // edge as Back starts from the left.
    BtnNext->move(width() - BtnBack->x() - Corvane->BtnNextWidth, BtnNext->y());
    Corvane->SetInfoImageLayout(InfoDistribution);
  }
  if (CorvaneData != nullptr && CorvaneData->DistrInfo != nullptr) {
    const TDistributionInfo& info = *CorvaneData->DistrInfo;
    EditDistr->setText(QStr(info.DistributionName + " " + info.DistributionRelease));
  }
  setWindowTitle(QStr(ResourceText(GuiCatalogue, "rscapdistr")));
  LabelDistr->setText(QStr(ResourceText(CommonCatalogue, "rsdistr")));
  InfoDistribution->SetHint(
      QStr(ResourceText(CommonCatalogue, "rsinfodistribution") + "\n" + SupportedDistributionsText));
  LabelCorrect->setText(QStr(ResourceText(GuiCatalogue, "rscorrect")));
  SetButtonCaption(BtnBack, ResourceText(CommonCatalogue, "rsback"));
  SetButtonCaption(BtnNext, ResourceText(CommonCatalogue, "rsnext"));
  DescribeQuestion(PanelDistr, LabelDistr, InfoDistribution, QStr(ResourceText(GuiCatalogue, "rsinformation")));
  LayoutPanel();
}

void TDistribution::BtnNextClick() {
  TTevroLinuxInstallerDistributionForm::BtnNextClick();
  if (CorvaneData == nullptr || CorvaneData->DistrInfo == nullptr) return;
  TDistributionInfo& info = *CorvaneData->DistrInfo;
  // The edited text goes into the data first, so the check judges what the user typed and not what
  // was detected.
  ApplyDistributionText(info, StdStr(EditDistr->text()));
  // True means refused; false leaves the data in place for the question pages.
  if (!RefuseUnsupportedDistribution(info)) return;
  // Refused: the log and the data are released, and the wizard ends.
  FreeProgramLog();
  delete CorvaneData;
  // Code that runs during the exit finds null here, which the pages test for, instead of released
  // data.
  CorvaneData = nullptr;
  UserDialogs().ExitProgram(1);
}

#include "tevro_corvane_unit_distr.h"

#include "DistributionInfo.h"
#include "TevroLinuxInstaller_Accessibility.h"
#include "TevroLinuxInstaller_ResourceStrings.h"
#include "tevro_corvane_unit_language.h"
#include "tevrocorvane_QueryData.h"
#include "tvlog.h"
#include "tvuserdialogs.h"

void SplitDistributionText(const std::string& text, std::string& name, std::string& release) {
  const std::string::size_type blank = text.find(' ');
  if (blank == std::string::npos) {
    name.clear();
    release = text;
    return;
  }
  name = text.substr(0, blank);
  release = text.substr(blank + 1);
}

TDistribution::TDistribution(QWidget* parent) : TTevroLinuxInstallerDistributionForm(parent) {
  setObjectName(QStringLiteral("Distribution"));
}

void TDistribution::FormActivate() {
  if (Corvane != nullptr) {
    CenterOverForm(this, Corvane);
    BtnBack->move(Corvane->BtnBack->x(), BtnBack->y());
    BtnNext->move(width() - BtnBack->x() - Corvane->BtnNextWidth, BtnNext->y());
    Corvane->SetInfoImageLayout(InfoDistribution);
  }
  if (CorvaneData != nullptr && CorvaneData->DistrInfo != nullptr) {
    const TDistributionInfo& info = *CorvaneData->DistrInfo;
    EditDistr->setText(QStr(info.DistributionName + " " + info.DistributionRelease));
  }
  setWindowTitle(QStr(ResourceText(GuiCatalogue, "rscapdistr")));
  LabelDistr->setText(QStr(ResourceText(CommonCatalogue, "rsdistr")));
  InfoDistribution->SetHint(QStr(ResourceText(CommonCatalogue, "rsinfodistribution") + "\n" +
                                 SupportedDistributionsText));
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
  const std::string detected = info.DistributionName + " " + info.DistributionRelease;
  const QByteArray edited = EditDistr->text().toUtf8();
  const std::string text(edited.constData(), static_cast<std::size_t>(edited.size()));
  if (text != detected) {
    std::string name;
    std::string release;
    SplitDistributionText(text, name, release);
    info.SetDistribution(name, release);
  }
  if (info.SupportedDistribution == TSupportedDistribution::Other) {
    UserDialogs().ShowMessage(ResourceText(CommonCatalogue, "rsnosupport") + "\n\n" + SupportedDistributionsText);
    FreeProgramLog();
    delete CorvaneData;
    CorvaneData = nullptr;
    UserDialogs().ExitProgram(1);
  }
}

// The question pages, the overview and the password page, driven through
// their buttons on the offscreen platform.
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <string>
#include <vector>

#include "support/PageTestSupport.h"
#include "TevroLinuxInstaller_ResourceStrings.h"
#include "TevroSettings.h"
#include "tevro_corvane_unit_distr.h"
#include "tevro_corvane_unit_language.h"
#include "tevro_corvane_unit_overview.h"
#include "tevro_corvane_unit_password.h"
#include "tevro_corvane_unit_query.h"
#include "tevro_corvane_unit_query2.h"
#include "tevro_corvane_unit_query4.h"
#include "tevro_corvane_unit_query5_dhcp.h"
#include "tevro_corvane_unit_query6.h"
#include "tevro_corvane_unit_wait.h"
#include "tevrocorvane_PageLogic.h"
#include "tevrocorvane_QueryData.h"

namespace {

QString Common(const char* id) { return QString::fromStdString(ResourceText(CommonCatalogue, id)); }
QString Gui(const char* id) { return QString::fromStdString(ResourceText(GuiCatalogue, id)); }
QString Caption(const char* guiId) { return QStringLiteral("tevro-Corvane - ") + Gui(guiId); }

/// Waits until `page` ran its activation once more than `before`.
bool ActivatedAfter(TTevroLinuxInstallerBaseForm* page, int before) {
  return WaitFor([&] { return page->isVisible() && page->ActivationCount() > before; });
}

/// Clicks `button` and waits for `next` to become active.
bool ClickTo(QAbstractButton* button, TTevroLinuxInstallerBaseForm* next) {
  const int before = next->ActivationCount();
  ClickButton(button);
  return ActivatedAfter(next, before);
}

QString NmcliBlock(const std::vector<std::pair<const char*, const char*>>& lines) {
  QString text = QStringLiteral("GENERAL.DEVICE:                         eth0\n");
  for (const auto& [key, value] : lines)
    text += QString::fromLatin1(key) + QStringLiteral(":") + QString(40 - int(qstrlen(key)), QLatin1Char(' ')) +
            QString::fromLatin1(value) + QLatin1Char('\n');
  return text;
}

/// Records what the password page runs and answers from a script.
struct RunnerStandIn {
  struct Call {
    std::string Command, Password;
    bool UseSudo;
  };
  std::vector<Call> Calls;
  /// Answers in order: success and output; when they run out, success.
  std::vector<std::pair<bool, std::string>> Answers;

  TElevatedCommandFunction Function() {
    return [this](TRunCommandElevated& runner, const std::string& command, std::string& output) {
      Calls.push_back({command, runner.Password, runner.UseSudo});
      const size_t i = Calls.size() - 1;
      const auto answer = i < Answers.size() ? Answers[i] : std::make_pair(true, std::string());
      output = answer.first ? answer.second : "Error in RunCommand: " + answer.second;
      return answer.first;
    };
  }
  std::vector<std::string> Commands() const {
    std::vector<std::string> commands;
    for (const auto& call : Calls) commands.push_back(call.Command);
    return commands;
  }
};

/// Keeps the wait page from running the installation: it may be shown, but
/// its activation never reaches it.
class TWaitActivationBlocker : public QObject {
public:
  int Shown = 0;

protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Show) ++Shown;
    return event->type() == QEvent::WindowActivate;
  }
};

/// Counts the close requests each watched window receives.
class TCloseCounter : public QObject {
public:
  QList<QObject*> Closed;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Close) Closed << watched;
    return false;
  }
};

}  // namespace

class TestPagesQuery : public QObject {
  Q_OBJECT

private:
  std::unique_ptr<TPageTestEnvironment> env;

  void Start() {
    env->CreatePages();
    QVERIFY(ActivatedAfter(Corvane, 0));
  }

  /// Leaves the welcome page through the distribution dialog.
  void PassWelcome(bool custom, TTevroLinuxInstallerBaseForm* expected) {
    (custom ? Corvane->RadioBtnCustom : Corvane->RadioBtnDefault)->setChecked(true);
    QTimer accept;
    accept.setInterval(10);
    connect(&accept, &QTimer::timeout, this, [&accept] {
      if (Distribution->isVisible()) {
        accept.stop();
        Distribution->BtnNext->click();
      }
    });
    accept.start();
    QVERIFY(ClickTo(Corvane->BtnNext, expected));
  }

  /// Welcome page to the overview on the standard path with DHCP No.
  void ToOverview() {
    Start();
    PassWelcome(false, Query4);
    QVERIFY(ClickTo(Query4->BtnNext, Query6));
    QVERIFY(ClickTo(Query6->BtnNext, Overview));
  }

  void CheckButtonsWhereWelcomeHadThem(TTevroLinuxInstallerQueryForm* page) {
    QCOMPARE(page->BtnBack->pos(), Corvane->BtnBack->pos());
    QCOMPARE(page->BtnNext->pos(), Corvane->BtnNext->pos());
    QCOMPARE(page->size(), QSize(675, 450));
    QVERIFY(page->BtnBack->isVisible());
    QVERIFY(page->BtnNext->isVisible());
    QCOMPARE(page->BtnBack->text(), Common("rsback"));
    QCOMPARE(page->BtnNext->text(), Common("rsnext"));
  }

  static int Bottom(const QWidget* w) { return w->y() + w->height(); }

private slots:
  void init() { env = std::make_unique<TPageTestEnvironment>(); }
  void cleanup() {
    env.reset();
    QVERIFY(VisibleTopLevels().empty());
  }

  void standardPathWithDhcpNo() {
    Start();
    PassWelcome(false, Query4);
    QVERIFY(!Query->isVisible() && !Corvane->isVisible());
    CheckButtonsWhereWelcomeHadThem(Query4);
    QCOMPARE(Query4->windowTitle(), Caption("rscapquery"));
    QVERIFY(Query4->PanelReboot->isHidden() && Query4->InfoReboot->isHidden());
    QVERIFY(Query4->PanelPasswordMasterAdmin->isHidden());
    QVERIFY(Query4->PanelFilePointer->isHidden() && Query4->InfoTFTPROOT->isHidden());
    QCOMPARE(Query4->PanelDhcp->y(), 50);  // both blocks above are hidden
    QCOMPARE(Query4->PanelDhcp->geometry(), QRect(143, 50, 440, Query4->PanelDhcp->height()));
    QCOMPARE(Query4->InfoDhcp->pos(), QPoint(583 + 5, 50));
    QCOMPARE(Query4->LabelDhcp->text(), Common("rsdhcp"));
    QCOMPARE(Query4->RadioBtnDhcpYes->text(), Common("rsyes"));
    QCOMPARE(Query4->InfoDhcp->Hint(), Common("rsinfodhcp"));

    // Back goes to the welcome page on the standard path; Next there again.
    QVERIFY(ClickTo(Query4->BtnBack, Corvane));
    QVERIFY(!Query4->isVisible());
    PassWelcome(false, Query4);

    QVERIFY(ClickTo(Query4->BtnNext, Query6));
    CheckButtonsWhereWelcomeHadThem(Query6);
    QCOMPARE(Query6->windowTitle(), Caption("rscapqueryuserinfo"));
    QCOMPARE(Query6->PanelNameAdmin->y(), 50);
    QCOMPARE(Query6->PanelPasswordAdmin->y(), Bottom(Query6->PanelNameAdmin));
    QCOMPARE(Query6->PanelNameIP->y(), Bottom(Query6->PanelPasswordAdmin) + 30);
    QCOMPARE(Query6->PanelNumberIP->y(), Bottom(Query6->PanelNameIP) + 20);
    QCOMPARE(CorvaneData->Dhcp->PropertyEntry, std::string("false"));
    QCOMPARE(CorvaneData->Reboot->PropertyEntry, std::string("false"));
    QCOMPARE(CorvaneData->UcsPassword, DefaultAdminPassword);  // hidden field still stored
    QCOMPARE(CorvaneData->Symlink, std::string("default.nomenu"));

    // Back from Query6 with DHCP No: Query4.
    QVERIFY(ClickTo(Query6->BtnBack, Query4));
    QVERIFY(ClickTo(Query4->BtnNext, Query6));
    QVERIFY(ClickTo(Query6->BtnNext, Overview));
    QCOMPARE(CorvaneData->AdminName, std::string("adminuser"));
    QCOMPARE(CorvaneData->AdminPassword, DefaultAdminPassword);
    QCOMPARE(CorvaneData->IpName, std::string("auto"));
    QCOMPARE(CorvaneData->IpNumber, std::string("auto"));

    QCOMPARE(Overview->windowTitle(), Common("rsoverview"));
    QCOMPARE(Overview->MemoOverview->geometry(), QRect(143, 32, 440, 336));
    QVERIFY(Overview->MemoOverview->isReadOnly());
    const QStringList lines = Overview->MemoOverview->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(lines, (QStringList{Common("rstevroversionoverview") + "tevro 4.3", "",
                                 Common("rsadminnameoverview") + "adminuser",
                                 Common("rsadminpasswordoverview") + QString(int(DefaultAdminPassword.size()), '*'),
                                 Common("rsipnameoverview") + "auto", Common("rsipnumberoverview") + "auto"}));
    QCOMPARE(Overview->BtnBack->pos(), Corvane->BtnBack->pos());
    QCOMPARE(Overview->BtnFinish->y(), Corvane->BtnNext->y());
    QCOMPARE(Overview->BtnFinish->width(), Corvane->BtnFinishWidth);
    QCOMPARE(Overview->width() - (Overview->BtnFinish->x() + Overview->BtnFinish->width()), 20);
    QVERIFY(Overview->BtnNext->isHidden());
    QCOMPARE(Overview->BtnFinish->text(), Gui("rsfinish"));
    QCOMPARE(Overview->LabelFinish->text(), Gui("rsstartinstallation"));
    QCOMPARE(Overview->PanelFinish->geometry().topLeft(), QPoint(143, 32 + 336 + 20));
    QCOMPARE(Overview->PanelFinish->width(), 400);

    // Back, a changed admin name, forward again: no lines of the earlier text.
    QVERIFY(ClickTo(Overview->BtnBack, Query6));
    Query6->EditNameAdmin->setText(QStringLiteral("operator"));
    QVERIFY(ClickTo(Query6->BtnNext, Overview));
    const QStringList again = Overview->MemoOverview->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(again.size(), 6);
    QCOMPARE(again[2], Common("rsadminnameoverview") + "operator");
  }

  void customPathWithDhcpYes() {
    env->SetNmcliOutput(NmcliBlock({{"IP4.ADDRESS[1]", "192.168.178.27/24"},
                                    {"IP4.GATEWAY", "192.168.178.1"},
                                    {"IP4.DNS[1]", "192.168.178.1"},
                                    {"IP4.DOMAIN[1]", "intra.example"}}));
    Start();
    PassWelcome(true, Query);
    CheckButtonsWhereWelcomeHadThem(Query);
    QCOMPARE(Query->windowTitle(), Caption("rscapquery"));
    QCOMPARE(Query->EditDefaultRepo->text(), QString::fromStdString(DefaultRepository));
    QCOMPARE(Query->EditDefaultRepoNoCache->text(), QString::fromStdString(DefaultRepository));
    QVERIFY(Query->EditDefaultRepo->isReadOnly());
    QCOMPARE(Query->EditDefaultRepo->cursorPosition(), 0);  // shows the start of a long address
    QCOMPARE(Query->RadioBtnMyProxy->text(), QString::fromStdString(ExampleProxy));
    QCOMPARE(Query->RadioBtnGrafanaRepoEnterprise->text(), QString::fromStdString(GrafanaEnterpriseRepository));
    QCOMPARE(Query->PanelRepo->y(), 20);
    QCOMPARE(Query->PanelProxy->y(), Bottom(Query->PanelRepo) + 15);
    QCOMPARE(Query->PanelNoCache->y(), Bottom(Query->PanelProxy) + 15);
    QCOMPARE(Query->PanelGrafanaRepo->y(), Bottom(Query->PanelNoCache) + 15);
    QVERIFY(Bottom(Query->PanelGrafanaRepo) <= Query->BtnNext->y());
    QCOMPARE(Query->EditRepo->x(), Query->RadioBtnOtherRepo->x() + Query->RadioBtnOtherRepo->width() + 10);
    QVERIFY(Query->InfoRepo->isVisible() && Query->InfoTevroVersion->isHidden());
    QCOMPARE(Query->InfoRepo->Hint(), Common("rsinforepo"));
    QCOMPARE(Query->InfoRepo->pos(), QPoint(583 + 5, 20));

    // Radio groups are per panel: the proxy choice leaves the repository choice alone.
    Query->RadioBtnOtherRepo->setChecked(true);
    Query->EditRepo->setText(QStringLiteral("http://repo.example/4.2/"));
    QTest::mouseClick(Query->RadioBtnMyProxy, Qt::LeftButton);
    QVERIFY(Query->RadioBtnMyProxy->isChecked() && Query->RadioBtnOtherRepo->isChecked());
    QVERIFY(!Query->RadioBtnNone->isChecked());
    QVERIFY(ClickTo(Query->BtnNext, Query2));
    QCOMPARE(CorvaneData->Repo, std::string("http://repo.example/4.2/"));
    QCOMPARE(CorvaneData->TevroVersion, std::string("tevro 4.2"));
    QCOMPARE(CorvaneData->Proxy, ExampleProxy);
    QCOMPARE(CorvaneData->RepoNoCache, DefaultRepository);
    QCOMPARE(CorvaneData->GrafanaRepo, GrafanaOssRepository);

    CheckButtonsWhereWelcomeHadThem(Query2);
    QCOMPARE(Query2->windowTitle(), Caption("rscapquery2"));
    QVERIFY(Query2->RadioBtnTesting->isChecked());
    QCOMPARE(Query2->RadioBtnTesting->x(), Query2->RadioBtnStable->x() + Query2->RadioBtnStable->width() + 50);
    QVERIFY(ClickTo(Query2->BtnBack, Query));
    QVERIFY(ClickTo(Query->BtnNext, Query2));
    Query2->RadioBtnExperimental->setChecked(true);
    QVERIFY(ClickTo(Query2->BtnNext, Query4));
    QCOMPARE(CorvaneData->RepoKind, std::string("experimental"));

    CheckButtonsWhereWelcomeHadThem(Query4);
    QCOMPARE(Query4->windowTitle(), Caption("rscapquery3"));
    QVERIFY(Query4->PanelReboot->isVisible() && Query4->InfoReboot->isVisible());
    QCOMPARE(Query4->PanelReboot->y(), 50);
    QCOMPARE(Query4->PanelDhcp->y(), Bottom(Query4->PanelReboot) + 50);
    Query4->RadioBtnYes->setChecked(true);
    QTest::mouseClick(Query4->RadioBtnDhcpYes, Qt::LeftButton);
    QVERIFY(Query4->RadioBtnDhcpYes->isChecked() && Query4->RadioBtnYes->isChecked());
    QVERIFY(Query4->PanelFilePointer->isVisible() && Query4->InfoTFTPROOT->isVisible());
    QCOMPARE(Query4->PanelFilePointer->y(), Bottom(Query4->PanelDhcp) + 10);
    QCOMPARE(Query4->InfoTFTPROOT->y(), Query4->PanelFilePointer->y());
    QCOMPARE(Query4->InfoTFTPROOT->Hint(), Common("rsinfotftproot"));
    QTest::mouseClick(Query4->RadioBtnDhcpNo, Qt::LeftButton);
    QVERIFY(Query4->PanelFilePointer->isHidden() && Query4->InfoTFTPROOT->isHidden());
    QTest::mouseClick(Query4->RadioBtnDhcpYes, Qt::LeftButton);
    QVERIFY(Query4->PanelFilePointer->isVisible());
    QVERIFY(ClickTo(Query4->BtnBack, Query2));
    QVERIFY(ClickTo(Query2->BtnNext, Query4));
    QVERIFY(ClickTo(Query4->BtnNext, Query5_dhcp));
    QCOMPARE(CorvaneData->Reboot->PropertyEntry, std::string("true"));
    QCOMPARE(CorvaneData->Reboot->OverviewEntry, Common("rsyes").toStdString());
    QCOMPARE(CorvaneData->Dhcp->PropertyEntry, std::string("true"));

    CheckButtonsWhereWelcomeHadThem(Query5_dhcp);
    QCOMPARE(Query5_dhcp->windowTitle(), Caption("rscapquerydhcp"));
    QVERIFY(ClickTo(Query5_dhcp->BtnBack, Query4));
    QVERIFY(ClickTo(Query4->BtnNext, Query5_dhcp));
    QVERIFY(ClickTo(Query5_dhcp->BtnNext, Query6));
    QCOMPARE(CorvaneData->Netmask, std::string("255.255.255.0"));
    QCOMPARE(CorvaneData->NetworkAddress, std::string("192.168.178.0"));
    QCOMPARE(CorvaneData->Domain, std::string("intra.example"));
    QCOMPARE(CorvaneData->Nameserver, std::string("192.168.178.1"));
    QCOMPARE(CorvaneData->Gateway, std::string("192.168.178.1"));

    // Back from Query6 with DHCP Yes: the network page.
    QVERIFY(ClickTo(Query6->BtnBack, Query5_dhcp));
    QVERIFY(ClickTo(Query5_dhcp->BtnNext, Query6));
    QVERIFY(ClickTo(Query6->BtnNext, Overview));
    const QStringList lines = Overview->MemoOverview->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 25);  // all but the UCS line on Ubuntu
    QCOMPARE(lines[2], Common("rsrepooverview") + "http://repo.example/4.2/");
    QCOMPARE(lines[9], Common("rsrepokindoverview") + "experimental");
    QCOMPARE(lines[11], Common("rsrebootoverview") + Common("rsyes"));
    QCOMPARE(lines[15], Common("rsnetmaskoverview") + "255.255.255.0");

    // Back along the custom path to the welcome page.
    QVERIFY(ClickTo(Overview->BtnBack, Query6));
    QVERIFY(ClickTo(Query6->BtnBack, Query5_dhcp));
    QVERIFY(ClickTo(Query5_dhcp->BtnBack, Query4));
    QVERIFY(ClickTo(Query4->BtnBack, Query2));
    QVERIFY(ClickTo(Query2->BtnBack, Query));
    QVERIFY(ClickTo(Query->BtnBack, Corvane));

    // The standard path afterwards keeps the reboot answer and hides its block.
    PassWelcome(false, Query4);
    QVERIFY(Query4->PanelReboot->isHidden());
    QVERIFY(ClickTo(Query4->BtnNext, Query5_dhcp));
    QCOMPARE(CorvaneData->Reboot->PropertyEntry, std::string("true"));
    QCOMPARE(CorvaneData->Repo, std::string("http://repo.example/4.2/"));
  }

  void univentionShowsUcsBlock() {
    env->SetDistribution(QStringLiteral("Univention"), QStringLiteral("4.4-9"));
    Start();
    PassWelcome(true, Query);
    CorvaneData->DistrInfo->DistributionName = "uNIVENTION";  // any letter case
    QVERIFY(ClickTo(Query->BtnNext, Query2));
    QVERIFY(ClickTo(Query2->BtnNext, Query4));
    QVERIFY(Query4->PanelPasswordMasterAdmin->isVisible());
    QCOMPARE(Query4->EditPasswordUCS->echoMode(), QLineEdit::Password);
    QCOMPARE(Query4->EditPasswordUCS->text(), QString::fromStdString(DefaultAdminPassword));
    QCOMPARE(Query4->PanelPasswordMasterAdmin->y(), 50);
    QCOMPARE(Query4->PanelReboot->y(), Bottom(Query4->PanelPasswordMasterAdmin) + 50);
    Query4->EditPasswordUCS->setText(QString::fromUtf8("\xC3\xA4" "bc"));
    QVERIFY(ClickTo(Query4->BtnNext, Query6));
    QVERIFY(ClickTo(Query6->BtnNext, Overview));
    const QStringList lines = Overview->MemoOverview->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 18);  // custom path without DHCP, with the UCS line
    QCOMPARE(lines[11], Common("rsucsoverview") + "***");
  }

  void pagesFollowTheWelcomePageLanguage() {
    env->SetLanguageEnvironment(QStringLiteral("de_DE.UTF-8"));
    Start();
    PassWelcome(true, Query);
    QCOMPARE(Query->BtnNext->text(), QString::fromUtf8(" Weiter "));
    QCOMPARE(Query->BtnNext->x(), 592);
    QVERIFY(ClickTo(Query->BtnNext, Query2));
    QVERIFY(ClickTo(Query2->BtnNext, Query4));
    QCOMPARE(Query4->RadioBtnYes->text(), QStringLiteral("Ja"));
    QCOMPARE(Query4->BtnBack->text(), QString::fromUtf8(" Zur\u00fcck "));
    QVERIFY(ClickTo(Query4->BtnNext, Query6));
    QCOMPARE(CorvaneData->Reboot->OverviewEntry, std::string("Nein"));
    QVERIFY(ClickTo(Query6->BtnNext, Overview));
    QCOMPARE(Overview->windowTitle(), QString::fromUtf8("\u00dcbersicht"));
    const QStringList lines = Overview->MemoOverview->toPlainText().split(QLatin1Char('\n'));
    QVERIFY(lines.size() > 11);
    QVERIFY2(lines[8].endsWith(QLatin1String(": No")), qPrintable(lines[8]));  // never set: untranslated
    QVERIFY2(lines[11].endsWith(QLatin1String(": Nein")), qPrintable(lines[11]));
    QVERIFY(ClickTo(Overview->BtnFinish, Password));
    QCOMPARE(Password->windowTitle(), QStringLiteral("Passwort"));
    QCOMPARE(Password->LabelPassword->text(), QStringLiteral("Passwort:"));
  }

  void networkSuggestions_data() {
    QTest::addColumn<QString>("nmcli");
    QTest::addColumn<QStringList>("shown");          // visible suggestion buttons, "name=caption"
    QTest::addColumn<QStringList>("secondLine");     // rows whose Other moved below
    QTest::addColumn<QStringList>("stored");         // netmask, address, domain, nameserver, gateway

    QTest::newRow("nothing at all") << QString() << QStringList{} << QStringList{}
                                    << QStringList{"255.255.0.0", "10.100.0.0", "", "10.100.1.2", "10.100.1.2"};
    QTest::newRow("one address")
        << NmcliBlock({{"IP4.ADDRESS[1]", "192.168.178.27/24"},
                       {"IP4.GATEWAY", "192.168.178.1"},
                       {"IP4.DNS[1]", "192.168.178.1"},
                       {"IP4.DOMAIN[1]", "intra.example"}})
        << QStringList{"RadioBtnMask1=255.255.255.0", "RadioBtnAddress1=192.168.178.0",
                       "RadioBtnDomain1=intra.example", "RadioBtnNameserver1=192.168.178.1",
                       "RadioBtnGateway1=192.168.178.1"}
        << QStringList{}
        << QStringList{"255.255.255.0", "192.168.178.0", "intra.example", "192.168.178.1", "192.168.178.1"};
    QTest::newRow("three addresses")
        << NmcliBlock({{"IP4.ADDRESS[1]", "10.1.2.3/8"},
                       {"IP4.ADDRESS[2]", "172.16.5.4/20"},
                       {"IP4.ADDRESS[3]", "192.168.1.9/24"},
                       {"IP4.GATEWAY", "--"}})
        << QStringList{"RadioBtnMask1=255.0.0.0", "RadioBtnMask2=255.255.240.0", "RadioBtnMask3=255.255.255.0",
                       "RadioBtnAddress1=10.0.0.0", "RadioBtnAddress2=172.16.0.0",
                       "RadioBtnAddress3=192.168.1.0", "RadioBtnGateway1=--"}
        << QStringList{"PanelNetmask", "PanelAddress"}
        << QStringList{"255.0.0.0", "10.0.0.0", "", "10.100.1.2", "--"};
    QTest::newRow("lan first")
        << NmcliBlock({{"IP4.DOMAIN[1]", "lan"}, {"IP4.DOMAIN[2]", "home.example"}, {"IP4.DOMAIN[3]", "lan"},
                       {"IP4.DNS[1]", "10.0.0.1"}, {"IP4.DNS[2]", "10.0.0.2"}, {"IP4.DNS[3]", "10.0.0.3"}})
        << QStringList{"RadioBtnDomain2=home.example", "RadioBtnDomain3=lan", "RadioBtnNameserver1=10.0.0.1",
                       "RadioBtnNameserver2=10.0.0.2", "RadioBtnNameserver3=10.0.0.3"}
        << QStringList{"PanelNameserver"}
        << QStringList{"255.255.0.0", "10.100.0.0", "home.example", "10.0.0.1", "10.100.1.2"};
  }

  void networkSuggestions() {
    QFETCH(QString, nmcli);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, secondLine);
    QFETCH(QStringList, stored);
    env->SetNmcliOutput(nmcli);
    Start();
    PassWelcome(false, Query4);
    Query4->RadioBtnDhcpYes->setChecked(true);
    QVERIFY(ClickTo(Query4->BtnNext, Query5_dhcp));

    QStringList visible;
    for (QRadioButton* b : Query5_dhcp->findChildren<QRadioButton*>()) {
      if (b->isVisible() && !b->objectName().contains(QLatin1String("Other")))
        visible << b->objectName() + "=" + b->text();
    }
    visible.sort();
    shown.sort();
    QCOMPARE(visible, shown);

    for (const char* panelName : {"PanelNetmask", "PanelAddress", "PanelDomain", "PanelNameserver", "PanelGateway"}) {
      auto* panel = Query5_dhcp->findChild<TPanel*>(QString::fromLatin1(panelName));
      QVERIFY(panel);
      QRadioButton* other = nullptr;
      QLineEdit* edit = panel->findChildren<QLineEdit*>().value(0);
      int rightOfShown = -1, firstTop = -1;
      for (QRadioButton* b : panel->findChildren<QRadioButton*>()) {
        if (b->objectName().contains(QLatin1String("Other"))) other = b;
        else if (b->isVisible()) {
          rightOfShown = std::max(rightOfShown, b->x() + b->width());
          if (firstTop < 0) firstTop = b->y();
        }
      }
      QVERIFY(other && edit);
      QVERIFY(other->isVisible() && edit->isVisible());
      QCOMPARE(edit->x(), other->x() + other->width() + 10);
      QCOMPARE(edit->width(), 120);
      if (secondLine.contains(QLatin1String(panelName))) {
        QCOMPARE(other->x(), 0);
        QVERIFY2(other->y() > firstTop, panelName);
      } else {
        QCOMPARE(other->x(), rightOfShown < 0 ? 0 : rightOfShown + 20);
      }
      QVERIFY(Bottom(other) <= panel->height());
    }
    QCOMPARE(Query5_dhcp->PanelNetmask->y(), 30);
    QCOMPARE(Query5_dhcp->PanelAddress->y(), Bottom(Query5_dhcp->PanelNetmask) + 20);
    QCOMPARE(Query5_dhcp->PanelGateway->y(), Bottom(Query5_dhcp->PanelNameserver) + 20);

    QVERIFY(ClickTo(Query5_dhcp->BtnNext, Query6));
    const QStringList got{QString::fromStdString(CorvaneData->Netmask),
                          QString::fromStdString(CorvaneData->NetworkAddress),
                          QString::fromStdString(CorvaneData->Domain), QString::fromStdString(CorvaneData->Nameserver),
                          QString::fromStdString(CorvaneData->Gateway)};
    QCOMPARE(got, stored);
  }

  void networkChoicesPersistAndDomainIsSelectedAgain() {
    env->SetNmcliOutput(NmcliBlock({{"IP4.ADDRESS[1]", "10.1.2.3/8"},
                                    {"IP4.ADDRESS[2]", "172.16.5.4/20"},
                                    {"IP4.ADDRESS[3]", "192.168.1.9/24"},
                                    {"IP4.DOMAIN[1]", "a.example"}}));
    Start();
    PassWelcome(false, Query4);
    Query4->RadioBtnDhcpYes->setChecked(true);
    QVERIFY(ClickTo(Query4->BtnNext, Query5_dhcp));
    Query5_dhcp->RadioBtnMask3->setChecked(true);
    Query5_dhcp->RadioBtnOtherDomain->setChecked(true);
    Query5_dhcp->EditDomain->setText(QStringLiteral(" typed domain "));
    Query5_dhcp->RadioBtnOtherGateway->setChecked(true);
    Query5_dhcp->EditGateway->setText(QStringLiteral("not an address"));
    QVERIFY(ClickTo(Query5_dhcp->BtnNext, Query6));
    QCOMPARE(CorvaneData->Netmask, std::string("255.255.255.0"));
    QCOMPARE(CorvaneData->Domain, std::string(" typed domain "));
    QCOMPARE(CorvaneData->Gateway, std::string("not an address"));

    // Nothing found any more: shown suggestions stay, the domain is selected again.
    env->SetNmcliOutput(QString());
    QVERIFY(ClickTo(Query6->BtnBack, Query5_dhcp));
    QVERIFY(Query5_dhcp->RadioBtnMask3->isVisible() && Query5_dhcp->RadioBtnMask3->isChecked());
    QVERIFY(!Query5_dhcp->RadioBtnDomain1->isChecked());  // D1 is empty now: step skipped
    env->SetNmcliOutput(NmcliBlock({{"IP4.DOMAIN[1]", "b.example"}}));
    QVERIFY(ClickTo(Query5_dhcp->BtnBack, Query4));
    QVERIFY(ClickTo(Query4->BtnNext, Query5_dhcp));
    QVERIFY(Query5_dhcp->RadioBtnDomain1->isChecked());
    QCOMPARE(Query5_dhcp->RadioBtnDomain1->text(), QStringLiteral("b.example"));
    QVERIFY(Query5_dhcp->RadioBtnOtherGateway->isChecked());
  }

  void adminPageHidesPasswordWithEmptyName() {
    Start();
    PassWelcome(false, Query4);
    QVERIFY(ClickTo(Query4->BtnNext, Query6));
    QCOMPARE(Query6->EditPasswordAdmin->echoMode(), QLineEdit::Password);
    Query6->EditNameAdmin->selectAll();
    QTest::keyClick(Query6->EditNameAdmin, Qt::Key_Delete);
    QVERIFY(Query6->PanelPasswordAdmin->isHidden());
    QCOMPARE(Query6->PanelNameIP->y(), Bottom(Query6->PanelNameAdmin) + 30);
    QTest::keyClick(Query6->EditNameAdmin, Qt::Key_Space);
    QVERIFY(Query6->PanelPasswordAdmin->isVisible());  // blanks count as a name
    QCOMPARE(Query6->PanelNameIP->y(), Bottom(Query6->PanelPasswordAdmin) + 30);
    QTest::keyClick(Query6->EditNameAdmin, Qt::Key_Backspace);
    Query6->EditNumberIP->setText(QStringLiteral("999.1.1.1"));
    QVERIFY(ClickTo(Query6->BtnNext, Overview));
    QCOMPARE(CorvaneData->AdminName, std::string());
    QCOMPARE(CorvaneData->AdminPassword, DefaultAdminPassword);
    QCOMPARE(CorvaneData->IpNumber, std::string("999.1.1.1"));
  }

  void closingQuery6EndsTheWizardOnTheStandardPath() {
    Start();
    PassWelcome(false, Query4);
    QVERIFY(ClickTo(Query4->BtnNext, Query6));
    TCloseCounter closes;
    const std::initializer_list<QWidget*> chain{Query5_dhcp, Query4, Query2, Query, Corvane};
    for (QWidget* page : chain) page->installEventFilter(&closes);
    QVERIFY(Query6->close());
    QVERIFY(WaitFor([] { return VisibleTopLevels().empty(); }));
    // Every predecessor got its close request, also those never shown.
    for (QWidget* page : chain) QCOMPARE(closes.Closed.count(page), 1);
    for (QWidget* page : chain) page->removeEventFilter(&closes);
  }

  void passwordPage() {
    ToOverview();
    RunnerStandIn runner;
    Password->RunElevated = runner.Function();
    TWaitActivationBlocker blocker;
    Wait->installEventFilter(&blocker);

    QVERIFY(ClickTo(Overview->BtnFinish, Password));
    QVERIFY(!Overview->isEnabled() && Overview->isVisible());
    QCOMPARE(Password->size(), QSize(338, 267));
    // Centred over the overview, halves to even: 337.5 -> 338, 133.5 -> 134.
    QCOMPARE(Password->pos(), Overview->pos() + QPoint(338 - 169, 225 - 134));
    QVERIFY(Password->windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(Password->RadioBtnSudo->isChecked() && !Password->RadioBtnRoot->isChecked());
    QCOMPARE(Password->RadioBtnRoot->text(), QStringLiteral("Root"));
    QCOMPARE(Password->windowTitle(), QStringLiteral("Password"));
    QCOMPARE(Password->LabelPassword->text(), QStringLiteral("Password:"));
    QCOMPARE(Password->BtnBack->x(), 16);
    QCOMPARE(Password->BtnFinish->x(), 338 - 16 - Corvane->BtnFinishWidth);
    QCOMPARE(Password->BtnFinish->y(), Password->BtnBack->y());
    QVERIFY(Bottom(Password->PanelPassword) <= Password->BtnBack->y());
    QCOMPARE(Password->EditPassword->echoMode(), QLineEdit::Password);
    QTest::mouseClick(Password->CheckBoxShowPassword, Qt::LeftButton);
    QCOMPARE(Password->EditPassword->echoMode(), QLineEdit::Normal);
    QTest::mouseClick(Password->CheckBoxShowPassword, Qt::LeftButton);
    QCOMPARE(Password->EditPassword->echoMode(), QLineEdit::Password);

    // Wrong password, by button and by Enter: one message per try.
    runner.Answers = {{false, "Sorry, try again."}, {false, "Sorry, try again."}, {false, "Sorry, try again."}};
    QTest::keyClicks(Password->EditPassword, QStringLiteral("wrong"));
    ClickButton(Password->BtnFinish);
    QCOMPARE(env->Dialogs.Messages.size(), size_t(1));
    QCOMPARE(env->Dialogs.Messages[0], std::string("Authentication failed.\nPlease check your password!"));
    QTest::keyClick(Password->EditPassword, Qt::Key_Return);
    QTest::keyClick(Password->EditPassword, Qt::Key_Enter);
    QCOMPARE(env->Dialogs.Messages.size(), size_t(3));
    QCOMPARE(runner.Commands(), (std::vector<std::string>(3, "mkdir /root/testDir")));
    QCOMPARE(runner.Calls[0].Password, std::string("wrong"));
    QVERIFY(runner.Calls[0].UseSudo);
    QVERIFY(!Password->Authenticated && Password->isVisible() && blocker.Shown == 0);

    // Closing before success re-enables the overview and ends nothing.
    QVERIFY(Password->close());
    QVERIFY(Overview->isEnabled() && Overview->isVisible() && CorvaneData != nullptr);

    // Back the same way.
    QVERIFY(ClickTo(Overview->BtnFinish, Password));
    QVERIFY(!Overview->isEnabled());
    ClickButton(Password->BtnBack);
    QVERIFY(!Password->isVisible() && Overview->isEnabled() && !Password->Authenticated);

    // The right root password through Enter.
    // (The offscreen platform activates nothing after a hidden active window;
    // a desktop gives the activation back to the overview.)
    Overview->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Overview));
    QVERIFY(ClickTo(Overview->BtnFinish, Password));
    runner.Calls.clear();
    runner.Answers.clear();
    QTest::mouseClick(Password->RadioBtnRoot, Qt::LeftButton);
    Password->EditPassword->setText(QStringLiteral("r\"o$o`t\\"));
    QTest::keyClick(Password->EditPassword, Qt::Key_Return);
    QCOMPARE(runner.Commands(), (std::vector<std::string>{"mkdir /root/testDir", "rm -rf /root/testDir"}));
    QCOMPARE(runner.Calls[0].Password, std::string("r\"o$o`t\\"));
    QVERIFY(!runner.Calls[0].UseSudo);
    QVERIFY(Password->Authenticated);
    QCOMPARE(env->Dialogs.Messages.size(), size_t(3));
    QCOMPARE(blocker.Shown, 1);

    // The end of the installation closes the password page: data released, wizard ended.
    Wait->hide();
    QVERIFY(Password->close());
    QVERIFY(CorvaneData == nullptr);
    QVERIFY(WaitFor([] { return VisibleTopLevels().empty(); }));
    Wait->removeEventFilter(&blocker);
  }

  void passwordLeftoverDirectory_data() {
    QTest::addColumn<QStringList>("answers");  // "ok" or "fail:<output>" per command
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<bool>("correct");
    const QString exists = QStringLiteral("fail:mkdir: cannot create directory '/root/testDir': File exists");
    QTest::newRow("left over, right password")
        << QStringList{exists, "ok", "ok", "ok"}
        << QStringList{"mkdir /root/testDir", "rm -rf /root/testDir", "mkdir /root/testDir", "rm -rf /root/testDir"}
        << true;
    QTest::newRow("left over, removal refused")
        << QStringList{exists, "fail:Sorry, try again.", "fail:Sorry, try again."}
        << QStringList{"mkdir /root/testDir", "rm -rf /root/testDir", "mkdir /root/testDir"} << false;
    QTest::newRow("left over, still there")
        << QStringList{exists, "ok", exists}
        << QStringList{"mkdir /root/testDir", "rm -rf /root/testDir", "mkdir /root/testDir"} << false;
    QTest::newRow("wrong password is tried once")
        << QStringList{"fail:su: Authentication failure"} << QStringList{"mkdir /root/testDir"} << false;
  }

  void passwordLeftoverDirectory() {
    QFETCH(QStringList, answers);
    QFETCH(QStringList, commands);
    QFETCH(bool, correct);
    env->CreatePages(false);
    RunnerStandIn runner;
    for (const QString& a : answers)
      runner.Answers.emplace_back(a == "ok", a == "ok" ? std::string() : a.mid(5).toStdString());
    Password->RunElevated = runner.Function();
    QCOMPARE(Password->IsPasswordCorrect(), correct);
    QStringList ran;
    for (const auto& c : runner.Commands()) ran << QString::fromStdString(c);
    QCOMPARE(ran, commands);
    QCOMPARE(env->Dialogs.Messages.size(), size_t(correct ? 0 : 1));
  }
};

QTEST_MAIN(TestPagesQuery)
#include "test_pages_query.moc"

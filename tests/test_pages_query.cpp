// The question pages, the overview and the password page, driven through
// their buttons on the offscreen platform.
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStyleHints>
#include <QTextLayout>
#include <QtMath>
#include <QtTest>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TevroLinuxInstaller_LanguageObject.h"
#include "TevroLinuxInstaller_ResourceStrings.h"
#include "TevroSettings.h"
#include "support/PageTestSupport.h"
#include "support/TestPorts.h"
#include "tevro_corvane_unit_distr.h"
#include "tevro_corvane_unit_language.h"
#include "tevro_corvane_unit_overview.h"
#include "tevro_corvane_unit_password.h"
#include "tevro_corvane_unit_preflight.h"
#include "tevro_corvane_unit_query.h"
#include "tevro_corvane_unit_query2.h"
#include "tevro_corvane_unit_query4.h"
#include "tevro_corvane_unit_query5_dhcp.h"
#include "tevro_corvane_unit_query6.h"
#include "tevro_corvane_unit_wait.h"
#include "tevrocorvane_InstallationScriptExecuter.h"
#include "tevrocorvane_PageLogic.h"
#include "tevrocorvane_QueryData.h"

namespace {

// Expected captions come from the catalogue and not from literals, so a comparison holds in
// whichever language the lookup answers. Tests that must pin down one language, such as the German
// one, compare with literal words instead.
QString Common(const char* id) { return QString::fromStdString(ResourceText(CommonCatalogue, id)); }
QString Gui(const char* id) { return QString::fromStdString(ResourceText(GuiCatalogue, id)); }
// Window titles of the question pages carry this fixed prefix in front of the catalogue text. The
// overview's title is compared without it, directly with the common catalogue.
QString Caption(const char* guiId) { return QStringLiteral("tevro-Corvane - ") + Gui(guiId); }
/// A shown text without the word joiners that keep product names whole.
QString WithoutJoiners(QString text) { return text.remove(QChar(0x2060)); }

/// Waits until `page` ran its activation once more than `before`.
bool ActivatedAfter(TTevroLinuxInstallerBaseForm* page, int before) {
  // Both conditions are needed: a window becomes visible before its activation has run, and a page
  // that was visited earlier already has a count above zero. Only a count above the one read
  // beforehand proves a new activation.
  return WaitFor([&] { return page->isVisible() && page->ActivationCount() > before; });
}

/// Clicks `button` and waits for `next` to become active.
bool ClickTo(QAbstractButton* button, TTevroLinuxInstallerBaseForm* next) {
  // Read before the click, because the click may already activate the next page while it is being
  // handled. Read afterwards, the count could include that activation, and the wait would look for
  // a second one that does not come.
  const int before = next->ActivationCount();
  ClickButton(button);
  return ActivatedAfter(next, before);
}

// Builds nmcli's "KEY:   value" lines, starting with a device line. The pairs hold bare pointers,
// and their texts are copied into the result before the function returns, so a caller may pass the
// short-lived pointer of qPrintable within the same expression.
QString NmcliBlock(const std::vector<std::pair<const char*, const char*>>& lines) {
  QString text = QStringLiteral("GENERAL.DEVICE:                         eth0\n");
  // The blanks shrink as the key grows, so the values line up: "IP4.GATEWAY" has 11 characters and
  // gets 29 blanks, "IP4.DOMAIN[1]" has 13 and gets 27. Lines keep the order given, which decides
  // what counts as the first address, domain or nameserver.
  for (const auto& [key, value] : lines)
    text += QString::fromLatin1(key) + QStringLiteral(":") + QString(40 - int(qstrlen(key)), QLatin1Char(' ')) +
            QString::fromLatin1(value) + QLatin1Char('\n');
  return text;
}

/// Keeps the wait page from running the installation: it may be shown, but
/// its activation never reaches it.
class TWaitActivationBlocker : public QObject {
public:
  // Lets passwordPage prove two things: 0 after wrong passwords, so the wait page did not open,
  // and exactly 1 after the right one.
  int Shown = 0;

protected:
  bool eventFilter(QObject*, QEvent* event) override {
    // Counting does not consume the event: the result below depends on WindowActivate alone, so
    // the show event still reaches the page.
    if (event->type() == QEvent::Show) ++Shown;
    // Returning true ends the delivery of the event. Other events get false and pass through, so
    // the page behaves normally apart from its activation.
    return event->type() == QEvent::WindowActivate;
  }
};

/// Counts the close requests each watched window receives.
class TCloseCounter : public QObject {
public:
  // Holds one entry per close event, with repeats, so counting a window in it reveals a missing
  // request as well as a doubled one.
  QList<QObject*> Closed;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Close) Closed << watched;
    // The event must travel on. Swallowing it here would stop the very chain of closing pages that
    // the counter is there to observe.
    return false;
  }
};

}  // namespace

// Qt Test runs the private slots as tests, with init and cleanup around each run and the _data
// slots supplying rows. The tests reach the pages through global pointers that are filled when the
// environment creates the pages. QVERIFY and QCOMPARE return only from the function they stand in,
// so a failure inside a helper marks the test as failed but lets its caller go on.
class TestPagesQuery : public QObject {
  Q_OBJECT

private:
  // Held by pointer so that cleanup can destroy it at a fixed moment and look for leftover windows
  // afterwards. Each test run gets a fresh one from init.
  std::unique_ptr<TPageTestEnvironment> env;

  // Creates the pages and waits for the welcome page. Language, distribution and changed settings
  // have to be put into the environment before this call; the nmcli output only before the network
  // page is entered, and it may change between visits.
  void Start() {
    env->CreatePages();
    // The baseline is 0 because the pages were created one line earlier, so the first activation
    // already satisfies the wait.
    QVERIFY(ActivatedAfter(Corvane, 0));
  }

  /// Leaves the welcome page through the distribution dialog.
  void PassWelcome(bool custom, TTevroLinuxInstallerBaseForm* expected) {
    // The click is handed over as a callback, because leaving the welcome page also involves the
    // distribution dialog, which the support function handles. `custom` picks the path: the tests
    // expect Query for true and Query4 for false. `expected` is captured by value, while Corvane
    // is a global and needs no capture.
    QVERIFY(PassWelcomePage(custom, [expected] { return ClickTo(Corvane->BtnNext, expected); }));
  }

  /// Welcome page to the overview on the standard path with DHCP No.
  void ToOverview() {
    // Query6 follows Query4 directly here because DHCP is left at No; with Yes the network page
    // would come between them.
    Start();
    PassWelcome(false, Query4);
    QVERIFY(ClickTo(Query4->BtnNext, Query6));
    QVERIFY(ClickTo(Query6->BtnNext, Overview));
  }

  // Compares with the welcome page's own buttons and not with fixed numbers, so the buttons do not
  // jump when the user moves through the wizard. This works although the welcome page is hidden by
  // then, since hidden widgets keep their geometry.
  void CheckButtonsWhereWelcomeHadThem(TTevroLinuxInstallerQueryForm* page) {
    QCOMPARE(page->BtnBack->pos(), Corvane->BtnBack->pos());
    QCOMPARE(page->BtnNext->pos(), Corvane->BtnNext->pos());
    QCOMPARE(page->size(), QSize(675, 450));
    QVERIFY(page->BtnBack->isVisible());
    QVERIFY(page->BtnNext->isVisible());
    QCOMPARE(page->BtnBack->text(), Common("rsback"));
    QCOMPARE(page->BtnNext->text(), Common("rsnext"));
  }

  // The first row below the widget, in its parent's coordinates. QRect::bottom() would be one
  // less: a widget at y 50 with height 40 gives 90 here and 89 there. So `Bottom(a) + 20 ==
  // b->y()` means exactly 20 free pixels.
  static int Bottom(const QWidget* w) { return w->y() + w->height(); }

  /// Where the lines of `text` begin in a word-wrapped label `width` wide
  /// (each paragraph laid out on its own, as a label does); `height` gets the
  /// height of all lines.
  static QList<int> LineStarts(const QString& text, const QFont& font, int width, int* height = nullptr) {
    // Gets only the positions where wrapping began a new line. The first line of a paragraph is
    // left out, so a text that fits without wrapping yields an empty list, however many paragraphs
    // it has.
    QList<int> starts;
    qreal total = 0;
    int paragraphStart = 0;
    // A QTextLayout handles a single paragraph, so the text is cut at its line feeds first and the
    // positions are put back together below.
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
      QTextLayout layout(paragraph, font);
      QTextOption option;
      // Word wrapping may also break after a hyphen, which is how a name such as tevro-server can
      // be torn apart. The product name tests depend on this mode.
      option.setWrapMode(QTextOption::WordWrap);
      layout.setTextOption(option);
      layout.beginLayout();
      // An invalid line signals that the paragraph's text is used up.
      for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width has to be set before the line is read or the next one created: it decides how
        // many characters this line takes, and so its height and where the next line starts.
        line.setLineWidth(width);
        total += line.height();
        // textStart() counts within the paragraph, and paragraphStart turns it into an index of
        // the whole text. For "ab cd\nef gh" wrapped at both blanks, the paragraphs start at 0 and
        // 6, and the result is 3 and 6 + 3 = 9.
        if (line.textStart() > 0) starts << paragraphStart + line.textStart();
      }
      layout.endLayout();
      // The extra 1 stands for the line feed that split() removed. Without it, positions would
      // drift by one more with each paragraph.
      paragraphStart += int(paragraph.size()) + 1;
    }
    // Line heights may be fractional. Rounding up makes a started pixel count as needed when the
    // sum is compared with a label's whole-number height.
    if (height != nullptr) *height = qCeil(total);
    return starts;
  }

  // The order is the one from top to bottom, and it is also the order of the "stored" column in
  // networkSuggestions_data. Tests compare neighbours by index and whole lists at once, so a
  // reordering has to be made in those places too.
  static QList<TPanel*> NetworkPanels() {
    return {Query5_dhcp->PanelNetmask, Query5_dhcp->PanelAddress, Query5_dhcp->PanelDomain,
            Query5_dhcp->PanelNameserver, Query5_dhcp->PanelGateway};
  }

  /// The value each row of the network page shows as chosen ("?" when the
  /// checked choice cannot be seen).
  static QStringList ShownNetworkValues() {
    // Ends up with one entry per panel, in the order of NetworkPanels(), so it can be compared
    // directly with a list of expected values.
    QStringList values;
    for (TPanel* panel : NetworkPanels()) {
      // Stays in place when no checked button is visible. No expected list contains it, so a
      // suggestion that is checked but hidden makes the comparison fail.
      QString value = QStringLiteral("?");
      for (QRadioButton* b : panel->findChildren<QRadioButton*>()) {
        // A hidden button is skipped even when it is checked: what counts is what the user can
        // see.
        if (!b->isChecked() || !b->isVisible()) continue;
        // The Other buttons are recognised by their object names alone. For them the value is the
        // text in the row's field, since their caption is only a word such as "Other:".
        if (b->objectName().contains(QLatin1String("Other"))) {
          value = panel->findChild<QLineEdit*>()->text();
        } else {
          value = b->toolTip().isEmpty() ? b->text() : b->toolTip();  // a shortened caption has the whole one as hint
        }
      }
      values << value;
    }
    return values;
  }

  /// The row's visible choices lie inside its panel, none over another, and
  /// its Other field is whole and at least 120 pixels wide.
  static void CheckRowFitsThePanel(const TPanel* panel) {
    // Collects only radio buttons and fields. Other children are neither checked against the
    // panel's borders nor for overlaps.
    QList<QWidget*> shown;
    for (QWidget* w : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (w->isVisible() && (qobject_cast<QRadioButton*>(w) || qobject_cast<QLineEdit*>(w))) shown << w;
    for (QWidget* w : shown) {
      // Direct children have their geometry in the panel's coordinates, so the panel's own
      // rectangle starts at 0,0.
      QVERIFY2(QRect(QPoint(0, 0), panel->size()).contains(w->geometry()),
               qPrintable(w->objectName() + QStringLiteral(" outside %1").arg(panel->objectName())));
      // A field squeezed into the rest of a line would still pass the border check above, which is
      // why its width has a lower limit of its own.
      if (auto* edit = qobject_cast<QLineEdit*>(w)) QVERIFY2(edit->width() >= 120, qPrintable(w->objectName()));
      // The widget itself is skipped, as it would overlap with itself. Neighbours that merely
      // touch are allowed: intersects() needs a shared pixel, so a widget ending at pixel 99 and
      // one starting at 100 pass.
      for (QWidget* other : shown)
        QVERIFY2(other == w || !other->geometry().intersects(w->geometry()),
                 qPrintable(w->objectName() + " over " + other->objectName()));
    }
  }

private slots:
  // Runs before each test and each data row. The checks before the installation are made to pass
  // here because Finish on the overview runs them, and tests heading for the password page must
  // not depend on the machine. checksBeforeThePasswordPage breaks single ones again.
  void init() {
    env = std::make_unique<TPageTestEnvironment>();
    env->LetChecksBeforeInstallationPass();
  }
  // The environment goes first, and only then are windows counted. A page that outlives it is thus
  // reported for the test that caused it, not for a later one.
  void cleanup() {
    env.reset();
    QVERIFY(VisibleTopLevels().empty());
  }

  // Walks the short path of welcome, Query4, Query6 and overview, with a step back at each stop.
  // On the way it checks the layout, which answers a page stores when it is left with Next, and
  // the text of the overview.
  void standardPathWithDhcpNo() {
    Start();
    PassWelcome(false, Query4);
    // ClickTo only proves that the new page is active; the page left behind has to be hidden as
    // well.
    QVERIFY(!Query->isVisible() && !Corvane->isVisible());
    CheckButtonsWhereWelcomeHadThem(Query4);
    QCOMPARE(Query4->windowTitle(), Caption("rscapquery"));
    // isHidden() is true only for a widget that was itself hidden. isVisible() would also be false
    // because of an invisible parent, so it would prove less.
    QVERIFY(Query4->PanelReboot->isHidden() && Query4->InfoReboot->isHidden());
    QVERIFY(Query4->PanelPasswordMasterAdmin->isHidden());
    QVERIFY(Query4->PanelFilePointer->isHidden() && Query4->InfoTFTPROOT->isHidden());
    QCOMPARE(Query4->PanelDhcp->y(), 50);  // both blocks above are hidden
    QCOMPARE(Query4->PanelDhcp->geometry(), QRect(143, 50, 440, Query4->PanelDhcp->height()));
    // 583 is the right edge of the question panel, 143 + 440, and the info symbol stands 5 pixels
    // beside it at the height of the panel it explains.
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
    // The two address questions form a group of their own: 30 pixels separate them from the
    // password, 20 from one another. adminPageHidesPasswordWithEmptyName relies on the same 30.
    QCOMPARE(Query6->PanelNameIP->y(), Bottom(Query6->PanelPasswordAdmin) + 30);
    QCOMPARE(Query6->PanelNumberIP->y(), Bottom(Query6->PanelNameIP) + 20);
    // PropertyEntry keeps the untranslated "true" or "false" that does not change with the
    // language. The translated Yes or No for the overview is kept beside it in OverviewEntry.
    QCOMPARE(CorvaneData->Dhcp->PropertyEntry, std::string("false"));
    QCOMPARE(CorvaneData->Reboot->PropertyEntry, std::string("false"));
    QCOMPARE(CorvaneData->UcsPassword, DefaultAdminPassword);  // hidden field still stored
    QCOMPARE(CorvaneData->Symlink, std::string("default.nomenu"));

    // Back from Query6 with DHCP No: Query4.
    QVERIFY(ClickTo(Query6->BtnBack, Query4));
    // Going forward again after Back must work from the page as it was left; DHCP is still No, so
    // Query6 follows once more.
    QVERIFY(ClickTo(Query4->BtnNext, Query6));
    // The admin and address answers are stored when Query6 is left, so they can be compared only
    // after this click.
    QVERIFY(ClickTo(Query6->BtnNext, Overview));
    QCOMPARE(CorvaneData->AdminName, std::string("adminuser"));
    QCOMPARE(CorvaneData->AdminPassword, DefaultAdminPassword);
    QCOMPARE(CorvaneData->IpName, std::string("auto"));
    QCOMPARE(CorvaneData->IpNumber, std::string("auto"));

    QCOMPARE(Overview->windowTitle(), Common("rsoverview"));
    QCOMPARE(Overview->MemoOverview->geometry(), QRect(143, 32, 440, 336));
    QVERIFY(Overview->MemoOverview->isReadOnly());
    const QStringList lines = Overview->MemoOverview->toPlainText().split(QLatin1Char('\n'));
    // Six lines: version, a blank one, then four answers. The password appears as asterisks, and
    // taking the size in bytes is enough here; the Univention test covers a password whose bytes
    // and characters differ in number.
    QCOMPARE(lines, (QStringList{Common("rstevroversionoverview") + "tevro 4.3", "",
                                 Common("rsadminnameoverview") + "adminuser",
                                 Common("rsadminpasswordoverview") + QString(int(DefaultAdminPassword.size()), '*'),
                                 Common("rsipnameoverview") + "auto", Common("rsipnumberoverview") + "auto"}));
    QCOMPARE(Overview->BtnBack->pos(), Corvane->BtnBack->pos());
    QCOMPARE(Overview->BtnFinish->y(), Corvane->BtnNext->y());
    QCOMPARE(Overview->BtnFinish->width(), Corvane->BtnFinishWidth);
    // Finish is aligned to the right with 20 pixels to the page's edge. Its width differs from
    // that of Next, so comparing x with the welcome page's Next button would be of no use.
    QCOMPARE(Overview->width() - (Overview->BtnFinish->x() + Overview->BtnFinish->width()), 20);
    QVERIFY(Overview->BtnNext->isHidden());
    QCOMPARE(Overview->BtnFinish->text(), Gui("rsfinish"));
    // The label holds invisible word joiners inside product names, which the catalogue text lacks.
    // They are taken out before the comparison.
    QCOMPARE(WithoutJoiners(Overview->LabelFinish->text()), Gui("rsstartinstallation"));
    // The text box starts at 32 and is 336 high, and the panel follows 20 pixels below: 32 + 336 +
    // 20 = 388.
    QCOMPARE(Overview->PanelFinish->geometry().topLeft(), QPoint(143, 32 + 336 + 20));
    QCOMPARE(Overview->PanelFinish->width(), 400);

    // Back, a changed admin name, forward again: no lines of the earlier text.
    QVERIFY(ClickTo(Overview->BtnBack, Query6));
    Query6->EditNameAdmin->setText(QStringLiteral("operator"));
    QVERIFY(ClickTo(Query6->BtnNext, Overview));
    const QStringList again = Overview->MemoOverview->toPlainText().split(QLatin1Char('\n'));
    // Still six lines, as on the first visit. Had the second visit added to the text, there would
    // be twelve.
    QCOMPARE(again.size(), 6);
    QCOMPARE(again[2], Common("rsadminnameoverview") + "operator");
  }

  // Walks the long path through every question page with DHCP Yes, then back to the welcome page,
  // once more along the standard path, and finally the custom path again. The later rounds check
  // which answers are dropped and which come back when the path changes.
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
    // Each panel's place is computed from the one above, so the checks hold whatever height the
    // font gives the rows.
    QCOMPARE(Query->PanelProxy->y(), Bottom(Query->PanelRepo) + 15);
    QCOMPARE(Query->PanelNoCache->y(), Bottom(Query->PanelProxy) + 15);
    QCOMPARE(Query->PanelGrafanaRepo->y(), Bottom(Query->PanelNoCache) + 15);
    // The column is positioned downwards from y 20, so a tall font would push the last panel into
    // the buttons; this sets the limit.
    QVERIFY(Bottom(Query->PanelGrafanaRepo) <= Query->BtnNext->y());
    QCOMPARE(Query->EditRepo->x(), Query->RadioBtnOtherRepo->x() + Query->RadioBtnOtherRepo->width() + 10);
    QVERIFY(Query->InfoRepo->isVisible() && Query->InfoTevroVersion->isHidden());
    QCOMPARE(Query->InfoRepo->Hint(), Common("rsinforepo"));
    QCOMPARE(Query->InfoRepo->pos(), QPoint(583 + 5, 20));

    // Radio groups are per panel: the proxy choice leaves the repository choice alone.
    Query->RadioBtnOtherRepo->setChecked(true);
    // The version in this address matters: the test chooses no version anywhere, yet expects
    // "tevro 4.2" to be stored along with it, while the default repository goes with "tevro 4.3".
    Query->EditRepo->setText(QStringLiteral("http://repo.example/4.2/"));
    QTest::mouseClick(Query->RadioBtnMyProxy, Qt::LeftButton);
    // QRadioButtons under one parent exclude one another. If two questions shared a parent,
    // clicking the proxy would have cleared the repository choice made just before.
    QVERIFY(Query->RadioBtnMyProxy->isChecked() && Query->RadioBtnOtherRepo->isChecked());
    QVERIFY(!Query->RadioBtnNone->isChecked());
    QVERIFY(ClickTo(Query->BtnNext, Query2));
    QCOMPARE(CorvaneData->Repo, std::string("http://repo.example/4.2/"));
    QCOMPARE(CorvaneData->TevroVersion, std::string("tevro 4.2"));
    QCOMPARE(CorvaneData->Proxy, ExampleProxy);
    // The two questions left untouched store their defaults, although the repository and the proxy
    // beside them were changed.
    QCOMPARE(CorvaneData->RepoNoCache, DefaultRepository);
    QCOMPARE(CorvaneData->GrafanaRepo, GrafanaOssRepository);

    CheckButtonsWhereWelcomeHadThem(Query2);
    QCOMPARE(Query2->windowTitle(), Caption("rscapquery2"));
    QVERIFY(Query2->RadioBtnTesting->isChecked());
    QCOMPARE(Query2->RadioBtnTesting->x(), Query2->RadioBtnStable->x() + Query2->RadioBtnStable->width() + 50);
    // One step back and forward before anything is changed on Query2 shows that Query can be left
    // a second time.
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
    // A real click and not setChecked(), because the file pointer block has to appear as a result
    // of what the user does.
    QTest::mouseClick(Query4->RadioBtnDhcpYes, Qt::LeftButton);
    // Reboot and DHCP both offer a Yes and stand on one page, so this again proves that the groups
    // are separate.
    QVERIFY(Query4->RadioBtnDhcpYes->isChecked() && Query4->RadioBtnYes->isChecked());
    QVERIFY(Query4->PanelFilePointer->isVisible() && Query4->InfoTFTPROOT->isVisible());
    // The block appears 10 pixels below the DHCP question, with its info symbol at the same
    // height.
    QCOMPARE(Query4->PanelFilePointer->y(), Bottom(Query4->PanelDhcp) + 10);
    QCOMPARE(Query4->InfoTFTPROOT->y(), Query4->PanelFilePointer->y());
    QCOMPARE(Query4->InfoTFTPROOT->Hint(), Common("rsinfotftproot"));
    // Switching to No and back shows that the block follows the answer in both directions and is
    // not merely revealed once.
    QTest::mouseClick(Query4->RadioBtnDhcpNo, Qt::LeftButton);
    QVERIFY(Query4->PanelFilePointer->isHidden() && Query4->InfoTFTPROOT->isHidden());
    QTest::mouseClick(Query4->RadioBtnDhcpYes, Qt::LeftButton);
    QVERIFY(Query4->PanelFilePointer->isVisible());
    QVERIFY(ClickTo(Query4->BtnBack, Query2));
    QVERIFY(ClickTo(Query2->BtnNext, Query4));
    // With DHCP Yes the network page comes between Query4 and Query6. standardPathWithDhcpNo
    // covers the other branch.
    QVERIFY(ClickTo(Query4->BtnNext, Query5_dhcp));
    QCOMPARE(CorvaneData->Reboot->PropertyEntry, std::string("true"));
    // The overview form is the translated word, unlike the "true" of the property form checked
    // above.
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
    // The expected positions are fixed: a line added to or removed from the overview shifts the
    // ones below it, and the indices here and in the other tests have to follow.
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

    // The standard path afterwards: the answers of the custom path the user
    // left (repository and version, proxy, channel, reboot) take their
    // defaults again, in the data and on the overview.
    PassWelcome(false, Query4);
    QVERIFY(Query4->PanelReboot->isHidden());
    QVERIFY(Query4->RadioBtnYes->isChecked());  // the page keeps what the user left there
    QVERIFY(ClickTo(Query4->BtnNext, Query5_dhcp));
    // The hidden radio button still says Yes, as checked above. The stored value must come from
    // the path taken and not from a question the user was not shown.
    QCOMPARE(CorvaneData->Reboot->PropertyEntry, std::string("false"));
    QCOMPARE(CorvaneData->Repo, DefaultRepository);
    QCOMPARE(CorvaneData->TevroVersion, std::string("tevro 4.3"));
    QCOMPARE(CorvaneData->Proxy, std::string());
    QCOMPARE(CorvaneData->RepoKind, std::string("testing"));
    QVERIFY(ClickTo(Query5_dhcp->BtnNext, Query6));
    QVERIFY(ClickTo(Query6->BtnNext, Overview));
    // value(0) gives an empty string for an empty list, where [0] would abort the test program.
    QCOMPARE(Overview->MemoOverview->toPlainText().split(QLatin1Char('\n')).value(0),
             Common("rstevroversionoverview") + "tevro 4.3");

    // Taking the custom path again stores what its pages still show.
    QVERIFY(ClickTo(Overview->BtnBack, Query6));
    QVERIFY(ClickTo(Query6->BtnBack, Query5_dhcp));
    QVERIFY(ClickTo(Query5_dhcp->BtnBack, Query4));
    QVERIFY(ClickTo(Query4->BtnBack, Corvane));
    PassWelcome(true, Query);
    QVERIFY(ClickTo(Query->BtnNext, Query2));
    QVERIFY(ClickTo(Query2->BtnNext, Query4));
    QVERIFY(ClickTo(Query4->BtnNext, Query5_dhcp));
    QCOMPARE(CorvaneData->Repo, std::string("http://repo.example/4.2/"));
    QCOMPARE(CorvaneData->RepoKind, std::string("experimental"));
    QCOMPARE(CorvaneData->Reboot->PropertyEntry, std::string("true"));
  }

  // On this distribution Query4 asks for one more password. The block appears above the others,
  // and its answer adds a line to the overview.
  void univentionShowsUcsBlock() {
    // Has to precede Start(), so that the pages find the distribution already set.
    env->SetDistribution(QStringLiteral("Univention"), QStringLiteral("4.4-9"));
    Start();
    PassWelcome(true, Query);
    // Changed after the welcome page has been left but before Query4 is reached. The block
    // appearing below therefore shows that the name is compared without regard to letter case.
    CorvaneData->DistrInfo->DistributionName = "uNIVENTION";  // any letter case
    QVERIFY(ClickTo(Query->BtnNext, Query2));
    QVERIFY(ClickTo(Query2->BtnNext, Query4));
    QVERIFY(Query4->PanelPasswordMasterAdmin->isVisible());
    QCOMPARE(Query4->EditPasswordUCS->echoMode(), QLineEdit::Password);
    QCOMPARE(Query4->EditPasswordUCS->text(), QString::fromStdString(DefaultAdminPassword));
    QCOMPARE(Query4->PanelPasswordMasterAdmin->y(), 50);
    // The extra block takes the place at y 50 and pushes the reboot question down. In
    // customPathWithDhcpYes, where the block is hidden, the reboot question itself stands at 50.
    QCOMPARE(Query4->PanelReboot->y(), Bottom(Query4->PanelPasswordMasterAdmin) + 50);
    // The literal is split because a hex escape takes as many hex digits as follow: written in one
    // piece, b and c would be read as part of \xA4.
    Query4->EditPasswordUCS->setText(
        QString::fromUtf8("\xC3\xA4"
                          "bc"));
    QVERIFY(ClickTo(Query4->BtnNext, Query6));
    QVERIFY(ClickTo(Query6->BtnNext, Overview));
    const QStringList lines = Overview->MemoOverview->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 18);  // custom path without DHCP, with the UCS line
    // The password is four bytes in UTF-8, two for the a with diaeresis and one each for b and c,
    // but three characters. Three asterisks show that characters are counted. Index 11 is where
    // the reboot line stands when there is no UCS line.
    QCOMPARE(lines[11], Common("rsucsoverview") + "***");
  }

  // Compares with literal German words, so a catalogue lookup that fell back to another language
  // would be noticed, which Common() and Gui() could not show.
  void pagesFollowTheWelcomePageLanguage() {
    env->SetLanguageEnvironment(QStringLiteral("de_DE.UTF-8"));
    Start();
    PassWelcome(true, Query);
    QCOMPARE(Query->BtnNext->text(), QString::fromUtf8(" Weiter "));
    // The German caption needs its own button position, so it is pinned as a number here. Other
    // tests only compare a page with the welcome page.
    QCOMPARE(Query->BtnNext->x(), 592);
    QVERIFY(ClickTo(Query->BtnNext, Query2));
    QVERIFY(ClickTo(Query2->BtnNext, Query4));
    QCOMPARE(Query4->RadioBtnYes->text(), QStringLiteral("Ja"));
    QCOMPARE(Query4->BtnBack->text(), QString::fromUtf8(" Zur\u00fcck "));
    QVERIFY(ClickTo(Query4->BtnNext, Query6));
    // The stored overview word is translated when the answer is stored; its property form stays
    // "false" in any language.
    QCOMPARE(CorvaneData->Reboot->OverviewEntry, std::string("Nein"));
    QVERIFY(ClickTo(Query6->BtnNext, Overview));
    QCOMPARE(Overview->windowTitle(), QString::fromUtf8("\u00dcbersicht"));
    const QStringList lines = Overview->MemoOverview->toPlainText().split(QLatin1Char('\n'));
    // Guards the two indices below: [11] on a shorter list would abort the program instead of
    // failing the test.
    QVERIFY(lines.size() > 11);
    QVERIFY2(lines[8].endsWith(QLatin1String(": No")), qPrintable(lines[8]));  // never set: untranslated
    QVERIFY2(lines[11].endsWith(QLatin1String(": Nein")), qPrintable(lines[11]));
    QVERIFY(ClickTo(Overview->BtnFinish, Password));
    QCOMPARE(Password->windowTitle(), QStringLiteral("Passwort"));
    QCOMPARE(Password->LabelPassword->text(), QStringLiteral("Passwort:"));
  }

  // Each row gives an nmcli output and what the network page has to make of it: which suggestions
  // appear, which rows become too long for one line, and which five values end up stored.
  void networkSuggestions_data() {
    QTest::addColumn<QString>("nmcli");
    QTest::addColumn<QStringList>("shown");       // visible suggestion buttons, "name=caption"
    QTest::addColumn<QStringList>("secondLine");  // rows whose Other moved below
    QTest::addColumn<QStringList>("stored");      // netmask, address, domain, nameserver, gateway

    // With an empty output no suggestion button appears, and each row falls back to Other with a
    // sample in its field. The domain's sample is the empty text.
    QTest::newRow("nothing at all") << QString() << QStringList{} << QStringList{}
                                    << QStringList{"255.255.0.0", "10.100.0.0", "", "10.100.1.2", "10.100.1.2"};
    // One finding per question: each row shows a single suggestion, which is chosen at once, and
    // Other stays on the same line.
    QTest::newRow("one address") << NmcliBlock({{"IP4.ADDRESS[1]", "192.168.178.27/24"},
                                                {"IP4.GATEWAY", "192.168.178.1"},
                                                {"IP4.DNS[1]", "192.168.178.1"},
                                                {"IP4.DOMAIN[1]", "intra.example"}})
                                 << QStringList{"RadioBtnMask1=255.255.255.0", "RadioBtnAddress1=192.168.178.0",
                                                "RadioBtnDomain1=intra.example", "RadioBtnNameserver1=192.168.178.1",
                                                "RadioBtnGateway1=192.168.178.1"}
                                 << QStringList{}
                                 << QStringList{"255.255.255.0", "192.168.178.0", "intra.example", "192.168.178.1",
                                                "192.168.178.1"};
    QTest::newRow("three addresses") << NmcliBlock({{"IP4.ADDRESS[1]", "10.1.2.3/8"},
                                                    {"IP4.ADDRESS[2]", "172.16.5.4/20"},
                                                    {"IP4.ADDRESS[3]", "192.168.1.9/24"},
                                                    {"IP4.GATEWAY", "--"}})
                                     << QStringList{"RadioBtnMask1=255.0.0.0",     "RadioBtnMask2=255.255.240.0",
                                                    "RadioBtnMask3=255.255.255.0", "RadioBtnAddress1=10.0.0.0",
                                                    "RadioBtnAddress2=172.16.0.0", "RadioBtnAddress3=192.168.1.0",
                                                    "RadioBtnGateway1=--"}
                                     << QStringList{"PanelNetmask", "PanelAddress"}
                                     << QStringList{"255.0.0.0", "10.0.0.0", "", "10.100.1.2", "--"};
    // A "lan" in first place is not offered, so the row starts with its second button,
    // home.example, which is then the chosen one. In third place "lan" is shown. Three nameservers
    // wrap, while the two visible domains leave room for Other beside them.
    QTest::newRow("lan first") << NmcliBlock({{"IP4.DOMAIN[1]", "lan"},
                                              {"IP4.DOMAIN[2]", "home.example"},
                                              {"IP4.DOMAIN[3]", "lan"},
                                              {"IP4.DNS[1]", "10.0.0.1"},
                                              {"IP4.DNS[2]", "10.0.0.2"},
                                              {"IP4.DNS[3]", "10.0.0.3"}})
                               << QStringList{"RadioBtnDomain2=home.example", "RadioBtnDomain3=lan",
                                              "RadioBtnNameserver1=10.0.0.1", "RadioBtnNameserver2=10.0.0.2",
                                              "RadioBtnNameserver3=10.0.0.3"}
                               << QStringList{"PanelNameserver"}
                               << QStringList{"255.255.0.0", "10.100.0.0", "home.example", "10.0.0.1", "10.100.1.2"};
  }

  // Checks the buttons shown, then the geometry of each row, then that the values shown equal the
  // values stored. The last step matters most: the user must not see one value and have another
  // one written.
  void networkSuggestions() {
    QFETCH(QString, nmcli);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, secondLine);
    QFETCH(QStringList, stored);
    // Set before the network page is entered, since its suggestions are built from this output on
    // the way in.
    env->SetNmcliOutput(nmcli);
    Start();
    PassWelcome(false, Query4);
    Query4->RadioBtnDhcpYes->setChecked(true);
    QVERIFY(ClickTo(Query4->BtnNext, Query5_dhcp));

    QStringList visible;
    for (QRadioButton* b : Query5_dhcp->findChildren<QRadioButton*>()) {
      // Other is left out: it is present in each row whatever was found, and the loop below checks
      // it on its own.
      if (b->isVisible() && !b->objectName().contains(QLatin1String("Other")))
        visible << b->objectName() + "=" + b->text();
    }
    // findChildren() returns the buttons in the order of the widget tree, which is not part of the
    // test. Sorting both lists compares their contents only.
    visible.sort();
    shown.sort();
    QCOMPARE(visible, shown);

    for (const char* panelName : {"PanelNetmask", "PanelAddress", "PanelDomain", "PanelNameserver", "PanelGateway"}) {
      auto* panel = Query5_dhcp->findChild<TPanel*>(QString::fromLatin1(panelName));
      QVERIFY(panel);
      QRadioButton* other = nullptr;
      QLineEdit* edit = panel->findChildren<QLineEdit*>().value(0);
      // -1 marks "no suggestion seen yet" for both. It cannot be confused with a real value, since
      // a visible button's right edge and top are not negative.
      int rightOfShown = -1, firstTop = -1;
      for (QRadioButton* b : panel->findChildren<QRadioButton*>()) {
        if (b->objectName().contains(QLatin1String("Other")))
          other = b;
        else if (b->isVisible()) {
          rightOfShown = std::max(rightOfShown, b->x() + b->width());
          // Keeps the top of the first visible suggestion as the height of the first line, against
          // which a wrapped Other is measured.
          if (firstTop < 0) firstTop = b->y();
        }
      }
      QVERIFY(other && edit);
      QVERIFY(other->isVisible() && edit->isVisible());
      // The field follows Other by 10 pixels on whichever line Other ended up.
      QCOMPARE(edit->x(), other->x() + other->width() + 10);
      QCOMPARE(edit->width(), 120);
      if (secondLine.contains(QLatin1String(panelName))) {
        // A wrapped Other starts a new line at the panel's left edge, below the suggestions.
        QCOMPARE(other->x(), 0);
        QVERIFY2(other->y() > firstTop, panelName);
      } else {
        // On the first line Other follows the rightmost suggestion by 20 pixels. Without
        // suggestions rightOfShown is still -1, and Other moves to the left edge.
        QCOMPARE(other->x(), rightOfShown < 0 ? 0 : rightOfShown + 20);
      }
      // The panel has to grow with a second line; otherwise Other would be cut off, and the panel
      // below would be placed too high.
      QVERIFY(Bottom(other) <= panel->height());
    }
    QCOMPARE(Query5_dhcp->PanelNetmask->y(), 30);
    QCOMPARE(Query5_dhcp->PanelAddress->y(), Bottom(Query5_dhcp->PanelNetmask) + 20);
    QCOMPARE(Query5_dhcp->PanelGateway->y(), Bottom(Query5_dhcp->PanelNameserver) + 20);

    // Every row shows what Next stores: a visible checked suggestion, or
    // Other checked with the value in its field.
    const QStringList shownValues = ShownNetworkValues();
    // Compared before Next is clicked, so these are the values on screen and not ones read back
    // from the stored data.
    QCOMPARE(shownValues, stored);
    // NetworkManager answered (with or without values): the plain hint.
    QCOMPARE(Query5_dhcp->InfoNetwork->Hint(), Common("rsinfonetwork"));

    QVERIFY(ClickTo(Query5_dhcp->BtnNext, Query6));
    // Listed in the order of the "stored" column, so one comparison covers the five values and its
    // message names the index that differs.
    const QStringList got{QString::fromStdString(CorvaneData->Netmask),
                          QString::fromStdString(CorvaneData->NetworkAddress),
                          QString::fromStdString(CorvaneData->Domain), QString::fromStdString(CorvaneData->Nameserver),
                          QString::fromStdString(CorvaneData->Gateway)};
    QCOMPARE(got, stored);
  }

  void networkSamplesWithoutNetworkManager() {
    // No nmcli along PATH (only the fake tools, without one for nmcli): the
    // rows offer the sample values, and the hint says why.
    QFile::remove(env->BinDir() + QStringLiteral("/nmcli"));
    Start();
    PassWelcome(false, Query4);
    Query4->RadioBtnDhcpYes->setChecked(true);
    // PATH is cut down only around the one click that makes the page look for nmcli, and put back
    // right afterwards.
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", env->BinDir().toLocal8Bit());
    // The result is kept instead of being tested at once: a failing QVERIFY returns immediately
    // and would leave the shortened PATH behind.
    const bool shown = ClickTo(Query4->BtnNext, Query5_dhcp);
    qputenv("PATH", path);
    QVERIFY(shown);
    // The explanation is added to the usual hint on a line of its own, which tells this case from
    // a NetworkManager that answered without values.
    QCOMPARE(Query5_dhcp->InfoNetwork->Hint(), Common("rsinfonetwork") + "\n" + Common("rsinfonetworksamples"));
    QVERIFY(Common("rsinfonetworksamples").contains(QLatin1String("NetworkManager")));
    // The same values as in the "nothing at all" row of networkSuggestions_data. Only the hint
    // differs between the two cases.
    const QStringList samples{"255.255.0.0", "10.100.0.0", "", "10.100.1.2", "10.100.1.2"};
    QCOMPARE(ShownNetworkValues(), samples);
    QVERIFY(ClickTo(Query5_dhcp->BtnNext, Query6));
    QCOMPARE(QString::fromStdString(CorvaneData->Netmask), samples[0]);
    QCOMPARE(QString::fromStdString(CorvaneData->Gateway), samples[4]);
  }

  // Enters the network page four times with changing nmcli answers. Choices made and texts typed
  // must survive, while a row the user left alone keeps following the findings.
  void networkChoicesPersistAcrossActivations() {
    env->SetNmcliOutput(NmcliBlock({{"IP4.ADDRESS[1]", "10.1.2.3/8"},
                                    {"IP4.ADDRESS[2]", "172.16.5.4/20"},
                                    {"IP4.ADDRESS[3]", "192.168.1.9/24"},
                                    {"IP4.DOMAIN[1]", "a.example"}}));
    Start();
    PassWelcome(false, Query4);
    Query4->RadioBtnDhcpYes->setChecked(true);
    QVERIFY(ClickTo(Query4->BtnNext, Query5_dhcp));
    QVERIFY(Query5_dhcp->RadioBtnDomain1->isChecked());
    ClickButton(Query5_dhcp->RadioBtnMask3);
    // Focus by mouse, then typing: this selects Other for the domain without a click on its
    // button. The blanks around the text check that it is stored untrimmed.
    Query5_dhcp->EditDomain->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(Query5_dhcp->EditDomain, QStringLiteral(" typed domain "));
    ClickButton(Query5_dhcp->RadioBtnOtherGateway);
    // The field already holds a sample, since no gateway was found. Selecting it makes the typing
    // replace the sample instead of adding to it.
    Query5_dhcp->EditGateway->selectAll();
    QTest::keyClicks(Query5_dhcp->EditGateway, QStringLiteral("not an address"));
    QVERIFY(ClickTo(Query5_dhcp->BtnNext, Query6));
    QCOMPARE(CorvaneData->Netmask, std::string("255.255.255.0"));
    QCOMPARE(CorvaneData->Domain, std::string(" typed domain "));
    // The page checks no syntax: what stands in the field is stored, even when it is no address.
    QCOMPARE(CorvaneData->Gateway, std::string("not an address"));

    // Shown again with other findings: suggestions stay and new ones are
    // added, but the user's choices and the typed texts are kept.
    env->SetNmcliOutput(QString());
    QVERIFY(ClickTo(Query6->BtnBack, Query5_dhcp));
    // The suggestion stays visible although nmcli now reports nothing. Hiding it would take away
    // the button that carries the user's choice.
    QVERIFY(Query5_dhcp->RadioBtnMask3->isVisible() && Query5_dhcp->RadioBtnMask3->isChecked());
    env->SetNmcliOutput(
        NmcliBlock({{"IP4.DOMAIN[1]", "b.example"}, {"IP4.GATEWAY", "10.0.0.1"}, {"IP4.DNS[1]", "10.0.0.53"}}));
    // The page has to be left and entered again, because the new output is taken up on activation.
    QVERIFY(ClickTo(Query5_dhcp->BtnBack, Query4));
    QVERIFY(ClickTo(Query4->BtnNext, Query5_dhcp));
    QVERIFY(Query5_dhcp->RadioBtnDomain1->isVisible());
    // The button is reused: its caption changes from a.example to b.example. As the user's choice
    // is Other by now, the stored domain is not affected.
    QCOMPARE(Query5_dhcp->RadioBtnDomain1->text(), QStringLiteral("b.example"));
    QVERIFY(Query5_dhcp->RadioBtnOtherDomain->isChecked());
    QCOMPARE(Query5_dhcp->EditDomain->text(), QStringLiteral(" typed domain "));
    // A gateway found only now gets its button, but the choice stays with Other and the typed
    // text.
    QVERIFY(Query5_dhcp->RadioBtnGateway1->isVisible() && Query5_dhcp->RadioBtnOtherGateway->isChecked());
    // A row the user never touched takes a new first suggestion.
    QVERIFY(ClickTo(Query5_dhcp->BtnNext, Query6));
    QCOMPARE(CorvaneData->Domain, std::string(" typed domain "));
    QCOMPARE(CorvaneData->Gateway, std::string("not an address"));
    QCOMPARE(CorvaneData->Nameserver, std::string("10.0.0.53"));
  }

  // An empty name makes the password question pointless, so its panel goes and the questions below
  // move up. The test drives this with key strokes, as the page has to react while the user types.
  void adminPageHidesPasswordWithEmptyName() {
    Start();
    PassWelcome(false, Query4);
    QVERIFY(ClickTo(Query4->BtnNext, Query6));
    QCOMPARE(Query6->EditPasswordAdmin->echoMode(), QLineEdit::Password);
    Query6->EditNameAdmin->selectAll();
    QTest::keyClick(Query6->EditNameAdmin, Qt::Key_Delete);
    QVERIFY(Query6->PanelPasswordAdmin->isHidden());
    // With the password panel gone, the same 30 pixels are measured from the name panel.
    QCOMPARE(Query6->PanelNameIP->y(), Bottom(Query6->PanelNameAdmin) + 30);
    QTest::keyClick(Query6->EditNameAdmin, Qt::Key_Space);
    QVERIFY(Query6->PanelPasswordAdmin->isVisible());  // blanks count as a name
    QCOMPARE(Query6->PanelNameIP->y(), Bottom(Query6->PanelPasswordAdmin) + 30);
    // Deletes the blank typed above, so the page is left with an empty name.
    QTest::keyClick(Query6->EditNameAdmin, Qt::Key_Backspace);
    Query6->EditNumberIP->setText(QStringLiteral("999.1.1.1"));
    QVERIFY(ClickTo(Query6->BtnNext, Overview));
    QCOMPARE(CorvaneData->AdminName, std::string());
    // The default password is stored although its panel is hidden and the name is empty. Whoever
    // reads the data has to look at the name first.
    QCOMPARE(CorvaneData->AdminPassword, DefaultAdminPassword);
    QCOMPARE(CorvaneData->IpNumber, std::string("999.1.1.1"));
  }

  // Closing the page by its window frame has to end the whole wizard, not leave hidden pages
  // behind that keep the program running.
  void closingQuery6EndsTheWizardOnTheStandardPath() {
    Start();
    PassWelcome(false, Query4);
    QVERIFY(ClickTo(Query4->BtnNext, Query6));
    // Declared before the filters are installed and taken off them at the end, so the pages do not
    // call it once the test is over.
    TCloseCounter closes;
    // The pages before Query6, nearest first. On the standard path only Query4 and Corvane have
    // been shown; the other three have existed hidden since the start.
    const std::initializer_list<QWidget*> chain{Query5_dhcp, Query4, Query2, Query, Corvane};
    for (QWidget* page : chain) page->installEventFilter(&closes);
    QVERIFY(Query6->close());
    // Waits instead of checking at once, since the last windows may go only when the event loop
    // runs.
    QVERIFY(WaitFor([] { return VisibleTopLevels().empty(); }));
    // Every predecessor got its close request, also those never shown.
    for (QWidget* page : chain) QCOMPARE(closes.Closed.count(page), 1);
    for (QWidget* page : chain) page->removeEventFilter(&closes);
  }

  // Answers are written as lines of the form key=value, so a line break inside an answer would
  // begin a line of its own. The first part tries the fields of all pages directly, the second
  // goes through the clipboard to the written lines.
  void fieldsTakeNoLineBreaks() {
    Start();
    // Every text field of every page joins the lines it is given.
    for (QWidget* page : QApplication::topLevelWidgets())
      for (QLineEdit* edit : page->findChildren<QLineEdit*>()) {
        // An editable combo box has a line edit inside, which is not an answer field and is exempt
        // from the rule.
        if (qobject_cast<QComboBox*>(edit->parentWidget()) != nullptr) continue;  // the language list
        // Covers a lone line feed, the pair of carriage return and line feed, and a trailing
        // carriage return. The breaks vanish without a blank in their place.
        edit->setText(QStringLiteral("a\nb\r\nc\r"));
        QVERIFY2(edit->text() == QStringLiteral("abc"), qPrintable(page->objectName() + "." + edit->objectName()));
        // And the breaks that only some readers split at: VT, FF, FS, GS,
        // RS, NEL, LINE SEPARATOR, PARAGRAPH SEPARATOR.
        edit->setText(QString::fromUtf8("d\ve\ff\x1cg\x1dh\x1ei\xc2\x85j\xe2\x80\xa8k\xe2\x80\xa9l"));
        QVERIFY2(edit->text() == QStringLiteral("defghijkl"),
                 qPrintable(page->objectName() + "." + edit->objectName()));
      }

    // Pasted answers: a password with its trailing line feed, a name with a
    // line that looks like a key of its own.
    PassWelcome(false, Query4);
    QVERIFY(ClickTo(Query4->BtnNext, Query6));
    QGuiApplication::clipboard()->setText(QStringLiteral("s3cret\n"));
    // Emptied first, so that the field holds the pasted text alone and not the default password
    // with something added.
    Query6->EditPasswordAdmin->clear();
    Query6->EditPasswordAdmin->paste();
    QCOMPARE(Query6->EditPasswordAdmin->text(), QStringLiteral("s3cret"));
    QGuiApplication::clipboard()->setText(QStringLiteral("name\nallow_reboot=true"));
    Query6->EditNameAdmin->selectAll();
    Query6->EditNameAdmin->paste();
    // The two lines are joined to one word. With the break kept, the second half would have become
    // an allow_reboot entry.
    QCOMPARE(Query6->EditNameAdmin->text(), QStringLiteral("nameallow_reboot=true"));
    QVERIFY(ClickTo(Query6->BtnNext, Overview));
    QCOMPARE(CorvaneData->AdminPassword, std::string("s3cret"));
    const std::vector<std::string> lines = PropertyLines(*CorvaneData);
    // The number of lines is fixed, so an answer that smuggled in a break would raise it above 21.
    QCOMPARE(lines.size(), size_t(21));
    QCOMPARE(lines[0], std::string("allow_reboot=false"));
    // The text that looks like a key stays part of the name's value, and the real allow_reboot in
    // the first line is still false.
    QCOMPARE(lines[12], std::string("tevro_admin_user_name=nameallow_reboot=true"));
  }

  // The page, field and choice columns hold object names, which the test looks up with
  // findChild(). The rows mix the ways of reaching a field over both pages that have Other fields.
  void otherFieldsSelectTheirChoice_data() {
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QString>("how");  // mouse, tab or typing
    // Tab only passes through a field on its way to the next question; the
    // first character typed there chooses it.
    QTest::addColumn<bool>("choosesAtOnce");
    QTest::newRow("repository by mouse") << "Query"
                                         << "EditRepo"
                                         << "RadioBtnOtherRepo"
                                         << "mouse" << true;
    QTest::newRow("proxy by typing") << "Query"
                                     << "EditProxy"
                                     << "RadioBtnOtherProxy"
                                     << "typing" << true;
    // Reaching the field by Tab must not change the answer, or walking through the page with the
    // keyboard would select one Other after another.
    QTest::newRow("no-cache repository by Tab") << "Query"
                                                << "EditOtherNoCache"
                                                << "RadioBtnOtherNoCache"
                                                << "tab" << false;
    QTest::newRow("Grafana by typing") << "Query"
                                       << "EditGrafanaRepo"
                                       << "RadioBtnOtherGrafanaRepo"
                                       << "typing" << true;
    QTest::newRow("netmask by mouse") << "Query5_dhcp"
                                      << "EditNetmask"
                                      << "RadioBtnOtherMask"
                                      << "mouse" << true;
    QTest::newRow("domain by typing") << "Query5_dhcp"
                                      << "EditDomain"
                                      << "RadioBtnOtherDomain"
                                      << "typing" << true;
    QTest::newRow("gateway by Tab") << "Query5_dhcp"
                                    << "EditGateway"
                                    << "RadioBtnOtherGateway"
                                    << "tab" << false;
  }

  // Brings each field into use in the given way, checks when its radio button becomes checked,
  // then replaces the text and follows it into the stored data.
  void otherFieldsSelectTheirChoice() {
    QFETCH(QString, page);
    QFETCH(QString, field);
    QFETCH(QString, choice);
    QFETCH(QString, how);
    QFETCH(bool, choosesAtOnce);
    // Gives the netmask, gateway and domain rows a suggestion each, which is then the chosen one.
    // With nothing found, Other would be checked from the start and there would be nothing left to
    // show.
    env->SetNmcliOutput(NmcliBlock({{"IP4.ADDRESS[1]", "192.168.178.27/24"},
                                    {"IP4.GATEWAY", "192.168.178.1"},
                                    {"IP4.DOMAIN[1]", "intra.example"}}));
    Start();
    TTevroLinuxInstallerQueryForm* shown = nullptr;
    if (page == QLatin1String("Query")) {
      PassWelcome(true, Query);
      shown = Query;
    } else {
      PassWelcome(false, Query4);
      Query4->RadioBtnDhcpYes->setChecked(true);
      QVERIFY(ClickTo(Query4->BtnNext, Query5_dhcp));
      shown = Query5_dhcp;
    }
    auto* edit = shown->findChild<QLineEdit*>(field);
    auto* radio = shown->findChild<QRadioButton*>(choice);
    QVERIFY(edit && radio);
    // The precondition of the test: were Other chosen already, the checks below would pass without
    // proving anything.
    QVERIFY(!radio->isChecked());
    if (how == QLatin1String("mouse")) {
      QTest::mouseClick(edit, Qt::LeftButton);
    } else if (how == QLatin1String("tab")) {
      // Passing the reason has the same effect on the field as arriving by Tab, without depending
      // on the tab order of the page.
      edit->setFocus(Qt::TabFocusReason);
    } else {
      QTest::keyClicks(edit, QStringLiteral("x"));
    }
    // True for mouse and typing, false for Tab. In the Tab case the next block types one
    // character, and only that selects Other.
    QCOMPARE(radio->isChecked(), choosesAtOnce);
    if (!choosesAtOnce) {
      QTest::keyClicks(edit, QStringLiteral("x"));
      QVERIFY(radio->isChecked());
    }
    edit->setFocus(Qt::OtherFocusReason);
    // Removes the "x" typed earlier and the field's former content in one go, so exactly the new
    // text is stored.
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("typed value"));

    std::string stored;
    if (shown == Query) {
      QVERIFY(ClickTo(Query->BtnNext, Query2));
      // Maps the field's object name to the member it is stored in. A new data row needs an entry
      // here or in the map below, because at() throws for an unknown name.
      const std::map<QString, std::string*> fields = {{"EditRepo", &CorvaneData->Repo},
                                                      {"EditProxy", &CorvaneData->Proxy},
                                                      {"EditOtherNoCache", &CorvaneData->RepoNoCache},
                                                      {"EditGrafanaRepo", &CorvaneData->GrafanaRepo}};
      stored = *fields.at(field);
    } else {
      QVERIFY(ClickTo(Query5_dhcp->BtnNext, Query6));
      const std::map<QString, std::string*> fields = {{"EditNetmask", &CorvaneData->Netmask},
                                                      {"EditDomain", &CorvaneData->Domain},
                                                      {"EditGateway", &CorvaneData->Gateway}};
      stored = *fields.at(field);
    }
    QCOMPARE(stored, std::string("typed value"));
  }

  // Next stands at the same place on successive pages, so the second click of a double click would
  // hit the page that has just appeared and skip it unread. The test checks that such a click has
  // no effect, while a later click or a key press does.
  void secondClickOfADoubleClickIsIgnored() {
    Start();
    PassWelcome(false, Query4);
    // The second click of a double click: 100 ms (event time) after the
    // first, through the page's window as the desktop delivers it.
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    // The test's second click comes 100 ms after the first. With a shorter system interval it
    // would rightly count as a separate click, and the checks below would make no sense.
    QVERIFY(interval > 100);
    auto secondClickOn = [](QWidget* target) {
      // After each click Qt Test moves its event clock ahead by the double click interval, so that
      // successive clicks are not taken for a double one. Taking back all but 100 ms puts the next
      // press 100 ms after the previous click.
      QTest::lastMouseTimestamp -= QTest::mouseDoubleClickInterval - 100;
      QWidget* window = target->window();
      // Sent to the native window, with the point converted to its coordinates. Events given
      // straight to the widget would bypass the window on which the page has to catch them.
      QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, target->mapTo(window, target->rect().center()));
      // Gives a page change that was wrongly started time to happen. Without the wait the check
      // afterwards could pass too early.
      QTest::qWait(20);
    };

    QVERIFY(ClickTo(Query4->BtnNext, Query6));
    // Still within the interval of the click that opened Query6, and at the very button under the
    // pointer.
    secondClickOn(Query6->BtnNext);
    QVERIFY(Query6->isVisible() && !Overview->isVisible());
    // The page's answers are not stored unseen.
    Query6->EditNameAdmin->setText(QStringLiteral("seen"));

    // A later click acts.
    QVERIFY(ClickTo(Query6->BtnNext, Overview));
    // The name was set after the ignored click, so finding it here shows that the answers were
    // taken at the later click.
    QCOMPARE(CorvaneData->AdminName, std::string("seen"));
    secondClickOn(Overview->BtnFinish);
    // Finish disables the overview as soon as it starts its work, so an overview that is still
    // enabled shows that the click did not get through.
    QVERIFY(!Password->isVisible() && Overview->isEnabled());
    QVERIFY(ClickTo(Overview->BtnBack, Query6));
    secondClickOn(Query6->BtnBack);
    QVERIFY(Query6->isVisible() && !Query4->isVisible());
    // Any press on the new page, not only on its buttons; the keyboard acts at once.
    QVERIFY(ClickTo(Query6->BtnNext, Overview));
    QVERIFY(ClickTo(Overview->BtnBack, Query6));
    // Gives the focus a known place, so that a press which moved it to the field could be noticed
    // below.
    Query6->BtnNext->setFocus();
    secondClickOn(Query6->EditNumberIP);
    QVERIFY(Query6->BtnNext->hasFocus());
    // Follows the ignored press directly: the block concerns the mouse only, and the key leads on
    // to the overview.
    QTest::keyClick(Query6->BtnNext, Qt::Key_Space);
    QVERIFY(WaitFor([] { return Overview->isVisible(); }));
  }

  // Long captions multiplied by four languages, since the width of "Other" differs between them
  // and takes room from the suggestions.
  void networkRowsFitThePanel_data() {
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("nmcli");
    QTest::addColumn<QString>("longDomain");  // a suggestion too long for the panel, or empty
    const QString twoLongDomains = NmcliBlock(
        {{"IP4.DOMAIN[1]", "engineering.corp.example.com"}, {"IP4.DOMAIN[2]", "branch-office.corp.example.com"}});
    const QString twoAddresses =
        NmcliBlock({{"IP4.ADDRESS[1]", "192.168.178.27/24"}, {"IP4.ADDRESS[2]", "172.16.105.4/20"}});
    // Three long values for netmask, address, domain and nameserver: the worst case, in which so
    // many rows wrap that the usual distance between them no longer fits.
    const QString everything = NmcliBlock({{"IP4.ADDRESS[1]", "192.168.178.27/24"},
                                           {"IP4.ADDRESS[2]", "172.16.105.4/20"},
                                           {"IP4.ADDRESS[3]", "10.200.30.40/16"},
                                           {"IP4.DOMAIN[1]", "engineering.corp.example.com"},
                                           {"IP4.DOMAIN[2]", "branch-office.corp.example.com"},
                                           {"IP4.DOMAIN[3]", "headquarters.corp.example.com"},
                                           {"IP4.DNS[1]", "192.168.178.254"},
                                           {"IP4.DNS[2]", "172.16.100.254"},
                                           {"IP4.DNS[3]", "10.200.255.254"},
                                           {"IP4.GATEWAY", "192.168.178.1"}});
    const QString tooLong =
        QStringLiteral("a-very-long-department-name.another-long-part.yet-another-subdomain.corp.example.com");
    // addRow() formats the row's name, so each combination can be run by itself. The word
    // "everything" in the name is evaluated by the test and must stay.
    for (const char* lang : {"de", "en", "es", "fr"}) {
      QTest::addRow("%s, two long domains", lang) << lang << twoLongDomains << QString();
      QTest::addRow("%s, two addresses", lang) << lang << twoAddresses << QString();
      QTest::addRow("%s, everything three times", lang) << lang << everything << QString();
    }
    QTest::newRow("en, domain longer than the panel")
        << "en" << NmcliBlock({{"IP4.DOMAIN[1]", "intra.example"}, {"IP4.DOMAIN[2]", qPrintable(tooLong)}}) << tooLong;
  }

  // Checks each row within its panel first, then the distances between the panels, and last the
  // caption that is too long even for a line of its own.
  void networkRowsFitThePanel() {
    QFETCH(QString, lang);
    QFETCH(QString, nmcli);
    QFETCH(QString, longDomain);
    // The territory is a placeholder, so the language has to be recognised from the part before
    // the underscore.
    env->SetLanguageEnvironment(lang + QStringLiteral("_XX.UTF-8"));
    env->SetNmcliOutput(nmcli);
    Start();
    PassWelcome(false, Query4);
    Query4->RadioBtnDhcpYes->setChecked(true);
    QVERIFY(ClickTo(Query4->BtnNext, Query5_dhcp));
    for (TPanel* panel : NetworkPanels()) {
      CheckRowFitsThePanel(panel);
      // The helper's QVERIFY2 leaves only the helper. Without this line the test would go on and
      // bury the first message under further ones.
      if (QTest::currentTestFailed()) return;
    }
    // The rows stand one below the other, 20 pixels apart or, when they
    // wrapped a lot, closer, but always 10 pixels above the buttons.
    const QList<TPanel*> panels = NetworkPanels();
    // Measured once between the first two rows; the loop then requires the same distance for the
    // others, so a squeezed page is squeezed evenly.
    const int gap = panels[1]->y() - Bottom(panels[0]);
    for (int i = 1; i < panels.size(); ++i) QCOMPARE(panels[i]->y() - Bottom(panels[i - 1]), gap);
    QVERIFY(gap > 0 && gap <= 20);
    QCOMPARE(Query5_dhcp->PanelNetmask->y(), 30);
    QVERIFY2(Bottom(Query5_dhcp->PanelGateway) <= Query5_dhcp->BtnNext->y() - 10,
             qPrintable(QString::number(Bottom(Query5_dhcp->PanelGateway))));
    // Only the rows with three of everything may be squeezed. The others have enough room, so a
    // smaller distance there means that space is wasted somewhere.
    if (!QByteArray(QTest::currentDataTag()).contains("everything")) QCOMPARE(gap, 20);

    if (!longDomain.isEmpty()) {
      // Shortened on the page, whole as its hint and as the stored value.
      QRadioButton* shortened = Query5_dhcp->RadioBtnDomain2;
      // U+2026 is the ellipsis that marks the shortened caption.
      QVERIFY(shortened->text() != longDomain && shortened->text().contains(QChar(0x2026)));
      QCOMPARE(shortened->toolTip(), longDomain);
      // The neighbour fits and so has no hint. ShownNetworkValues() relies on this: an empty hint
      // means that the caption is the whole value.
      QCOMPARE(Query5_dhcp->RadioBtnDomain1->toolTip(), QString());
      ClickButton(shortened);
      QVERIFY(ClickTo(Query5_dhcp->BtnNext, Query6));
      // The stored value must be the whole domain. Taking the button's caption would write the
      // shortened text with the ellipsis.
      QCOMPARE(QString::fromStdString(CorvaneData->Domain), longDomain);
    }
  }

  void otherFieldsStandOneBelowTheOther_data() {
    QTest::addColumn<QString>("lang");
    // German "Other:" agrees with each noun (Andere:, Anderer:, Anderes:).
    for (const char* lang : {"de", "en", "es", "fr"}) QTest::newRow(lang) << lang;
  }

  // With no suggestions the five Other buttons start at the left edge, and the fields after them
  // form a column, although the captions differ in length.
  void otherFieldsStandOneBelowTheOther() {
    QFETCH(QString, lang);
    env->SetLanguageEnvironment(lang + QStringLiteral("_XX.UTF-8"));
    Start();  // nothing detected: each row is its Other and the field
    PassWelcome(false, Query4);
    Query4->RadioBtnDhcpYes->setChecked(true);
    QVERIFY(ClickTo(Query4->BtnNext, Query5_dhcp));
    // Collects the fields' left edges in page coordinates, since x() is relative to each field's
    // own panel. A set keeps equal values once, so a size of 1 means that they are aligned.
    QSet<int> fieldLefts;
    for (QLineEdit* edit : {Query5_dhcp->EditNetmask, Query5_dhcp->EditAddress, Query5_dhcp->EditDomain,
                            Query5_dhcp->EditNameserver, Query5_dhcp->EditGateway})
      fieldLefts.insert(edit->mapTo(Query5_dhcp, QPoint(0, 0)).x());
    QCOMPARE(fieldLefts.size(), 1);
    // Every caption whole beside its field.
    for (QRadioButton* other :
         {Query5_dhcp->RadioBtnOtherMask, Query5_dhcp->RadioBtnOtherAddress, Query5_dhcp->RadioBtnOtherDomain,
          Query5_dhcp->RadioBtnOtherNameserver, Query5_dhcp->RadioBtnOtherGateway})
      QVERIFY2(other->width() >= other->sizeHint().width(), qPrintable(other->objectName()));
  }

  void productNamesNeverBreakInWrappedTexts_data() {
    QTest::addColumn<QString>("lang");
    for (const char* lang : {"de", "en", "es", "fr"}) QTest::newRow(lang) << lang;
  }

  // Wraps the shown texts at many widths and requires that no line begins inside a product name.
  // The same texts without the joiners serve as the counter-check, and the wait page's texts must
  // also fit into their label.
  void productNamesNeverBreakInWrappedTexts() {
    QFETCH(QString, lang);
    env->SetLanguageEnvironment(lang + QStringLiteral("_XX.UTF-8"));
    ToOverview();
    // The wait page's texts come from a catalogue of their own, which is loaded here so that they
    // can be looked up without running an installation.
    LanguageObject->LoadCatalogue(ExecuterCatalogue);
    const auto executer = [](const char* id) { return ResourceText(ExecuterCatalogue, id); };
    // One text together with the font and width its label gives it. The last two members switch on
    // further checks for those texts that need them.
    struct Shown {
      QString text;
      QFont font;
      int width;
      int height;           ///< room for the lines, or 0
      bool firstLineWhole;  ///< its first paragraph fits on one line
    };
    const QLabel* wait = Wait->LabelWait;
    // Only the French text of the overview's label is required to keep its first paragraph on one
    // line.
    const bool french = lang == QLatin1String("fr");
    const QList<Shown> texts = {
        {Corvane->LabelWelcome->text(), Corvane->LabelWelcome->font(), Corvane->LabelWelcome->width(), 0, false},
        {Overview->LabelFinish->text(), Overview->LabelFinish->font(), Overview->LabelFinish->width(), 0, french},
        // The wait page's texts as the run shows them; they fit its label.
        {KeepProductNamesWhole(QStr(executer("rsinstall") + "l-tevro-server" + PunctuationMark(":") + "\n" +
                                    executer("rswait") + "\n" + executer("rssomemin"))),
         wait->font(), wait->width(), wait->height(), true},
        {KeepProductNamesWhole(QStr(executer("rsdownloadlatest") + "l-tevro-server... \n" + executer("rssomemin"))),
         wait->font(), wait->width(), wait->height(), true},
        {KeepProductNamesWhole(
             QStr(executer("rsinstall") + "downloaded_l-tevro-server_4.3.1.6-1... \n" + executer("rssomemin"))),
         wait->font(), wait->width(), wait->height(), false},
    };
    // The joiners are optional in the pattern, so it finds the names in the prepared text and in
    // the raw one. The longer alternative with l- comes first, so that the prefix counts as part
    // of the name.
    static const QRegularExpression name(QStringLiteral("l-\u2060?tevro-\u2060?server|tevro-\u2060?(server|Corvane)"));
    bool rawBreaksSomewhere = false;
    for (const Shown& shown : texts) {
      QVERIFY2(shown.text.contains(name), qPrintable(shown.text));
      // At the label's own width and at every other one a label may get.
      for (int width = 60; width <= 440; ++width) {
        // The label's real width is tested along with the running one, because it need not lie
        // between 60 and 440.
        const int widths[] = {width, shown.width};
        for (int w : widths) {
          const QList<int> breaks = LineStarts(shown.text, shown.font, w);
          for (auto it = name.globalMatch(shown.text); it.hasNext();) {
            const auto match = it.next();
            // A line may begin exactly at the start of a name or right after its end. Only
            // positions strictly between the two tear it apart.
            for (int at : breaks)
              QVERIFY2(at <= match.capturedStart() || at >= match.capturedEnd(),
                       qPrintable(QStringLiteral("%1 px: %2").arg(w).arg(shown.text)));
          }
        }
        // Without the joiners the same text does break inside a name.
        const QString raw = WithoutJoiners(shown.text);
        for (int at : LineStarts(raw, shown.font, width))
          for (auto it = name.globalMatch(raw); it.hasNext();) {
            const auto match = it.next();
            // One such break in any text at any width is enough, since this is only the
            // counter-check.
            if (at > match.capturedStart() && at < match.capturedEnd()) rawBreaksSomewhere = true;
          }
      }
      if (shown.firstLineWhole) {
        // LineStarts() reports wraps only. If the first wrap comes after a line feed, the first
        // paragraph was over by then and therefore fitted on its line.
        const QList<int> starts = LineStarts(shown.text, shown.font, shown.width);
        QVERIFY2(starts.isEmpty() || shown.text.left(starts.first()).contains(QLatin1Char('\n')),
                 qPrintable(shown.text));
      }
      // Texts with a height of 0 have no limit to keep and are skipped.
      if (shown.height > 0) {
        int height = 0;
        LineStarts(shown.text, shown.font, shown.width, &height);
        QVERIFY2(height <= shown.height, qPrintable(QStringLiteral("%1 px: %2").arg(height).arg(shown.text)));
      }
    }
    // Without this the test could pass merely because no width ever forced a break near a name,
    // and the joiners would be proven useless or useful by chance.
    QVERIFY(rawBreaksSomewhere);
    QCOMPARE(WithoutJoiners(Overview->LabelFinish->text()), Gui("rsstartinstallation"));
  }

  // The joiners are invisible but real characters, so they may go only where a name is read as a
  // name. In paths, addresses and longer words they would spoil copying and comparing.
  void productNamesKeptWholeOnlyAsNames_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    // The word joiner U+2060 has no width and forbids a line break at its place. It goes after
    // each hyphen of a name, where wrapping could otherwise begin a new line.
    const QString j(QChar(0x2060));
    QTest::newRow("a word") << "Installation of l-tevro-server:"
                            << "Installation of l-" + j + "tevro-" + j + "server:";
    // Both names in a sentence are treated, and the full stop at the end does not keep the second
    // one from being recognised.
    QTest::newRow("two names") << "tevro-Corvane installs tevro-server."
                               << "tevro-" + j + "Corvane installs tevro-" + j + "server.";
    // An underscore on either side still counts as the border of a name, although it is a word
    // character in regular expressions.
    QTest::newRow("package directory") << "downloaded_l-tevro-server_4.3.1.6-1..."
                                       << "downloaded_l-" + j + "tevro-" + j + "server_4.3.1.6-1...";
    // Part of a path: the text has to come back unchanged, even though the full name occurs in it.
    QTest::newRow("log path") << "/var/log/tevro-corvane-l-tevro-server.log"
                              << "/var/log/tevro-corvane-l-tevro-server.log";
    QTest::newRow("manual address") << "https://docs.tevro.example.org/tevro-manual/server/"
                                    << "https://docs.tevro.example.org/tevro-manual/server/";
    // Here the dot is followed by more of the host name, unlike the full stop in the row with two
    // names, so this is not a product name.
    QTest::newRow("host name") << "tevro-server.example.org"
                               << "tevro-server.example.org";
    // A further part in front, or a digit or letter behind, makes it a different word.
    QTest::newRow("other words") << "my-tevro-server2 tevro-servers"
                                 << "my-tevro-server2 tevro-servers";
  }

  void productNamesKeptWholeOnlyAsNames() {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(KeepProductNamesWhole(text), shown);
  }

  void passwordLabelPunctuation_data() {
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("label");
    QTest::newRow("en") << "en"
                        << "Password:";
    QTest::newRow("fr: no-break space before the colon") << "fr"
                                                         << "Mot de passe\u00a0:";
  }

  // Checks the label with literal texts, because the space before the colon depends on the
  // language and is easily lost when caption and colon are put together.
  void passwordLabelPunctuation() {
    QFETCH(QString, lang);
    QFETCH(QString, label);
    env->SetLanguageEnvironment(lang + QStringLiteral("_XX.UTF-8"));
    ToOverview();
    TWaitActivationBlocker blocker;
    Wait->installEventFilter(&blocker);
    QVERIFY(ClickTo(Overview->BtnFinish, Password));
    QCOMPARE(Password->LabelPassword->text(), label);
    Wait->removeEventFilter(&blocker);
  }

  // Follows the password page through its whole life: opening over the disabled overview, wrong
  // tries, closing and Back, the right password, and the closing that ends the wizard. The order
  // matters, since the message count runs on through all the steps.
  void passwordPage() {
    ToOverview();
    // Takes the place of the real sudo and su calls. It answers with prepared results and records
    // command, password and method, which are compared below.
    TElevationStandIn runner(*env);
    TWaitActivationBlocker blocker;
    Wait->installEventFilter(&blocker);

    QVERIFY(ClickTo(Overview->BtnFinish, Password));
    // The overview stays in view behind the page but takes no input, so a second password page
    // cannot be opened from it.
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
    // The margin of 16 pixels is the same on the right as on the left, where Back stands at x 16.
    QCOMPARE(Password->BtnFinish->x(), 338 - 16 - Corvane->BtnFinishWidth);
    QCOMPARE(Password->BtnFinish->y(), Password->BtnBack->y());
    QVERIFY(Bottom(Password->PanelPassword) <= Password->BtnBack->y());
    QCOMPARE(Password->EditPassword->echoMode(), QLineEdit::Password);
    // The box is clicked twice to see the password appear and then be masked again.
    QTest::mouseClick(Password->CheckBoxShowPassword, Qt::LeftButton);
    QCOMPARE(Password->EditPassword->echoMode(), QLineEdit::Normal);
    QTest::mouseClick(Password->CheckBoxShowPassword, Qt::LeftButton);
    QCOMPARE(Password->EditPassword->echoMode(), QLineEdit::Password);

    // Wrong password, by button and by Enter: one message per try.
    runner.SetAnswers({{false, "Sorry, try again."}, {false, "Sorry, try again."}, {false, "Sorry, try again."}});
    QTest::keyClicks(Password->EditPassword, QStringLiteral("wrong"));
    ClickButton(Password->BtnFinish);
    QCOMPARE(env->Dialogs.Messages.size(), size_t(1));
    QCOMPARE(env->Dialogs.Messages[0], std::string("Authentication failed.\nPlease check your password!"));
    QTest::keyClick(Password->EditPassword, Qt::Key_Return);
    QTest::keyClick(Password->EditPassword, Qt::Key_Enter);
    QCOMPARE(env->Dialogs.Messages.size(), size_t(3));
    // A refused password runs just the mkdir. No directory was made, so there is nothing to
    // remove, and no rm appears.
    QCOMPARE(runner.Commands(), (std::vector<std::string>(3, "mkdir /root/testDir")));
    QCOMPARE(runner.Calls()[0].Password, std::string("wrong"));
    QVERIFY(runner.Calls()[0].UseSudo);
    // The wait page was not shown once, so a wrong password has not started an installation.
    QVERIFY(!Password->Authenticated && Password->isVisible() && blocker.Shown == 0);

    // Closing before success re-enables the overview and ends nothing.
    QVERIFY(Password->close());
    // Before success, closing counts as going back: the collected answers must survive. The same
    // close() at the end of this test, after success, releases them.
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
    // Drops the calls recorded so far, so that the lists and indices below cover the following try
    // alone.
    runner.Clear();
    QTest::mouseClick(Password->RadioBtnRoot, Qt::LeftButton);
    // A quote, a dollar sign, a backtick and a backslash: characters that a shell would interpret.
    // The recorded password has to be the same, character by character.
    Password->EditPassword->setText(QStringLiteral("r\"o$o`t\\"));
    QTest::keyClick(Password->EditPassword, Qt::Key_Return);
    // mkdir proves that the password gives root rights, and rm removes the trace of the test. Only
    // both together mean success.
    QCOMPARE(runner.Commands(), (std::vector<std::string>{"mkdir /root/testDir", "rm -rf /root/testDir"}));
    QCOMPARE(runner.Calls()[0].Password, std::string("r\"o$o`t\\"));
    QVERIFY(!runner.Calls()[0].UseSudo);
    QVERIFY(Password->Authenticated);
    // Still the three messages of the wrong tries, so success is silent.
    QCOMPARE(env->Dialogs.Messages.size(), size_t(3));
    QCOMPARE(blocker.Shown, 1);

    // The end of the installation closes the password page: data released, wizard ended.
    Wait->hide();
    QVERIFY(Password->close());
    // After success the page owns the end of the wizard: closing it releases the answers, so the
    // pointer must not be used from here on.
    QVERIFY(CorvaneData == nullptr);
    QVERIFY(WaitFor([] { return VisibleTopLevels().empty(); }));
    Wait->removeEventFilter(&blocker);
  }

  // Finish on the overview runs the checks before the password page: all
  // passed, the password page opens; one failed, the dialog lists every check
  // and Back and Install anyway do what they say.
  void checksBeforeThePasswordPage_data() {
    // Names the thing to be broken. The test turns the name into settings, files or limits, so a
    // new row also needs a branch there.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QStringList>("failed");  // the checks listed as failed
    QTest::addColumn<QString>("reason");      // part of the first failed one's reason
    QTest::newRow("all pass") << "" << QStringList() << "";
    QTest::newRow("servers down") << "servers down" << QStringList{"Package server", "Interpreter repository"}
                                  << "cannot be reached.";
    // The reason has to name the missing tool, so that the user knows what to install.
    QTest::newRow("tool missing") << "tool missing" << QStringList{"Tools of the installation"} << "Missing: cpio";
    QTest::newRow("too little space") << "too little space"
                                      << QStringList{"Free space for the setup package",
                                                     "Free space for the interpreter"}
                                      << " MiB needed";
  }

  // Breaks one condition, clicks Finish and reads the dialog. With a failure the dialog is gone
  // through twice, once for each of its buttons.
  void checksBeforeThePasswordPage() {
    QFETCH(QString, fault);
    QFETCH(QStringList, failed);
    QFETCH(QString, reason);
    if (fault == "servers down") {
      // The settings the pages are created with.
      const QString port = QString::number(ClosedLoopbackPort());
      // The first address is written without a scheme, the second with one. Both point to a local
      // port on which nothing listens, so the attempt fails quickly and without any network.
      env->Settings.PackageServerUrl43 = ("127.0.0.1:" + port + "/v43/").toStdString();
      env->Settings.ScriptInterpreterUrl = ("http://127.0.0.1:" + port + "/interp/").toStdString();
    }
    ToOverview();
    if (fault == "servers down") {
      QVERIFY(QFile::remove(env->BinDir() + "/wget"));  // the real one, to a port where nothing listens
    } else if (fault == "tool missing") {
      // PATH holds the fakes and every tool of the run but cpio.
      for (const char* tool : {"gzip", "gunzip", "tar", "gpgv"})
        QVERIFY(QFile::link(QStandardPaths::findExecutable(tool), env->BinDir() + "/" + tool));
      // Only after the links were made: findExecutable() searches PATH itself and would no longer
      // find the real tools.
      qputenv("PATH", env->BinDir().toLocal8Bit());
    } else if (fault == "too little space") {
      // Both too large: each check fails on its own, whether /root and the
      // program's directory share a file system or not.
      Overview->PreflightLimits.DownloadSpaceBytes = quint64(1) << 60;
      // 2 to the power of 60 bytes is one exbibyte, more than the free space of an ordinary disk,
      // so the check fails without the disk having to be filled.
      Overview->PreflightLimits.InterpreterSpaceBytes = quint64(1) << 60;
    }
    // The overview owns the dialog. The plain pointer is fetched after ToOverview(), when the
    // pages exist, and used only while they do.
    TPreflightDialog* dialog = Overview->PreflightDialog.get();

    // ClickTo would not fit here: what opens next, the password page or the dialog, depends on the
    // checks.
    ClickButton(Overview->BtnFinish);
    if (failed.isEmpty()) {
      QVERIFY(WaitFor([] { return Password->isVisible(); }));
      QVERIFY(!dialog->isVisible() && !Overview->isEnabled());
      // The dialog stays closed when nothing failed, so the log is the only place where the passed
      // checks can be seen.
      QVERIFY(env->LogText().find("Check host name: passed (server.example.org is a valid DNS hostname)") !=
              std::string::npos);
      return;
    }
    // Round 0 leaves the dialog with Back, round 1 with Install anyway. The identical checks at
    // the top of both rounds show that a second Finish lists the same results again, without rows
    // left over from the first.
    for (int round = 0; round < 2; ++round) {
      QVERIFY(WaitFor([dialog] { return dialog->isVisible(); }));
      QVERIFY(!Password->isVisible() && !Overview->isEnabled());
      QCOMPARE(dialog->windowTitle(), Gui("rspreflightcaption"));
      QCOMPARE(dialog->BtnBack->text(), Common("rsback"));
      QCOMPARE(dialog->BtnInstallAnyway->text(), Gui("rsinstallanyway"));
      QCOMPARE(dialog->Rows.size(), size_t(6));
      QStringList listedAsFailed;
      QString firstReason;
      for (const auto& row : dialog->Rows) {
        QVERIFY(row.Result->text() == "failed" || row.Result->text() == "passed");
        // Passed checks give a reason too, not only the failed ones.
        QVERIFY(!row.Reason->text().isEmpty());
        if (row.Result->text() != "failed") continue;
        listedAsFailed << row.Check->text();
        if (firstReason.isEmpty()) firstReason = row.Reason->text();
      }
      // Compares the order as well as the names, and it also fails when a check breaks that this
      // fault should not touch.
      QCOMPARE(listedAsFailed, failed);
      QVERIFY2(firstReason.contains(reason), qPrintable(firstReason));
      if (round == 0) {
        // Back: the overview again, nothing else.
        ClickButton(dialog->BtnBack);
        QVERIFY(WaitFor([dialog] { return !dialog->isVisible(); }));
        QVERIFY(Overview->isEnabled() && Overview->isVisible() && !Password->isVisible());
        // Brings up the dialog again for the second round.
        ClickButton(Overview->BtnFinish);
      } else {
        ClickButton(dialog->BtnInstallAnyway);
        QVERIFY(WaitFor([] { return Password->isVisible(); }));
        QVERIFY(!dialog->isVisible() && !Overview->isEnabled());
      }
    }
  }

  // A directory left over from an interrupted try makes mkdir fail although the password is right.
  // These rows fix how this is told from a wrong password.
  void passwordLeftoverDirectory_data() {
    QTest::addColumn<QStringList>("answers");  // "ok" or "fail:<output>" per command
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<bool>("correct");
    // The message of mkdir is what shows that the command ran with root rights and failed only
    // because of the directory.
    const QString exists = QStringLiteral("fail:mkdir: cannot create directory '/root/testDir': File exists");
    // Four commands: mkdir fails, rm clears the leftover, the second mkdir succeeds, and the last
    // rm cleans up.
    QTest::newRow("left over, right password")
        << QStringList{exists, "ok", "ok", "ok"}
        << QStringList{"mkdir /root/testDir", "rm -rf /root/testDir", "mkdir /root/testDir", "rm -rf /root/testDir"}
        << true;
    // After the refused removal mkdir is still tried once more. Its failure decides, and no
    // further removal follows.
    QTest::newRow("left over, removal refused")
        << QStringList{exists, "fail:Sorry, try again.", "fail:Sorry, try again."}
        << QStringList{"mkdir /root/testDir", "rm -rf /root/testDir", "mkdir /root/testDir"} << false;
    // The directory is reported a second time after a removal that seemed to work. The password
    // then counts as wrong; the attempt is not repeated without end.
    QTest::newRow("left over, still there")
        << QStringList{exists, "ok", exists}
        << QStringList{"mkdir /root/testDir", "rm -rf /root/testDir", "mkdir /root/testDir"} << false;
    // Other failures do not lead to a second try, so a mistyped password costs a single attempt at
    // logging in.
    QTest::newRow("wrong password is tried once")
        << QStringList{"fail:su: Authentication failure"} << QStringList{"mkdir /root/testDir"} << false;
  }

  // Calls the check directly, without walking through the wizard, since only the sequence of
  // commands and the verdict matter here.
  void passwordLeftoverDirectory() {
    QFETCH(QStringList, answers);
    QFETCH(QStringList, commands);
    QFETCH(bool, correct);
    env->CreatePages(false);
    TElevationStandIn runner(*env);
    std::vector<std::pair<bool, std::string>> replies;
    // "fail:" has five characters, and mid(5) leaves the command's output. "ok" stands for success
    // with no output.
    for (const QString& a : answers)
      replies.emplace_back(a == "ok", a == "ok" ? std::string() : a.mid(5).toStdString());
    runner.SetAnswers(replies);
    QCOMPARE(Password->IsPasswordCorrect(), correct);
    QStringList ran;
    for (const auto& c : runner.Commands()) ran << QString::fromStdString(c);
    QCOMPARE(ran, commands);
    // One message per failed check, even when up to three commands were run for it.
    QCOMPARE(env->Dialogs.Messages.size(), size_t(correct ? 0 : 1));
  }
};

// Creates the application object and runs the slots above. The class is declared in a source file
// and uses Q_OBJECT, so its generated moc code has to be included after it.
QTEST_MAIN(TestPagesQuery)
#include "test_pages_query.moc"

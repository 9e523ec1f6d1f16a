// The pages used from the keyboard and read by a screen reader, offscreen:
// where the focus goes when a page appears, the tab order, Return, Escape and
// F1, both paths walked with keys only, the accessible names and
// descriptions in every language, the contrast of the texts against what
// lies under them, and the focus frame.
#include <QAbstractEventDispatcher>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "TevroLinuxInstaller_Accessibility.h"
#include "TevroLinuxInstaller_Hints.h"
#include "TevroLinuxInstaller_Keyboard.h"
#include "TevroLinuxInstaller_LanguageObject.h"
#include "TevroLinuxInstaller_ResourceStrings.h"
#include "support/PageTestSupport.h"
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
#include "tevrocorvane_InstallationScriptExecuter.h"
#include "tevrocorvane_QueryData.h"

namespace {

QString Common(const char* id) { return QString::fromStdString(ResourceText(CommonCatalogue, id)); }

QString NmcliOneAddress() {
  return QStringLiteral(
      "GENERAL.DEVICE:                         eth0\n"
      "IP4.ADDRESS[1]:                         192.168.178.27/24\n"
      "IP4.GATEWAY:                            192.168.178.1\n"
      "IP4.DNS[1]:                             192.168.178.1\n"
      "IP4.DOMAIN[1]:                          intra.example\n");
}

// --- keys -----------------------------------------------------------------------

QWidget* KeyTarget() {
  QWidget* focus = QApplication::focusWidget();
  return focus != nullptr ? focus : QApplication::activeWindow();
}
void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QTest::keyClick(KeyTarget(), key, modifiers);
}
void Type(const QString& text) { QTest::keyClicks(KeyTarget(), text); }
QString FocusName() { return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(); }

/// Waits until `page` ran its activation once more than `before`.
bool ActivatedAfter(TTevroLinuxInstallerBaseForm* page, int before) {
  return WaitFor([&] { return page->isVisible() && page->isActiveWindow() && page->ActivationCount() > before; });
}
/// Presses `key` and waits for `page` to become active.
bool PressTo(Qt::Key key, TTevroLinuxInstallerBaseForm* page) {
  const int before = page->ActivationCount();
  Press(key);
  return ActivatedAfter(page, before);
}
bool ClickTo(QAbstractButton* button, TTevroLinuxInstallerBaseForm* page) {
  const int before = page->ActivationCount();
  ClickButton(button);
  return ActivatedAfter(page, before);
}

/// Runs `action` once the distribution dialog is up as the active modal
/// window (the welcome page's Next waits in the dialog's event loop); closes
/// the dialog should it still be open two seconds later.
class TInDistributionDialog {
public:
  explicit TInDistributionDialog(std::function<void()> action) : action_(std::move(action)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (Distribution->isVisible() && Distribution->isActiveWindow() &&
          QApplication::activeModalWidget() == Distribution && !ran_) {
        ran_ = true;
        action_();
      } else if (++ticks_ > 200 && Distribution->isVisible()) {
        Distribution->hide();
      }
    });
    timer_.start(10);
  }
  bool Ran() const { return ran_; }

private:
  std::function<void()> action_;
  QTimer timer_;
  bool ran_ = false;
  int ticks_ = 0;
};

// --- what a page shows ----------------------------------------------------------

QRect InWindow(const QWidget* widget) { return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size()); }

/// The Tab stops of `window` as the user sees them: every visible, enabled
/// control that Tab may reach, one per radio group (its checked visible
/// button, else its first visible one), from top to bottom (by the middle
/// of each control; controls whose middles lie within 8 pixels form a line)
/// and left to right.
QList<QWidget*> VisualTabStops(QWidget* window) {
  QList<QWidget*> stops;
  std::map<QWidget*, QList<QRadioButton*>> groups;
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (!w->isVisible() || !w->isEnabled() || w->focusProxy() != nullptr) continue;
    if (auto* radio = qobject_cast<QRadioButton*>(w)) {
      groups[radio->parentWidget()] << radio;
      continue;
    }
    if (w->focusPolicy() & Qt::TabFocus) stops << w;
  }
  for (const auto& [parent, buttons] : groups) {
    auto checked = std::find_if(buttons.begin(), buttons.end(), [](QRadioButton* b) { return b->isChecked(); });
    stops << (checked != buttons.end() ? *checked : buttons.front());
  }
  std::sort(stops.begin(), stops.end(),
            [](QWidget* a, QWidget* b) { return InWindow(a).center().y() < InWindow(b).center().y(); });
  QList<QWidget*> ordered;
  for (qsizetype start = 0; start < stops.size();) {
    qsizetype end = start;
    const int lineMiddle = InWindow(stops[start]).center().y();
    while (end < stops.size() && InWindow(stops[end]).center().y() - lineMiddle <= 8) ++end;
    QList<QWidget*> line = stops.mid(start, end - start);
    std::sort(line.begin(), line.end(), [](QWidget* a, QWidget* b) { return InWindow(a).x() < InWindow(b).x(); });
    ordered << line;
    start = end;
  }
  return ordered;
}

QStringList Names(const QList<QWidget*>& widgets) {
  QStringList names;
  for (QWidget* w : widgets) names << w->objectName();
  return names;
}

/// The controls the focus visits with `key` from the focused one until it
/// comes back.
QList<QWidget*> FocusWalk(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QList<QWidget*> visited{QApplication::focusWidget()};
  for (int i = 0; i < 80; ++i) {
    Press(key, modifiers);
    if (QApplication::focusWidget() == visited.front()) break;
    visited << QApplication::focusWidget();
  }
  return visited;
}

/// `list` rotated so that it starts with `first`.
QList<QWidget*> StartingWith(QList<QWidget*> list, QWidget* first) {
  const qsizetype at = list.indexOf(first);
  if (at > 0) list = list.mid(at) + list.mid(0, at);
  return list;
}

double Luminance(const QColor& colour) {
  const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}
/// The contrast ratio of WCAG 2.1.
double Contrast(const QColor& a, const QColor& b) {
  const double la = Luminance(a);
  const double lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

/// The accessible texts of `widget`.
QString Accessible(QWidget* widget, QAccessible::Text text) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
  return iface != nullptr ? iface->text(text) : QString();
}

/// Records what the program tells screen readers, while it lives.
class TAccessibleEvents {
public:
  TAccessibleEvents() {
    previous_ = WatchAccessibleEvents([this](QAccessibleEvent* event) {
      QAccessibleInterface* iface = event->accessibleInterface();
      Events.push_back({event->type(), iface != nullptr ? iface->role() : QAccessible::NoRole,
                        iface != nullptr ? iface->text(QAccessible::Name) : QString()});
    });
  }
  ~TAccessibleEvents() { WatchAccessibleEvents(previous_); }
  TAccessibleEvents(const TAccessibleEvents&) = delete;
  TAccessibleEvents& operator=(const TAccessibleEvents&) = delete;

  struct TEvent {
    QAccessible::Event Type;
    QAccessible::Role Role;
    QString Name;
  };
  std::vector<TEvent> Events;

private:
  TAccessibleEventWatcher previous_;
};

QRect OnScreen(const QWidget* widget) { return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()); }

/// What a hint must leave visible: the icon, every control it explains and
/// the question panels those controls stand in (up to the page).
QList<QWidget*> ExplainedBy(TInfoImage* icon) {
  QList<QWidget*> explained{icon};
  for (QWidget* w : icon->window()->findChildren<QWidget*>()) {
    if (!w->isVisible() || InfoImageOf(w) != icon) continue;
    for (QWidget* up = w; up != nullptr && up != icon->window(); up = up->parentWidget())
      if (!explained.contains(up)) explained << up;
  }
  return explained;
}

/// The shortest time after which a running timer of `object` fires, in
/// milliseconds (-1 without timers).
int ShortestTimer(QObject* object) {
  int shortest = -1;
  for (const auto& timer : QAbstractEventDispatcher::instance()->registeredTimers(object))
    if (shortest < 0 || timer.interval < shortest) shortest = timer.interval;
  return shortest;
}

}  // namespace

class TestPagesKeyboard : public QObject {
  Q_OBJECT

private:
  std::unique_ptr<TPageTestEnvironment> env;
  TWaitActivationBlocker waitBlocker;

  void Start() {
    env->CreatePages();
    QVERIFY(WaitFor([] { return Corvane->ActivationCount() > 0; }));
    Wait->installEventFilter(&waitBlocker);
  }

  /// Leaves the welcome page with its Next button; `inDialog` runs in the
  /// distribution dialog (default: its Next).
  void PassWelcome(TTevroLinuxInstallerBaseForm* expected, std::function<void()> inDialog = {}) {
    TInDistributionDialog dialog(inDialog ? inDialog : [] { Distribution->BtnNext->click(); });
    const int before = expected->ActivationCount();
    Corvane->BtnNext->click();
    QVERIFY(dialog.Ran());
    QVERIFY(ActivatedAfter(expected, before));
  }

  /// The pages of one path in order, Next pressed programmatically (the focus
  /// stays where the page put it); `atPage` runs on each page as it appears,
  /// the distribution dialog included.
  void WalkPath(bool custom, bool dhcp, const std::function<void(QWidget*)>& atPage) {
    atPage(Corvane);
    (custom ? Corvane->RadioBtnCustom : Corvane->RadioBtnDefault)->setChecked(true);
    PassWelcome(custom ? static_cast<TTevroLinuxInstallerBaseForm*>(Query) : Query4, [&] {
      atPage(Distribution);
      Distribution->BtnNext->click();
    });
    QList<TTevroLinuxInstallerBaseForm*> pages;
    if (custom) pages << Query << Query2;
    pages << Query4;
    if (dhcp) pages << Query5_dhcp;
    pages << Query6 << Overview << Password;
    for (qsizetype i = 0; i < pages.size(); ++i) {
      atPage(pages[i]);
      if (QTest::currentTestFailed() || i + 1 == pages.size()) return;
      if (pages[i] == Query4) Query4->RadioBtnDhcpYes->setChecked(dhcp);
      const int before = pages[i + 1]->ActivationCount();
      if (pages[i] == Overview) {
        Overview->BtnFinish->click();
      } else {
        pages[i]->BtnNext->click();
      }
      QVERIFY2(ActivatedAfter(pages[i + 1], before), qPrintable(pages[i + 1]->objectName()));
    }
  }

  /// What the walk leaves for the installation.
  static QStringList InstallationData() {
    QStringList data{QString::fromStdString(CorvaneData->TevroVersion),
                     CorvaneData->CustomSetup ? QStringLiteral("custom") : QStringLiteral("standard")};
    for (const std::string& line : PropertyLines(*CorvaneData)) data << QString::fromStdString(line);
    return data;
  }

  // The same answers given once with the mouse and once with the keyboard:
  // on the custom path another repository, the sample proxy, the channel
  // "experimental", reboot and DHCP; on the standard path the defaults.
  void MouseWalk(bool custom) {
    ClickButton(custom ? Corvane->RadioBtnCustom : Corvane->RadioBtnDefault);
    TInDistributionDialog dialog([] { ClickButton(Distribution->BtnNext); });
    if (custom) {
      QVERIFY(ClickTo(Corvane->BtnNext, Query));
      ClickButton(Query->RadioBtnOtherRepo);
      QTest::mouseClick(Query->EditRepo, Qt::LeftButton);
      QTest::keyClicks(Query->EditRepo, QStringLiteral("http://repo.example/4.2/"));
      ClickButton(Query->RadioBtnMyProxy);
      QVERIFY(ClickTo(Query->BtnNext, Query2));
      ClickButton(Query2->RadioBtnExperimental);
      QVERIFY(ClickTo(Query2->BtnNext, Query4));
      ClickButton(Query4->RadioBtnYes);
      ClickButton(Query4->RadioBtnDhcpYes);
      QVERIFY(ClickTo(Query4->BtnNext, Query5_dhcp));
      QVERIFY(ClickTo(Query5_dhcp->BtnNext, Query6));
    } else {
      QVERIFY(ClickTo(Corvane->BtnNext, Query4));
      QVERIFY(ClickTo(Query4->BtnNext, Query6));
    }
    QVERIFY(ClickTo(Query6->BtnNext, Overview));
    QVERIFY(ClickTo(Overview->BtnFinish, Password));
  }

  void KeyboardWalk(bool custom) {
    QCOMPARE(FocusName(), QStringLiteral("ComboBoxLanguages"));
    Press(Qt::Key_Tab);
    QCOMPARE(FocusName(), QStringLiteral("RadioBtnDefault"));
    if (custom) Press(Qt::Key_Down);
    TInDistributionDialog dialog([] {
      QCOMPARE(FocusName(), QStringLiteral("EditDistr"));
      Press(Qt::Key_Return);
    });
    if (custom) {
      QVERIFY(PressTo(Qt::Key_Return, Query));
      QCOMPARE(FocusName(), QStringLiteral("RadioBtnRepo"));
      Press(Qt::Key_Down);  // Other
      Press(Qt::Key_Tab);
      Type(QStringLiteral("http://repo.example/4.2/"));
      Press(Qt::Key_Tab);   // the proxy question
      Press(Qt::Key_Down);  // the sample proxy
      QVERIFY(PressTo(Qt::Key_Return, Query2));
      Press(Qt::Key_Right);                     // experimental
      QVERIFY(PressTo(Qt::Key_Escape, Query));  // a look back: the page kept its field
      QCOMPARE(FocusName(), QStringLiteral("RadioBtnMyProxy"));
      QVERIFY(PressTo(Qt::Key_Return, Query2));
      QCOMPARE(FocusName(), QStringLiteral("RadioBtnExperimental"));
      QVERIFY(PressTo(Qt::Key_Return, Query4));
      Press(Qt::Key_Left);  // reboot: Yes
      Press(Qt::Key_Tab);   // the DHCP question's information icon
      Press(Qt::Key_Tab);
      Press(Qt::Key_Left);  // DHCP: Yes
      QVERIFY(PressTo(Qt::Key_Return, Query5_dhcp));
      QVERIFY(PressTo(Qt::Key_Return, Query6));
    } else {
      QVERIFY(PressTo(Qt::Key_Return, Query4));
      QVERIFY(PressTo(Qt::Key_Return, Query6));
      QVERIFY(PressTo(Qt::Key_Escape, Query4));
      QVERIFY(PressTo(Qt::Key_Return, Query6));
    }
    QVERIFY(PressTo(Qt::Key_Return, Overview));
    QVERIFY(PressTo(Qt::Key_Return, Password));
    QCOMPARE(FocusName(), QStringLiteral("EditPassword"));
  }

  /// Every control the focus can reach has a name, no two share one, each
  /// name is made of texts the page shows, and the controls an information
  /// icon explains carry its hint as their description.
  static void CheckAccessibleTexts(QWidget* window) {
    QStringList shown{SpokenText(window->windowTitle())};
    for (QLabel* label : window->findChildren<QLabel*>())
      if (label->isVisible() && !label->text().isEmpty()) shown << SpokenText(label->text());
    QSet<QString> names;
    for (QWidget* w : window->findChildren<QWidget*>()) {
      if (!w->isVisible() || w->focusPolicy() == Qt::NoFocus || w->focusProxy() != nullptr) continue;
      const QString where = window->objectName() + QLatin1Char('.') + w->objectName();
      const QString name = Accessible(w, QAccessible::Name);
      QVERIFY2(!name.isEmpty(), qPrintable(where));
      QVERIFY2(!names.contains(name), qPrintable(where + ": " + name));
      names.insert(name);
      bool fromPage = false;
      if (auto* list = qobject_cast<QComboBox*>(w)) {
        // Named by its current item; the question is its label.
        const auto labels = QAccessible::queryAccessibleInterface(list)->relations(QAccessible::Label);
        QVERIFY2(labels.size() == 1, qPrintable(where));
        fromPage = shown.contains(labels.front().first->text(QAccessible::Name)) && name == list->currentText();
      }
      if (auto* button = qobject_cast<QAbstractButton*>(w); button != nullptr && !button->text().isEmpty())
        fromPage = name.contains(SpokenText(button->text()));
      for (const QString& text : shown) fromPage = fromPage || name.contains(text);
      if (auto* edit = qobject_cast<QLineEdit*>(w); edit != nullptr && edit->isReadOnly())
        fromPage = name == edit->text();
      QVERIFY2(fromPage, qPrintable(where + ": " + name));
      if (auto* icon = qobject_cast<TInfoImage*>(w)) {
        QCOMPARE(QAccessible::queryAccessibleInterface(icon)->role(), QAccessible::Button);
        QCOMPARE(Accessible(icon, QAccessible::Description), SpokenText(icon->Hint()));
      }
      if (TInfoImage* icon = InfoImageOf(w)) {
        QVERIFY2(!icon->Hint().isEmpty(), qPrintable(where));
        QCOMPARE(Accessible(w, QAccessible::Description), SpokenText(icon->Hint()));
      }
    }
  }

  /// Every text of `window` against the pixels under it: the text colour
  /// of each label, radio button and check box against every pixel that
  /// its letters cover, with the letters painted and without.
  static void CheckTextContrast(QWidget* window) {
    for (QWidget* w : window->findChildren<QWidget*>()) {
      if (!w->isVisible()) continue;
      QString text;
      if (auto* label = qobject_cast<QLabel*>(w)) {
        text = label->text();
      } else if (qobject_cast<QRadioButton*>(w) != nullptr || qobject_cast<QCheckBox*>(w) != nullptr) {
        text = static_cast<QAbstractButton*>(w)->text();
      }
      if (text.trimmed().isEmpty()) continue;
      const QColor colour = w->palette().color(QPalette::Active, QPalette::WindowText);
      const QRect area = InWindow(w);
      const QImage with = window->grab(area).toImage();
      const QPalette saved = w->palette();
      QPalette invisible = saved;
      invisible.setColor(QPalette::WindowText, Qt::transparent);
      w->setPalette(invisible);
      const QImage without = window->grab(area).toImage();
      w->setPalette(saved);
      int letters = 0;
      double worst = 100;
      for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < with.width(); ++x) {
          if (with.pixel(x, y) == without.pixel(x, y)) continue;
          ++letters;
          worst = std::min(worst, Contrast(colour, QColor(without.pixel(x, y))));
        }
      const QString where = window->objectName() + QLatin1Char('.') + w->objectName();
      QVERIFY2(letters > 0, qPrintable(where));
      QVERIFY2(worst >= 4.5, qPrintable(QStringLiteral("%1: %2:1").arg(where).arg(worst, 0, 'f', 2)));
    }
  }

private slots:
  void init() {
    env = std::make_unique<TPageTestEnvironment>();
    env->LetChecksBeforeInstallationPass();
  }
  void cleanup() {
    if (Wait != nullptr) Wait->removeEventFilter(&waitBlocker);
    env.reset();
    QVERIFY(VisibleTopLevels().empty());
  }

  void focusOnShow_data() {
    QTest::addColumn<bool>("custom");
    QTest::addColumn<bool>("dhcp");
    QTest::addColumn<QString>("distribution");
    QTest::addColumn<QString>("nmcli");
    QTest::addColumn<QStringList>("focus");  // "Page=Control" as each page appears
    const QStringList frame{"Corvane=ComboBoxLanguages", "Distribution=EditDistr", "Query6=EditNameAdmin",
                            "Overview=MemoOverview", "Password=EditPassword"};
    QTest::newRow("standard path") << false << false << "Ubuntu" << QString()
                                   << frame + QStringList{"Query4=RadioBtnDhcpNo"};
    QTest::newRow("custom path, Univention, one address")
        << true << true << "Univention" << NmcliOneAddress()
        << frame + QStringList{"Query=RadioBtnRepo", "Query2=RadioBtnTesting", "Query4=EditPasswordUCS",
                               "Query5_dhcp=RadioBtnMask1"};
    QTest::newRow("custom path, nothing detected")
        << true << true << "Ubuntu" << QString()
        << frame + QStringList{"Query=RadioBtnRepo", "Query2=RadioBtnTesting", "Query4=RadioBtnNo",
                               "Query5_dhcp=RadioBtnOtherMask"};
  }

  void focusOnShow() {
    QFETCH(bool, custom);
    QFETCH(bool, dhcp);
    QFETCH(QString, distribution);
    QFETCH(QString, nmcli);
    QFETCH(QStringList, focus);
    env->SetDistribution(distribution, distribution == QLatin1String("Univention") ? "4.4-9" : "22.04");
    env->SetNmcliOutput(nmcli);
    Start();
    QStringList seen;
    WalkPath(custom, dhcp, [&](QWidget* page) { seen << page->objectName() + "=" + FocusName(); });
    seen.sort();
    focus.sort();
    QCOMPARE(seen, focus);
  }

  void returningPageKeepsTheField() {
    Start();
    PassWelcome(Query4);
    QVERIFY(PressTo(Qt::Key_Return, Query6));
    for (int i = 0; i < 3; ++i) Press(Qt::Key_Tab);
    QCOMPARE(FocusName(), QStringLiteral("EditNumberIP"));
    // Left with the mouse (the focus goes to Next) and with the keyboard.
    QVERIFY(ClickTo(Query6->BtnNext, Overview));
    QVERIFY(PressTo(Qt::Key_Escape, Query6));
    QCOMPARE(FocusName(), QStringLiteral("EditNumberIP"));
    QVERIFY(PressTo(Qt::Key_Return, Overview));
    QVERIFY(PressTo(Qt::Key_Escape, Query6));
    QCOMPARE(FocusName(), QStringLiteral("EditNumberIP"));
  }

  void tabOrderFollowsTheLayout() {
    // Every block shown: Univention, custom path, DHCP with three addresses
    // (the Other choices of two rows on a second line).
    env->SetDistribution(QStringLiteral("Univention"), QStringLiteral("4.4-9"));
    env->SetNmcliOutput(
        QStringLiteral("GENERAL.DEVICE:                         eth0\n"
                       "IP4.ADDRESS[1]:                         10.1.2.3/8\n"
                       "IP4.ADDRESS[2]:                         172.16.5.4/20\n"
                       "IP4.ADDRESS[3]:                         192.168.1.9/24\n"
                       "IP4.DOMAIN[1]:                          a.example\n"));
    Start();
    int pages = 0;
    WalkPath(true, true, [&](QWidget* page) {
      if (page == Query4 && !Query4->PanelFilePointer->isVisible()) {
        Query4->RadioBtnDhcpYes->setChecked(true);  // the boot-menu block too
        Query4->Keyboard->Activated();
      }
      const QList<QWidget*> seen = VisualTabStops(page);
      const QList<QWidget*> expected = StartingWith(seen, QApplication::focusWidget());
      QVERIFY2(!expected.isEmpty() && expected.front() == QApplication::focusWidget(), qPrintable(page->objectName()));
      const QStringList last = Names(seen.mid(seen.size() - 2));
      QVERIFY2(last == (QStringList{"BtnBack", "BtnNext"}) || last == (QStringList{"BtnBack", "BtnFinish"}) ||
                   page == Corvane,
               qPrintable(page->objectName() + ": " + last.join(' ')));
      QCOMPARE(Names(FocusWalk(Qt::Key_Tab)), Names(expected));
      QList<QWidget*> backwards = FocusWalk(Qt::Key_Tab, Qt::ShiftModifier);
      std::reverse(backwards.begin() + 1, backwards.end());
      QCOMPARE(Names(backwards), Names(expected));
      ++pages;
    });
    QCOMPARE(pages, 9);
  }

  void keyboardWalkEqualsMouseWalk_data() {
    QTest::addColumn<bool>("custom");
    QTest::newRow("standard path") << false;
    QTest::newRow("custom path with DHCP") << true;
  }

  void keyboardWalkEqualsMouseWalk() {
    QFETCH(bool, custom);
    env->SetNmcliOutput(NmcliOneAddress());
    Start();
    MouseWalk(custom);
    if (QTest::currentTestFailed()) return;
    const QStringList byMouse = InstallationData();
    Wait->removeEventFilter(&waitBlocker);
    env->DestroyPages();
    Start();
    KeyboardWalk(custom);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(InstallationData(), byMouse);
    if (custom) QVERIFY(byMouse.contains(QStringLiteral("tevro_online_repository=http://repo.example/4.2/")));
  }

  void returnEscapeAndHints() {
    Start();
    // Escape on a page without Back does nothing; Return leaves it.
    Press(Qt::Key_Escape);
    QVERIFY(Corvane->isVisible() && !Distribution->isVisible());
    PassWelcome(Query4);

    // F1 shows the focused question's hint; Escape first closes it.
    QCOMPARE(FocusName(), QStringLiteral("RadioBtnDhcpNo"));
    Press(Qt::Key_F1);
    QVERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), Query4->InfoDhcp->Hint());
    Press(Qt::Key_Escape);
    QVERIFY(WaitFor([] { return !QToolTip::isVisible(); }));  // it fades out
    QVERIFY(Query4->isVisible());
    // The icon itself: a Tab stop where Space and Return show the hint.
    Press(Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), Query4->InfoDhcp);
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_F1}) {
      Press(key);
      QVERIFY(QToolTip::isVisible());
      QCOMPARE(QToolTip::text(), Query4->InfoDhcp->Hint());
      QToolTip::hideText();
    }
    QVERIFY(Query4->isVisible());
    Query4->BtnBack->setFocus(Qt::TabFocusReason);
    Press(Qt::Key_F1);  // no icon explains Back
    QVERIFY(!QToolTip::isVisible());

    // A held Return goes one page only; Return on a focused Back goes back.
    Query4->RadioBtnDhcpNo->setFocus(Qt::TabFocusReason);
    QKeyEvent repeated(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
    QApplication::sendEvent(Query4->RadioBtnDhcpNo, &repeated);
    QVERIFY(Query4->isVisible());
    QVERIFY(PressTo(Qt::Key_Return, Query6));
    Query6->BtnBack->setFocus(Qt::TabFocusReason);
    QVERIFY(PressTo(Qt::Key_Return, Query4));
  }

  void arrowKeysFollowTheGroup_data() {
    QTest::addColumn<QString>("nmcli");
    QTest::addColumn<QStringList>("moves");  // "Page.Start Key Expected": the focus and the choice
    QTest::newRow("welcome and channel, side by side")
        << QString()
        << QStringList{
               "Corvane.RadioBtnDefault Down RadioBtnCustom",     "Corvane.RadioBtnCustom Down RadioBtnDefault",
               "Corvane.RadioBtnDefault Up RadioBtnCustom",       "Query2.RadioBtnTesting Right RadioBtnExperimental",
               "Query2.RadioBtnExperimental Down RadioBtnStable", "Query2.RadioBtnStable Up RadioBtnExperimental",
               "Query2.RadioBtnExperimental Left RadioBtnTesting"};
    QTest::newRow("repositories and proxy, one below the other")
        << QString()
        << QStringList{"Query.RadioBtnNone Right RadioBtnMyProxy",    "Query.RadioBtnMyProxy Right RadioBtnOtherProxy",
                       "Query.RadioBtnOtherProxy Down RadioBtnNone",  "Query.RadioBtnNone Left RadioBtnOtherProxy",
                       "Query.RadioBtnOtherProxy Up RadioBtnMyProxy", "Query.RadioBtnMyProxy Up RadioBtnNone",
                       "Query.RadioBtnRepo Up RadioBtnOtherRepo",     "Query.RadioBtnOtherRepo Right RadioBtnRepo"};
    QTest::newRow("server options and password page")
        << QString()
        << QStringList{"Query4.RadioBtnNo Up RadioBtnYes",           "Query4.RadioBtnYes Up RadioBtnNo",
                       "Query4.RadioBtnDhcpNo Left RadioBtnDhcpYes", "Query4.RadioBtnDhcpYes Down RadioBtnDhcpNo",
                       "Password.RadioBtnSudo Down RadioBtnRoot",    "Password.RadioBtnRoot Right RadioBtnSudo"};
    QTest::newRow("network, hidden choices passed over")
        << NmcliOneAddress()
        << QStringList{
               "Query5_dhcp.RadioBtnMask1 Right RadioBtnOtherMask", "Query5_dhcp.RadioBtnOtherMask Right RadioBtnMask1",
               "Query5_dhcp.RadioBtnMask1 Up RadioBtnOtherMask", "Query5_dhcp.RadioBtnOtherMask Left RadioBtnMask1"};
    QTest::newRow("network, Other on a line of its own")
        << QStringLiteral(
               "GENERAL.DEVICE:                         eth0\n"
               "IP4.ADDRESS[1]:                         10.1.2.3/8\n"
               "IP4.ADDRESS[2]:                         172.16.5.4/20\n"
               "IP4.ADDRESS[3]:                         192.168.1.9/24\n")
        << QStringList{
               "Query5_dhcp.RadioBtnMask3 Down RadioBtnOtherMask", "Query5_dhcp.RadioBtnOtherMask Up RadioBtnMask3",
               "Query5_dhcp.RadioBtnMask1 Left RadioBtnOtherMask", "Query5_dhcp.RadioBtnOtherMask Down RadioBtnMask1",
               "Query5_dhcp.RadioBtnMask1 Right RadioBtnMask2"};
  }

  void arrowKeysFollowTheGroup() {
    QFETCH(QString, nmcli);
    QFETCH(QStringList, moves);
    env->SetNmcliOutput(nmcli);
    Start();
    const std::map<QString, Qt::Key> keys{
        {"Up", Qt::Key_Up}, {"Down", Qt::Key_Down}, {"Left", Qt::Key_Left}, {"Right", Qt::Key_Right}};
    qsizetype done = 0;
    WalkPath(true, true, [&](QWidget* page) {
      for (const QString& move : moves) {
        const QStringList parts = move.split(QLatin1Char(' '));
        if (parts[0].section(QLatin1Char('.'), 0, 0) != page->objectName()) continue;
        auto* start = page->findChild<QRadioButton*>(parts[0].section(QLatin1Char('.'), 1));
        auto* expected = page->findChild<QRadioButton*>(parts[2]);
        QVERIFY2(start != nullptr && expected != nullptr, qPrintable(move));
        start->click();
        start->setFocus(Qt::TabFocusReason);
        Press(keys.at(parts[1]));
        QVERIFY2(QApplication::focusWidget() == expected, qPrintable(move + ": the focus is on " + FocusName()));
        QVERIFY2(expected->isChecked() && !start->isChecked(), qPrintable(move));
        ++done;
      }
    });
    QCOMPARE(done, moves.size());
  }

  void hintsStandBesideTheirQuestion_data() {
    QTest::addColumn<QString>("lang");
    QTest::addColumn<bool>("hover");
    // German has the longest texts: a hint wider than a page wraps.
    QTest::newRow("de, from the keyboard") << "de" << false;
    QTest::newRow("en, from the keyboard") << "en" << false;
    QTest::newRow("fr, the mouse resting on the icon") << "fr" << true;
  }

  void hintsStandBesideTheirQuestion() {
    QFETCH(QString, lang);
    QFETCH(bool, hover);
    env->SetLanguageEnvironment(lang + QStringLiteral("_XX.UTF-8"));
    env->SetDistribution(QStringLiteral("Univention"), QStringLiteral("4.4-9"));
    env->SetNmcliOutput(NmcliOneAddress());
    Start();
    TAccessibleEvents accessible;
    QStringList shown;
    WalkPath(true, true, [&](QWidget* page) {
      if (page == Query4) Query4->RadioBtnDhcpYes->setChecked(true);  // the boot-menu block too
      for (TInfoImage* icon : page->findChildren<TInfoImage*>()) {
        if (!icon->isVisible()) continue;
        const QString where = page->objectName() + QLatin1Char('.') + icon->objectName();
        accessible.Events.clear();
        if (hover) {
          QHelpEvent rest(QEvent::ToolTip, QPoint(3, 3), icon->mapToGlobal(QPoint(3, 3)));
          QApplication::sendEvent(icon, &rest);
        } else {
          icon->setFocus(Qt::TabFocusReason);
          Press(Qt::Key_Space);
        }
        QWidget* hint = ShownHintWindow();
        QVERIFY2(hint != nullptr, qPrintable(where));
        QCOMPARE(QToolTip::text(), icon->Hint());
        // On the screen, and nothing of the question under it.
        QVERIFY2(icon->screen()->availableGeometry().contains(hint->geometry()), qPrintable(where));
        for (QWidget* covered : ExplainedBy(icon))
          QVERIFY2(!hint->geometry().intersects(OnScreen(covered)),
                   qPrintable(where + " covers " + covered->objectName()));
        // Heard: a tool tip that shows, with the hint's text.
        const auto& events = accessible.Events;
        QVERIFY2(std::any_of(events.begin(), events.end(),
                             [&](const TAccessibleEvents::TEvent& e) {
                               return e.Type == QAccessible::ObjectShow && e.Role == QAccessible::ToolTip &&
                                      SpokenText(e.Name) == SpokenText(icon->Hint());
                             }),
                 qPrintable(where));
        // The keyboard's hint has no time of its own; the mouse's the
        // toolkit's ordinary one.
        const int timer = ShortestTimer(hint);
        if (hover) {
          QVERIFY2(timer > 0 && timer <= 60 * 1000, qPrintable(where + ": " + QString::number(timer)));
        } else {
          QVERIFY2(timer < 0 || timer >= 24 * 3600 * 1000, qPrintable(where + ": " + QString::number(timer)));
        }
        Press(Qt::Key_Escape);
        QVERIFY2(WaitFor([] { return ShownHintWindow() == nullptr; }), qPrintable(where));
        QVERIFY(page->isVisible());
        shown << where;
      }
    });
    QCOMPARE(shown,
             (QStringList{"Distribution.InfoDistribution", "Query.InfoRepo", "Query2.InfoRepoKind", "Query4.InfoReboot",
                          "Query4.InfoDhcp", "Query4.InfoTFTPROOT", "Query5_dhcp.InfoNetwork", "Query6.InfoAdmin"}));
  }

  void hintPlacement_data() {
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QRect>("icon");
    QTest::addColumn<QRect>("question");
    QTest::addColumn<QSize>("hint");
    QTest::addColumn<QPoint>("expected");
    // A page's icon right of its 440-pixel question, as on a page at (100, 100).
    const QRect icon(831, 150, 22, 22);
    const QRect question(386, 150, 440, 60);
    QTest::newRow("room right of the page: below the icon")
        << QRect(0, 0, 1280, 1024) << icon << question << QSize(300, 40) << QPoint(832, 174);
    QTest::newRow("page at the screen's right edge: below the question")
        << QRect(0, 0, 1024, 768) << icon << question << QSize(300, 40) << QPoint(386, 212);
    QTest::newRow("wider than the room left of the screen edge: moved in")
        << QRect(0, 0, 1024, 768) << icon << question << QSize(700, 40) << QPoint(324, 212);
    QTest::newRow("question at the screen's bottom: above it")
        << QRect(0, 0, 1024, 240) << icon << question << QSize(300, 40) << QPoint(386, 108);
    QTest::newRow("neither below nor above: left of it")
        << QRect(0, 100, 1024, 140) << icon << question << QSize(300, 100) << QPoint(84, 140);
    QTest::newRow("no room anywhere: below the icon, on the screen")
        << QRect(0, 0, 900, 250) << icon << question << QSize(600, 200) << QPoint(300, 50);
    QTest::newRow("another screen to the left") << QRect(-1024, 0, 1024, 768) << QRect(-193, 150, 22, 22)
                                                << QRect(-638, 150, 440, 60) << QSize(300, 40) << QPoint(-638, 212);
  }

  void hintPlacement() {
    QFETCH(QRect, screen);
    QFETCH(QRect, icon);
    QFETCH(QRect, question);
    QFETCH(QSize, hint);
    QFETCH(QPoint, expected);
    QCOMPARE(HintPlacement(icon, QRegion(question), hint, screen), expected);
  }

  void escapeAfterAHintWentAwayByItself_data() {
    QTest::addColumn<QString>("ending");  // how the hint went away
    QTest::addColumn<bool>("firstEscapeGoesBack");
    QTest::newRow("its time ran out") << "itself" << false;
    QTest::newRow("its time ran out, then another key") << "itself, key" << true;
    QTest::newRow("closed by a click") << "click" << true;
    QTest::newRow("closed by a focus change") << "focus" << true;
  }

  void escapeAfterAHintWentAwayByItself() {
    QFETCH(QString, ending);
    QFETCH(bool, firstEscapeGoesBack);
    Start();
    PassWelcome(Query4);
    QCOMPARE(FocusName(), QStringLiteral("RadioBtnDhcpNo"));
    // The mouse rests on the icon: its ordinary hint, which goes away after a while.
    QHelpEvent rest(QEvent::ToolTip, QPoint(3, 3), Query4->InfoDhcp->mapToGlobal(QPoint(3, 3)));
    QApplication::sendEvent(Query4->InfoDhcp, &rest);
    QVERIFY(ShownHintWindow() != nullptr);
    if (ending.startsWith(QLatin1String("itself"))) {
      QToolTip::hideText();  // as its time running out does: nobody pressed or clicked anything
    } else if (ending == QLatin1String("click")) {
      QTest::mouseClick(Query4->LabelDhcp, Qt::LeftButton);
    } else {
      Query4->RadioBtnDhcpYes->setFocus(Qt::MouseFocusReason);
    }
    QVERIFY(WaitFor([] { return ShownHintWindow() == nullptr; }));
    QCoreApplication::processEvents();
    if (ending.endsWith(QLatin1String("key"))) Press(Qt::Key_A);
    QVERIFY(Query4->isVisible());
    if (firstEscapeGoesBack) {
      QVERIFY(PressTo(Qt::Key_Escape, Corvane));
    } else {
      Press(Qt::Key_Escape);  // meant for the hint
      QTest::qWait(50);
      QVERIFY(Query4->isVisible() && !Corvane->isVisible());
      QVERIFY(PressTo(Qt::Key_Escape, Corvane));
    }
  }

  void keyboardHintStaysUnderARestingPointer() {
    Start();
    PassWelcome(Query4);
    QCursor::setPos(Query4->mapToGlobal(QPoint(300, 120)));
    Press(Qt::Key_F1);
    QVERIFY(ShownHintWindow() != nullptr);
    // The hint appears under the pointer: the control below reports that the
    // mouse left it, though the mouse did not move.
    QEvent crossed(QEvent::Leave);
    QApplication::sendEvent(Query4->RadioBtnDhcpNo, &crossed);
    QTest::qWait(400);  // longer than the hint takes to fade out
    QVERIFY(ShownHintWindow() != nullptr);
    // The user moves the mouse to another control: the hint goes, as a
    // hover hint does, and Escape is Back again.
    QCursor::setPos(Query4->mapToGlobal(QPoint(300, 200)));
    QEvent moved(QEvent::Leave);
    QApplication::sendEvent(Query4->RadioBtnDhcpNo, &moved);
    QVERIFY(WaitFor([] { return ShownHintWindow() == nullptr; }));
    QCoreApplication::processEvents();
    QVERIFY(PressTo(Qt::Key_Escape, Corvane));
  }

  void pagesKeepTheirSize() {
    Start();
    int pages = 0;
    WalkPath(true, true, [&](QWidget* page) {
      const QSize size = page->size();
      QCOMPARE(page->minimumSize(), size);
      QCOMPARE(page->maximumSize(), size);
      QVERIFY(!(page->windowFlags() & Qt::WindowMaximizeButtonHint));
      if (page != Distribution && page != Password) QCOMPARE(size, QSize(675, 450));
      // The desktop maximises it: it comes back, and the next page keeps the size.
      page->setWindowState(Qt::WindowMaximized);
      QVERIFY2(WaitFor([page] { return page->windowState() == Qt::WindowNoState; }), qPrintable(page->objectName()));
      QCOMPARE(page->size(), size);
      ++pages;
    });
    QCOMPARE(pages, 9);
  }

  void distributionDialogKeys() {
    Start();
    // Return is Next: the dialog is accepted.
    TInDistributionDialog accept([] { Press(Qt::Key_Return); });
    QVERIFY(PressTo(Qt::Key_Return, Query4));
    QVERIFY(Distribution->Accepted);
    QVERIFY(PressTo(Qt::Key_Escape, Corvane));
    // Escape is Back, also after an earlier Next.
    TInDistributionDialog back([] { Press(Qt::Key_Escape); });
    Press(Qt::Key_Return);
    QVERIFY(back.Ran());
    QVERIFY(WaitFor([] { return !Distribution->isVisible(); }));
    QVERIFY(!Distribution->Accepted && Corvane->isVisible() && !Query4->isVisible());
  }

  void languageListKeepsItsReturn() {
    Start();
    Type(QStringLiteral("fr"));  // over the shown name, which the focus selected
    QCOMPARE(QString::fromStdString(LanguageObject->LanguageCode), QStringLiteral("fr"));
    // Return takes the completed name; only the next one is Next.
    TInDistributionDialog dialog([] { Press(Qt::Key_Escape); });
    Press(Qt::Key_Return);
    QVERIFY(!dialog.Ran());
    Press(Qt::Key_Return);
    QVERIFY(dialog.Ran());
    QCOMPARE(QString::fromStdString(LanguageObject->LanguageCode), QStringLiteral("fr"));
    // Up and Down go through the languages, which take effect at once.
    QVERIFY(WaitFor([] { return Corvane->isActiveWindow() && FocusName() == QLatin1String("ComboBoxLanguages"); }));
    Press(Qt::Key_Up);
    QCOMPARE(QString::fromStdString(LanguageObject->LanguageCode), QStringLiteral("es"));
    Press(Qt::Key_Down);
    QCOMPARE(QString::fromStdString(LanguageObject->LanguageCode), QStringLiteral("fr"));
  }

  void passwordPageKeys() {
    Start();
    PassWelcome(Query4);
    QVERIFY(PressTo(Qt::Key_Return, Query6));
    QVERIFY(PressTo(Qt::Key_Return, Overview));
    TElevationStandIn runner(*env);
    runner.SetAnswers(std::vector<std::pair<bool, std::string>>(4, {false, "Sorry, try again."}));
    QVERIFY(PressTo(Qt::Key_Return, Password));
    QCOMPARE(FocusName(), QStringLiteral("EditPassword"));
    // Return in the field is the field's own: one try per press.
    Type(QStringLiteral("wrong"));
    Press(Qt::Key_Return);
    QCOMPARE(runner.Calls().size(), size_t(1));
    QCOMPARE(env->Dialogs.Messages.size(), size_t(1));
    // Elsewhere on the page Return is Finish, Escape is Back.
    Press(Qt::Key_Tab);
    QCOMPARE(FocusName(), QStringLiteral("CheckBoxShowPassword"));
    Press(Qt::Key_Return);
    QCOMPARE(runner.Calls().size(), size_t(2));
    QVERIFY(PressTo(Qt::Key_Escape, Overview));  // the overview has the keyboard again
    QVERIFY(!Password->isVisible() && Overview->isEnabled());
  }

  void accessibleTexts_data() {
    QTest::addColumn<QString>("lang");
    for (const char* lang : {"de", "en", "es", "fr"}) QTest::newRow(lang) << lang;
  }

  void accessibleTexts() {
    QFETCH(QString, lang);
    env->SetLanguageEnvironment(lang + QStringLiteral("_XX.UTF-8"));
    env->SetDistribution(QStringLiteral("Univention"), QStringLiteral("4.4-9"));
    env->SetNmcliOutput(NmcliOneAddress());
    Start();
    // The welcome page follows a language change at once.
    const int index = Corvane->ComboBoxLanguages->currentIndex();
    Corvane->ComboBoxLanguages->setCurrentIndex((index + 1) % 4);
    CheckAccessibleTexts(Corvane);
    QCOMPARE(QAccessible::queryAccessibleInterface(Corvane->ComboBoxLanguages)
                 ->relations(QAccessible::Label)
                 .value(0)
                 .first->text(QAccessible::Name),
             SpokenText(Corvane->LabelSelLanguage->text()));
    Corvane->ComboBoxLanguages->setCurrentIndex(index);
    int pages = 0;
    WalkPath(true, true, [&](QWidget* page) {
      if (page == Query4) Query4->RadioBtnDhcpYes->setChecked(true);  // the boot-menu block too
      CheckAccessibleTexts(page);
      ++pages;
    });
    QCOMPARE(pages, 9);
    // Yes of one question is not Yes of another; the captions are this language's.
    QCOMPARE(Accessible(Query4->RadioBtnDhcpYes, QAccessible::Name),
             SpokenText(Query4->LabelDhcp->text()) + " " + Common("rsyes"));
  }

  void overviewAndProgressAreAnnounced() {
    Start();
    PassWelcome(Query4);
    QVERIFY(PressTo(Qt::Key_Return, Query6));
    QVERIFY(PressTo(Qt::Key_Return, Overview));
    QAccessibleInterface* memo = QAccessible::queryAccessibleInterface(Overview->MemoOverview);
    QCOMPARE(memo->role(), QAccessible::EditableText);
    QVERIFY(memo->state().readOnly && memo->state().focused);
    QCOMPARE(memo->text(QAccessible::Name), Common("rsoverview"));

    QAccessibleInterface* status = QAccessible::queryAccessibleInterface(Wait->LabelWait);
    QCOMPARE(status->role(), QAccessible::StatusBar);
    // Screen readers follow the focus, and the label tells each change
    // (the toolkit sends it once an assistive technology listens).
    Wait->LabelWait->setText(QStringLiteral("Installation of l-tevro-server:\nplease wait"));
    QCOMPARE(status->text(QAccessible::Name), QStringLiteral("Installation of l-tevro-server: please wait"));
    Wait->show();
    QVERIFY(WaitFor([] { return Wait->focusWidget() == Wait->LabelWait; }));
    // News that is not the label's own text (the step a run has reached) is
    // said by the status line, in its name and its text, whose change carries
    // the words; the label's next text takes its place again.
    {
      TAccessibleEvents heard;
      const QString step = QStringLiteral("Step 2 of 6: Downloading the interpreter");
      AnnounceStatus(Wait->LabelWait, step);
      QCOMPARE(status->text(QAccessible::Name), step);
      QAccessibleTextInterface* text = status->textInterface();
      QVERIFY(text != nullptr);
      QCOMPARE(text->text(0, text->characterCount()), step);
      QCOMPARE(heard.Events.size(), size_t(1));
      QCOMPARE(heard.Events[0].Type, QAccessible::TextUpdated);
      QCOMPARE(heard.Events[0].Name, step);
      AnnounceStatus(Wait->LabelWait, step);  // said once
      QCOMPARE(heard.Events.size(), size_t(1));
      SetStatusText(Wait->LabelWait, QStringLiteral("Downloading latest l-tevro-server..."));
      QCOMPARE(status->text(QAccessible::Name), QStringLiteral("Downloading latest l-tevro-server..."));
      QCOMPARE(Wait->LabelWait->text(), QStringLiteral("Downloading latest l-tevro-server..."));
    }
    // Details opens the live log: a button that can be expanded, with its
    // state, and the change of it told.
    {
      TAccessibleEvents heard;
      QAccessibleInterface* details = QAccessible::queryAccessibleInterface(Wait->BtnDetails);
      QCOMPARE(details->role(), QAccessible::Button);
      QVERIFY(details->state().expandable && !details->state().expanded && details->state().collapsed);
      QCOMPARE(details->text(QAccessible::Name), SpokenText(Wait->BtnDetails->text()));
      details->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
      QVERIFY(Wait->MemoDetails->isVisible());
      QVERIFY(details->state().expanded && details->state().checked && !details->state().collapsed);
      QVERIFY(std::any_of(heard.Events.begin(), heard.Events.end(),
                          [](const auto& e) { return e.Type == QAccessible::StateChanged; }));
      Wait->BtnDetails->setChecked(false);
    }
    // The window, the bar and the text boxes have names of their own.
    QVERIFY(Wait->accessibleName().startsWith(QGuiApplication::applicationDisplayName() + ": "));
    QVERIFY(!Wait->ProgressDownload->accessibleName().isEmpty());
    QVERIFY(!Wait->MemoDetails->accessibleName().isEmpty() && !Wait->MemoErrorOutput->accessibleName().isEmpty());
    Wait->hide();

    // An information icon's press shows its hint, as a click does.
    QVERIFY(ClickTo(Overview->BtnBack, Query6));
    QAccessibleInterface* icon = QAccessible::queryAccessibleInterface(Query6->InfoAdmin);
    QVERIFY(icon->actionInterface() != nullptr);
    icon->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(QToolTip::text(), Query6->InfoAdmin->Hint());
  }

  void textContrast_data() {
    QTest::addColumn<QString>("lang");
    QTest::addColumn<bool>("dark");
    for (const char* lang : {"de", "en", "es", "fr"}) QTest::addRow("%s, desktop colours", lang) << lang << false;
    QTest::newRow("en, a dark desktop") << "en" << true;
  }

  void textContrast() {
    QFETCH(QString, lang);
    QFETCH(bool, dark);
    UseVisibleFocusFrames();  // before the colours: the style brings its own
    const QPalette desktop = QApplication::palette();
    if (dark) {
      QPalette night(QColor(53, 53, 53), QColor(42, 42, 42));
      night.setColor(QPalette::WindowText, QColor(230, 230, 230));
      night.setColor(QPalette::Text, QColor(230, 230, 230));
      night.setColor(QPalette::ButtonText, QColor(230, 230, 230));
      QApplication::setPalette(night);
    }
    env->SetLanguageEnvironment(lang + QStringLiteral("_XX.UTF-8"));
    env->SetDistribution(QStringLiteral("Univention"), QStringLiteral("4.4-9"));
    env->SetNmcliOutput(NmcliOneAddress());
    Start();
    WalkPath(true, true, [](QWidget* page) {
      if (page == Query4) Query4->RadioBtnDhcpYes->setChecked(true);  // the boot-menu block too
      CheckTextContrast(page);
    });
    if (!QTest::currentTestFailed()) {
      Wait->LabelWait->setText(QStringLiteral("Installation of l-tevro-server:\nplease wait"));
      Wait->show();
      CheckTextContrast(Wait);
      Wait->hide();
    }
    QApplication::setPalette(desktop);
  }

  void focusFrameIsVisible() {
    Start();
    std::vector<QWidget*> checked;
    WalkPath(true, true, [&](QWidget* page) {
      std::vector<QWidget*> controls;
      if (page == Corvane) controls = {Corvane->ComboBoxLanguages, Corvane->RadioBtnDefault, Corvane->BtnNext};
      if (page == Distribution) controls = {Distribution->EditDistr, Distribution->InfoDistribution};
      if (page == Query4) controls = {Query4->InfoDhcp, Query4->RadioBtnDhcpNo, Query4->BtnBack};
      if (page == Overview) controls = {Overview->MemoOverview, Overview->BtnFinish};
      if (page == Password) controls = {Password->EditPassword, Password->CheckBoxShowPassword};
      for (QWidget* control : controls) {
        const QList<QWidget*> all = page->findChildren<QWidget*>();
        QWidget* other = *std::find_if(all.begin(), all.end(), [control](QWidget* w) {
          return w != control && w->isVisible() && w->focusPolicy() != Qt::NoFocus && w->focusProxy() == nullptr;
        });
        other->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        const QImage before = control->grab().toImage();
        control->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        const QImage after = control->grab().toImage();
        // The frame: enough pixels that change with 3:1 contrast at least.
        int framed = 0;
        for (int y = 0; y < before.height(); ++y)
          for (int x = 0; x < before.width(); ++x)
            if (Contrast(QColor(before.pixel(x, y)), QColor(after.pixel(x, y))) >= 3.0) ++framed;
        QVERIFY2(framed >= 2 * control->height(),
                 qPrintable(QStringLiteral("%1: %2 pixels").arg(control->objectName()).arg(framed)));
        checked.push_back(control);
      }
    });
    QCOMPARE(checked.size(), size_t(12));
  }
};

QTEST_MAIN(TestPagesKeyboard)
#include "test_pages_keyboard.moc"

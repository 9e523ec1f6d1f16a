// The pages on a screen of high density, two device pixels to a pixel (as
// with QT_SCALE_FACTOR=2, which this program sets for itself): the pictures
// and the information icons drawn at twice the size, and the plain pictures
// where those are missing, the pages as large as on any screen.
#include <QApplication>
#include <QPixmap>
#include <QtTest>

#include <memory>

#include "support/PageTestSupport.h"
#include "tevro_corvane_unit_distr.h"
#include "tevro_corvane_unit_language.h"
#include "tevro_corvane_unit_query4.h"

class TestPagesHighDensity : public QObject {
  Q_OBJECT

private:
  std::unique_ptr<TPageTestEnvironment> env;

private slots:
  void init() { env = std::make_unique<TPageTestEnvironment>(); }
  void cleanup() {
    env.reset();
    QVERIFY(VisibleTopLevels().empty());
  }

  void picturesDrawnAtTwiceTheSize_data() {
    QTest::addColumn<bool>("sharpFiles");
    QTest::newRow("the program's tree") << true;
    QTest::newRow("a tree without the @2x pictures") << false;
  }

  void picturesDrawnAtTwiceTheSize() {
    QFETCH(bool, sharpFiles);
    QCOMPARE(qApp->devicePixelRatio(), 2.0);
    if (!sharpFiles) env->MakeProgramTree(true);  // the plain pictures only
    env->CreatePages();
    QCOMPARE(Corvane->size(), QSize(675, 450));
    const int before = Query4->ActivationCount();
    QVERIFY(PassWelcomePage(false, [before] {
      Corvane->BtnNext->click();
      return WaitFor([before] { return Query4->isActiveWindow() && Query4->ActivationCount() > before; });
    }));
    QCOMPARE(Query4->size(), QSize(675, 450));
    const qreal ratio = sharpFiles ? 2.0 : 1.0;
    const QPixmap background = Query4->BackgroundImage->pixmap();
    QCOMPARE(background.deviceIndependentSize().toSize(), QSize(665, 430));
    QCOMPARE(background.devicePixelRatio(), ratio);
    QCOMPARE(background.size(), (QSize(665, 430) * ratio));
    const QPixmap icon = Query4->InfoDhcp->pixmap();
    QCOMPARE(icon.deviceIndependentSize().toSize(), QSize(22, 22));
    QCOMPARE(icon.devicePixelRatio(), ratio);
    QCOMPARE(icon.size(), (QSize(22, 22) * ratio));
    // A missing picture drawn at twice the size is no missing picture.
    QVERIFY(env->LogText().find("not found") == std::string::npos);
  }
};

int main(int argc, char** argv) {
  qputenv("QT_SCALE_FACTOR", "2");
  QApplication app(argc, argv);
  TestPagesHighDensity test;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&test, argc, argv);
}

#include "test_pages_high_density.moc"

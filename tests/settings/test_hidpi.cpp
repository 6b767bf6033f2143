/*
 * Runs the windows at a device pixel ratio of 2 and checks that each image in ":/icons" has a twin
 * of double size and that hidpi, QIcon and the windows use it. main() sets the scale before the
 * application exists, and initTestCase() ends the run if it did not take effect, since the later
 * sizes rely on it. images() supplies the rows of the data functions, and twinOf() gives the file
 * name expected for each.
 */
#include "alerts/alert_popup.h"
#include "bar/Ui_MainWindow.h"
#include "settings/hidpi.h"
#include "settings/settings.h"
#include "testenv.h"
#include "widgetfind.h"
#include <QDir>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QMainWindow>
#include <QMovie>
#include <QTemporaryDir>
#include <QtTest>

// The windows at a device pixel ratio of 2 (the whole run has Qt's scale
// factor at 2): the images' @2x twins and where the windows show them.
class HiDpiTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void everyImageHasItsTwin_data();
    void everyImageHasItsTwin();
    void iconsTakeTheTwin_data();
    void iconsTakeTheTwin();
    void fileWithoutTwinStaysItself();
    void barFormShowsTheTwins();
    void spinnerKeepsItsSize();
    void popupLogoAtScreenResolution();

private:
    TestEnv env;
};

namespace {

QString twinOf(const QString &file)
{
    const QFileInfo info(file);
    return info.path() + '/' + info.completeBaseName() + "@2x." + info.suffix();
}

// The twins themselves are left out, or the tests would go looking for a twin of each twin.
QStringList images()
{
    QStringList files;
    for (const QString &name : QDir(":/icons").entryList(QDir::Files)) {
        if (!name.contains("@2x"))
            files << ":/icons/" + name;
    }
    return files;
}

} // namespace

void HiDpiTest::initTestCase()
{
    QCOMPARE(qApp->devicePixelRatio(), 2.0);
    // With an empty list the tests that loop over images() would have nothing to check, so a lost
    // resource folder has to fail here.
    QVERIFY(images().size() > 10);
}

void HiDpiTest::everyImageHasItsTwin_data()
{
    QTest::addColumn<QString>("file");
    for (const QString &file : images())
        QTest::newRow(qPrintable(file)) << file;
}

void HiDpiTest::everyImageHasItsTwin()
{
    QFETCH(QString, file);
    QImageReader one(file);
    QImageReader two(twinOf(file));
    QVERIFY2(two.canRead(), qPrintable(twinOf(file) + " is missing"));
    QCOMPARE(two.size(), one.size() * 2);
    QCOMPARE(two.imageCount(), one.imageCount()); // an animation has as many frames
    QCOMPARE(hidpi::file(file), twinOf(file));
}

void HiDpiTest::iconsTakeTheTwin_data()
{
    QTest::addColumn<QString>("file");
    for (const QString &file : images()) {
        if (file.endsWith(".png"))
            QTest::newRow(qPrintable(file)) << file;
    }
}

// Qt's own choice for icons made from a file name (buttons, the tray menu).
void HiDpiTest::iconsTakeTheTwin()
{
    QFETCH(QString, file);
    const QSize size = QImageReader(file).size();
    // The size asked for is logical: for a 16 x 16 file, a ratio of 2 gives a pixmap of 32 x 32
    // pixels, which is the twin at its full size.
    const QPixmap drawn = QIcon(file).pixmap(size);
    QCOMPARE(drawn.devicePixelRatio(), 2.0);
    QCOMPARE(drawn.size(), size * 2);
    // Images in different formats do not compare equal even when they look the same, so the twin
    // is converted to the drawn one's format first.
    QCOMPARE(drawn.toImage(), QImage(twinOf(file)).convertToFormat(drawn.toImage().format()));
}

void HiDpiTest::fileWithoutTwinStaysItself()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("single.png");
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(file));
    QCOMPARE(hidpi::file(file), file);
    QCOMPARE(hidpi::pixmap(file).devicePixelRatio(), 1.0);
    QCOMPARE(hidpi::pixmap(file).size(), QSize(4, 4));
}

void HiDpiTest::barFormShowsTheTwins()
{
    QMainWindow window;
    Ui_MainWindow ui;
    ui.setupUi(&window);
    for (QLabel *label : {ui.label, ui.blinkingDot}) {
        const QPixmap shown = label->pixmap(Qt::ReturnByValue);
        QCOMPARE(shown.devicePixelRatio(), 2.0);
        QVERIFY2(shown.width() >= 2 * label->width(), qPrintable(label->objectName()));
    }
}

// The busy animation covers its 16 x 16 place, not a quarter of it.
void HiDpiTest::spinnerKeepsItsSize()
{
    Owned<settings> card(nullptr, 17);
    auto *spinner = card.child<QLabel>("LI_loadLabel_2");
    QVERIFY(spinner->movie()->fileName().endsWith("loading@2x.gif"));
    card->show();
    spinner->show();
    // The movie delivers its frames through the event loop, so the test waits for one before it
    // takes the picture.
    QTRY_VERIFY(!spinner->movie()->currentPixmap().isNull());
    const QImage shot = spinner->grab().toImage();
    QCOMPARE(shot.size(), spinner->size() * 2);
    // Every frame's ring spans its whole square across or down (a ring of
    // three quarters passes three of its four extreme points).
    QRect ink;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb p = shot.pixel(x, y);
            // A pixel counts as part of the ring when it is clearly bluer than red; white, grey
            // and black have equal parts and drop out. Each hit widens the ink rectangle, which
            // ends up as the ring's bounding box.
            if (qBlue(p) > qRed(p) + 40)
                ink |= QRect(x, y, 1, 1);
        }
    }
    // For a 16 x 16 label the picture is 32 pixels wide, so the ring has to span more than 24 of
    // them. An animation drawn at half the width and height would reach 16 at most.
    QVERIFY2(qMax(ink.width(), ink.height()) > shot.width() * 3 / 4,
             qPrintable(QStringLiteral("ink %1x%2").arg(ink.width()).arg(ink.height())));
}

void HiDpiTest::popupLogoAtScreenResolution()
{
    alert_popup popup(nullptr, alert_info(), QPixmap(), false, true);
    auto *logo = find<QLabel>(&popup, "label_2");
    const QPixmap shown = logo->pixmap(Qt::ReturnByValue);
    QCOMPARE(shown.devicePixelRatio(), 2.0);
    // The pixmap counts device pixels and the label logical ones, so its size is halved before the
    // two are compared.
    const QSize logical = shown.size() / 2;
    QVERIFY(logical.width() <= logo->width() && logical.height() <= logo->height());
    QCOMPARE(logical.height(), logo->height()); // fitted to the label, not left small
}

int main(int argc, char **argv)
{
    // Qt reads the scale factor while the application is being constructed, so it has to be set
    // before. QTEST_MAIN would leave no place for these two calls ahead of the application, hence
    // the handwritten main().
    qputenv("QT_SCALE_FACTOR", "2");
    hidpi::enable();
    QApplication app(argc, argv);
    HiDpiTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_hidpi.moc"

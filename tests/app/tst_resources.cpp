/*
 * Checks that the icons and fonts built into the program can be loaded, and that the Icons loader
 * draws the same as a plain QIcon on the same file. Each SVG is first tested by itself with
 * QSvgRenderer, so a broken file is told apart from a fault in the loader. The pictures are then
 * compared pixel by pixel at several densities and states.
 */
#include "core/Icons.h"
#include "support/TestEnv.h"

#include <QFontDatabase>
#include <QIcon>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>

class TestResources : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void iconsLoad_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        const QSize s24(24, 24);
        for (const char* name : {"arrow_up", "chevron_left", "chevron_right", "chevron_down", "history", "settings",
                                 "edit", "account", "admin_shield", "close", "play_arrow", "play_arrow_dark",
                                 "play_round"})
            QTest::newRow(name) << QString::fromLatin1(name) << s24;
        QTest::newRow("search_clear") << QStringLiteral("search_clear") << QSize(20, 20);
    }

    void iconsLoad()
    {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        QSvgRenderer renderer(QStringLiteral(":/icons/%1.svg").arg(name));
        QVERIFY(renderer.isValid());
        QCOMPARE(renderer.defaultSize(), size);
        QVERIFY(!QIcon(QStringLiteral(":/icons/%1.svg").arg(name)).pixmap(size).isNull());
        // The program's loader gives the same picture, and one icon per file.
        const QIcon loaded = Icons::resource(QStringLiteral(":/icons/%1.svg").arg(name));
        QCOMPARE(loaded.pixmap(size).toImage(), QIcon(QStringLiteral(":/icons/%1.svg").arg(name)).pixmap(size).toImage());
        // Equal cache keys mean that the second call returned the same icon and did not build
        // another one from the file.
        QCOMPARE(Icons::resource(QStringLiteral(":/icons/%1.svg").arg(name)).cacheKey(), loaded.cacheKey());

        // Also on a screen of twice the density, and painted into a rectangle.
        const QIcon plain(QStringLiteral(":/icons/%1.svg").arg(name));
        // For a 24 x 24 icon this asks for 48 x 48 pixels marked with ratio 2, so a loader that
        // merely enlarged its small picture would differ from the plain icon.
        const QPixmap sharp = loaded.pixmap(size, 2.0);
        QCOMPARE(sharp.devicePixelRatio(), 2.0);
        QCOMPARE(sharp.toImage(), plain.pixmap(size, 2.0).toImage());
        QCOMPARE(loaded.actualSize(size), plain.actualSize(size));
        auto painted = [size](const QIcon& icon) {
            QImage image(size * 2, QImage::Format_ARGB32_Premultiplied);
            // A new QImage holds undefined pixels; without the fill, the area around the icon
            // could differ between two equal drawings. The icon covers 24 x 24 at (12, 12) of a 48
            // x 48 image, so a wrong offset shows as well.
            image.fill(Qt::transparent);
            QPainter painter(&image);
            icon.paint(&painter, QRect(QPoint(size.width() / 2, size.height() / 2), size));
            return image;
        };
        QCOMPARE(painted(loaded), painted(plain));
        // A disabled button shows the style's greyed look.
        QCOMPARE(loaded.pixmap(size, QIcon::Disabled).toImage(), plain.pixmap(size, QIcon::Disabled).toImage());
        QVERIFY(!loaded.isNull());
    }

    void missingIconIsNull()
    {
        QVERIFY(Icons::resource(QStringLiteral(":/icons/missing.svg")).isNull());
        // Checked separately because a QIcon can be non-null and still yield no pixmap.
        QVERIFY(Icons::resource(QStringLiteral(":/icons/missing.svg")).pixmap(QSize(24, 24)).isNull());
    }

    void applicationIcon()
    {
        QImageReader reader(QStringLiteral(":/icons/app_icon.png"));
        QCOMPARE(reader.size(), QSize(256, 256));
        const QImage image = reader.read();
        QVERIFY(!image.isNull());
        const QIcon icon = Icons::png(QStringLiteral(":/icons/app_icon.png"));
        QCOMPARE(icon.availableSizes(), QList<QSize>{QSize(256, 256)});
        QCOMPARE(icon.pixmap(QSize(256, 256)).toImage(),
                 QIcon(QStringLiteral(":/icons/app_icon.png")).pixmap(QSize(256, 256)).toImage());
        QVERIFY(Icons::png(QStringLiteral(":/icons/missing.png")).isNull());
    }

    void fontsRegister()
    {
        for (const char* file : {":/fonts/Poppins-Regular.ttf", ":/fonts/Poppins-Bold.ttf"}) {
            const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(file));
            QVERIFY2(id >= 0, file);
            // Both files must report the one family name, so that regular and bold are weights of
            // the same family and not two families. A failed registration returns -1 and is caught
            // before this.
            QCOMPARE(QFontDatabase::applicationFontFamilies(id), QStringList{QStringLiteral("Poppins")});
        }
    }
};

TARVELO_TEST_MAIN(TestResources)
#include "tst_resources.moc"

#include "DesktopFiles.h"
#include "app/TrayIcon.h"

#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

struct Coverage {
    int drawn = 0; // pixels not transparent
    int partial = 0; // pixels neither transparent nor opaque: a blurred edge
};

Coverage coverageOf(const QImage &image)
{
    Coverage coverage;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = qAlpha(image.pixel(x, y));
            coverage.drawn += alpha != 0;
            coverage.partial += alpha != 0 && alpha != 255;
        }
    }
    return coverage;
}

// WCAG's relative luminance of an sRGB colour.
double luminance(QColor colour)
{
    const auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

double contrast(QColor a, QColor b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

// The tray icon as Qt draws it for a tray, at the sizes panels use.
class TestTrayIcon : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Sharp at each size a panel asks for, at scale 1 and 2: each edge on a whole pixel.
    void sharpAtEverySize_data()
    {
        QTest::addColumn<int>("side");
        QTest::addColumn<qreal>("ratio");
        for (const int side : {16, 22, 24, 32, 48}) {
            QTest::addRow("%d px", side) << side << 1.0;
            QTest::addRow("%d px at scale 2", side) << side << 2.0;
        }
    }
    void sharpAtEverySize()
    {
        QFETCH(int, side);
        QFETCH(qreal, ratio);
        const QIcon icon = TrayIcon::make();
        const QImage image = icon.pixmap(QSize(side, side), ratio).toImage();
        const int pixels = int(side * ratio);
        QCOMPARE(image.size(), QSize(pixels, pixels));
        const Coverage coverage = coverageOf(image);
        const QString seen = QStringLiteral("%1 of %2 pixels drawn, %3 partly")
                                 .arg(coverage.drawn)
                                 .arg(pixels * pixels)
                                 .arg(coverage.partial);
        // The sun's disc and rays cover a fifth to a quarter of the square.
        QVERIFY2(coverage.drawn > pixels * pixels / 6, qPrintable(seen));
        QVERIFY2(coverage.partial <= pixels / 8, qPrintable(seen));
    }

    // Where no host recolours it, the icon stands out on a light panel and on a dark one alike: at
    // least the 3:1 that WCAG asks of graphics.
    void readableOnLightAndDarkPanels_data()
    {
        QTest::addColumn<QColor>("panel");
        QTest::addRow("white") << QColor(Qt::white);
        QTest::addRow("black") << QColor(Qt::black);
        QTest::addRow("light grey (#efefef)") << QColor(0xef, 0xef, 0xef);
        QTest::addRow("dark grey (#202020)") << QColor(0x20, 0x20, 0x20);
    }
    void readableOnLightAndDarkPanels()
    {
        QFETCH(QColor, panel);
        QImage image(22, 22, QImage::Format_RGB32);
        image.fill(panel);
        QPainter painter(&image);
        TrayIcon::make().paint(&painter, image.rect());
        painter.end();
        // The centre of the sun's disc.
        const QColor glyph = image.pixelColor(11, 11);
        QVERIFY(glyph != panel);
        QVERIFY2(contrast(glyph, panel) >= 3.0,
            qPrintable(QStringLiteral("%1 on %2: %3:1").arg(glyph.name(), panel.name()).arg(contrast(glyph, panel))));
    }

    // Installed in the icon theme where the desktop looks (XDG_DATA_DIRS, or XDG_DATA_HOME as
    // `cmake --install --prefix ~/.local` does), the icon is named after its themed icon, so that a
    // tray host can draw it itself; it stays sharp at 24 px, which Qt's theme lookup would draw from
    // the 22 px grid. Not installed, it has no name a host could look for.
    void namedAfterTheInstalledThemeIcon_data()
    {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<bool>("installed");
        QTest::addRow("not installed") << QByteArray("XDG_DATA_DIRS") << false;
        QTest::addRow("installed for everyone") << QByteArray("XDG_DATA_DIRS") << true;
        QTest::addRow("installed for the user") << QByteArray("XDG_DATA_HOME") << true;
    }
    void namedAfterTheInstalledThemeIcon()
    {
        QFETCH(QByteArray, variable);
        QFETCH(bool, installed);
        QTemporaryDir prefix;
        QTemporaryDir nothing;
        if (installed) {
            const QString failure = installDesktopFiles(prefix.path());
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
        }
        const QByteArray dirs = qgetenv("XDG_DATA_DIRS");
        const QByteArray home = qgetenv("XDG_DATA_HOME");
        const auto restore = qScopeGuard([&] {
            qputenv("XDG_DATA_DIRS", dirs);
            qputenv("XDG_DATA_HOME", home);
        });
        qputenv("XDG_DATA_DIRS", QFile::encodeName(nothing.path()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(nothing.path()));
        qputenv(variable.constData(), QFile::encodeName(prefix.filePath(QStringLiteral("share"))));
        const QIcon icon = TrayIcon::make();
        QCOMPARE(icon.name(), installed ? QStringLiteral("org.lumivale.Lumivale-symbolic") : QString());
        QCOMPARE(coverageOf(icon.pixmap(QSize(24, 24), 1.0).toImage()).partial, 0);
    }
};

QTEST_MAIN(TestTrayIcon)
#include "tst_trayicon.moc"

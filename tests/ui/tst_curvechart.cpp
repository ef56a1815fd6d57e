#include "Pixels.h"
#include "UiRig.h"
#include "ui/SchemeFollower.h"

#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QSGRendererInterface>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(LumivalePlugin)

namespace {

QPalette scheme(bool dark)
{
    // Base and Highlight are fixed below because the expected colours are computed from them: Base
    // is the chart's background, Highlight the tint of the shaded range.
    QPalette p = dark ? QPalette(QColor(0x35, 0x35, 0x35), QColor(0x35, 0x35, 0x35))
                      : QPalette(QColor(0xef, 0xef, 0xef), QColor(0xef, 0xef, 0xef));
    p.setColor(QPalette::Base, dark ? QColor(0x2a, 0x2a, 0x2a) : QColor(Qt::white));
    p.setColor(QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
    return p;
}

bool near(QColor a, QColor b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// Ordinary mixing per channel. In the dark scheme, Highlight (42, 130, 218) at 0.18 over Base (42,
// 42, 42) gives green 42 * 0.82 + 130 * 0.18 = 57.84, so the result is (42, 58, 74).
QColor blend(QColor under, QColor over, double opacity)
{
    const auto mix = [&](int a, int b) { return int(std::lround(a * (1 - opacity) + b * opacity)); };
    return QColor(mix(under.red(), over.red()), mix(under.green(), over.green()), mix(under.blue(), over.blue()));
}

// The settings window's chart as it is drawn, on a scale of 0 to 400 nits.
struct DrawnChart {
    QQuickItem *chart = nullptr;
    QImage image;
    QRectF area; // the plot's, in the window

    QPointF point(double percentage, double nits) const
    {
        return {area.left() + percentage / 100 * area.width(), area.bottom() - nits / 400 * area.height()};
    }
    QColor at(double percentage, double nits) const
    {
        return image.pixelColor((point(percentage, nits) * image.devicePixelRatio()).toPoint());
    }
};

// Opens the settings window and draws it; nothing when it does not show its chart.
std::optional<DrawnChart> drawChart(UiRig &rig)
{
    rig.app->openWindow(LumivaleApp::settingsIdentifier);
    QQuickWindow *window = rig.settingsWindow();
    if (!window || !QTest::qWaitForWindowExposed(window))
        return std::nullopt;
    QQuickItem *chart = findItem(window->contentItem(), "curveChart");
    QQuickItem *plot = chart ? findItem(chart, "plotArea") : nullptr;
    if (!plot || !QQuickTest::qWaitForPolish(window, patience))
        return std::nullopt;
    return DrawnChart{chart, window->grabWindow(), plot->mapRectToScene(QRectF(0, 0, plot->width(), plot->height()))};
}

} // namespace

Q_DECLARE_METATYPE(QPalette)

// The settings window's chart, rendered by the software renderer over the real model: a known curve
// puts its dots at known pixels, and the nits that every available display reaches are shaded.
class TestCurveChart : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The graphics API has to be chosen before the first window is created, hence here and not in
    // the test itself.
    void initTestCase() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }
    void cleanup() { QGuiApplication::setPalette(QPalette()); }

    void knownCurvesGiveKnownPixels_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addRow("light") << false;
        QTest::addRow("dark") << true;
    }
    void knownCurvesGiveKnownPixels()
    {
        QFETCH(bool, dark);
        const QPalette palette = scheme(dark);
        QGuiApplication::setPalette(palette);
        UiRig rig({builtInPanel, externalMonitor});
        QTRY_VERIFY_WITH_TIMEOUT(rig.model().displays().at(0).capability.kind() == DDCCapability::Kind::available
                && rig.model().displays().at(1).capability.kind() == DDCCapability::Kind::available,
            patience);
        // 400 nits at most gives a scale of 0 to 400; the common range is 100 to 300 nits.
        rig.model().setCalibration(builtInID, CalibrationProfile{{{0, 0}, {50, 100}, {100, 400}}});
        rig.model().setCalibration(externalID, CalibrationProfile{{{0, 100}, {40, 200}, {100, 300}}});
        const std::optional<DrawnChart> drawn = drawChart(rig);
        QVERIFY(drawn);
        QVERIFY(drawn->area.width() > 100 && drawn->area.height() > 100);

        const QColor base = palette.color(QPalette::Base);
        const QColor shaded = blend(base, palette.color(QPalette::Highlight), 0.18);
        const QColor first(dark ? "#5aa2f0" : "#1f6fc5");
        const QColor second(dark ? "#f0a04a" : "#b35c00");
        struct Probe {
            const char *what;
            double percentage, nits;
            QColor expected;
        };
        const Probe probes[] = {
            {"the panel's dot at 50 %", 50, 100, first},
            {"the monitor's dot at 40 %", 40, 200, second},
            {"inside the common range", 20, 250, shaded},
            {"just inside its top", 20, 290, shaded},
            {"just above it", 20, 310, base},
            {"well above it", 20, 350, base},
            {"just inside its bottom", 80, 110, shaded},
            {"just below it", 80, 90, base},
        };
        for (const Probe &probe : probes) {
            const QColor pixel = drawn->at(probe.percentage, probe.nits);
            QVERIFY2(near(pixel, probe.expected, 6),
                qPrintable(QStringLiteral("%1: %2, expected %3").arg(probe.what, pixel.name(), probe.expected.name())));
        }

        // A display that cannot be controlled leaves the range: the monitor's 100 to 300 nits no longer bind.
        rig.ddc->answerReads(externalMonitor.displayID, Answer::fail(QStringLiteral("gone")));
        rig.model().refreshDisplays();
        // Both are read again; the panel's answer may come after the monitor's.
        QTRY_VERIFY_WITH_TIMEOUT(rig.model().displays().at(0).capability.kind() == DDCCapability::Kind::available
                && rig.model().displays().at(1).capability.kind() == DDCCapability::Kind::unavailable,
            patience);
        const std::optional<DrawnChart> after = drawChart(rig);
        QVERIFY(after);
        QVERIFY(near(after->at(20, 350), shaded, 6));
    }

    // Six displays, one in each of the chart's colours, on a light and on dark schemes: every curve
    // stands out by at least 3:1 from the plot it is drawn on, inside and outside the shaded range,
    // and every text of the chart by 4.5:1 from the window, measured on the rendered pixels.
    void linesAndTextStandOut_data()
    {
        QTest::addColumn<QPalette>("palette");
        QTest::addRow("light") << scheme(false);
        QTest::addRow("dark") << scheme(true);
        QTest::addRow("the program's own dark") << SchemeFollower::darkPalette();
    }
    void linesAndTextStandOut()
    {
        QFETCH(QPalette, palette);
        QGuiApplication::setPalette(palette);
        QList<OnlineDisplay> online{builtInPanel};
        for (quint32 k = 1; k < 6; ++k)
            online.append({10 + k, 4000 + k, 1, k, false});
        UiRig rig(online);
        QTRY_VERIFY_WITH_TIMEOUT(rig.model().displays().size() == 6
                && std::all_of(rig.model().displays().cbegin(), rig.model().displays().cend(),
                    [](const ConnectedDisplay &d) { return d.capability.kind() == DDCCapability::Kind::available; }),
            patience);
        // Display k at 20 + 10k nits at 0 %, 100 + 40k at 50 % and 300 + 20k at 100 %: a scale of 0 to
        // 400, the curves 15 pixels apart at 50 %, and the common range 70 to 300 nits.
        for (int k = 0; k < 6; ++k) {
            rig.model().setCalibration(rig.model().displays().at(k).id,
                CalibrationProfile{{{0, 20.0 + 10 * k}, {50, 100.0 + 40 * k}, {100, 300.0 + 20 * k}}});
        }
        const std::optional<DrawnChart> drawn = drawChart(rig);
        QVERIFY(drawn);
        QQuickItem *chart = drawn->chart;
        const QImage &image = drawn->image;
        const QColor plain = drawn->at(10, 380);
        const QColor shaded = drawn->at(90, 150);
        QVERIFY2(plain != shaded, "the common range is not shaded");

        QStringList faint;
        for (int k = 0; k < 6; ++k) {
            const QColor line = drawn->at(50, 100 + 40 * k); // the centre of the curve's dot
            for (const QColor &under : {plain, shaded}) {
                const double ratio = Pixels::contrast(line, under);
                const QString curve = QString::number(k) + u' ' + line.name() + u' ' + under.name();
                if (ratio < 3)
                    faint.append(QStringLiteral("curve %1: %2:1").arg(curve, QString::number(ratio, 'f', 2)));
            }
        }
        QList<QQuickItem *> texts = findVisibleItems(chart, "scaleLabel") + findVisibleItems(chart, "legendName");
        texts.append(findItem(chart, "nitsUnit"));
        QCOMPARE(texts.size(), 5 + 5 + 6 + 1);
        for (QQuickItem *text : texts) {
            const QRectF box = text->mapRectToScene(text->boundingRect());
            const QRect pixels = QRectF(box.topLeft() * image.devicePixelRatio(), box.size() * image.devicePixelRatio())
                                     .toAlignedRect();
            const double ratio = Pixels::textContrast(image, pixels);
            const QString shown = text->property("text").toString();
            if (ratio < 4.5) // as for any text
                faint.append(QStringLiteral("text \"%1\": %2:1").arg(shown, QString::number(ratio, 'f', 2)));
        }
        QVERIFY2(faint.isEmpty(), qPrintable(faint.join(QStringLiteral("; "))));
    }

    // Two displays on the same curve (both on the default points): the later one is dashed over the
    // earlier, so both colours show along the line, and the legend says so; the scale says its unit.
    void coincidingCurvesBothShow()
    {
        UiRig rig({builtInPanel, externalMonitor});
        QTRY_VERIFY_WITH_TIMEOUT(rig.model().displays().at(0).capability.kind() == DDCCapability::Kind::available
                && rig.model().displays().at(1).capability.kind() == DDCCapability::Kind::available,
            patience);
        const std::optional<DrawnChart> drawn = drawChart(rig);
        QVERIFY(drawn);
        QQuickItem *chart = drawn->chart;
        // The default curve, 20 to 350 nits.
        int first = 0;
        int second = 0;
        for (double percentage = 5; percentage <= 95; percentage += 0.5) {
            const QColor pixel = drawn->at(percentage, 20 + 3.3 * percentage);
            first += near(pixel, QColor("#1f6fc5"), 40) ? 1 : 0;
            second += near(pixel, QColor("#b35c00"), 40) ? 1 : 0;
        }
        QVERIFY2(first >= 10 && second >= 10, qPrintable(QStringLiteral("%1 and %2 pixels").arg(first).arg(second)));
        QStringList legend;
        for (QQuickItem *name : findVisibleItems(chart, "legendName"))
            legend.append(name->property("text").toString());
        QCOMPARE(legend.value(1), "DELL U2720Q (dashed: same curve as " + DisplayManager::builtInName + ")");
        QCOMPARE(findItem(chart, "nitsUnit")->property("text").toString(), "nits");
        // A name with a place marker of its own keeps it: the two names go in at once.
        rig.model().rename(externalID, QStringLiteral("Left %2"));
        QTRY_COMPARE_WITH_TIMEOUT(findVisibleItems(chart, "legendName").value(1)->property("text").toString(),
            "Left %2 (dashed: same curve as " + DisplayManager::builtInName + ")", patience);
    }
};

QTEST_MAIN(TestCurveChart)
#include "tst_curvechart.moc"

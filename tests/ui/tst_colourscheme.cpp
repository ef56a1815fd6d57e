/*
 * Renders the panel and the settings window under a dark and a light application palette, and
 * measures on the grabbed pixels whether their texts contrast with the background. Each data row
 * sets the palette before it builds the rig, then scripts failures in the model and the login item
 * so that the error texts appear as well. The text rectangles of both windows are gathered once
 * layout has settled, and only then are the windows grabbed and measured.
 */
#include "Pixels.h"
#include "UiRig.h"

#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QtQml/qqmlextensionplugin.h>

// The module's plugin is linked in statically: this reference registers it and keeps the linker
// from dropping it.
Q_IMPORT_QML_PLUGIN(LumivalePlugin)

namespace {

// A dark scheme as qt6ct's "darker" gives it, and the light one of the Fusion style.
QPalette darkScheme()
{
    QPalette p;
    // Disabled is left out here and set below, because its text is grey instead of white.
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, QColor(0x35, 0x35, 0x35));
        p.setColor(group, QPalette::WindowText, Qt::white);
        p.setColor(group, QPalette::Base, QColor(0x2a, 0x2a, 0x2a));
        p.setColor(group, QPalette::AlternateBase, QColor(0x42, 0x42, 0x42));
        p.setColor(group, QPalette::Text, Qt::white);
        p.setColor(group, QPalette::Button, QColor(0x35, 0x35, 0x35));
        p.setColor(group, QPalette::ButtonText, Qt::white);
        p.setColor(group, QPalette::Light, QColor(0x50, 0x50, 0x50));
        p.setColor(group, QPalette::Midlight, QColor(0x45, 0x45, 0x45));
        p.setColor(group, QPalette::Mid, QColor(0x25, 0x25, 0x25));
        p.setColor(group, QPalette::Dark, QColor(0x1a, 0x1a, 0x1a));
        p.setColor(group, QPalette::Shadow, Qt::black);
        p.setColor(group, QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
        p.setColor(group, QPalette::HighlightedText, Qt::white);
        p.setColor(group, QPalette::PlaceholderText, QColor(0xbf, 0xbf, 0xbf));
    }
    p.setColor(QPalette::Disabled, QPalette::Window, QColor(0x35, 0x35, 0x35));
    p.setColor(QPalette::Disabled, QPalette::Base, QColor(0x2a, 0x2a, 0x2a));
    p.setColor(QPalette::Disabled, QPalette::Button, QColor(0x35, 0x35, 0x35));
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(0x80, 0x80, 0x80));
    return p;
}

QPalette lightScheme()
{
    // This constructor takes the button and window colours and works out the other roles from
    // them; the three set below are fixed explicitly.
    QPalette p(QColor(0xef, 0xef, 0xef), QColor(0xef, 0xef, 0xef));
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::Text, Qt::black);
    p.setColor(QPalette::WindowText, Qt::black);
    return p;
}

// One text to measure: its label for the failure message, and its rectangle in window coordinates.
struct Shown {
    QString what;
    QRect where;
};

QRect inWindow(const QQuickItem *item)
{
    // Rounds outwards to whole pixels, so no edge of the text is cut off.
    return item->mapRectToScene(item->boundingRect()).toAlignedRect();
}

} // namespace

Q_DECLARE_METATYPE(QPalette)

// Both windows drawn with the colour scheme the desktop sets on the application: text must stand out
// from the background it is drawn on, whichever scheme that is.
class TestColourScheme : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs after each data row, failed ones included. The palette belongs to the whole
    // application, and an empty one brings back the default.
    void cleanup() { QGuiApplication::setPalette(QPalette()); }

    // Dark comes first: the fault shows when the application's palette is set before the views first load.
    void textIsReadableInEveryScheme_data()
    {
        QTest::addColumn<QPalette>("scheme");
        QTest::addColumn<bool>("dark");
        QTest::addRow("dark") << darkScheme() << true;
        QTest::addRow("light") << lightScheme() << false;
    }
    void textIsReadableInEveryScheme()
    {
        QFETCH(QPalette, scheme);
        QFETCH(bool, dark);
        QGuiApplication::setPalette(scheme);

        // The rig takes ownership, so the failure is scripted before the move; the click on the
        // toggle below brings it up.
        auto login = std::make_unique<ScriptedLoginItem>();
        login->failure = QStringLiteral("Could not write the autostart entry.");
        const OnlineDisplay broken{3, 1, 2, 3, false};
        UiRig rig({externalMonitor, broken}, std::move(login));
        // Must be scripted before the refresh, so that its reads find the failing answer.
        rig.ddc->answerReads(broken.displayID, Answer::fail(QStringLiteral("This display did not answer.")));
        rig.model().refreshDisplays();
        QQuickWindow *panel = rig.panel();
        // Both states are polled together, since the two displays need not settle in a fixed
        // order.
        QTRY_VERIFY_WITH_TIMEOUT(rig.model().displays().at(0).capability.kind() == DDCCapability::Kind::available
                && rig.model().displays().at(1).capability.kind() == DDCCapability::Kind::unavailable,
            patience);
        rig.ddc->answerWrites(externalMonitor.displayID, Answer::fail(QStringLiteral("The monitor refused.")));
        rig.model().updateBrightness(30, externalID);
        QQuickItem *error = findItem(rig.panelRoot(), "errorMessage");
        QTRY_VERIFY_WITH_TIMEOUT(error->isVisible(), patience);

        rig.app->openWindow(LumivaleApp::settingsIdentifier);
        QQuickWindow *settings = rig.settingsWindow();
        // Only what lies inside the window gets into the grabbed image, so the size must leave
        // room for the headers and the login error.
        settings->resize(520, 900);
        QVERIFY(QTest::qWaitForWindowExposed(settings));
        QQuickItem *form = settings->contentItem()->childItems().value(0);
        click(findItem(form, "launchAtLoginToggle"));
        // Checked without waiting: the error has to show as a direct result of the click.
        QVERIFY(findItem(form, "loginError")->isVisible());

        // Layouts place their items during polish; rectangles read earlier could be out of date.
        QVERIFY(QQuickTest::qWaitForPolish(panel, patience));
        QVERIFY(QQuickTest::qWaitForPolish(settings, patience));
        QList<Shown> inPanel;
        for (QQuickItem *name : findVisibleItems(rig.panelRoot(), "name"))
            inPanel.append({"name " + name->property("text").toString(), inWindow(name)});
        inPanel.append({"error line", inWindow(error)});
        QList<Shown> inSettings;
        for (QQuickItem *header : findVisibleItems(form, "sectionHeader"))
            inSettings.append({"header " + header->property("text").toString(), inWindow(header)});
        inSettings.append({"login error", inWindow(findItem(form, "loginError"))});
        // Two display names and the error line here, three headers and the login error below. The
        // counts keep the loop from passing with texts missing.
        QCOMPARE(inPanel.size(), 3);
        QCOMPARE(inSettings.size(), 4);

        for (auto [window, shown] : {std::pair{panel, inPanel}, std::pair{settings, inSettings}}) {
            const QImage image = window->grabWindow();
            QVERIFY(!image.isNull());
            // The scheme reaches the background, not only the text.
            const QColor corner = image.pixelColor(2, image.height() - 2);
            // By the sRGB relative luminance formula the dark window grey 0x35 is about 0.04 and
            // the light 0xef about 0.86, so 0.2 lies clearly between them.
            QCOMPARE(Pixels::luminance(corner) < 0.2, dark);
            for (const Shown &item : shown) {
                const double ratio = Pixels::textContrast(image, item.where);
                const QString contrast = QStringLiteral("%1 in %2: contrast %3:1")
                                             .arg(item.what, window->objectName())
                                             .arg(ratio, 0, 'f', 2);
                // 4.5:1 is the WCAG AA minimum for normal text. On the 0x35 grey, white reaches
                // about 12:1 but black only about 1.7:1.
                QVERIFY2(ratio >= 4.5, qPrintable(contrast));
            }
        }
    }
};

QTEST_MAIN(TestColourScheme)
#include "tst_colourscheme.moc"

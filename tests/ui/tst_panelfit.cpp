/*
 * Checks that the panel stays within a low screen when it has more rows than fit, and that the
 * rows then scroll. The main test, run once per presentation, fills the panel with six displays
 * and an error message, compares its height with the screen, and then moves the list by Tab and by
 * the wheel. A second test shows one display and expects no scroll bar. Positions are compared in
 * window coordinates, after the layout has settled.
 */
#include "UiRig.h"

#include <QScreen>
#include <QSystemTrayIcon>
#include <QWheelEvent>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(LumivalePlugin)

Q_DECLARE_METATYPE(LumivaleApp::Presentation)

namespace {

// The entries differ in their first and fourth values, so that the model sees six separate
// displays.
QList<OnlineDisplay> sixMonitors()
{
    QList<OnlineDisplay> online;
    for (quint32 number = 1; number <= 6; ++number)
        online.append({number, 100, 200, number, false});
    return online;
}

QRectF inWindow(const QQuickItem *item)
{
    // Nothing is clipped here: a row scrolled out of the list gets a box outside the list's own,
    // which the scrolling checks rely on.
    return item->mapRectToScene({0, 0, item->width(), item->height()});
}

} // namespace

// Run on a 1440 x 900 screen at a scale factor of 2 (450 points high): six displays are more than
// the panel can show at once.
class TestPanelFit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry().height(), 450); }

    void thePanelFitsTheScreenAndItsRowsScroll_data()
    {
        QTest::addColumn<LumivaleApp::Presentation>("presentation");
        QTest::addRow("behind the tray icon") << LumivaleApp::Presentation::tray;
        QTest::addRow("as a window") << LumivaleApp::Presentation::window;
    }
    void thePanelFitsTheScreenAndItsRowsScroll()
    {
        QFETCH(LumivaleApp::Presentation, presentation);
        UiRig rig(sixMonitors(), nullptr, presentation);
        if (presentation == LumivaleApp::Presentation::tray)
            Q_EMIT rig.app->trayIcon()->activated(QSystemTrayIcon::Trigger);
        QQuickWindow *panel = rig.panel();
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        QQuickItem *root = rig.panelRoot();
        QTRY_COMPARE_WITH_TIMEOUT(findVisibleItems(root, "slider").size(), 6, patience);
        QTRY_VERIFY_WITH_TIMEOUT(findVisibleItems(root, "slider").last()->isEnabled(), patience);
        // The failed write brings up the error message, which takes height too, before the panel
        // is measured.
        rig.ddc->answerWrites(6, Answer::fail(QStringLiteral("The monitor did not answer.")));
        rig.model().updateBrightness(20, rig.model().displays().last().id);
        QQuickItem *error = findItem(root, "errorMessage");
        QTRY_VERIFY_WITH_TIMEOUT(error->isVisible(), patience);
        QVERIFY(QQuickTest::qWaitForPolish(panel, patience));

        const QRect screen = panel->screen()->availableGeometry();
        // The window may follow its root item with a delay; int() drops a fraction, so a root of
        // 433.5 matches a window of 433.
        QTRY_VERIFY_WITH_TIMEOUT(panel->height() == int(root->height()), patience);
        // At 450 points this allows at most 434.
        QVERIFY2(panel->height() <= screen.height() - 16, qPrintable(QString::number(panel->height())));
        if (presentation == LumivaleApp::Presentation::tray)
            QVERIFY(screen.contains(panel->geometry()));
        // Everything under the rows stays in the window.
        for (const char *name : {"syncToggle", "errorMessage", "refreshButton", "settingsButton", "quitButton"}) {
            const QRectF box = inWindow(findItem(root, QString::fromLatin1(name)));
            QVERIFY2(box.top() >= 0 && box.bottom() <= panel->height(), name);
        }

        // The rows scroll: Tab brings the last slider into view, the wheel beside the sliders moves the list.
        QQuickItem *rows = findItem(root, "rows");
        QVERIFY(rows->property("contentHeight").toDouble() > rows->height());
        QVERIFY(findItem(root, "rowsScrollBar")->isVisible());
        QQuickItem *last = findVisibleItems(root, "slider").last();
        // The last slider starts below the list's edge; otherwise finding it in view later would
        // not show that Tab scrolled.
        QVERIFY(inWindow(last).bottom() > inWindow(rows).bottom());
        // Six presses must end on the sixth slider, so another tab stop before or between the
        // sliders fails here.
        for (int press = 0; press < 6; ++press)
            QTest::keyClick(panel, Qt::Key_Tab);
        QCOMPARE(panel->activeFocusItem(), last);
        QVERIFY(QQuickTest::qWaitForPolish(panel, patience));
        QVERIFY(inWindow(rows).contains(inWindow(last)));

        const double bottom = rows->property("contentY").toDouble();
        QVERIFY(bottom > 0);
        // Over a name in view, not over a slider, which takes the wheel for itself.
        QPointF over;
        // The last name wholly in view wins; with none, the point stays null.
        for (QQuickItem *name : findVisibleItems(root, "name")) {
            if (inWindow(rows).contains(inWindow(name)))
                over = inWindow(name).center();
        }
        QVERIFY(!over.isNull());
        // An angle of 120 is one notch of a common wheel; upwards, it lowers contentY.
        QWheelEvent up(
            over, panel->mapToGlobal(over), {}, {0, 120}, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QGuiApplication::sendEvent(panel, &up);
        QTRY_VERIFY_WITH_TIMEOUT(rows->property("contentY").toDouble() < bottom, patience);
    }

    void aFewDisplaysNeedNoScrolling()
    {
        UiRig rig({externalMonitor}, nullptr, LumivaleApp::Presentation::window);
        QQuickWindow *panel = rig.panel();
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        QVERIFY(QQuickTest::qWaitForPolish(panel, patience));
        QQuickItem *rows = findItem(rig.panelRoot(), "rows");
        // With few rows the list is exactly as tall as its content.
        QCOMPARE(rows->height(), rows->property("contentHeight").toDouble());
        QVERIFY(!findItem(rig.panelRoot(), "rowsScrollBar")->isVisible());
    }
};

QTEST_MAIN(TestPanelFit)
#include "tst_panelfit.moc"

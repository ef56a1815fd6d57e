#include "UiRig.h"

#include <QDir>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(LumivalePlugin)

namespace {

QString text(QQuickItem *item)
{
    return item ? item->property("text").toString() : QStringLiteral("<missing>");
}

QQuickItem *row(const UiRig &rig, const QString &id)
{
    return findItem(rig.panelRoot(), "displayRow:" + id);
}

QQuickItem *child(QQuickItem *row, const char *name)
{
    return findItem(row, QString::fromLatin1(name));
}

} // namespace

// The panel over the real model: what it shows of the model's state and what its controls call.
class TestMenuBarView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void showsOnlyTheFixedElementsWithoutDisplays()
    {
        UiRig rig;
        QVERIFY(QTest::qWaitForWindowExposed(rig.app->panel()));
        QQuickItem *root = rig.panelRoot();
        QVERIFY(root);
        QCOMPARE(rig.app->panel()->width(), 360);
        QVERIFY(findItem(root, "noDisplays")->isVisible());
        QCOMPARE(text(findItem(root, "noDisplays")), "No displays detected.");
        QVERIFY(findItem(root, "noDisplaysHint")->isVisible());
        QVERIFY(text(findItem(root, "noDisplaysHint")).contains("connected"));
        QVERIFY(findItem(root, "syncToggle")->isVisible());
        QVERIFY(!findItem(root, "errorMessage")->isVisible());
        for (const char *button : {"refreshButton", "settingsButton", "quitButton"})
            QVERIFY2(findItem(root, QString::fromLatin1(button))->isVisible(), button);
        QCOMPARE(text(findItem(root, "settingsButton")), "Settings…");
        QVERIFY(findVisibleItems(root, "slider").isEmpty());
    }

    void anUnknownDisplayBecomesUsableInPlace()
    {
        UiRig rig({externalMonitor});
        rig.ddc->answerReads(externalMonitor.displayID, Answer::hold());
        rig.model().refreshDisplays();
        QTRY_COMPARE_WITH_TIMEOUT(rig.ddc->heldReads(), 1, patience);

        QPointer<QQuickItem> displayRow = row(rig, externalID);
        QVERIFY(displayRow);
        QVERIFY(!findItem(rig.panelRoot(), "noDisplays")->isVisible());
        QCOMPARE(text(child(displayRow, "status")), "Checking…");
        QVERIFY(!child(displayRow, "slider")->isEnabled());

        rig.ddc->releaseRead(Answer::succeed(42.5));
        QTRY_VERIFY_WITH_TIMEOUT(child(displayRow, "slider")->isEnabled(), patience);
        QVERIFY2(displayRow, "the row was rebuilt instead of updated");
        QCOMPARE(text(child(displayRow, "status")), "DDC available");
        QCOMPARE(text(child(displayRow, "percentage")), "43%");
        QCOMPARE(child(displayRow, "slider")->property("value").toDouble(), 42.5);
    }

    void showsEachDisplaysStatusAndEstimate()
    {
        UiRig rig({builtInPanel, externalMonitor, {3, 1, 2, 3, false}});
        rig.builtIn->answerReads(builtInPanel.displayID, Answer::succeed(50));
        rig.ddc->answerReads(externalMonitor.displayID, Answer::succeed(100));
        rig.ddc->answerReads(3, Answer::fail(QStringLiteral("no reply")));
        rig.model().refreshDisplays();
        const QString unavailableID = DisplayManager::identityString(1, 2, 3, 3);
        QTRY_COMPARE_WITH_TIMEOUT(text(child(row(rig, unavailableID), "status")), "Control unavailable", patience);
        QTRY_COMPARE_WITH_TIMEOUT(text(child(row(rig, builtInID), "status")), "Built-in display", patience);
        QTRY_COMPARE_WITH_TIMEOUT(text(child(row(rig, externalID), "status")), "DDC available", patience);

        QCOMPARE(text(child(row(rig, builtInID), "nits")), "Estimated 185 nits");
        QCOMPARE(text(child(row(rig, externalID), "nits")), "Estimated 350 nits");
        QCOMPARE(text(child(row(rig, externalID), "name")), "DELL U2720Q");
        QVERIFY(!child(row(rig, unavailableID), "slider")->isEnabled());
        // Only the display that cannot be controlled says why.
        QCOMPARE(text(child(row(rig, unavailableID), "reason")), "no reply");
        QVERIFY(child(row(rig, unavailableID), "reason")->isVisible());
        QVERIFY(!child(row(rig, builtInID), "reason")->isVisible());
        QVERIFY(!child(row(rig, externalID), "reason")->isVisible());
    }

    void aLongReasonWrapsUnderTheStatusAndGoesWhenControlReturns()
    {
        UiRig rig({externalMonitor});
        const QString reason = QStringLiteral("No I2C devices exist, so monitors cannot be reached over DDC/CI: the "
                                              "i2c-dev kernel module is not loaded. Load it with \"sudo modprobe "
                                              "i2c-dev\".");
        rig.ddc->answerReads(externalMonitor.displayID, Answer::fail(reason));
        rig.model().refreshDisplays();
        QQuickItem *displayRow = row(rig, externalID);
        QQuickItem *shown = child(displayRow, "reason");
        QTRY_COMPARE_WITH_TIMEOUT(text(shown), reason, patience);
        QCOMPARE(text(child(displayRow, "status")), "Control unavailable");
        QVERIFY(QQuickTest::qWaitForPolish(rig.app->panel(), patience));
        QVERIFY(shown->property("lineCount").toInt() > 1);
        const QRectF status = child(displayRow, "status")->mapRectToItem(rig.panelRoot(), {0, 0, 1, 1});
        const QRectF box = shown->mapRectToItem(rig.panelRoot(), shown->boundingRect());
        QVERIFY(box.top() > status.top());
        QVERIFY(box.left() >= 0 && box.right() <= 360);
        QCOMPARE(rig.app->panel()->width(), 360);

        rig.ddc->answerReads(externalMonitor.displayID, Answer::succeed(40));
        click(findItem(rig.panelRoot(), "refreshButton"));
        QTRY_COMPARE_WITH_TIMEOUT(text(child(displayRow, "status")), "DDC available", patience);
        QVERIFY(!shown->isVisible());
    }

    void aLongNameIsCutAndThePercentageStaysVisible()
    {
        UiRig rig({externalMonitor});
        rig.model().rename(externalID, QString(120, u'W'));
        QQuickItem *displayRow = row(rig, externalID);
        QQuickItem *name = child(displayRow, "name");
        QQuickItem *percentage = child(displayRow, "percentage");
        QVERIFY(name->property("truncated").toBool());
        QCOMPARE(name->property("lineCount").toInt(), 1);
        const QRectF shown = percentage->mapRectToItem(rig.panelRoot(), percentage->boundingRect());
        QVERIFY2(shown.right() <= 360 && shown.left() > 0, "the percentage is pushed out of the panel");
        QCOMPARE(rig.app->panel()->width(), 360);
    }

    void aLongErrorWrapsInsideThePanel()
    {
        UiRig rig({externalMonitor});
        QTRY_VERIFY_WITH_TIMEOUT(child(row(rig, externalID), "slider")->isEnabled(), patience);
        const QString message = QStringLiteral("The monitor did not answer the brightness command after several "
                                               "attempts; check its cable and that DDC/CI is enabled in its menu.");
        rig.ddc->answerWrites(externalMonitor.displayID, Answer::fail(message));
        rig.model().updateBrightness(20, externalID);

        QQuickItem *error = findItem(rig.panelRoot(), "errorMessage");
        QTRY_VERIFY_WITH_TIMEOUT(error->isVisible(), patience);
        QVERIFY(text(error).contains(message));
        // The text is laid out at the next polish, which may come after it turns visible.
        QTRY_VERIFY_WITH_TIMEOUT(error->property("lineCount").toInt() > 1, patience);
        const QRectF shown = error->mapRectToItem(rig.panelRoot(), error->boundingRect());
        QVERIFY(shown.left() >= 0 && shown.right() <= 360);
        QCOMPARE(rig.app->panel()->width(), 360);
        // The window follows the grown text at its next resize, not at once.
        QTRY_VERIFY_WITH_TIMEOUT(rig.app->panel()->height() >= rig.panelRoot()->implicitHeight(), patience);
    }

    void aFailedSaveIsShownUnderTheErrorUntilASaveWorks()
    {
        UiRig rig({externalMonitor});
        const QString file = rig.folder.filePath(QStringLiteral("settings.json"));
        // A folder in the file's place refuses every save, even root's.
        QVERIFY(QDir().mkdir(file));
        QQuickItem *line = findItem(rig.panelRoot(), "saveFailure");
        QVERIFY(line);
        QVERIFY(!line->isVisible());

        rig.model().rename(externalID, QStringLiteral("Desk"));
        QTRY_VERIFY_WITH_TIMEOUT(line->isVisible(), patience);
        QCOMPARE(text(line),
            QStringLiteral("Settings could not be saved: %1 (%2). Changes are kept until Lumivale quits.")
                .arg(qt_error_string(EISDIR), file));
        const QRectF error = findItem(rig.panelRoot(), "errorMessage")->mapRectToItem(rig.panelRoot(), {0, 0, 1, 1});
        QVERIFY(line->mapRectToItem(rig.panelRoot(), {0, 0, 1, 1}).top() >= error.top());

        QVERIFY(QDir().rmdir(file));
        rig.model().rename(externalID, QStringLiteral("Desk left"));
        QTRY_VERIFY_WITH_TIMEOUT(!line->isVisible(), patience);
    }

    void aDragCallsTheModelOnEveryMoveWithoutLosingItsRow()
    {
        UiRig rig({externalMonitor});
        QVERIFY(QTest::qWaitForWindowExposed(rig.app->panel()));
        QPointer<QQuickItem> displayRow = row(rig, externalID);
        QPointer<QQuickItem> slider = child(displayRow, "slider");
        QTRY_VERIFY_WITH_TIMEOUT(slider->isEnabled(), patience);
        rig.model().setSync(false);

        QSignalSpy changes(&rig.model(), &AppModel::displayChanged);
        QQuickWindow *window = rig.app->panel();
        QQuickItem *handle = qvariant_cast<QQuickItem *>(slider->property("handle"));
        QVERIFY(QQuickTest::qWaitForPolish(window, patience));
        QPoint at = centreOf(handle);
        QList<double> seen{rig.model().displays().at(0).brightness};
        int moves = 0; // events that moved the knob
        for (int step = 0; step <= 8; ++step) {
            if (step == 0) {
                QTest::mousePress(window, Qt::LeftButton, {}, at);
            } else {
                at += QPoint(-12, 0);
                QTest::mouseMove(window, at);
            }
            QVERIFY2(displayRow && slider, "the drag's own changes destroyed its row");
            QVERIFY(slider->property("pressed").toBool());
            const double shown = slider->property("value").toDouble();
            QCOMPARE(rig.model().displays().at(0).brightness, shown);
            moves += shown != seen.last();
            seen.append(shown);
        }
        QTest::mouseRelease(window, Qt::LeftButton, {}, at);

        QCOMPARE(changes.size(), moves);
        QVERIFY(moves >= 8);
        QVERIFY(seen.last() < 50);
        QCOMPARE(text(child(displayRow, "percentage")), QStringLiteral("%1%").arg(qRound(seen.last())));
    }

    void theSyncToggleShowsWhatTheModelHolds()
    {
        UiRig rig;
        QVERIFY(QTest::qWaitForWindowExposed(rig.app->panel()));
        QQuickItem *toggle = findItem(rig.panelRoot(), "syncToggle");
        const bool before = rig.model().syncEnabled();
        QCOMPARE(toggle->property("checked").toBool(), before);

        click(toggle);
        QCOMPARE(rig.model().syncEnabled(), !before);
        QCOMPARE(toggle->property("checked").toBool(), !before);
        // The click must leave the toggle bound to the model.
        rig.model().setSync(before);
        QCOMPARE(toggle->property("checked").toBool(), before);
    }

    void refreshFindsNewDisplays()
    {
        UiRig rig;
        QVERIFY(QTest::qWaitForWindowExposed(rig.app->panel()));
        rig.source->online = {externalMonitor};
        click(findItem(rig.panelRoot(), "refreshButton"));
        QVERIFY(row(rig, externalID));
        QVERIFY(!findItem(rig.panelRoot(), "noDisplays")->isVisible());
    }

    // The platform's tray cannot run offscreen; its activation signal stands in for a click.
    void theTrayIconOpensAndClosesThePanel()
    {
        UiRig rig({}, nullptr, LumivaleApp::Presentation::tray);
        QSystemTrayIcon *tray = rig.app->trayIcon();
        QVERIFY(tray);
        QCOMPARE(tray->toolTip(), "Lumivale");
        QVERIFY(!tray->icon().isNull());
        QQuickWindow *panel = rig.app->panel();
        QVERIFY(!panel->isVisible());
        QVERIFY(panel->flags().testFlag(Qt::FramelessWindowHint));

        Q_EMIT tray->activated(QSystemTrayIcon::Context);
        QVERIFY(!panel->isVisible());
        Q_EMIT tray->activated(QSystemTrayIcon::Trigger);
        QVERIFY(panel->isVisible());
        QCOMPARE(panel->width(), 360);
        const QRect screen = panel->screen()->availableGeometry();
        QVERIFY(screen.contains(panel->geometry()));
        Q_EMIT tray->activated(QSystemTrayIcon::Trigger);
        QVERIFY(!panel->isVisible());
    }

    void thePanelHidesWhenItLosesTheFocus()
    {
        UiRig rig({}, nullptr, LumivaleApp::Presentation::tray);
        Q_EMIT rig.app->trayIcon()->activated(QSystemTrayIcon::Trigger);
        QQuickWindow *panel = rig.app->panel();
        QTRY_VERIFY_WITH_TIMEOUT(panel->isActive(), patience);
        click(findItem(rig.panelRoot(), "settingsButton"));
        QTRY_VERIFY_WITH_TIMEOUT(rig.app->settingsWindow()->isActive(), patience);
        QTRY_VERIFY_WITH_TIMEOUT(!panel->isVisible(), patience);
    }

    void withoutATrayClosingThePanelKeepsItReachable()
    {
        UiRig rig; // offscreen there is no tray, so the panel is an ordinary window
        QVERIFY(QTest::qWaitForWindowExposed(rig.app->panel()));
        QVERIFY(!rig.app->panel()->close());
        QVERIFY(rig.app->panel()->isVisible());
        QCOMPARE(rig.app->panel()->windowState(), Qt::WindowMinimized);
    }

    void settingsOpensOneWindowAndRaisesIt()
    {
        UiRig rig;
        QVERIFY(QTest::qWaitForWindowExposed(rig.app->panel()));
        QVERIFY(!rig.app->settingsWindow());
        click(findItem(rig.panelRoot(), "settingsButton"));
        QPointer<QQuickWindow> settings = rig.app->settingsWindow();
        QVERIFY(settings);
        QCOMPARE(settings->title(), "Lumivale Settings");
        QCOMPARE(settings->objectName(), "settings");
        QCOMPARE(settings->size(), QSize(520, 440));
        QVERIFY(settings->isVisible());

        click(findItem(rig.panelRoot(), "settingsButton"));
        QCOMPARE(rig.app->settingsWindow(), settings.data());

        settings->close();
        QTRY_VERIFY_WITH_TIMEOUT(!settings, patience);
        rig.app->openWindow(LumivaleApp::settingsIdentifier);
        QVERIFY(rig.app->settingsWindow());
    }
};

QTEST_MAIN(TestMenuBarView)
#include "tst_menubarview.moc"

/*
 * Drives the panel, tray icon and settings window with synthetic input and compares what they show
 * with the model behind them, while scripted backends answer the brightness reads and writes. A
 * typical test builds a UiRig, scripts the answers, refreshes the model, waits for the rows to
 * settle, then acts through the mouse, keys, wheel, tray signals or a direct model call. An answer
 * is scripted before the call that leads to its read or write. Input sent by position needs an
 * exposed and polished window first. Results that come through a backend or the window system are
 * polled up to patience, while changes made directly on the model are mostly compared at once.
 */
#include "Pixels.h"
#include "UiRig.h"

#include <QDir>
#include <QMenu>
#include <QPalette>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWheelEvent>
#include <QtMath>
#include <QtQml/qqmlextensionplugin.h>
#include <cmath>

// A statically linked QML plugin is dropped by the linker unless something refers to it; this
// import is that reference, and without it the QML module could not be loaded.
Q_IMPORT_QML_PLUGIN(LumivalePlugin)

Q_DECLARE_METATYPE(LumivaleApp::Presentation)
Q_DECLARE_METATYPE(QSystemTrayIcon::ActivationReason)

namespace {

// A null item gives "<missing>" instead of a crash, so a failed lookup shows up in QCOMPARE as a
// readable mismatch, and a polling comparison can go on until the item exists.
QString text(QQuickItem *item)
{
    return item ? item->property("text").toString() : QStringLiteral("<missing>");
}

// Finds a row by the display's identity string, not by its position, so a test keeps hold of the
// right display whatever order the rows are in.
QQuickItem *row(const UiRig &rig, const QString &id)
{
    return findItem(rig.panelRoot(), "displayRow:" + id);
}

// The search starts at one row because every row uses the same object names, such as "slider" and
// "status"; from the panel's root the name alone would not say which display is meant.
QQuickItem *child(QQuickItem *row, const char *name)
{
    return findItem(row, QString::fromLatin1(name));
}

// A wheel turned over item by eighths of a degree (120 is one notch).
void turnWheel(QQuickItem *item, int eighths, bool inverted = false)
{
    // The point serves as a window position, and the event goes to the window, not to the item. Qt
    // Quick then delivers it to what lies under that point, so the item must be laid out and in
    // view. sendEvent returns after delivery, so callers can compare results without waiting.
    const QPointF at = centreOf(item);
    // The pixel delta stays empty and there is no scroll phase, as with an ordinary mouse wheel;
    // the turn is carried by the angle delta's y alone.
    QWheelEvent event(at, item->window()->mapToGlobal(at), QPoint(), QPoint(0, eighths), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, inverted);
    QGuiApplication::sendEvent(item->window(), &event);
}

// The panel over one available external monitor at brightness, with sync off so that each change
// of the model is one change of that display. The monitor joins at a refresh, so its one read gives
// the brightness.
struct OneMonitor {
    // The rig starts without displays, so the read scripted here is the first one this monitor
    // gets.
    explicit OneMonitor(double brightness)
        : start(brightness)
    {
        // The order matters: the monitor and its answer must both be in place before the refresh,
        // which looks for displays and starts their reads.
        rig.source->online = {externalMonitor};
        rig.ddc->answerReads(externalMonitor.displayID, Answer::succeed(brightness));
        rig.model().refreshDisplays();
        rig.model().setSync(false);
    }
    // Call this before sending input. The parts run in order: the window is exposed, the slider is
    // enabled once the read has come, the model holds exactly the starting value, and the layout
    // is polished so that positions are final. The brightness is looked at only after a slider was
    // found, so the model's list is not empty by then.
    bool ready()
    {
        return QTest::qWaitForWindowExposed(rig.panel())
            && QTest::qWaitFor([&] { return slider() && slider()->isEnabled(); }, patience) && brightness() == start
            && QQuickTest::qWaitForPolish(rig.panel(), patience);
    }
    // Looked up again on each call, so no pointer is kept to an item that the view might have
    // replaced.
    QQuickItem *slider() const { return child(row(rig, externalID), "slider"); }
    // Takes the first display without checking that there is one: at(0) has no fallback for an
    // empty list.
    double brightness() const { return rig.model().displays().at(0).brightness; }

    UiRig rig;
    // Kept so that ready() can tell whether the read's value reached the model unchanged.
    double start;
};

// Every text and placeholder of the items under root, shown or not.
void collectTexts(QQuickItem *root, QStringList &into)
{
    // Walks the visual children, parents before their own children, and recurses to the leaves.
    // The root's own text is not collected, just that of the items below it. Nothing is cleared
    // first: the texts are appended to what the list already holds.
    for (QQuickItem *item : root->childItems()) {
        // An item without such a property gives an invalid QVariant, whose string is empty, so it
        // is skipped below and no type check is needed.
        for (const char *property : {"text", "placeholderText"}) {
            const QString value = item->property(property).toString();
            if (!value.isEmpty())
                into.append(value);
        }
        collectTexts(item, into);
    }
}

} // namespace

// The panel over the real model: what it shows of the model's state and what its controls call.
class TestMenuBarView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Without displays the panel must still offer its sync switch and buttons, together with the
    // hint that explains the empty list.
    void showsOnlyTheFixedElementsWithoutDisplays()
    {
        UiRig rig;
        QVERIFY(QTest::qWaitForWindowExposed(rig.panel()));
        QQuickItem *root = rig.panelRoot();
        QVERIFY(root);
        // The panel's width is fixed at 360 whatever it shows; later tests use the same number as
        // the right edge that texts must stay within.
        QCOMPARE(rig.panel()->width(), 360);
        QVERIFY(findItem(root, "noDisplays")->isVisible());
        QCOMPARE(text(findItem(root, "noDisplays")), "No displays detected.");
        QVERIFY(findItem(root, "noDisplaysHint")->isVisible());
        QVERIFY(text(findItem(root, "noDisplaysHint")).contains("connected"));
        QVERIFY(findItem(root, "syncToggle")->isVisible());
        // The error item exists even when there is no error, so its visibility is checked and not
        // its absence.
        QVERIFY(!findItem(root, "errorMessage")->isVisible());
        for (const char *button : {"refreshButton", "settingsButton", "quitButton"})
            QVERIFY2(findItem(root, QString::fromLatin1(button))->isVisible(), button);
        QCOMPARE(text(findItem(root, "settingsButton")), "Settings…");
        // Rows are made per display, so no slider may be in view here.
        QVERIFY(findVisibleItems(root, "slider").isEmpty());
    }

    // Follows one row from "Checking…" to usable while its read is held open, and checks that the
    // row item itself survives the change.
    void anUnknownDisplayBecomesUsableInPlace()
    {
        UiRig rig({externalMonitor});
        // A held read stays unanswered until releaseRead, which keeps the row in its loading state
        // for as long as the checks below need.
        rig.ddc->answerReads(externalMonitor.displayID, Answer::hold());
        rig.model().refreshDisplays();
        // The read must have reached the backend before it can be released, so this waits for it
        // to arrive.
        QTRY_COMPARE_WITH_TIMEOUT(rig.ddc->heldReads(), 1, patience);

        // A QPointer turns null when its item is deleted. That is how the check after the read
        // tells a row updated in place from one that was rebuilt.
        QPointer<QQuickItem> displayRow = row(rig, externalID);
        QVERIFY(displayRow);
        QVERIFY(!findItem(rig.panelRoot(), "noDisplays")->isVisible());
        QCOMPARE(text(child(displayRow, "status")), "Checking…");
        QVERIFY(!child(displayRow, "slider")->isEnabled());

        rig.ddc->releaseRead(Answer::succeed(42.5));
        QTRY_VERIFY_WITH_TIMEOUT(child(displayRow, "slider")->isEnabled(), patience);
        QVERIFY2(displayRow, "the row was rebuilt instead of updated");
        QCOMPARE(text(child(displayRow, "status")), "DDC available");
        // The label rounds, 42.5 to 43, while the slider keeps the exact 42.5. A slider fed from
        // the label would show 43.
        QCOMPARE(text(child(displayRow, "percentage")), "43%");
        QCOMPARE(child(displayRow, "slider")->property("value").toDouble(), 42.5);
    }

    // Three displays with three outcomes: a built-in panel and a monitor that both answer, and a
    // second monitor whose read fails.
    void showsEachDisplaysStatusAndEstimate()
    {
        UiRig rig({builtInPanel, externalMonitor, {3, 1, 2, 3, false}});
        rig.builtIn->answerReads(builtInPanel.displayID, Answer::succeed(50));
        rig.ddc->answerReads(externalMonitor.displayID, Answer::succeed(100));
        rig.ddc->answerReads(3, Answer::fail(QStringLiteral("no reply")));
        rig.model().refreshDisplays();
        // The display ID comes last here but first in OnlineDisplay: {3, 1, 2, 3, false} becomes
        // identityString(1, 2, 3, 3).
        const QString unavailableID = DisplayManager::identityString(1, 2, 3, 3);
        // The polling macro evaluates the whole expression again on each try, so the row and its
        // label are looked up afresh. The three waits may pass in any order of the answers.
        QTRY_COMPARE_WITH_TIMEOUT(text(child(row(rig, unavailableID), "status")), "Control unavailable", patience);
        QTRY_COMPARE_WITH_TIMEOUT(text(child(row(rig, builtInID), "status")), "Built-in display", patience);
        QTRY_COMPARE_WITH_TIMEOUT(text(child(row(rig, externalID), "status")), "DDC available", patience);

        // The default curve runs from 20 to 350 nits, so 50 % gives 20 + 0.5 × 330 = 185 and 100 %
        // gives 350.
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

    // The same row is followed through a failed read with a long reason and then a read that
    // works, where the reason must go again.
    void aLongReasonWrapsUnderTheStatusAndGoesWhenControlReturns()
    {
        UiRig rig({externalMonitor});
        const QString reason = QStringLiteral("No I2C devices exist, so monitors cannot be reached over DDC/CI: the "
                                              "i2c-dev kernel module is not loaded. Load it with \"sudo modprobe "
                                              "i2c-dev\".");
        rig.ddc->answerReads(externalMonitor.displayID, Answer::fail(reason));
        rig.model().refreshDisplays();
        QQuickItem *displayRow = row(rig, externalID);
        // This pointer is used to the end of the test, across the second refresh, so the test
        // relies on the row being updated in place.
        QQuickItem *shown = child(displayRow, "reason");
        QTRY_COMPARE_WITH_TIMEOUT(text(shown), reason, patience);
        QCOMPARE(text(child(displayRow, "status")), "Control unavailable");
        // Wrapped and placed at later polishes (the rows sit in the panel's own layout, which places them
        // after the text has wrapped): wait for the place itself, not for the line count alone.
        QTRY_VERIFY_WITH_TIMEOUT(shown->property("lineCount").toInt() > 1, patience);
        // Both places are measured anew on each call, in the panel root's coordinates, because the
        // layout may still move the items while the wait below runs.
        const auto boxInPanel = [&] { return shown->mapRectToItem(rig.panelRoot(), shown->boundingRect()); };
        QQuickItem *status = child(displayRow, "status");
        // Just the top edge is used, so a rectangle of one by one at the item's origin is enough.
        const auto statusTop = [&] { return status->mapRectToItem(rig.panelRoot(), {0, 0, 1, 1}).top(); };
        QTRY_VERIFY_WITH_TIMEOUT(boxInPanel().top() > statusTop(), patience);
        const QRectF box = boxInPanel();
        QVERIFY(box.left() >= 0 && box.right() <= 360);
        QCOMPARE(rig.panel()->width(), 360);

        // The new answer must replace the failing one before the click, since the click is what
        // starts the next read.
        rig.ddc->answerReads(externalMonitor.displayID, Answer::succeed(40));
        click(findItem(rig.panelRoot(), "refreshButton"));
        QTRY_COMPARE_WITH_TIMEOUT(text(child(displayRow, "status")), "DDC available", patience);
        QVERIFY(!shown->isVisible());
    }

    // The panel's window as tall while its rows say "Checking…" as once the reads have come: it does
    // not jump under the pointer. A display read again after a refresh keeps the reason it gave last
    // until its new answer, so that the same answer changes nothing either.
    void thePanelKeepsItsHeightWhileItsRowsLoad_data()
    {
        QTest::addColumn<QList<OnlineDisplay>>("displays");
        // One entry for each display at the same position: the test indexes both lists together,
        // so they must be equally long.
        QTest::addColumn<QStringList>("failures"); // per display, empty for a read that works
        QTest::addColumn<bool>("again"); // read once already, with the same answers
        const OnlineDisplay second{3, 1, 2, 3, false};
        const QString longReason = QStringLiteral("No I2C devices exist, so monitors cannot be reached over DDC/CI: "
                                                  "the i2c-dev kernel module is not loaded.");
        QTest::addRow("one monitor") << QList{externalMonitor} << QStringList{{}} << false;
        QTest::addRow("a panel and two monitors")
            << QList{builtInPanel, externalMonitor, second} << QStringList{{}, {}, {}} << false;
        // The first round leaves the long reason in the monitor's row. The row must keep that
        // text, and its height, while the second read is open.
        QTest::addRow("again, one that does not answer")
            << QList{builtInPanel, externalMonitor} << QStringList{{}, longReason} << true;
        QTest::addRow("again, all answer") << QList{builtInPanel, externalMonitor} << QStringList{{}, {}} << true;
    }
    // Measures the window while every read is held and again after all are answered; the two
    // heights must be equal. With again set, a full round of reads comes first, so the rows
    // already carry the results of an earlier answer.
    void thePanelKeepsItsHeightWhileItsRowsLoad()
    {
        QFETCH(QList<OnlineDisplay>, displays);
        QFETCH(QStringList, failures);
        QFETCH(bool, again);
        UiRig rig;
        QQuickWindow *panel = rig.panel();
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        rig.source->online = displays;
        // The return type is spelled out as a reference: without it the lambda would return by
        // value, and the answers could not be scripted on the rig's own backend.
        const auto backendOf
            = [&](int i) -> ScriptedBackend & { return displays.at(i).isBuiltIn ? *rig.builtIn : *rig.ddc; };
        // Both rounds use the same value or the same failure, so in the "again" rows the second
        // answer brings nothing new.
        const auto answerOf
            = [&](int i) { return failures.at(i).isEmpty() ? Answer::succeed(40) : Answer::fail(failures.at(i)); };
        // True once each display has left the unknown state. The size is compared first because
        // none_of is also true for an empty list, which would end the wait before any display had
        // joined.
        const auto allRead = [&] {
            const QList<ConnectedDisplay> &shown = rig.model().displays();
            return shown.size() == displays.size()
                && std::none_of(shown.cbegin(), shown.cend(), [](const ConnectedDisplay &display) {
                       return display.capability.kind() == DDCCapability::Kind::unknown;
                   });
        };
        // This round must be finished before the reads are put on hold below, or its own reads
        // could be the ones that are held.
        if (again) {
            for (int i = 0; i < displays.size(); ++i)
                backendOf(i).answerReads(displays.at(i).displayID, answerOf(i));
            rig.model().refreshDisplays();
            QTRY_VERIFY_WITH_TIMEOUT(allRead(), patience);
        }
        for (int i = 0; i < displays.size(); ++i)
            backendOf(i).answerReads(displays.at(i).displayID, Answer::hold());
        rig.model().refreshDisplays();
        // The held reads of both backends are added up, so that every row is loading at the same
        // time when the height is taken.
        QTRY_COMPARE_WITH_TIMEOUT(rig.ddc->heldReads() + rig.builtIn->heldReads(), displays.size(), patience);
        // The window as the rows first show, once it has taken their size.
        const auto settled = [&] {
            // Polishing comes first because it gives the root its height; the window follows after
            // that. The window has whole pixels, so the root's height is rounded up: a root 300.2
            // high needs a window of 301.
            return QQuickTest::qWaitForPolish(panel, patience)
                && QTest::qWaitFor([&] { return panel->height() == qCeil(rig.panelRoot()->height()); }, patience);
        };
        QVERIFY(settled());
        // The count is checked before the loop, since a loop over an empty list would pass without
        // looking at a single row.
        QCOMPARE(findVisibleItems(rig.panelRoot(), "status").size(), displays.size());
        for (QQuickItem *status : findVisibleItems(rig.panelRoot(), "status"))
            QCOMPARE(text(status), "Checking…");
        const int loading = panel->height();

        // releaseRead names no display, so with two monitors on one backend the test does not
        // choose which is answered first. That makes no difference in the data here, where two
        // such monitors both get the same answer.
        for (int i = 0; i < displays.size(); ++i)
            backendOf(i).releaseRead(answerOf(i));
        QTRY_VERIFY_WITH_TIMEOUT(allRead(), patience);
        QVERIFY(settled());
        // The failures are matched to the model's displays by position, so the model must list the
        // displays in the order the source gives them.
        for (int i = 0; i < displays.size(); ++i) {
            QCOMPARE(text(child(row(rig, rig.model().displays().at(i).id), "reason")), failures.at(i));
            QCOMPARE(
                child(row(rig, rig.model().displays().at(i).id), "reason")->isVisible(), !failures.at(i).isEmpty());
        }
        QCOMPARE(panel->height(), loading);
    }

    // Two monitors of one model: the rows and the settings sections show their connectors beside
    // the name, and a long name still leaves the percentage in view.
    void twoSameNamedMonitorsShowTheirConnectors()
    {
        const OnlineDisplay second{3, 7789, 9030, 16843010, false};
        UiRig rig({externalMonitor, second});
        // Each entry holds a display ID, the system's name for the screen and its connector. The
        // list is set before the refresh so that the refresh finds the names.
        rig.source->screenList = {{2, QStringLiteral("DELL U2720Q"), QStringLiteral("DP-1")},
            {3, QStringLiteral("DELL U2720Q"), QStringLiteral("HDMI-A-1")}};
        rig.model().refreshDisplays();
        const QString secondID = DisplayManager::identityString(7789, 9030, 16843010, 3);
        QCOMPARE(text(child(row(rig, externalID), "connector")), "DP-1");
        QCOMPARE(text(child(row(rig, secondID), "connector")), "HDMI-A-1");
        QVERIFY(child(row(rig, externalID), "connector")->isVisible());

        // The settings form stays open through the renames below, so the sections are checked
        // while they update and not just as they are first built.
        QQuickItem *form = openSettings(rig);
        QCOMPARE(text(findItem(findItem(form, "displaySection:" + secondID), "sectionConnector")), "HDMI-A-1");
        QVERIFY(findItem(findItem(form, "displaySection:" + secondID), "sectionConnector")->isVisible());

        // Renamed apart, the rows need no connector; the sections still share the system's name.
        rig.model().rename(secondID, QStringLiteral("Right"));
        QVERIFY(!child(row(rig, externalID), "connector")->isVisible());
        QVERIFY(!child(row(rig, secondID), "connector")->isVisible());
        QVERIFY(findItem(findItem(form, "displaySection:" + secondID), "sectionConnector")->isVisible());

        // Both displays end with the same 120-letter name. The connector is therefore needed
        // again, and it has to find room beside a name far wider than the panel.
        rig.model().rename(secondID, QStringLiteral("DELL U2720Q"));
        rig.model().rename(externalID, QStringLiteral("DELL U2720Q"));
        rig.model().rename(externalID, QString(120, u'W'));
        rig.model().rename(secondID, QString(120, u'W'));
        QQuickItem *connector = child(row(rig, secondID), "connector");
        QQuickItem *percentage = child(row(rig, secondID), "percentage");
        QVERIFY(QQuickTest::qWaitForPolish(rig.panel(), patience));
        // These boxes serve for a left-to-right comparison, so the height of 1 has no meaning.
        const QRectF connectorBox = connector->mapRectToItem(rig.panelRoot(), {0, 0, connector->width(), 1});
        const QRectF percentageBox = percentage->mapRectToItem(rig.panelRoot(), {0, 0, percentage->width(), 1});
        QVERIFY(connector->isVisible());
        // The connector must end before the percentage begins, and the percentage within the 360
        // pixels of the panel.
        QVERIFY(connectorBox.right() <= percentageBox.left());
        QVERIFY(percentageBox.right() <= 360);
    }

    // Covers both sides of the cut: short names must stay whole, and a name that is too long must
    // be cut on one line without pushing the percentage out or widening the panel.
    void aLongNameIsCutAndThePercentageStaysVisible()
    {
        UiRig rig({externalMonitor, builtInPanel});
        rig.model().rename(externalID, QString(120, u'W'));
        // A short name is never cut, whatever fraction of a pixel its text is wide.
        for (const QString &shortName : {QStringLiteral("Laptop"), QStringLiteral("i"), QStringLiteral("Desk 2")}) {
            rig.model().rename(builtInID, shortName);
            // The truncated flag is a result of the text's layout, so the rename has to be
            // polished before the flag is read.
            QVERIFY(QQuickTest::qWaitForPolish(rig.panel(), patience));
            QVERIFY2(!child(row(rig, builtInID), "name")->property("truncated").toBool(), qPrintable(shortName));
        }
        QQuickItem *displayRow = row(rig, externalID);
        QQuickItem *name = child(displayRow, "name");
        QQuickItem *percentage = child(displayRow, "percentage");
        QVERIFY(name->property("truncated").toBool());
        QCOMPARE(name->property("lineCount").toInt(), 1);
        const QRectF shown = percentage->mapRectToItem(rig.panelRoot(), percentage->boundingRect());
        QVERIFY2(shown.right() <= 360 && shown.left() > 0, "the percentage is pushed out of the panel");
        QCOMPARE(rig.panel()->width(), 360);

        // The pointer resting on the cut name shows it whole.
        QVERIFY(QTest::qWaitForWindowExposed(rig.panel()));
        QVERIFY(QQuickTest::qWaitForPolish(rig.panel(), patience));
        // The pointer's target is computed from the layout, which is why exposure and polish come
        // just before it.
        QTest::mouseMove(rig.panel(), centreOf(name));
        // The search starts at the window's content item, above the panel's root, because Qt Quick
        // Controls place popups such as tool tips in an overlay there. The label itself is left
        // out: it holds the full text too, although it shows it cut.
        const auto tip = [&]() -> QQuickItem * {
            for (QQuickItem *item : findVisibleItems(rig.panel()->contentItem(), QString())) {
                if (item != name && item->property("text").toString() == QString(120, u'W'))
                    return item;
            }
            return nullptr;
        };
        // A tool tip may come after a delay, so its appearance is polled.
        QTRY_VERIFY_WITH_TIMEOUT(tip(), patience);
    }

    // A failed write puts a long message in the panel; it must wrap inside the fixed width, and
    // the window must grow in height to hold it.
    void aLongErrorWrapsInsideThePanel()
    {
        UiRig rig({externalMonitor});
        // The first read has to be in before the write, so that the change goes to a display that
        // can be controlled.
        QTRY_VERIFY_WITH_TIMEOUT(child(row(rig, externalID), "slider")->isEnabled(), patience);
        const QString message = QStringLiteral("The monitor did not answer the brightness command after several "
                                               "attempts; check its cable and that DDC/CI is enabled in its menu.");
        // Scripted before the update, since the update is what leads to the write.
        rig.ddc->answerWrites(externalMonitor.displayID, Answer::fail(message));
        rig.model().updateBrightness(20, externalID);

        QQuickItem *error = findItem(rig.panelRoot(), "errorMessage");
        QTRY_VERIFY_WITH_TIMEOUT(error->isVisible(), patience);
        // The line may put its own words around the backend's message, so it has to contain the
        // message and need not equal it.
        QVERIFY(text(error).contains(message));
        // The text is laid out at the next polish, which may come after it turns visible.
        QTRY_VERIFY_WITH_TIMEOUT(error->property("lineCount").toInt() > 1, patience);
        const QRectF shown = error->mapRectToItem(rig.panelRoot(), error->boundingRect());
        QVERIFY(shown.left() >= 0 && shown.right() <= 360);
        QCOMPARE(rig.panel()->width(), 360);
        // The window follows the grown text at its next resize, not at once.
        QTRY_VERIFY_WITH_TIMEOUT(rig.panel()->height() >= rig.panelRoot()->implicitHeight(), patience);
    }

    // Makes saving fail, checks the line that reports it, then removes the cause and checks that
    // the next save that works takes the line away.
    void aFailedSaveIsShownUnderTheErrorUntilASaveWorks()
    {
        UiRig rig({externalMonitor});
        const QString file = rig.folder.filePath(QStringLiteral("settings.json"));
        // A folder in the file's place refuses every save, even root's.
        QVERIFY(QDir().mkdir(file));
        QQuickItem *line = findItem(rig.panelRoot(), "saveFailure");
        QVERIFY(line);
        QVERIFY(!line->isVisible());

        // A rename is a change of the settings, so it leads to a save, and here to the failure.
        rig.model().rename(externalID, QStringLiteral("Desk"));
        QTRY_VERIFY_WITH_TIMEOUT(line->isVisible(), patience);
        // The reason is built from the system's own error text, so the comparison holds in
        // whatever wording the system uses. Both arguments go into one arg call, which fills the
        // places in a single pass: a percent sign in the error text or the path is not taken for
        // another place.
        QCOMPARE(text(line),
            QStringLiteral("Settings could not be saved: %1 (%2). Changes are kept until Lumivale quits.")
                .arg(qt_error_string(EISDIR), file));
        // Compares the tops of the two items. Equal tops are accepted, as nothing here requires
        // the error item to be showing and to take up height.
        const QRectF error = findItem(rig.panelRoot(), "errorMessage")->mapRectToItem(rig.panelRoot(), {0, 0, 1, 1});
        QVERIFY(line->mapRectToItem(rig.panelRoot(), {0, 0, 1, 1}).top() >= error.top());

        // With the folder gone the name is free again. The line does not go by itself: a further
        // change has to cause a save that works.
        QVERIFY(QDir().rmdir(file));
        rig.model().rename(externalID, QStringLiteral("Desk left"));
        QTRY_VERIFY_WITH_TIMEOUT(!line->isVisible(), patience);
    }

    // A settings file with one value of the wrong type: the defaults are used, the file is kept aside
    // before a save replaces it, and the panel says where, once.
    void anUnreadableSettingsFileIsKeptAsideAndShown()
    {
        UiRig rig({externalMonitor});
        QQuickItem *line = findItem(rig.panelRoot(), "keptAside");
        QVERIFY(line);
        QVERIFY(!line->isVisible());
        const QString file = rig.folder.filePath(QStringLiteral("settings.json"));
        // The value at fault is lastBrightness, a quoted "40" where a number is needed. The rest
        // is well-formed JSON, so the file is refused for a type and not for its syntax.
        const QByteArray bytes = R"({"syncEnabled":true,"profiles":{"x":{"id":"x","customName":"Desk",)"
                                 R"("calibration":{"points":[]},"lastBrightness":"40"}}})";
        {
            // The inner block closes the file, and so flushes it, before the refresh below can
            // read it.
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            QCOMPARE(out.write(bytes), bytes.size());
        }
        // The file was written after the rig was built, and this refresh is the step after which
        // the panel must have noticed it.
        rig.model().refreshDisplays();
        QTRY_VERIFY_WITH_TIMEOUT(line->isVisible(), patience);
        QCOMPARE(text(line),
            QStringLiteral("The settings file could not be read, so the default settings are in use. It was kept as "
                           "“%1.unreadable”.")
                .arg(file));

        // The rename causes a save over the settings file and the refresh gives another chance to
        // read it. Neither may disturb the copy already kept or make a second one.
        rig.model().rename(externalID, QStringLiteral("Desk"));
        rig.model().refreshDisplays();
        QFile kept(file + QStringLiteral(".unreadable"));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        // Byte-for-byte equality shows that the copy was taken from the original and not from the
        // defaults or from the save that followed.
        QCOMPARE(kept.readAll(), bytes);
        QVERIFY(!QFile::exists(file + QStringLiteral(".unreadable.2")));
    }

    // Drags the knob with real mouse events and checks after each one that the model and slider
    // agree. The row must outlive the changes that its own slider causes.
    void aDragCallsTheModelOnEveryMoveWithoutLosingItsRow()
    {
        UiRig rig({externalMonitor});
        QVERIFY(QTest::qWaitForWindowExposed(rig.panel()));
        // These become null if an item is destroyed, so the loop can report a lost row instead of
        // using a dangling pointer.
        QPointer<QQuickItem> displayRow = row(rig, externalID);
        QPointer<QQuickItem> slider = child(displayRow, "slider");
        QTRY_VERIFY_WITH_TIMEOUT(slider->isEnabled(), patience);
        rig.model().setSync(false);

        // Starts after the read and the sync change, so it counts what the drag causes.
        QSignalSpy changes(&rig.model(), &AppModel::displayChanged);
        QQuickWindow *window = rig.panel();
        // The knob is the slider's handle item. The press has to land on it, so its centre is
        // taken after the polish below.
        QQuickItem *handle = qvariant_cast<QQuickItem *>(slider->property("handle"));
        QVERIFY(QQuickTest::qWaitForPolish(window, patience));
        QPoint at = centreOf(handle);
        // Begins with the value before the press, so that even the first event has something to be
        // compared with.
        QList<double> seen{rig.model().displays().at(0).brightness};
        int moves = 0; // events that moved the knob
        // Step 0 is the press; steps 1 to 8 each move 12 pixels to the left, 96 in all.
        for (int step = 0; step <= 8; ++step) {
            if (step == 0) {
                QTest::mousePress(window, Qt::LeftButton, {}, at);
            } else {
                at += QPoint(-12, 0);
                QTest::mouseMove(window, at);
            }
            // Checked before the slider is used again, as the lines below would otherwise follow a
            // null pointer.
            QVERIFY2(displayRow && slider, "the drag's own changes destroyed its row");
            QVERIFY(slider->property("pressed").toBool());
            const double shown = slider->property("value").toDouble();
            QCOMPARE(rig.model().displays().at(0).brightness, shown);
            // The comparison adds 1 when the event changed the value and 0 when it did not, as
            // when a press on the centre of the knob leaves it in place.
            moves += shown != seen.last();
            seen.append(shown);
        }
        QTest::mouseRelease(window, Qt::LeftButton, {}, at);

        // One signal for each event that changed the value: neither missed nor repeated.
        QCOMPARE(changes.size(), moves);
        // There are nine events, one press and eight moves, and at least eight must have changed
        // the value. Merged or ignored moves would fail here.
        QVERIFY(moves >= 8);
        QVERIFY(seen.last() < 50);
        QCOMPARE(text(child(displayRow, "percentage")), QStringLiteral("%1%").arg(qRound(seen.last())));
    }

    void keysStepTheSlider_data()
    {
        QTest::addColumn<double>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<double>("to");
        // A step is added to the value as it stands and not snapped to whole percents: 42.5
        // becomes 43.5 and not 43 or 44.
        QTest::addRow("right") << 42.5 << int(Qt::Key_Right) << 43.5;
        QTest::addRow("left") << 42.5 << int(Qt::Key_Left) << 41.5;
        QTest::addRow("up") << 50.0 << int(Qt::Key_Up) << 51.0;
        QTest::addRow("down") << 50.0 << int(Qt::Key_Down) << 49.0;
        QTest::addRow("page up") << 50.0 << int(Qt::Key_PageUp) << 60.0;
        QTest::addRow("page down") << 50.0 << int(Qt::Key_PageDown) << 40.0;
        // A page step is 10, so 95 would become 105 and is held at 100; in the next row 4 would
        // become -6 and is held at 0.
        QTest::addRow("page up stops at the top") << 95.0 << int(Qt::Key_PageUp) << 100.0;
        QTest::addRow("page down stops at the bottom") << 4.0 << int(Qt::Key_PageDown) << 0.0;
        QTest::addRow("home") << 50.0 << int(Qt::Key_Home) << 0.0;
        QTest::addRow("end") << 50.0 << int(Qt::Key_End) << 100.0;
        // At either end a key has nowhere to go, so the value stays and no change may be
        // signalled.
        QTest::addRow("right at the top") << 100.0 << int(Qt::Key_Right) << 100.0;
        QTest::addRow("left at the bottom") << 0.0 << int(Qt::Key_Left) << 0.0;
    }
    // One key press on the focused slider, checked in four places: the model's value, the number
    // of change signals, the slider and the percentage label.
    void keysStepTheSlider()
    {
        QFETCH(double, from);
        QFETCH(int, key);
        QFETCH(double, to);
        OneMonitor panel(from);
        QVERIFY(panel.ready());
        panel.slider()->forceActiveFocus(Qt::TabFocusReason);
        // Made after ready(), so the change that the first read brought is not counted.
        QSignalSpy changes(&panel.rig.model(), &AppModel::displayChanged);

        QTest::keyClick(panel.rig.panel(), Qt::Key(key));
        QCOMPARE(panel.brightness(), to);
        QCOMPARE(changes.size(), to == from ? 0 : 1);
        QCOMPARE(panel.slider()->property("value").toDouble(), to);
        // The label rounds halves up: for 43.5 it must say 44%, for 41.5 it must say 42%.
        QCOMPARE(text(child(row(panel.rig, externalID), "percentage")), QStringLiteral("%1%").arg(std::round(to)));
    }

    // Several presses in a row must not be merged into one change, and each must start from the
    // value that the last one left.
    void eachKeyPressIsOneChange()
    {
        OneMonitor panel(50);
        QVERIFY(panel.ready());
        panel.slider()->forceActiveFocus(Qt::TabFocusReason);
        QList<double> seen;
        // The slot runs within the signal, on the same thread, so it records the value of that
        // very change: 50 goes to 51, 52 and 53 by single steps, then down a page to 43.
        connect(&panel.rig.model(), &AppModel::displayChanged, this, [&] { seen.append(panel.brightness()); });
        for (int press = 0; press < 3; ++press)
            QTest::keyClick(panel.rig.panel(), Qt::Key_Up);
        QTest::keyClick(panel.rig.panel(), Qt::Key_PageDown);
        QCOMPARE(seen, (QList<double>{51, 52, 53, 43}));
    }

    void theWheelStepsOnePercentANotch_data()
    {
        QTest::addColumn<QList<int>>("turns"); // eighths of a degree per event
        QTest::addColumn<bool>("inverted");
        QTest::addColumn<QList<double>>("seen");
        QTest::addRow("two notches up") << QList<int>{120, 120} << false << QList<double>{51, 52};
        QTest::addRow("one notch down") << QList<int>{-120} << false << QList<double>{49};
        // 360 eighths are three notches in one event, so the value jumps by 3 in a single change
        // and does not pass through 51 and 52.
        QTest::addRow("a fast turn of three notches at once") << QList<int>{360} << false << QList<double>{53};
        // A quarter notch moves a quarter of a percent: 30 / 120 = 0.25. Small turns take effect
        // at once and are not saved up until a whole notch is reached.
        QTest::addRow("a fine wheel in quarter notches") << QList<int>{30, 30} << false << QList<double>{50.25, 50.5};
        // The inverted flag turns the meaning of the sign round, so -120 raises the value here,
        // where the same turn without the flag lowers it.
        QTest::addRow("natural scrolling") << QList<int>{-120} << true << QList<double>{51};
    }
    void theWheelStepsOnePercentANotch()
    {
        QFETCH(QList<int>, turns);
        QFETCH(bool, inverted);
        QFETCH(QList<double>, seen);
        OneMonitor panel(50);
        QVERIFY(panel.ready());
        QList<double> changes;
        connect(&panel.rig.model(), &AppModel::displayChanged, this, [&] { changes.append(panel.brightness()); });
        for (const int eighths : turns)
            turnWheel(panel.slider(), eighths, inverted);
        // The events are sent directly and handled before turnWheel returns, so no wait is needed.
        // The list fixes both the values and the number of changes.
        QCOMPARE(changes, seen);
    }

    // A display that cannot be controlled must not change through its slider, even when the input
    // is aimed straight at it.
    void aDisabledSliderTakesNoKeysAndNoWheel()
    {
        UiRig rig({externalMonitor});
        rig.ddc->answerReads(externalMonitor.displayID, Answer::fail(QStringLiteral("no reply")));
        rig.model().refreshDisplays();
        QQuickItem *slider = child(row(rig, externalID), "slider");
        QTRY_COMPARE_WITH_TIMEOUT(text(child(row(rig, externalID), "status")), "Control unavailable", patience);
        QVERIFY(QTest::qWaitForWindowExposed(rig.panel()));
        // Starts after the failed read has been shown, so that the read's own change does not
        // count.
        QSignalSpy changes(&rig.model(), &AppModel::displayChanged);
        turnWheel(slider, 120);
        slider->forceActiveFocus(Qt::TabFocusReason);
        // End is a strong probe: on an enabled slider below 100 it would go straight to the top.
        QTest::keyClick(rig.panel(), Qt::Key_End);
        QCOMPARE(changes.size(), 0);
    }

    // Tab reaches every control in order, and the one that has the focus is clearly marked.
    void tabShowsWhereTheFocusIs()
    {
        OneMonitor panel(50);
        QVERIFY(panel.ready());
        QQuickWindow *window = panel.rig.panel();
        QStringList reached;
        QList<QPair<QQuickItem *, QImage>> focused;
        // Five controls and one press more: the sixth must come back to the slider, which shows
        // that the tab order is a closed ring.
        for (int press = 0; press < 6; ++press) {
            QTest::keyClick(window, Qt::Key_Tab);
            QQuickItem *item = window->activeFocusItem();
            QVERIFY(item);
            reached.append(item->objectName());
            // Qt Quick Controls set visualFocus when the focus came by the keyboard, and styles
            // draw their focus mark from it.
            QVERIFY2(item->property("visualFocus").toBool(), qPrintable(item->objectName()));
            // The picture is taken after the polish, so that it shows the focus mark of the item
            // just reached.
            QVERIFY(QQuickTest::qWaitForPolish(window, patience));
            focused.append({item, window->grabWindow()});
        }
        QCOMPARE(
            reached, (QStringList{"slider", "syncToggle", "refreshButton", "settingsButton", "quitButton", "slider"}));
        const QStringList unmarked = Pixels::unmarkedFocus(focused);
        QVERIFY2(unmarked.isEmpty(), qPrintable(unmarked.join(QStringLiteral(", "))));
    }

    // A drag writes each display once, after it ends: each move cancels the write the last one
    // scheduled. A write may only come between two moves that were further apart than its delay.
    void aDragWritesEachDisplayOnce()
    {
        UiRig rig({externalMonitor, builtInPanel});
        QVERIFY(QTest::qWaitForWindowExposed(rig.panel()));
        rig.model().setSync(true);
        QPointer<QQuickItem> slider = child(row(rig, externalID), "slider");
        QTRY_VERIFY_WITH_TIMEOUT(slider->isEnabled(), patience);
        QTRY_VERIFY_WITH_TIMEOUT(child(row(rig, builtInID), "slider")->isEnabled(), patience);
        // No write may come before the drag, or the counts below would include it.
        QVERIFY(rig.ddc->writes().isEmpty() && rig.builtIn->writes().isEmpty());

        QQuickWindow *window = rig.panel();
        QQuickItem *handle = qvariant_cast<QQuickItem *>(slider->property("handle"));
        QVERIFY(QQuickTest::qWaitForPolish(window, patience));
        QPoint at = centreOf(handle);
        const qint64 delay = 90; // ms a value rests before it is written
        QElapsedTimer clock;
        clock.start();
        qint64 before = clock.elapsed();
        int slowGaps = 0;
        QTest::mousePress(window, Qt::LeftButton, {}, at);
        // Fifteen moves of -4 pixels and fifteen of +3, so the knob goes 60 pixels left and 45
        // back. It ends 15 pixels left of where it began, so the last value differs from the
        // first.
        for (int step = 0; step < 30; ++step) {
            at += QPoint(step < 15 ? -4 : 3, 0);
            QTest::mouseMove(window, at);
            const qint64 now = clock.elapsed();
            // Counts the gaps in which the timer had time to run out. On a slow machine a write in
            // such a gap is right, so each one allows one more write below.
            slowGaps += now - before >= delay;
            before = now;
        }
        QTest::mouseRelease(window, Qt::LeftButton, {}, at);

        QTRY_VERIFY_WITH_TIMEOUT(!rig.ddc->writes().isEmpty() && !rig.builtIn->writes().isEmpty(), patience);
        // Three times the delay is 270 ms. Waiting for the first write alone would not show that
        // no second one follows.
        QTest::qWait(int(3 * delay)); // room for a second write that must not come
        // With no slow gap the limit is exactly one write; the wait above has already made sure
        // that there is at least one.
        QVERIFY2(rig.ddc->writes().size() <= 1 + slowGaps, "a move did not cancel the last write");
        QVERIFY(rig.builtIn->writes().size() <= 1 + slowGaps);
        // The one write that remains must carry the value the drag ended on. The model's list has
        // the monitor first and the built-in panel second, as the rig was given them.
        QCOMPARE(rig.ddc->writes().last().value, rig.model().displays().at(0).brightness);
        QCOMPARE(rig.builtIn->writes().last().value, rig.model().displays().at(1).brightness);
    }

    // Checks the link in both directions: a click on the toggle changes the model, and a change of
    // the model moves the toggle.
    void theSyncToggleShowsWhatTheModelHolds()
    {
        UiRig rig;
        QVERIFY(QTest::qWaitForWindowExposed(rig.panel()));
        QQuickItem *toggle = findItem(rig.panelRoot(), "syncToggle");
        // The state is read and not assumed, so the test does not depend on the default of the
        // sync setting.
        const bool before = rig.model().syncEnabled();
        QCOMPARE(toggle->property("checked").toBool(), before);

        click(toggle);
        QCOMPARE(rig.model().syncEnabled(), !before);
        QCOMPARE(toggle->property("checked").toBool(), !before);
        // The click must leave the toggle bound to the model.
        rig.model().setSync(before);
        QCOMPARE(toggle->property("checked").toBool(), before);
    }

    // The rig starts empty and the monitor is added to the source afterwards, so it can appear
    // only through the refresh button.
    void refreshFindsNewDisplays()
    {
        UiRig rig;
        QVERIFY(QTest::qWaitForWindowExposed(rig.panel()));
        rig.source->online = {externalMonitor};
        click(findItem(rig.panelRoot(), "refreshButton"));
        // Looked up without a wait: the row must be there as soon as the click is handled, even if
        // the display's read has not been answered.
        QVERIFY(row(rig, externalID));
        QVERIFY(!findItem(rig.panelRoot(), "noDisplays")->isVisible());
    }

    // A display that was available is read again and then fails. Its row must go back to
    // "Checking…" in place, and then show the new result.
    void refreshShowsTheNewStateOfADisplayThatStays()
    {
        UiRig rig({externalMonitor});
        QPointer<QQuickItem> displayRow = row(rig, externalID);
        QTRY_COMPARE_WITH_TIMEOUT(text(child(displayRow, "status")), "DDC available", patience);

        rig.ddc->answerReads(externalMonitor.displayID, Answer::hold());
        click(findItem(rig.panelRoot(), "refreshButton"));
        // The display is still connected, so the refresh has to keep its row item.
        QVERIFY(displayRow);
        QCOMPARE(text(child(displayRow, "status")), "Checking…");
        QVERIFY(!child(displayRow, "slider")->isEnabled());
        // The click returns before the backend is sure to have the read, so the release has to
        // wait for it.
        QTRY_COMPARE_WITH_TIMEOUT(rig.ddc->heldReads(), 1, patience);
        rig.ddc->releaseRead(Answer::fail(QStringLiteral("no reply")));
        QTRY_COMPARE_WITH_TIMEOUT(text(child(displayRow, "status")), "Control unavailable", patience);
    }

    // With sync on, the planner limits the moved display to the range every display reaches: a
    // curve up to 250 nits holds the default one (20 to 350 nits) at 69.7 %.
    void theSliderShowsTheModelsValueAfterAMove()
    {
        UiRig rig({externalMonitor, builtInPanel});
        QVERIFY(QTest::qWaitForWindowExposed(rig.panel()));
        // Each point is a hardware percentage and its nits, so this panel runs from 20 nits at 0 %
        // to 250 at 100 %. The monitor keeps the default curve and could go brighter.
        rig.model().setCalibration(builtInID, CalibrationProfile{{{0, 20}, {100, 250}}});
        rig.model().setSync(true);
        QPointer<QQuickItem> slider = child(row(rig, externalID), "slider");
        QTRY_VERIFY_WITH_TIMEOUT(slider->isEnabled(), patience);
        QTRY_VERIFY_WITH_TIMEOUT(child(row(rig, builtInID), "slider")->isEnabled(), patience);

        QQuickWindow *window = rig.panel();
        QQuickItem *handle = qvariant_cast<QQuickItem *>(slider->property("handle"));
        QVERIFY(QQuickTest::qWaitForPolish(window, patience));
        const QPoint from = centreOf(handle);
        // One pixel inside the right end, halfway down: the drag asks for the top of the range,
        // well beyond what the planner allows.
        const QPoint to = slider->mapToScene(QPointF(slider->width() - 1, slider->height() / 2)).toPoint();
        QTest::mousePress(window, Qt::LeftButton, {}, from);
        QTest::mouseMove(window, (from + to) / 2);
        QTest::mouseMove(window, to);
        QTest::mouseRelease(window, Qt::LeftButton, {}, to);

        const double limit = 230.0 / 330 * 100; // (250 - 20) / (350 - 20) of the way
        QCOMPARE(rig.model().displays().at(0).brightness, limit);
        // The pointer has pulled the knob to the far right, so equality here means the slider took
        // the limited value back from the model, even after a drag of its own.
        QCOMPARE(slider->property("value").toDouble(), limit);
        QCOMPARE(text(child(row(rig, externalID), "percentage")), "70%");
    }

    // A display's name and a tool's message come from outside: markup in them is shown as typed.
    void outsideTextsAreShownAsPlainText()
    {
        // The system's name of the screen (an EDID's, on Linux) and a tool's messages.
        const QString markup = QStringLiteral("<b>DELL</b><br>U2720Q");
        UiRig rig;
        rig.source->online = {externalMonitor};
        rig.source->screenList = {{externalMonitor.displayID, markup}};
        rig.model().refreshDisplays();
        QVERIFY(QTest::qWaitForWindowExposed(rig.panel()));
        // The first read has to succeed, since the write below needs a display that can be
        // controlled. The failing answers are set after that.
        QTRY_VERIFY_WITH_TIMEOUT(child(row(rig, externalID), "slider")->isEnabled(), patience);
        rig.ddc->answerWrites(externalMonitor.displayID, Answer::fail(markup));
        // From here both reads and writes fail with the markup, so the error line and the row's
        // reason carry it whichever of the two each one is taken from.
        rig.ddc->answerReads(externalMonitor.displayID, Answer::fail(markup));
        rig.model().updateBrightness(20, externalID);
        QQuickItem *error = findItem(rig.panelRoot(), "errorMessage");
        QTRY_VERIFY_WITH_TIMEOUT(error->isVisible(), patience);
        QTRY_VERIFY_WITH_TIMEOUT(child(row(rig, externalID), "reason")->isVisible(), patience);
        rig.app->openWindow(LumivaleApp::settingsIdentifier);
        QQuickItem *header
            = findItem(findItem(rig.settingsWindow()->contentItem(), "displaySection:" + externalID), "sectionHeader");

        const QList<QQuickItem *> labels{
            child(row(rig, externalID), "name"), child(row(rig, externalID), "reason"), error, header};
        for (QQuickItem *label : labels) {
            QVERIFY(label);
            // The header lies in the settings window and the other labels in the panel, so each is
            // polished in its own window.
            QVERIFY(QQuickTest::qWaitForPolish(label->window(), patience));
            // A label may add words of its own, so it has to contain the text as given, tags
            // included.
            QVERIFY2(text(label).contains(markup), qPrintable(text(label)));
            // Rendered as markup, the <br> would start a second line.
            QVERIFY2(label->property("lineCount").toInt() == 1 && !label->property("truncated").toBool(),
                qPrintable(label->objectName()));
        }
    }

    // Escape puts the panel away from wherever the focus is: hidden behind the tray icon, minimized
    // without a tray (as closing it does).
    void escapeClosesThePanel_data()
    {
        QTest::addColumn<LumivaleApp::Presentation>("presentation");
        QTest::addColumn<bool>("onAControl");
        QTest::addRow("tray, nothing focused") << LumivaleApp::Presentation::tray << false;
        QTest::addRow("tray, on the slider") << LumivaleApp::Presentation::tray << true;
        QTest::addRow("window, nothing focused") << LumivaleApp::Presentation::window << false;
        QTest::addRow("window, on the slider") << LumivaleApp::Presentation::window << true;
    }
    void escapeClosesThePanel()
    {
        QFETCH(LumivaleApp::Presentation, presentation);
        QFETCH(bool, onAControl);
        UiRig rig({externalMonitor}, nullptr, presentation);
        // Behind a tray the panel starts hidden; this activation stands for the click that opens
        // it. As a window it is there from the start.
        if (presentation == LumivaleApp::Presentation::tray)
            Q_EMIT rig.app->trayIcon()->activated(QSystemTrayIcon::Trigger);
        QQuickWindow *panel = rig.panel();
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        QQuickItem *slider = child(row(rig, externalID), "slider");
        QTRY_VERIFY_WITH_TIMEOUT(slider->isEnabled(), patience);
        // The slider is the first control in the tab order, so one Tab puts the focus on it.
        if (onAControl)
            QTest::keyClick(panel, Qt::Key_Tab);
        QCOMPARE(slider->hasActiveFocus(), onAControl);
        // Remembered so that the end can show that Escape closed the panel and was not also taken
        // as a change by the focused slider.
        const double brightness = rig.model().displays().at(0).brightness;

        QTest::keyClick(panel, Qt::Key_Escape);
        if (presentation == LumivaleApp::Presentation::tray)
            QVERIFY(!panel->isVisible());
        else
            QCOMPARE(panel->windowState(), Qt::WindowMinimized);
        QCOMPARE(rig.model().displays().at(0).brightness, brightness);
    }

    // Return and keypad Enter press the focused control of the panel, as Space does.
    void returnAndEnterPressTheFocusedControl_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("control");
        QTest::addRow("Return on the sync switch") << int(Qt::Key_Return) << int(Qt::NoModifier) << "syncToggle";
        // Keypad Enter is a key of its own, with the keypad modifier set. A handler for Return
        // alone, or one that wants no modifiers, would miss it.
        QTest::addRow("keypad Enter on the sync switch")
            << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << "syncToggle";
        QTest::addRow("Return on Settings…") << int(Qt::Key_Return) << int(Qt::NoModifier) << "settingsButton";
        QTest::addRow("keypad Enter on Settings…") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << "settingsButton";
    }
    // The focus is set directly on the control, then a single key press must do what a click
    // would: flip the sync state or open the settings window.
    void returnAndEnterPressTheFocusedControl()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, control);
        UiRig rig({}, nullptr, LumivaleApp::Presentation::window);
        QQuickWindow *panel = rig.panel();
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        const bool sync = rig.model().syncEnabled();
        QQuickItem *target = findItem(rig.panelRoot(), control);
        target->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(panel, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        if (control == "syncToggle") {
            QCOMPARE(rig.model().syncEnabled(), !sync);
        } else {
            // The window must be there as soon as the key is handled. Its pointer is checked first
            // because the next line uses it.
            QVERIFY(rig.settingsWindow());
            QVERIFY(rig.settingsWindow()->isVisible());
        }
    }

    // The panel has a one-pixel line round it in the palette's mid colour, inside its own pixels,
    // and its window colour just inside that line.
    void thePanelHasABorderInTheMidColour()
    {
        UiRig rig({}, nullptr, LumivaleApp::Presentation::window);
        QQuickWindow *panel = rig.panel();
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        QVERIFY(QQuickTest::qWaitForPolish(panel, patience));
        // The grabbed picture is measured in device pixels and the layout in logical ones, so
        // positions taken from the layout are multiplied by the ratio.
        const QImage image = panel->grabWindow();
        const QColor mid = rig.panelRoot()->property("palette").value<QPalette>().color(QPalette::Mid);
        const QColor window = rig.panelRoot()->property("palette").value<QPalette>().color(QPalette::Window);
        // If both colours were the same, the checks below could not tell the line from the area
        // inside it.
        QVERIFY(mid != window);
        const qreal ratio = image.devicePixelRatio();
        const int right = image.width() - 1;
        const int bottom = image.height() - 1;
        const int middleX = image.width() / 2;
        const int middleY = int(60 * ratio);
        // The outermost pixel of each of the four sides, so a line that lies outside the window or
        // further in would be missed here and fail.
        for (const QPoint edge :
            {QPoint(0, middleY), QPoint(right, middleY), QPoint(middleX, 0), QPoint(middleX, bottom)})
            QCOMPARE(image.pixel(edge), mid.rgb());
        // Steps past the line and one pixel more: a ratio of 1 gives 2, and a ratio of 1.5 gives 2
        // + 1 = 3, clear of a line that covers part of a pixel.
        const int in = int(std::ceil(ratio)) + 1;
        QCOMPARE(image.pixel(in, middleY), window.rgb());
        QCOMPARE(image.pixel(right - in, middleY), window.rgb());
    }

    // What a second start of the program asks the running one for: its panel, in front.
    void showPanelBringsItBack_data()
    {
        QTest::addColumn<LumivaleApp::Presentation>("presentation");
        QTest::addRow("hidden behind the tray icon") << LumivaleApp::Presentation::tray;
        QTest::addRow("a minimized window") << LumivaleApp::Presentation::window;
    }
    // Puts the panel out of sight in the way that fits its presentation, then asks for it back.
    // Behind the tray it is hidden from the start, so nothing is needed first.
    void showPanelBringsItBack()
    {
        QFETCH(LumivaleApp::Presentation, presentation);
        UiRig rig({}, nullptr, presentation);
        QQuickWindow *panel = rig.panel();
        if (presentation == LumivaleApp::Presentation::window) {
            // close() returns false because the panel refuses to close as a window; it is
            // minimized instead.
            QVERIFY(!panel->close());
            QCOMPARE(panel->windowState(), Qt::WindowMinimized);
        }
        rig.app->showPanel();
        QVERIFY(panel->isVisible());
        QCOMPARE(panel->windowState(), Qt::WindowNoState);
        // Activation comes through the window system and may arrive later than the show, so it is
        // polled.
        QTRY_VERIFY_WITH_TIMEOUT(panel->isActive(), patience);
    }

    // Linux trays open a menu on a right click; its entries do what the panel's buttons do.
    void theTrayMenuOpensSettingsAndQuits()
    {
        UiRig rig({}, nullptr, LumivaleApp::Presentation::tray);
        QMenu *menu = rig.app->trayIcon()->contextMenu();
        QVERIFY(menu);
        QStringList entries;
        for (QAction *action : menu->actions())
            entries.append(action->text());
        // The empty entry is the separator, which counts as an action. The positions used below
        // are therefore 0 for sync, 2 for settings and 3 for quit.
        QCOMPARE(entries, (QStringList{"Sync Brightness", "", "Settings…", "Quit"}));
        // A right click opens the menu, not the panel.
        Q_EMIT rig.app->trayIcon()->activated(QSystemTrayIcon::Context);
        QVERIFY(!rig.panel()->isVisible());

        menu->actions().at(2)->trigger();
        QVERIFY(rig.settingsWindow());
        QVERIFY(rig.settingsWindow()->isVisible());

        // Quitting has an effect only on an event loop that is running, so the entry is triggered
        // by a timer that fires once exec() has started.
        QTimer choose;
        choose.setSingleShot(true);
        connect(&choose, &QTimer::timeout, menu, [menu] { menu->actions().at(3)->trigger(); });
        // If Quit does nothing, this ends the loop with code 2 after patience, and the comparison
        // with 0 fails instead of the test hanging.
        QTimer bound;
        bound.setSingleShot(true);
        connect(&bound, &QTimer::timeout, qApp, [] { QCoreApplication::exit(2); });
        choose.start(0);
        bound.start(patience);
        QCOMPARE(QCoreApplication::exec(), 0);
    }

    // The menu's check item is the panel's switch: it shows the model's state and sets it.
    void theTrayMenuSyncItemFollowsTheModel()
    {
        UiRig rig({}, nullptr, LumivaleApp::Presentation::tray);
        QAction *sync = rig.app->trayIcon()->contextMenu()->actions().at(0);
        QVERIFY(sync->isCheckable());
        QCOMPARE(sync->isChecked(), rig.model().syncEnabled());
        const bool before = rig.model().syncEnabled();
        // trigger() does what choosing the entry would do: it flips the check and sends the signal
        // that the model must follow.
        sync->trigger();
        QCOMPARE(rig.model().syncEnabled(), !before);
        QCOMPARE(sync->isChecked(), !before);
        // The model is changed from its own side after the item was triggered, to show that using
        // the item did not cut it off from the model.
        rig.model().setSync(before);
        QCOMPARE(sync->isChecked(), before);
    }

    // The tooltip names each display with its brightness, and follows every change.
    void theTrayToolTipSaysEachDisplaysBrightness()
    {
        UiRig rig({}, nullptr, LumivaleApp::Presentation::tray);
        QSystemTrayIcon *tray = rig.app->trayIcon();
        QCOMPARE(tray->toolTip(), "Lumivale: no displays detected");
        rig.source->online = {builtInPanel, externalMonitor, {3, 1, 2, 3, false}};
        rig.builtIn->answerReads(builtInPanel.displayID, Answer::succeed(60));
        rig.ddc->answerReads(externalMonitor.displayID, Answer::succeed(45));
        rig.ddc->answerReads(3, Answer::fail(QStringLiteral("no reply")));
        rig.model().refreshDisplays();
        // With sync off, the later change of the monitor leaves the built-in panel at 60, so one
        // number in the tooltip changes and the other must stay.
        rig.model().setSync(false);
        rig.model().rename(externalID, QStringLiteral("Dell U2720Q"));
        const QString builtIn = DisplayManager::builtInName;
        // A no-break space stands between the number and the percent sign; an ordinary space would
        // not compare equal. The display that failed shows its state in place of a number.
        QTRY_COMPARE_WITH_TIMEOUT(tray->toolTip(),
            builtIn + " 60\u00a0%, Dell U2720Q 45\u00a0%, External Display (control unavailable)", patience);
        // 42.5 must appear as 43, rounded as in the panel's label. The tooltip is compared without
        // a wait, so it has to follow within the call.
        rig.model().updateBrightness(42.5, externalID);
        QCOMPARE(
            tray->toolTip(), builtIn + " 60\u00a0%, Dell U2720Q 43\u00a0%, External Display (control unavailable)");
        rig.model().rename(builtInID, QStringLiteral("Laptop"));
        QCOMPARE(tray->toolTip(), "Laptop 60\u00a0%, Dell U2720Q 43\u00a0%, External Display (control unavailable)");
    }

    // The wheel over the tray icon moves the display moved last (else the first that can move) by the
    // panel's page step a notch, synced as a slider move is. Qt hands an XEmbed tray's wheel events to
    // the icon object, as sent here; a StatusNotifier host's Scroll comes the same way (tst_trayscroll).
    void theWheelOverTheTrayIconMovesTheBrightness_data()
    {
        QTest::addColumn<bool>("sync");
        QTest::addColumn<QString>("movedLast"); // empty: none
        QTest::addColumn<int>("eighths");
        QTest::addColumn<double>("builtIn");
        QTest::addColumn<double>("external");
        // A notch is worth 10 here, ten times what it is over the panel's slider. The built-in
        // panel starts at 50 and the monitor at 30, so the first display goes to 60.
        QTest::addRow("a notch up: the first display") << false << QString() << 120 << 60.0 << 30.0;
        QTest::addRow("two notches down") << false << QString() << -240 << 30.0 << 30.0;
        QTest::addRow("the display moved last") << false << externalID << -120 << 50.0 << 20.0;
        // 1200 eighths are ten notches, or 100 percent: 30 + 100 is held at 100, and in the next
        // row 50 - 100 is held at 0.
        QTest::addRow("stops at the top") << false << externalID << 1200 << 50.0 << 100.0;
        QTest::addRow("stops at the bottom") << false << QString() << -1200 << 0.0 << 30.0;
        // The other display ends at the same 60 and is not raised by the same 10, which would give
        // 40.
        QTest::addRow("synced: the other follows") << true << QString() << 120 << 60.0 << 60.0;
    }
    void theWheelOverTheTrayIconMovesTheBrightness()
    {
        QFETCH(bool, sync);
        QFETCH(QString, movedLast);
        QFETCH(int, eighths);
        QFETCH(double, builtIn);
        QFETCH(double, external);
        // The displays join at a refresh, so that their one read each gives the brightness.
        UiRig rig({}, nullptr, LumivaleApp::Presentation::tray);
        rig.source->online = {builtInPanel, externalMonitor};
        rig.builtIn->answerReads(builtInPanel.displayID, Answer::succeed(50));
        rig.ddc->answerReads(externalMonitor.displayID, Answer::succeed(30));
        rig.model().refreshDisplays();
        rig.model().setSync(false);
        // The size is compared first because all_of is true for an empty list, and the test would
        // then go on before the displays had joined.
        const auto read = [&rig] {
            const QList<ConnectedDisplay> &displays = rig.model().displays();
            return displays.size() == 2
                && std::all_of(displays.cbegin(), displays.cend(),
                    [](const ConnectedDisplay &d) { return d.capability.kind() == DDCCapability::Kind::available; });
        };
        QTRY_VERIFY_WITH_TIMEOUT(read(), patience);
        // The monitor is already at 30, so this leaves its value alone but makes it the display
        // that was moved last.
        if (!movedLast.isEmpty())
            rig.model().updateBrightness(30, movedLast);
        // Sync is set last, so that the steps before it cannot carry one display's value over to
        // the other.
        rig.model().setSync(sync);
        // The icon object has no place inside a window, so the positions stay empty and the turn
        // is all the event carries.
        QWheelEvent wheel(
            QPointF(), QPointF(), QPoint(), QPoint(0, eighths), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(rig.app->trayIcon(), &wheel);
        const auto brightness = [&rig](const QString &id) {
            for (const ConnectedDisplay &d : rig.model().displays()) {
                if (d.id == id)
                    return d.brightness;
            }
            // Lies outside the range of 0 to 100, so a display that is not in the list fails the
            // comparison and cannot pass for a dark one.
            return -1.0;
        };
        QCOMPARE(brightness(builtInID), builtIn);
        QCOMPARE(brightness(externalID), external);
    }

    void quitEndsTheApplication_data()
    {
        QTest::addColumn<LumivaleApp::Presentation>("presentation");
        QTest::addRow("panel as a window") << LumivaleApp::Presentation::window;
        QTest::addRow("panel behind the tray icon") << LumivaleApp::Presentation::tray;
    }
    // Clicks the Quit button from within a running event loop and expects exec() to return 0, both
    // for a plain window and for a panel opened from the tray.
    void quitEndsTheApplication()
    {
        QFETCH(LumivaleApp::Presentation, presentation);
        UiRig rig({}, nullptr, presentation);
        if (presentation == LumivaleApp::Presentation::tray)
            Q_EMIT rig.app->trayIcon()->activated(QSystemTrayIcon::Trigger);
        QQuickWindow *panel = rig.panel();
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        QQuickItem *quit = findItem(rig.panelRoot(), "quitButton");
        QCOMPARE(text(quit), "Quit");
        // The click is aimed at the button's centre, so the layout must be final before the timer
        // fires.
        QVERIFY(QQuickTest::qWaitForPolish(panel, patience));

        // Quit ends the application's event loop; the click comes from inside it, and a bound ends
        // the loop with another code when nothing does.
        QTimer press;
        press.setSingleShot(true);
        connect(&press, &QTimer::timeout, panel,
            [panel, quit] { QTest::mouseClick(panel, Qt::LeftButton, {}, centreOf(quit)); });
        // This must be longer than the click needs, since both timers start together and the first
        // one to end the loop decides the exit code.
        QTimer bound;
        bound.setSingleShot(true);
        connect(&bound, &QTimer::timeout, qApp, [] { QCoreApplication::exit(2); });
        press.start(0);
        bound.start(patience);
        QCOMPARE(QCoreApplication::exec(), 0);
    }

    // The texts users see, as the views must show them.
    void theViewsShowTheirTexts_data()
    {
        QTest::addColumn<bool>("settings"); // in the settings window, else in the panel
        QTest::addColumn<QString>("expected");
        // The texts hold characters outside ASCII, such as the ellipsis, so they are read as
        // UTF-8.
        for (const char *panelText :
            {"Lumivale", "No displays detected.", "Sync Brightness", "Refresh", "Settings…", "Quit"})
            QTest::addRow("panel: %s", panelText) << false << QString::fromUtf8(panelText);
        for (const char *settingsText :
            {"General", "Launch at login", "Allow Lumivale in System Settings → General → Login Items.", "Display name",
                "Calibration points (estimated nits)", "Hardware %", "Nits", "Add point", "Save calibration",
                "Reset to defaults"})
            QTest::addRow("settings: %s", settingsText) << true << QString::fromUtf8(settingsText);
    }
    void theViewsShowTheirTexts()
    {
        QFETCH(bool, settings);
        QFETCH(QString, expected);
        // One monitor is needed for the texts of a display's section in the settings. It also
        // hides "No displays detected." in the panel, which is still found because hidden items
        // are collected too.
        UiRig rig({externalMonitor});
        QQuickItem *root = rig.panelRoot();
        if (settings) {
            rig.app->openWindow(LumivaleApp::settingsIdentifier);
            root = rig.settingsWindow()->contentItem();
        }
        QStringList shown;
        collectTexts(root, shown);
        // Looks for an entry equal to the whole text; a longer text that merely contains it does
        // not count. On failure the message lists everything that was found.
        QVERIFY2(shown.contains(expected), qPrintable(shown.join(u" | ")));
    }

    // The platform's tray cannot run offscreen; its activation signal stands in for a click.
    void theTrayIconOpensAndClosesThePanel_data()
    {
        QTest::addColumn<QSystemTrayIcon::ActivationReason>("reason");
        QTest::addRow("click") << QSystemTrayIcon::Trigger;
        QTest::addRow("middle click") << QSystemTrayIcon::MiddleClick;
    }
    // The panel starts hidden, and each activation with the given reason turns it over: shown,
    // then hidden again. A context activation belongs to the menu and must leave it alone.
    void theTrayIconOpensAndClosesThePanel()
    {
        QFETCH(QSystemTrayIcon::ActivationReason, reason);
        UiRig rig({}, nullptr, LumivaleApp::Presentation::tray);
        QSystemTrayIcon *tray = rig.app->trayIcon();
        QVERIFY(tray);
        QVERIFY(!tray->icon().isNull());
        QQuickWindow *panel = rig.panel();
        QVERIFY(!panel->isVisible());
        // Behind the tray the panel is a popup of its icon, so it has no window frame.
        QVERIFY(panel->flags().testFlag(Qt::FramelessWindowHint));

        Q_EMIT tray->activated(QSystemTrayIcon::Context);
        QVERIFY(!panel->isVisible());
        Q_EMIT tray->activated(reason);
        QVERIFY(panel->isVisible());
        QCOMPARE(panel->width(), 360);
        const QRect screen = panel->screen()->availableGeometry();
        // The whole window must lie in the part of the screen left free by bars and docks,
        // wherever the icon is.
        QVERIFY(screen.contains(panel->geometry()));
        Q_EMIT tray->activated(reason);
        QVERIFY(!panel->isVisible());
    }

    // A focus change from before the panel showed (the X server's focus-out for the window as it
    // was, which can come after the show) does not hide it; losing the focus it had since does.
    void thePanelHidesOnlyOnLosingTheFocusItHadSinceItShowed()
    {
        UiRig rig({}, nullptr, LumivaleApp::Presentation::tray);
        Q_EMIT rig.app->trayIcon()->activated(QSystemTrayIcon::Trigger);
        QQuickWindow *panel = rig.panel();
        QTRY_VERIFY_WITH_TIMEOUT(panel->isActive(), patience);
        // Put away by its icon: hidden, and the offscreen platform leaves it the focus window, as
        // the X server does until its focus-out arrives.
        Q_EMIT rig.app->trayIcon()->activated(QSystemTrayIcon::Trigger);
        QVERIFY(!panel->isVisible());
        QCOMPARE(QGuiApplication::focusWindow(), panel);

        // A second top-level window, needed as another place for the focus to go.
        QWindow elsewhere;
        elsewhere.resize(50, 50);
        Q_EMIT rig.app->trayIcon()->activated(QSystemTrayIcon::Trigger);
        elsewhere.show(); // takes the focus before the panel's activation is handled
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), &elsewhere, patience);
        QVERIFY2(panel->isVisible(), "a focus-out from before the panel showed hid it");

        panel->requestActivate();
        // The panel must really have the focus here: the loss that follows hides it because it
        // comes after a focus gained since the show.
        QTRY_VERIFY_WITH_TIMEOUT(panel->isActive(), patience);
        elsewhere.requestActivate();
        QTRY_VERIFY_WITH_TIMEOUT(!panel->isVisible(), patience);
    }

    // A click on the tray icon first takes the focus from the open panel, which hides it; the
    // activation of that same click must not show it again. A later click does.
    void thePanelHidesWhenItLosesTheFocusAndStaysHiddenForThatClick()
    {
        UiRig rig({}, nullptr, LumivaleApp::Presentation::tray);
        Q_EMIT rig.app->trayIcon()->activated(QSystemTrayIcon::Trigger);
        QQuickWindow *panel = rig.panel();
        QTRY_VERIFY_WITH_TIMEOUT(panel->isActive(), patience);
        // Started before the focus moves, so it never counts less than the time since the panel hid.
        QElapsedTimer sinceFocusMoved;
        sinceFocusMoved.start();
        // The settings window takes the focus from the panel, standing in for the tray click that
        // would do so on a real desktop.
        click(findItem(rig.panelRoot(), "settingsButton"));
        QTRY_VERIFY_WITH_TIMEOUT(rig.settingsWindow()->isActive(), patience);
        QTRY_VERIFY_WITH_TIMEOUT(!panel->isVisible(), patience);

        Q_EMIT rig.app->trayIcon()->activated(QSystemTrayIcon::Trigger);
        // The check applies just while fewer than 300 ms have passed. On a slow machine the
        // activation may come later and count as a new click, so nothing is asserted then.
        if (sinceFocusMoved.elapsed() < 300)
            QVERIFY2(!panel->isVisible(), "the click that hid the panel opened it again");
        // Takes the next activation out of the span in which it would count as part of the click
        // that hid the panel.
        QTest::qWait(300);
        Q_EMIT rig.app->trayIcon()->activated(QSystemTrayIcon::Trigger);
        QVERIFY(panel->isVisible());
    }

    void withoutATrayClosingThePanelKeepsItReachable()
    {
        UiRig rig; // offscreen there is no tray, so the panel is an ordinary window
        QVERIFY(QTest::qWaitForWindowExposed(rig.panel()));
        // close() returns false because the panel refuses it. A minimized window still counts as
        // visible, so both checks below hold together.
        QVERIFY(!rig.panel()->close());
        QVERIFY(rig.panel()->isVisible());
        QCOMPARE(rig.panel()->windowState(), Qt::WindowMinimized);
    }

    // Follows the settings window through its whole life: opened by the button, found again by a
    // second click, destroyed on closing, and made anew on request.
    void settingsOpensOneWindowAndRaisesIt()
    {
        UiRig rig;
        QVERIFY(QTest::qWaitForWindowExposed(rig.panel()));
        QVERIFY(!rig.settingsWindow());
        click(findItem(rig.panelRoot(), "settingsButton"));
        // Turns null when the window is destroyed, which is how the test sees that closing deletes
        // the window and does not just hide it.
        QPointer<QQuickWindow> settings = rig.settingsWindow();
        QVERIFY(settings);
        QCOMPARE(settings->title(), "Lumivale Settings");
        QCOMPARE(settings->objectName(), "settings");
        QCOMPARE(settings->size(), QSize(520, 440));
        QVERIFY(settings->isVisible());

        click(findItem(rig.panelRoot(), "settingsButton"));
        // The second click must find the same window and not open another.
        QCOMPARE(rig.settingsWindow(), settings.data());

        settings->close();
        // The deletion may wait for the event loop, so it is polled and not expected right after
        // close().
        QTRY_VERIFY_WITH_TIMEOUT(!settings, patience);
        rig.app->openWindow(LumivaleApp::settingsIdentifier);
        QVERIFY(rig.settingsWindow());
    }
};

// With Qt Widgets in use this makes a QApplication, which the tray icon's menu needs. The class
// with Q_OBJECT is declared in a .cpp file, so the code moc makes for it is included below, after
// the class.
QTEST_MAIN(TestMenuBarView)
#include "tst_menubarview.moc"

/*
 * Drives the matching assistant in the settings window with mouse and keys, and compares what the
 * window shows with what the model holds and what the scripted backends were asked to write.
 * AssistantRig brings both displays to a known state; its helpers then lead a test into and
 * through the four steps, where step n puts the reference at 25 × n percent. The checking macros
 * in those helpers return from the helper alone, which is why tests ask currentTestFailed() before
 * going on. Model values change at once, while reads and writes arrive later and are waited for.
 */
#include "UiRig.h"

#include "ui/MatchAssistant.h"

#include <QGuiApplication>
#include <QWheelEvent>
#include <QtQml/qqmlextensionplugin.h>

// A statically linked QML module needs its plugin imported by name; without this line the linker
// may drop it and the window's QML could not find its types.
Q_IMPORT_QML_PLUGIN(LumivalePlugin)

namespace {

// A missing item gives a text that no expected value uses, so a comparison fails with a readable
// message instead of a null dereference.
QString text(QQuickItem *item)
{
    return item ? item->property("text").toString() : QStringLiteral("<missing>");
}

// The one visible item of this name in the assistant.
QQuickItem *visibleItem(QQuickItem *root, const QString &name)
{
    // None and several both give null: an item that is hidden, or that shows twice, counts as not
    // found.
    const QList<QQuickItem *> found = findVisibleItems(findItem(root, "matchAssistant"), name);
    return found.size() == 1 ? found.first() : nullptr;
}

QList<double> values(const QList<ScriptedBackend::Call> &calls)
{
    QList<double> result;
    for (const ScriptedBackend::Call &call : calls)
        result.append(call.value);
    return result;
}

using Points = QList<CalibrationPoint>;

// A monitor that is not the external one: another number, another serial.
const OnlineDisplay secondMonitor{3, 7789, 9030, 16843010, false};
// The same values as in secondMonitor, but in identityString's order: the serial third and the
// display number last.
const QString secondID = DisplayManager::identityString(7789, 9030, 16843010, 3);

bool allAvailable(const AppModel &model)
{
    // This holds for an empty list too; it says nothing about how many displays there are.
    return std::all_of(model.displays().cbegin(), model.displays().cend(),
        [](const ConnectedDisplay &d) { return d.capability.kind() == DDCCapability::Kind::available; });
}

QStringList texts(const QList<QQuickItem *> &items)
{
    QStringList result;
    for (QQuickItem *item : items)
        result.append(text(item));
    return result;
}

// Both displays listed and read (at 50 % each), sync on, the settings window open; the external
// monitor's stored points are these, when given.
struct AssistantRig : UiRig {
    explicit AssistantRig(const Points &targetPoints = {})
        : UiRig({builtInPanel, externalMonitor})
    {
        // Both first reads must have ended before a test starts, or their answers could change the
        // brightness in the middle of a step.
        QTRY_VERIFY_WITH_TIMEOUT(allAvailable(model()), patience);
        // An empty list means "leave the default curve", not "store a curve without points".
        if (!targetPoints.isEmpty())
            model().setCalibration(externalID, CalibrationProfile{targetPoints});
        app->openWindow(LumivaleApp::settingsIdentifier);
        QVERIFY(QTest::qWaitForWindowExposed(settingsWindow()));
        // Tall enough that every section shows without scrolling.
        settingsWindow()->resize(560, 1400);
        // The form is the first item in the window; value(0) gives null when there is none.
        form = settingsWindow()->contentItem()->childItems().value(0);
        // The resize reaches the QML layout later, and clicks aimed before that could miss their
        // buttons.
        QTRY_COMPARE_WITH_TIMEOUT(form->height(), 1400.0, patience);
    }

    // The id must be in the model's list: the search result is dereferenced without a check for
    // the end.
    const ConnectedDisplay &display(const QString &id) const
    {
        return *std::find_if(model().displays().cbegin(), model().displays().cend(),
            [&](const ConnectedDisplay &d) { return d.id == id; });
    }
    // Finds only what shows inside the assistant, whereas findItem also returns hidden items,
    // which the tests use to see that the assistant has closed.
    QQuickItem *item(const QString &name) const { return visibleItem(form, name); }
    QQuickItem *section() const { return findItem(form, "displaySection:" + externalID); }
    MatchAssistant *findAssistant() const
    {
        // The C++ object behind the item, for calling its methods directly while the controls are
        // disabled.
        return findItem(form, "matchAssistant")->property("assistant").value<MatchAssistant *>();
    }
    QQuickWindow *window() const { return settingsWindow(); }

    // Opens the assistant for the external monitor and starts matching against the built-in panel.
    void start()
    {
        // Each section can have a matchButton, so the search starts in the external monitor's
        // section; that display becomes the target.
        click(findItem(findItem(form, "displaySection:" + externalID), "matchButton"));
        QVERIFY(findItem(form, "matchAssistant")->isVisible());
        // The built-in panel is offered without a choice being made; expectStep() relies on this,
        // as it looks for the levels on that display's backend.
        QCOMPARE(findItem(form, "referenceChoice")->property("currentText").toString(), DisplayManager::builtInName);
        click(item("startButton"));
    }

    // The target to this percentage by keys: Home, then Page Up and Up.
    void moveTargetTo(int percentage)
    {
        // Home goes to 0, Page Up adds 10 and Up adds 1, so 81 takes eight Page Ups and one Up.
        // The slider must have the keyboard focus.
        QTest::keyClick(window(), Qt::Key_Home);
        for (int i = 0; i < percentage / 10; ++i)
            QTest::keyClick(window(), Qt::Key_PageUp);
        for (int i = 0; i < percentage % 10; ++i)
            QTest::keyClick(window(), Qt::Key_Up);
        QCOMPARE(display(externalID).brightness, double(percentage));
    }

    // Waits for the reference's write of its level at this step.
    void expectStep(int step, double level)
    {
        // The label has to be right as soon as this is called; the write reaches the backend later
        // and is waited for below.
        QCOMPARE(text(item("stepLabel")), QStringLiteral("Step %1 of 4").arg(step));
        QTRY_VERIFY_WITH_TIMEOUT(!builtIn->writes().isEmpty() && builtIn->writes().last().value == level, patience);
        QCOMPARE(display(builtInID).brightness, level);
    }

    QQuickItem *form = nullptr;
};

} // namespace

// The assistant in the settings window over the real model, driven by mouse and keys: which writes
// reach which back-end, what it stores, and that both displays end where they began with sync
// untouched; and what a display's section says about its curve.
class TestMatchAssistantView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The expected texts use English forms, such as 3,000 and the comma before the last "and" of a
    // list.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // Goes through the whole assistant with a match by keys, one by mouse, a skip and a match at
    // the top, then checks the shown points, the stored curve, the writes and the settings file.
    // The reference's default curve gives 102.5, 185, 267.5 and 350 nits at the four levels; the
    // third is absent from the result because that step is skipped.
    void fourStepsSaveTheMatchedCurve()
    {
        AssistantRig rig;
        QVERIFY(rig.model().syncEnabled());
        // Looked for in the settings file at the end: sync was on at the start and must be stored
        // as on.
        const QByteArray syncBefore = "\"syncEnabled\":true";
        rig.start();
        if (QTest::currentTestFailed())
            return;

        // Step 1: five presses of Right from 50 %.
        rig.expectStep(1, 25);
        if (QTest::currentTestFailed())
            return;
        QQuickItem *slider = rig.item("targetSlider");
        // The slider has the focus as soon as matching starts, with no click on it, so the keys
        // below go to it.
        QVERIFY(slider->hasActiveFocus());
        for (int i = 0; i < 5; ++i)
            QTest::keyClick(rig.window(), Qt::Key_Right);
        QCOMPARE(rig.display(externalID).brightness, 55.0);
        QCOMPARE(text(rig.item("targetPercentage")), "55%");
        click(rig.item("useMatchButton"));

        // Step 2: a click three quarters along the slider.
        rig.expectStep(2, 50);
        if (QTest::currentTestFailed())
            return;
        // The new step's texts may have changed the layout, so it must settle before a position on
        // the slider is worked out.
        QVERIFY(QQuickTest::qWaitForPolish(rig.window(), patience));
        const QPointF along = slider->mapToScene(QPointF(slider->width() * 0.75, slider->height() / 2));
        QTest::mouseClick(rig.window(), Qt::LeftButton, {}, along.toPoint());
        const double second = rig.display(externalID).brightness;
        // The click need not give exactly 75, as the handle takes up part of the slider. A range
        // is checked here, and the real value is kept for the comparisons below.
        QVERIFY2(second > 60 && second < 90, qPrintable(QString::number(second)));
        click(rig.item("useMatchButton"));

        rig.expectStep(3, 75);

        if (QTest::currentTestFailed())

            return;
        click(rig.item("skipButton"));

        // Step 4: End sets 100 %.
        rig.expectStep(4, 100);
        if (QTest::currentTestFailed())
            return;
        QTest::keyClick(rig.window(), Qt::Key_End);
        QCOMPARE(rig.display(externalID).brightness, 100.0);
        // Moves are written after a short rest, so the write of 100 is awaited here; otherwise the
        // return to 50 at the end could take its place.
        QTRY_VERIFY_WITH_TIMEOUT(!rig.ddc->writes().isEmpty() && rig.ddc->writes().last().value == 100, patience);
        click(rig.item("useMatchButton"));

        QStringList shown;
        for (QQuickItem *point : findVisibleItems(rig.form, "pointText"))
            shown.append(text(point));
        // Every point saving stores: three matches replace the default points.
        QCOMPARE(shown,
            (QStringList{QStringLiteral("55\u00a0% → 103 nits (matched)"),
                QStringLiteral("%1\u00a0% → 185 nits (matched)").arg(qRound(second)),
                QStringLiteral("100\u00a0% → 350 nits (matched)")}));
        // 102.5, 185 and 350 rise with the percentage, so there is nothing to remark on.
        QVERIFY(findVisibleItems(rig.form, "assistantNote").isEmpty());
        click(rig.item("saveAssistantButton"));

        QVERIFY(!findItem(rig.form, "matchAssistant")->isVisible());
        // Stored unrounded: 102.5 although the page showed 103, and the exact slider value
        // although it showed a whole percentage.
        const CalibrationProfile expected{{{55, 102.5}, {second, 185}, {100, 350}}};
        QCOMPARE(rig.display(externalID).profile.calibration, expected);
        // The reference supplies the nits and keeps its own curve.
        QCOMPARE(rig.display(builtInID).profile.calibration, CalibrationProfile::defaultProfile());
        // The section's editor shows the stored points.
        QStringList fields;
        for (QQuickItem *field :
            findVisibleItems(findItem(rig.form, "displaySection:" + externalID), "percentageField"))
            fields.append(text(field));
        QCOMPARE(fields, (QStringList{"55", QString::number(qRound(second)), "100"}));
        // The hint belongs to the default curve, which this display no longer has.
        QVERIFY(!findItem(findItem(rig.form, "displaySection:" + externalID), "defaultCurveHint")->isVisible());

        // Both back to 50 %; the panel only ever got its levels, the monitor only its own moves.
        QCOMPARE(rig.display(externalID).brightness, 50.0);
        QCOMPARE(rig.display(builtInID).brightness, 50.0);
        // The whole list is compared: four levels, then one write back to 50, and none for a move
        // of the monitor although sync is on.
        QTRY_COMPARE_WITH_TIMEOUT(values(rig.builtIn->writes()), (QList<double>{25, 50, 75, 100, 50}), patience);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.ddc->writes().isEmpty() && rig.ddc->writes().last().value == 50, patience);
        // Each key press is a move of its own: on a loaded machine one may rest its 90 ms and be written.
        const QList<double> moves{51, 52, 53, 54, 55, second, 100, 50};
        // Which of the single key steps get written depends on timing, so a written value must be
        // one of the moves, but not every move must have been written.
        for (const double value : values(rig.ddc->writes()))
            QVERIFY2(moves.contains(value), qPrintable(QString::number(value)));
        QVERIFY(rig.model().syncEnabled());
        // On the disk once the store's background sync has run.
        const auto stored = [&] {
            // The file is read anew at each try; one that cannot be opened yet counts as empty, so
            // the wait goes on.
            QFile file(rig.folder.filePath("settings.json"));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        QTRY_VERIFY_WITH_TIMEOUT(stored().contains(syncBefore), patience);
    }

    // Walks all four steps without a match and checks that the last page then refuses to save,
    // while Cancel still closes it and restores the reference.
    void skippingEveryStepLeavesNothingToSave()
    {
        AssistantRig rig;
        rig.start();
        for (int step = 1; step <= 4; ++step) {
            rig.expectStep(step, 25.0 * step);
            if (QTest::currentTestFailed())
                return;
            click(rig.item("skipButton"));
        }
        QCOMPARE(text(rig.item("saveHint")), "No step was matched, so there is nothing to save.");
        QVERIFY(!rig.item("saveAssistantButton")->isEnabled());
        // Clicking the disabled button must do nothing, so the assistant is still open on the next
        // line.
        click(rig.item("saveAssistantButton"));
        QVERIFY(findItem(rig.form, "matchAssistant")->isVisible());
        // The reference stands at step 4's 100 % here; Cancel has to bring it back to 50.
        click(rig.item("cancelButton"));
        QCOMPARE(rig.display(externalID).profile.calibration, CalibrationProfile::defaultProfile());
        QCOMPARE(rig.display(builtInID).brightness, 50.0);
    }

    // What the review says saving keeps, before the user saves, and what saving then stores. The
    // reference is the built-in panel on its default curve: 25, 50, 75 and 100 % give 102.5, 185, 267.5
    // and 350 nits. A step's percentage is the target's at "Use this match"; -1 skips the step.
    void theReviewSaysWhatSavingKeeps_data()
    {
        // The target's points before the assistant opens; an empty list leaves the default curve.
        QTest::addColumn<Points>("stored");
        QTest::addColumn<bool>("unsavedEdit");
        QTest::addColumn<QList<int>>("steps");
        QTest::addColumn<QStringList>("summary");
        QTest::addColumn<QStringList>("warnings");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<Points>("saved");

        const QString whose = QStringLiteral(
            "Saving makes these points the curve of “DELL U2720Q”; the curve of “Built-in Display” stays as it is.");
        // The expected texts have a no-break space before the percent sign, so that number and
        // sign stay on one line; an ordinary space would fail the comparison.
        const QString defaultsGo = QStringLiteral(
            "The default points, 0\u00a0% (20 nits) and 100\u00a0% (350 nits), go: the matches replace them.");
        const Points own{{0, 10}, {50, 150}, {100, 400}};
        // Step 1 sets the reference to 25 %, so 30 is paired with 102.5 nits, which the page
        // rounds to 103.
        QTest::addRow("one match keeps the defaults")
            << Points{} << false << QList<int>{30, -1, -1, -1}
            << QStringList{whose,
                   QStringLiteral("One match alone makes no curve, so the default points 0\u00a0% (20 nits) and "
                                  "100\u00a0% (350 nits) stay beside it.")}
            << QStringList{}
            << QStringList{QStringLiteral("0\u00a0% → 20 nits"), QStringLiteral("30\u00a0% → 103 nits (matched)"),
                   QStringLiteral("100\u00a0% → 350 nits")}
            << Points{{0, 20}, {30, 102.5}, {100, 350}};
        // The match is made in step 3 and so has the nits of level 75: 267.5, shown as 268. It
        // sits on the default at 100, which goes.
        QTest::addRow("one match at 100 percent takes that default's place")
            << Points{} << false << QList<int>{-1, -1, 100, -1}
            << QStringList{whose,
                   QStringLiteral(
                       "One match alone makes no curve, so the default point 0\u00a0% (20 nits) stays beside it.")}
            << QStringList{}
            << QStringList{QStringLiteral("0\u00a0% → 20 nits"), QStringLiteral("100\u00a0% → 268 nits (matched)")}
            << Points{{0, 20}, {100, 267.5}};
        QTest::addRow("two matches replace the defaults")
            << Points{} << false << QList<int>{30, 60, -1, -1} << QStringList{whose, defaultsGo} << QStringList{}
            << QStringList{QStringLiteral("30\u00a0% → 103 nits (matched)"),
                   QStringLiteral("60\u00a0% → 185 nits (matched)")}
            << Points{{30, 102.5}, {60, 185}};
        // None of the two matches is within 1 of the three stored points, so five points are saved
        // and there is no warning.
        QTest::addRow("own points stay beside the matches")
            << own << false << QList<int>{30, -1, 75, -1}
            << QStringList{whose,
                   QStringLiteral("Your own points at 0\u00a0% (10 nits), 50\u00a0% (150 nits), and 100\u00a0% (400 "
                                  "nits) stay.")}
            << QStringList{}
            << QStringList{QStringLiteral("0\u00a0% → 10 nits"), QStringLiteral("30\u00a0% → 103 nits (matched)"),
                   QStringLiteral("50\u00a0% → 150 nits"), QStringLiteral("75\u00a0% → 268 nits (matched)"),
                   QStringLiteral("100\u00a0% → 400 nits")}
            << Points{{0, 10}, {30, 102.5}, {50, 150}, {75, 267.5}, {100, 400}};
        // The replaced point is missing from the sentence on the points that stay and is named in
        // the warning instead.
        QTest::addRow("a match over an own point")
            << own << false << QList<int>{-1, 50, -1, -1}
            << QStringList{whose,
                   QStringLiteral("Your own points at 0\u00a0% (10 nits) and 100\u00a0% (400 nits) stay.")}
            << QStringList{QStringLiteral(
                   "Saving replaces your own point at 50\u00a0% (150 nits) with the match close to it.")}
            << QStringList{QStringLiteral("0\u00a0% → 10 nits"), QStringLiteral("50\u00a0% → 185 nits (matched)"),
                   QStringLiteral("100\u00a0% → 400 nits")}
            << Points{{0, 10}, {50, 185}, {100, 400}};
        // 20 is hit exactly and 81 is 1 away from 80, which still counts as close. No own point is
        // left, so the summary has no sentence on points that stay.
        QTest::addRow("matches over every own point")
            << Points{{20, 60}, {80, 300}} << false << QList<int>{20, -1, 81, -1} << QStringList{whose}
            << QStringList{QStringLiteral("Saving replaces your own points at 20\u00a0% (60 nits) and 80\u00a0% (300 "
                                          "nits) with the matches close to them.")}
            << QStringList{QStringLiteral("20\u00a0% → 103 nits (matched)"),
                   QStringLiteral("81\u00a0% → 268 nits (matched)")}
            << Points{{20, 102.5}, {81, 267.5}};
        // The stored curve is still the default one, so points and summary equal those of two
        // matches without an edit; the warning is what differs.
        QTest::addRow("edits in the form not saved")
            << Points{} << true << QList<int>{30, 60, -1, -1} << QStringList{whose, defaultsGo}
            << QStringList{QStringLiteral(
                   "Saving also replaces the edits of these points that you have not saved in the settings.")}
            << QStringList{QStringLiteral("30\u00a0% → 103 nits (matched)"),
                   QStringLiteral("60\u00a0% → 185 nits (matched)")}
            << Points{{30, 102.5}, {60, 185}};
    }
    // Stores the given points, may leave an edit in the form, walks the four steps and compares
    // the last page with the expected texts. It then saves and checks that the stored curve and
    // the form's editor both hold what the page promised.
    void theReviewSaysWhatSavingKeeps()
    {
        QFETCH(Points, stored);
        QFETCH(bool, unsavedEdit);
        QFETCH(QList<int>, steps);
        QFETCH(QStringList, summary);
        QFETCH(QStringList, warnings);
        QFETCH(QStringList, shown);
        QFETCH(Points, saved);
        AssistantRig rig(stored);
        // The edit has to be made before the assistant opens, because the assistant hides the
        // form.
        if (unsavedEdit) {
            QQuickItem *nits = findVisibleItems(rig.section(), "nitsField").at(0);
            nits->forceActiveFocus();
            // Selecting everything first makes the typing replace the number. 15 differs from the
            // default 20, and Return takes it into the form without storing it.
            QTest::keyClick(rig.window(), Qt::Key_A, Qt::ControlModifier);
            for (const char key : {'1', '5'})
                QTest::keyClick(rig.window(), key);
            QTest::keyClick(rig.window(), Qt::Key_Return);
            QVERIFY(rig.section()->property("unsavedCalibration").toBool());
        }
        rig.start();
        for (int step = 1; step <= 4; ++step) {
            rig.expectStep(step, 25.0 * step);
            if (QTest::currentTestFailed())
                return;
            const int percentage = steps.at(step - 1);
            if (percentage < 0) {
                click(rig.item("skipButton"));
                continue;
            }
            // Starts from 0 each time, so it does not matter where the previous step left the
            // target.
            rig.moveTargetTo(percentage);
            click(rig.item("useMatchButton"));
        }
        QCOMPARE(texts(findVisibleItems(rig.form, "summaryText")), summary);
        QCOMPARE(texts(findVisibleItems(rig.form, "summaryWarning")), warnings);
        QCOMPARE(texts(findVisibleItems(rig.form, "pointText")), shown);
        click(rig.item("saveAssistantButton"));
        QVERIFY(!findItem(rig.form, "matchAssistant")->isVisible());
        QCOMPARE(rig.display(externalID).profile.calibration.points, saved);
        QCOMPARE(rig.display(builtInID).profile.calibration, CalibrationProfile::defaultProfile());
        // The form's editor now holds what was stored, the unsaved edit replaced.
        QStringList percentages;
        // The percentages in the table are whole numbers, so the editor shows them without
        // rounding.
        for (const CalibrationPoint &point : saved)
            percentages.append(QString::number(point.percentage));
        QCOMPARE(texts(findVisibleItems(rig.section(), "percentageField")), percentages);
        // An edit still pending here could overwrite the matched curve the next time the form is
        // saved.
        QVERIFY(!rig.section()->property("unsavedCalibration").toBool());
    }

    // A Refresh while a step is shown: both displays are read again. Until they answer nothing is
    // matched; then the reference is set to the step's level again, whatever it read, and the match
    // is the target's as read.
    void aRefreshWaitsForBothDisplaysToAnswer()
    {
        AssistantRig rig;
        rig.start();
        rig.expectStep(1, 25);
        if (QTest::currentTestFailed())
            return;
        // From here on reads are held back, which lets the test look at the time between the
        // refresh and the answers.
        rig.builtIn->answerReads(builtInPanel.displayID, Answer::hold());
        rig.ddc->answerReads(externalMonitor.displayID, Answer::hold());
        // Counted before the refresh, so that the one new write can be told apart from the earlier
        // ones.
        const qsizetype panelWrites = rig.builtIn->writes().size();
        rig.model().refreshDisplays();
        // One held read for each display; the checks below need both to be under way.
        QTRY_COMPARE_WITH_TIMEOUT(rig.builtIn->heldReads() + rig.ddc->heldReads(), 2, patience);
        QCOMPARE(text(rig.item("checkingText")), "Checking the displays again; matching goes on once both answer.");
        QVERIFY(!rig.item("useMatchButton")->isEnabled());
        QVERIFY(!rig.item("skipButton")->isEnabled());
        QVERIFY(!rig.item("targetSlider")->isEnabled());
        // The same three actions called directly: it is not enough that the controls are disabled,
        // the object itself must ignore them while it waits.
        rig.findAssistant()->useMatch();
        rig.findAssistant()->skip();
        rig.findAssistant()->moveTarget(90);
        // Had useMatch() or skip() been accepted, this would say step 2.
        QCOMPARE(text(rig.item("stepLabel")), "Step 1 of 4");

        // The panel was turned up meanwhile; the monitor reads 40.
        rig.builtIn->answerReads(builtInPanel.displayID, Answer::succeed(50));
        rig.ddc->answerReads(externalMonitor.displayID, Answer::succeed(40));
        // 60 is neither the step's level nor the brightness from before, so a return to 25 shows
        // that the assistant set the level again.
        rig.builtIn->releaseRead(Answer::succeed(60));
        QVERIFY(findVisibleItems(rig.form, "checkingText").size() == 1); // the monitor has not answered
        rig.ddc->releaseRead(Answer::succeed(40));
        QTRY_VERIFY_WITH_TIMEOUT(findVisibleItems(rig.form, "checkingText").isEmpty(), patience);
        QCOMPARE(rig.display(builtInID).brightness, 25.0);
        // Exactly one write more: the level is set once, not once for each display that answers.
        QTRY_COMPARE_WITH_TIMEOUT(rig.builtIn->writes().size(), panelWrites + 1, patience);
        QCOMPARE(rig.builtIn->writes().last().value, 25.0);
        // The target is left as it was read and not put back to 50.
        QCOMPARE(rig.display(externalID).brightness, 40.0);
        // The slider has the keys again.
        QTRY_VERIFY_WITH_TIMEOUT(rig.item("targetSlider")->hasActiveFocus(), patience);
        QTest::keyClick(rig.window(), Qt::Key_Right);
        QCOMPARE(rig.display(externalID).brightness, 41.0);
        click(rig.item("useMatchButton"));
        rig.expectStep(2, 50);
        if (QTest::currentTestFailed())
            return;
        // Three skips, for steps 2 to 4, lead to the last page with a single match.
        for (int step = 2; step <= 4; ++step)
            click(rig.item("skipButton"));
        click(rig.item("saveAssistantButton"));
        // 41 is the 40 that was read plus one key press, paired with the 102.5 nits of level 25.
        // It is the only match, so both default points stay.
        QCOMPARE(rig.display(externalID).profile.calibration, (CalibrationProfile{{{0, 20}, {41, 102.5}, {100, 350}}}));
        // Both get what they had when matching began.
        QCOMPARE(rig.display(builtInID).brightness, 50.0);
        // The 40 read during the refresh does not replace the remembered 50.
        QCOMPARE(rig.display(externalID).brightness, 50.0);
    }

    // A Refresh after which the target or the reference is gone, or another monitor is where the
    // target was: matching ends and says why, nothing is stored, and the display that came is never
    // touched; once matching is over, only the target must stay.
    void aDisplayThatLeavesEndsMatching_data()
    {
        // True goes on to the last page, past step 4; false stops in step 3, with two matches
        // made.
        QTest::addColumn<bool>("reviewing");
        QTest::addColumn<QList<OnlineDisplay>>("after");
        QTest::addColumn<QString>("message");

        const QString targetGone = QStringLiteral("Matching stopped: “DELL U2720Q” is no longer connected.");
        using Online = QList<OnlineDisplay>;
        QTest::addRow("the target leaves") << false << Online{builtInPanel} << targetGone;
        QTest::addRow("another monitor where the target was")
            << false << Online{builtInPanel, secondMonitor} << targetGone;
        QTest::addRow("the reference leaves")
            << false << Online{externalMonitor}
            << QStringLiteral("Matching stopped: “Built-in Display” is no longer connected.");
        QTest::addRow("the target leaves during the review")
            << true << Online{builtInPanel, secondMonitor} << targetGone;
        // No message is expected: the nits are already part of the matches, so saving no longer
        // needs the reference.
        QTest::addRow("the reference leaves during the review") << true << Online{externalMonitor} << QString();
    }
    void aDisplayThatLeavesEndsMatching()
    {
        QFETCH(bool, reviewing);
        QFETCH(QList<OnlineDisplay>, after);
        QFETCH(QString, message);
        AssistantRig rig;
        rig.start();
        for (int step = 1; step <= (reviewing ? 4 : 2); ++step) {
            rig.expectStep(step, 25.0 * step);
            if (QTest::currentTestFailed())
                return;
            // The target goes to 40, 60, 80 and 100, which with the four levels gives the curve
            // expected below.
            rig.moveTargetTo(20 + 20 * step);
            click(rig.item("useMatchButton"));
        }
        // Read again, each display says what it was last set to, as a monitor does.
        rig.builtIn->answerReads(builtInPanel.displayID, Answer::succeed(rig.display(builtInID).brightness));
        rig.ddc->answerReads(externalMonitor.displayID, Answer::succeed(rig.display(externalID).brightness));
        rig.source->online = after;
        rig.model().refreshDisplays();
        QTRY_VERIFY_WITH_TIMEOUT(allAvailable(rig.model()), patience);
        // The expectations depend on who is still listed: looking up the brightness of a display
        // that left would find nothing.
        const bool targetStays = after.contains(externalMonitor);
        const bool referenceStays = after.contains(builtInPanel);
        // An empty message marks the case in which the assistant stays open and must still save,
        // though the reference is gone.
        if (message.isEmpty()) {
            QVERIFY(findVisibleItems(rig.form, "assistantMessage").isEmpty());
            click(rig.item("saveAssistantButton"));
            QCOMPARE(rig.display(externalID).profile.calibration,
                (CalibrationProfile{{{40, 102.5}, {60, 185}, {80, 267.5}, {100, 350}}}));
        } else {
            QCOMPARE(text(rig.item("assistantMessage")), message);
            click(rig.item("closeButton"));
        }
        QVERIFY(!findItem(rig.form, "matchAssistant")->isVisible());
        // The one that stayed got its brightness back once it answered.
        if (targetStays)
            QCOMPARE(rig.display(externalID).brightness, 50.0);
        if (referenceStays)
            QCOMPARE(rig.display(builtInID).brightness, 50.0);
        // The newcomer has the same backend as the monitor that left, so its writes are recognised
        // by the display number.
        if (after.contains(secondMonitor)) {
            QCOMPARE(rig.display(secondID).profile.calibration, CalibrationProfile::defaultProfile());
            for (const ScriptedBackend::Call &write : rig.ddc->writes())
                QVERIFY(write.displayID != secondMonitor.displayID);
        }
        if (message.isEmpty())
            return;
        // Nothing stored: a target that comes back still has the default points.
        if (!targetStays) {
            // The monitor is listed again so that its stored profile can be read through the
            // model.
            rig.source->online.append(externalMonitor);
            rig.model().refreshDisplays();
            QTRY_VERIFY_WITH_TIMEOUT(allAvailable(rig.model()), patience);
        }
        QCOMPARE(rig.display(externalID).profile.calibration, CalibrationProfile::defaultProfile());
    }

    // While the reference is being chosen, the list follows the displays: one that comes is offered,
    // and when the chosen one leaves, the next is chosen; matching then sets that one, by its number.
    void choosingFollowsTheDisplayList()
    {
        AssistantRig rig;
        // Opens the assistant without clicking startButton, so the reference can still change.
        click(findItem(rig.section(), "matchButton"));
        QCOMPARE(
            findItem(rig.form, "referenceChoice")->property("currentText").toString(), DisplayManager::builtInName);
        // The panel, chosen until now, leaves in the same refresh that brings the second monitor.
        rig.source->online = {externalMonitor, secondMonitor};
        rig.model().refreshDisplays();
        // The button is tested for null first, since item() gives null while it is hidden.
        QTRY_VERIFY_WITH_TIMEOUT(
            allAvailable(rig.model()) && rig.item("startButton") && rig.item("startButton")->isEnabled(), patience);
        QObject *choice = findItem(rig.form, "referenceChoice");
        // One entry, because the target is not offered as its own reference.
        QCOMPARE(choice->property("count").toInt(), 1);
        // The second monitor has no system name here, so it shows the fallback name.
        QCOMPARE(choice->property("currentText").toString(), "External Display");
        const qsizetype panelWrites = rig.builtIn->writes().size();
        click(rig.item("startButton"));
        QTRY_VERIFY_WITH_TIMEOUT(!rig.ddc->writes().isEmpty() && rig.ddc->writes().last().value == 25, patience);
        // Both monitors share this backend, so the display number tells which of them was set.
        QCOMPARE(rig.ddc->writes().last().displayID, secondMonitor.displayID);
        QCOMPARE(rig.display(secondID).brightness, 25.0);
        // Sync is on, yet setting the reference must not take the target along.
        QCOMPARE(rig.display(externalID).brightness, 50.0);
        QCOMPARE(rig.builtIn->writes().size(), panelWrites);
        click(rig.item("cancelButton"));
        QTRY_COMPARE_WITH_TIMEOUT(rig.display(secondID).brightness, 50.0, patience);
    }

    void theTargetTakesThePanelsKeys_data()
    {
        // 0 stands for a wheel notch instead of a key. The expected values count from the 50 % at
        // which the target starts.
        QTest::addColumn<int>("key");
        QTest::addColumn<double>("brightness");
        QTest::addRow("Right") << int(Qt::Key_Right) << 51.0;
        QTest::addRow("Left") << int(Qt::Key_Left) << 49.0;
        QTest::addRow("Up") << int(Qt::Key_Up) << 51.0;
        QTest::addRow("Down") << int(Qt::Key_Down) << 49.0;
        QTest::addRow("Page Up") << int(Qt::Key_PageUp) << 60.0;
        QTest::addRow("Page Down") << int(Qt::Key_PageDown) << 40.0;
        QTest::addRow("Home") << int(Qt::Key_Home) << 0.0;
        QTest::addRow("End") << int(Qt::Key_End) << 100.0;
        QTest::addRow("a wheel notch up") << 0 << 51.0;
    }
    void theTargetTakesThePanelsKeys()
    {
        QFETCH(int, key);
        QFETCH(double, brightness);
        AssistantRig rig;
        rig.start();
        if (QTest::currentTestFailed())
            return;
        QQuickItem *slider = rig.item("targetSlider");
        QVERIFY(slider->hasActiveFocus());
        if (key) {
            QTest::keyClick(rig.window(), Qt::Key(key));
        } else {
            const QPointF at = slider->mapToScene(QPointF(slider->width() / 2, slider->height() / 2));
            // An angle delta of 120 is one notch of an ordinary wheel. The event is placed over
            // the middle of the slider, so that the slider is the item that gets it.
            QWheelEvent notch(at, rig.window()->mapToGlobal(at), {}, {0, 120}, Qt::NoButton, Qt::NoModifier,
                Qt::NoScrollPhase, false);
            QGuiApplication::sendEvent(rig.window(), &notch);
        }
        QCOMPARE(rig.display(externalID).brightness, brightness);
        // Moving the target must leave the reference at the level of step 1, even with sync on.
        QCOMPARE(rig.display(builtInID).brightness, 25.0);
    }

    // While the assistant is open the keyboard stays in it: Tab never reaches the form it hides, so
    // nothing typed there changes a control of the form.
    void tabStaysInTheAssistant()
    {
        AssistantRig rig;
        QQuickItem *assistant = findItem(rig.form, "matchAssistant");
        // The focus starts on a toggle of the form, so opening the assistant has to take it away
        // from there.
        findItem(rig.form, "launchAtLoginToggle")->forceActiveFocus(Qt::TabFocusReason);
        click(findItem(findItem(rig.form, "displaySection:" + externalID), "matchButton"));
        QVERIFY(assistant->isVisible());
        // Climbs the parents, so an item at whatever depth counts as inside. No focused item at
        // all gives false and is reported as well.
        const auto inAssistant = [assistant](QQuickItem *item) {
            for (; item; item = item->parentItem()) {
                if (item == assistant)
                    return true;
            }
            return false;
        };
        // Collects the names instead of stopping at the first, so that a failure tells where the
        // focus went.
        QStringList left;
        // Forwards, then backwards, more presses than the assistant has stops.
        for (int press = 0; press < 40; ++press) {
            QTest::keyClick(rig.window(), press < 20 ? Qt::Key_Tab : Qt::Key_Backtab);
            if (!inAssistant(rig.window()->activeFocusItem()))
                left.append(rig.window()->activeFocusItem() ? rig.window()->activeFocusItem()->objectName()
                                                            : QStringLiteral("<none>"));
        }
        QVERIFY2(left.isEmpty(), qPrintable(left.join(u", ")));
        // The toggle that had the focus at the start must not have been switched by the key
        // presses.
        QVERIFY(!findItem(rig.form, "launchAtLoginToggle")->property("checked").toBool());
    }

    void endingWithoutSavingStoresNothing_data()
    {
        QTest::addColumn<QString>("how");
        // Empty where the user ends the matching; a failing monitor leaves a message that has to
        // be closed.
        QTest::addColumn<QString>("message");

        QTest::addRow("Cancel") << "cancel" << QString();
        QTest::addRow("Escape") << "escape" << QString();
        QTest::addRow("closing the window") << "close" << QString();
        QTest::addRow("the monitor fails")
            << "fail" << QStringLiteral("Matching stopped: “DELL U2720Q” is no longer available.");
    }
    void endingWithoutSavingStoresNothing()
    {
        QFETCH(QString, how);
        QFETCH(QString, message);
        AssistantRig rig;
        rig.start();
        if (QTest::currentTestFailed())
            return;
        rig.expectStep(1, 25);
        if (QTest::currentTestFailed())
            return;
        // One match is made first, so that there is something that ending without saving must
        // discard.
        click(rig.item("useMatchButton"));
        rig.expectStep(2, 50);
        if (QTest::currentTestFailed())
            return;
        click(rig.item("skipButton"));
        rig.expectStep(3, 75);
        if (QTest::currentTestFailed())
            return;
        // The monitor begins to fail in step 3, for writes and reads alike, so the key press below
        // leads to a write that fails.
        if (how == "fail") {
            rig.ddc->answerWrites(externalMonitor.displayID, Answer::fail(QStringLiteral("gone")));
            rig.ddc->answerReads(externalMonitor.displayID, Answer::fail(QStringLiteral("gone")));
        }
        QTest::keyClick(rig.window(), Qt::Key_PageUp);
        // 50 plus a Page Up of 10. The model shows the move before the write is answered, so this
        // holds for the failing monitor too.
        QCOMPARE(rig.display(externalID).brightness, 60.0);

        if (how == "cancel")
            click(rig.item("cancelButton"));
        else if (how == "escape")
            QTest::keyClick(rig.window(), Qt::Key_Escape);
        else if (how == "close")
            rig.window()->close();
        else
            QTRY_COMPARE_WITH_TIMEOUT(text(rig.item("assistantMessage")), message, patience);

        if (!message.isEmpty()) {
            QCOMPARE(rig.display(externalID).capability.kind(), DDCCapability::Kind::unavailable);
            click(rig.item("closeButton"));
        }
        // The form belongs to the window and may be gone once that closes, so the assistant's item
        // is looked up only in the other cases.
        if (how == "close")
            QTRY_VERIFY_WITH_TIMEOUT(!rig.settingsWindow(), patience);
        else
            QVERIFY(!findItem(rig.form, "matchAssistant")->isVisible());
        QCOMPARE(rig.display(externalID).profile.calibration, CalibrationProfile::defaultProfile());
        QCOMPARE(rig.display(builtInID).brightness, 50.0);
        // Three levels and the return to 50; there is no 100, because step 4 was not reached.
        QTRY_COMPARE_WITH_TIMEOUT(values(rig.builtIn->writes()), (QList<double>{25, 50, 75, 50}), patience);
        // A monitor that no longer answers cannot be set back, so its brightness is checked only
        // when it has not failed.
        if (message.isEmpty()) {
            QCOMPARE(rig.display(externalID).brightness, 50.0);
            QTRY_VERIFY_WITH_TIMEOUT(!rig.ddc->writes().isEmpty() && rig.ddc->writes().last().value == 50, patience);
        }
        QVERIFY(rig.model().syncEnabled());
    }

    // Edits, saves and resets a curve in the form itself, without the assistant, and follows the
    // hint, the notes and the chart through the three states.
    void theSectionSaysWhatIsOddAboutASavedCurve()
    {
        UiRig rig({externalMonitor});
        rig.app->openWindow(LumivaleApp::settingsIdentifier);
        QVERIFY(QTest::qWaitForWindowExposed(rig.settingsWindow()));
        QQuickItem *section = findItem(rig.settingsWindow()->contentItem(), "displaySection:" + externalID);
        QQuickItem *hint = findItem(section, "defaultCurveHint");
        // The hint shows although this monitor is the only display, so it depends on the curve and
        // not on having a partner.
        QVERIFY(hint->isVisible());
        QCOMPARE(text(hint), "Default curve: match it to another display to calibrate.");

        // The first field belongs to the point at 0 %, so the edit makes the default curve fall
        // from 3000 nits to 350.
        QQuickItem *nits = findVisibleItems(section, "nitsField").at(0);
        nits->forceActiveFocus();
        QTest::keyClick(rig.settingsWindow(), Qt::Key_A, Qt::ControlModifier);
        for (const char key : {'3', '0', '0', '0'})
            QTest::keyClick(rig.settingsWindow(), key);
        QTest::keyClick(rig.settingsWindow(), Qt::Key_Return);
        QVERIFY(findVisibleItems(section, "curveNote").isEmpty()); // said on saving, not while typing
        // The section's own chart draws the edit at once, dashed until it is saved.
        QObject *chart = findItem(section, "sectionChart");
        // Reads the property again on each call, because the converted list is a copy and would
        // not follow later changes.
        const auto drawn = [&] { return chart->property("curves").toList().value(0).toMap(); };
        QCOMPARE(drawn().value("points").toList().value(0).toPointF(), QPointF(0, 3000));
        QVERIFY(drawn().value("dashed").toBool());
        click(findItem(section, "saveButton"));
        // Once saved, the drawn curve and the stored one are the same, so the line is solid.
        QVERIFY(!drawn().value("dashed").toBool());
        QStringList notes;
        for (QQuickItem *note : findVisibleItems(section, "curveNote"))
            notes.append(text(note));
        QCOMPARE(notes,
            (QStringList{"Nits fall between 0 % and 100 %: at the higher setting this display would be dimmer.",
                "3,000 nits is brighter than most displays can be."}));
        // Saved as typed all the same.
        QCOMPARE(rig.model().displays().at(0).profile.calibration, (CalibrationProfile{{{0, 3000}, {100, 350}}}));
        QVERIFY(!hint->isVisible());

        // The default curve is back after this click, with no click on the save button: the notes
        // go and the hint returns.
        click(findItem(section, "resetButton"));
        QVERIFY(findVisibleItems(section, "curveNote").isEmpty());
        QVERIFY(hint->isVisible());
    }

    void theButtonNeedsTwoAvailableDisplays()
    {
        UiRig rig({builtInPanel, externalMonitor});
        // The failing answer is set first and the refresh then makes the model read again; without
        // the refresh the monitor would keep the state it had.
        rig.ddc->answerReads(externalMonitor.displayID, Answer::fail(QStringLiteral("no DDC")));
        rig.model().refreshDisplays();
        // Waits for both outcomes, since a button could also be missing merely because a read is
        // not finished. The panel is listed first and the monitor second.
        QTRY_VERIFY_WITH_TIMEOUT(rig.model().displays().at(0).capability.kind() == DDCCapability::Kind::available
                && rig.model().displays().at(1).capability.kind() == DDCCapability::Kind::unavailable,
            patience);
        rig.app->openWindow(LumivaleApp::settingsIdentifier);
        QQuickItem *form = rig.settingsWindow()->contentItem()->childItems().value(0);
        // The panel is available but has no partner, so neither section shows the button.
        QVERIFY(findVisibleItems(form, "matchButton").isEmpty());

        rig.ddc->answerReads(externalMonitor.displayID, Answer::succeed(40));
        rig.model().refreshDisplays();
        // One button in each section: with both available, either display can be the target. The
        // window stays open meanwhile, so the sections must follow the model.
        QTRY_COMPARE_WITH_TIMEOUT(findVisibleItems(form, "matchButton").size(), 2, patience);
    }
};

QTEST_MAIN(TestMatchAssistantView)
#include "tst_matchassistantview.moc"

/*
 * Drives the settings form with simulated clicks and key presses, then checks what the form shows
 * against what the model holds. A test builds its own UiRig with the displays it needs, opens the
 * form with openSettings, finds items by object name inside a display's section, and compares them
 * with rig.model(). Tests paired with a _data function run once per row on a fresh rig, so edits
 * of one row cannot reach the next. Closed windows are deleted with a delay, so tests hold them in
 * a QPointer and wait, up to patience, for it to turn null. Item pointers belong to one opening of
 * the window and must be looked up again after it reopens.
 */
#include "Pixels.h"
#include "UiRig.h"

#include <QFile>
#include <QSignalSpy>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

// References the statically linked QML plugin; without that the linker could drop it and its types
// would be missing at run time.
Q_IMPORT_QML_PLUGIN(LumivalePlugin)

namespace {

// A null item gives "<missing>", so a lookup that found nothing ends as a readable mismatch in
// QCOMPARE instead of a crash.
QString text(QQuickItem *item)
{
    return item ? item->property("text").toString() : QStringLiteral("<missing>");
}

// Keeps the order of the list, so one comparison covers both the wording and the sequence.
QStringList texts(const QList<QQuickItem *> &items)
{
    QStringList result;
    for (QQuickItem *item : items)
        result.append(text(item));
    return result;
}

// Looks the section up by the display's identity string, so a test does not depend on where the
// section stands in the form.
QQuickItem *section(QQuickItem *form, const QString &id)
{
    return findItem(form, "displaySection:" + id);
}

// The keys go to the window, which hands them to whichever item has the active focus. A character
// outside Latin-1 would become 0 in toLatin1, so keep the strings within that range.
void keyClicks(QWindow *window, const QString &keys)
{
    for (const QChar key : keys)
        QTest::keyClick(window, key.toLatin1());
}

// Types into a field the way a user does: focus, then one key at a time.
void typeInto(QQuickItem *field, const QString &keys)
{
    // Nothing here clears the field: a caller that wants to replace the text has to empty it
    // first.
    field->forceActiveFocus();
    keyClicks(field->window(), keys);
}

// Replaces a numeric field's text and ends the edit with Return.
void enterNumber(QQuickItem *field, const QString &number)
{
    field->forceActiveFocus();
    // Selecting everything first makes the typed characters replace the old number instead of
    // being added to it.
    QTest::keyClick(field->window(), Qt::Key_A, Qt::ControlModifier);
    keyClicks(field->window(), number);
    QTest::keyClick(field->window(), Qt::Key_Return);
}

// The visible button of the window's open dialog with this text.
QQuickItem *dialogButton(QQuickWindow *window, const QString &label)
{
    // The search starts at the window's content item and not at the form, because Qt Quick
    // Controls shows dialogs in an overlay of the window, outside the form's own items.
    QList<QQuickItem *> pending{window->contentItem()};
    while (!pending.isEmpty()) {
        QQuickItem *item = pending.takeFirst();
        // isVisible() is also false when a parent is hidden, which rules out the buttons of a
        // closed dialog. The class is tested by name because QQuickAbstractButton has no public
        // header.
        if (item->isVisible() && item->inherits("QQuickAbstractButton") && item->property("text").toString() == label)
            return item;
        pending.append(item->childItems());
    }
    // Reached after the whole tree was walked without a match, for instance when no dialog is
    // open.
    return nullptr;
}

// Reads one column of the calibration editor, such as "percentageField", as the strings on screen,
// so the rounding and grouping of the numbers are checked along with the values.
QStringList fieldTexts(QQuickItem *editor, const char *name)
{
    return texts(findVisibleItems(editor, QString::fromLatin1(name)));
}

} // namespace

// QTest::addColumn and QFETCH pass values through the meta-type system, which has to know these
// types. The declarations must stand outside any namespace.
Q_DECLARE_METATYPE(LoginItem::Status)
Q_DECLARE_METATYPE(CalibrationProfile)
Q_DECLARE_METATYPE(ReportedLuminance)

// The settings form over the real model: its sections, renaming, the calibration editor and the
// launch-at-login switch.
class TestSettingsView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Number formats follow the locale, and the tests expect strings such as "1,234". Setting it
    // before the first form is built keeps the results the same on every machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void withoutDisplaysOnlyGeneral()
    {
        UiRig rig;
        QQuickItem *form = openSettings(rig);
        QVERIFY(form);
        // Comparing the whole list of headers also proves that no display section is left over,
        // which looking for "General" alone would not.
        QCOMPARE(texts(findVisibleItems(form, "sectionHeader")), QStringList{"General"});
        QVERIFY(findItem(form, "launchAtLoginToggle")->isVisible());
    }

    void oneSectionPerDisplayHeadedByItsSystemName()
    {
        UiRig rig({builtInPanel, externalMonitor});
        QQuickItem *form = openSettings(rig);
        QCOMPARE(texts(findVisibleItems(form, "sectionHeader")),
            (QStringList{"General", DisplayManager::builtInName, "DELL U2720Q"}));

        // The display goes away while the form is open, and the same form has to drop its section
        // at the refresh. The headers are collected anew afterwards, because items of the removed
        // section may be gone.
        rig.source->online = {externalMonitor};
        rig.model().refreshDisplays();
        QCOMPARE(texts(findVisibleItems(form, "sectionHeader")), (QStringList{"General", "DELL U2720Q"}));
    }

    void renameSendsEveryKeystroke()
    {
        UiRig rig({externalMonitor});
        QQuickItem *form = openSettings(rig);
        QQuickItem *field = findItem(section(form, externalID), "nameField");
        QCOMPARE(text(field), "DELL U2720Q");

        field->forceActiveFocus();
        QTest::keyClick(field->window(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field->window(), Qt::Key_Backspace);
        // An emptied field is stored as an empty name, and the panel's row then shows an empty
        // text as well; it does not fall back to the system's name while the user is still typing.
        QCOMPARE(rig.model().displays().at(0).profile.customName, QString());
        QCOMPARE(text(findItem(findItem(rig.panelRoot(), "displayRow:" + externalID), "name")), QString());

        // Connected after the field was emptied, so the list holds just the three typed steps. A
        // form that sent the name only at the end of the edit would give one entry, "Ace".
        QStringList names;
        connect(&rig.model(), &AppModel::displayChanged, this,
            [&](int row) { names.append(rig.model().displays().at(row).profile.customName); });
        typeInto(field, QStringLiteral("Ace"));
        QCOMPARE(names, (QStringList{"A", "Ac", "Ace"}));
        // The header keeps the system's name while the user's name changes.
        QCOMPARE(text(findItem(section(form, externalID), "sectionHeader")), "DELL U2720Q");
        // The panel's row reads the same model, so the new name must be there without the edit
        // being ended.
        QCOMPARE(text(findItem(findItem(rig.panelRoot(), "displayRow:" + externalID), "name")), "Ace");
    }

    void theEditorStartsFromTheStoredPointsSorted()
    {
        UiRig rig({externalMonitor});
        // The points are handed over out of order on purpose. Sorted by percentage they read 0,
        // 50, 100, and each nits value moves with its point: 20, 1234.4, 350. The middle one is
        // shown rounded and grouped, as "1,234".
        rig.model().setCalibration(externalID, CalibrationProfile{{{100, 350}, {0, 20}, {50, 1234.4}}});
        QQuickItem *editor = findItem(section(openSettings(rig), externalID), "calibrationEditor");
        QCOMPARE(fieldTexts(editor, "percentageField"), (QStringList{"0", "50", "100"}));
        QCOMPARE(fieldTexts(editor, "nitsField"), (QStringList{"20", "1,234", "350"}));
    }

    // A display that reports its luminance is offered a curve from it; nothing changes until the user
    // takes the offer, which stores the curve at once. Displays that report none are offered nothing.
    void theReportedLuminanceIsOfferedWhereReported_data()
    {
        QTest::addColumn<ReportedLuminance>("reported");
        QTest::addColumn<QString>("label");
        QTest::addColumn<CalibrationProfile>("applied");
        QTest::addColumn<QStringList>("nitsShown");
        // The monitor fixture's HDR codes 85 and 26: 315.196 and 0.041584 cd/m².
        QTest::addRow("white and black") << ReportedLuminance{315.196, 0.041584}
                                         << "Use the 315 nits this display reports"
                                         << CalibrationProfile{{{0, 0.041584}, {100, 315}}} << QStringList{"0", "315"};
        // The laptop fixture's DisplayID without its black: the default's 20 nits stay the low end.
        QTest::addRow("white alone") << ReportedLuminance{400, {}} << "Use the 400 nits this display reports"
                                     << CalibrationProfile{{{0, 20}, {100, 400}}} << QStringList{"20", "400"};
    }
    void theReportedLuminanceIsOfferedWhereReported()
    {
        QFETCH(ReportedLuminance, reported);
        QFETCH(QString, label);
        QFETCH(CalibrationProfile, applied);
        QFETCH(QStringList, nitsShown);
        // A copy of the shared fixture, so that the luminance set here does not show up in other
        // tests.
        OnlineDisplay reporting = externalMonitor;
        reporting.luminance = reported;
        UiRig rig({builtInPanel, reporting});
        QQuickItem *form = openSettings(rig);

        // The built-in fixture is passed unchanged and reports no luminance, so its section must
        // hold no button while the section beside it does.
        QCOMPARE(findVisibleItems(section(form, builtInID), "reportedLuminanceButton").size(), 0);
        const QList<QQuickItem *> offers = findVisibleItems(section(form, externalID), "reportedLuminanceButton");
        QCOMPARE(offers.size(), 1);
        QCOMPARE(text(offers.at(0)), label);
        // Offered, not applied.
        QCOMPARE(rig.model().displays().at(1).profile.calibration, CalibrationProfile::defaultProfile());

        click(offers.at(0));
        // In the first row the peak of 315.196 is stored as 315, the number on the button, while
        // the black of 0.041584 is stored in full and merely shown as "0". In the second row no
        // black is reported, so the low end is 20.
        QCOMPARE(rig.model().displays().at(1).profile.calibration, applied);
        QCOMPARE(rig.model().displays().at(0).profile.calibration, CalibrationProfile::defaultProfile());
        QQuickItem *editor = findItem(section(form, externalID), "calibrationEditor");
        QCOMPARE(fieldTexts(editor, "percentageField"), (QStringList{"0", "100"}));
        QCOMPARE(fieldTexts(editor, "nitsField"), nitsShown);
        // Taking the offer changes the editor's working list and the stored curve together, so no
        // unsaved edit may remain that would bring up the question on closing.
        QCOMPARE(editor->property("modified").toBool(), false);
        // Stored: a new start of the application finds it.
        QCOMPARE(SettingsStore(rig.folder.path()).load().profiles.value(externalID).calibration, applied);
    }

    // The offer and its hint take the height they need: nothing of the form is drawn over them, at the
    // narrowest the window may be.
    void theOfferTakesTheRoomItsHintNeeds()
    {
        OnlineDisplay reporting = externalMonitor;
        reporting.luminance = ReportedLuminance{315.196, 0.041584};
        UiRig rig({reporting});
        QQuickItem *form = openSettings(rig);
        QQuickWindow *window = rig.settingsWindow();
        // The smallest width is the hardest case, since a text that wraps needs the most height
        // there.
        window->resize(window->minimumSize());
        // Layouts settle when the window is polished; positions read before that could still
        // belong to the old size.
        QVERIFY(QQuickTest::qWaitForPolish(window, patience));
        QQuickItem *offer = findItem(section(form, externalID), "reportedLuminanceOffer");
        QQuickItem *hint = findItem(section(form, externalID), "reportedLuminanceHint");
        QQuickItem *button = findItem(section(form, externalID), "reportedLuminanceButton");
        QQuickItem *editor = findItem(section(form, externalID), "calibrationEditor");
        QVERIFY(offer && hint && button && editor);
        // The items have different parents, so their own coordinates cannot be compared. Mapping
        // each rectangle into the form gives them one common system.
        const auto inForm = [form](QQuickItem *item) {
            return item->mapRectToItem(form, QRectF(0, 0, item->width(), item->height()));
        };
        const QRectF row = inForm(offer);
        QVERIFY2(row.contains(inForm(hint)), "the hint reaches out of its row");
        QVERIFY2(row.contains(inForm(button)), "the button reaches out of its row");
        // Sharing an edge is allowed: a row ending at y 200 and an editor starting at 200 pass, an
        // editor starting at 199 does not.
        QVERIFY2(row.bottom() <= inForm(editor).top(), "the calibration editor is drawn over the offer");
    }

    // A calibration the user made stays when the display comes back reporting luminance.
    void aStoredCalibrationIsNeverReplacedByTheReportedOne()
    {
        OnlineDisplay reporting = externalMonitor;
        reporting.luminance = ReportedLuminance{400, 0.25};
        UiRig rig({reporting});
        const CalibrationProfile made{{{0, 35}, {50, 160}, {100, 300}}};
        rig.model().setCalibration(externalID, made);
        // The refresh goes through the displays again after the curve is stored, which is the
        // moment a reported luminance could overwrite it.
        rig.model().refreshDisplays();
        QQuickItem *form = openSettings(rig);
        QCOMPARE(rig.model().displays().at(0).profile.calibration, made);
        QCOMPARE(fieldTexts(findItem(section(form, externalID), "calibrationEditor"), "nitsField"),
            (QStringList{"35", "160", "300"}));
        // The user's own curve does not withdraw the offer; it stays there to be taken.
        QCOMPARE(findVisibleItems(section(form, externalID), "reportedLuminanceButton").size(), 1);
    }

    void removeButtonsOnlyFromThreePoints()
    {
        UiRig rig({externalMonitor});
        QQuickItem *editor = findItem(section(openSettings(rig), externalID), "calibrationEditor");
        // A curve of two points offers no removal, so the buttons cannot bring it below two.
        QCOMPARE(findVisibleItems(editor, "removeButton").size(), 0);

        // Between the default points at 0 and 100 the new one lands at 25, and with three points
        // every row gets its button.
        click(findItem(editor, "addPointButton"));
        QCOMPARE(findVisibleItems(editor, "removeButton").size(), 3);
        QCOMPARE(fieldTexts(editor, "percentageField"), (QStringList{"0", "25", "100"}));

        // Removes the row at 0, an end of the curve. The end points are not protected, so the list
        // then starts at 25, and with two rows left the buttons disappear.
        click(findVisibleItems(editor, "removeButton").at(0));
        QCOMPARE(findVisibleItems(editor, "removeButton").size(), 0);
        QCOMPARE(fieldTexts(editor, "percentageField"), (QStringList{"25", "100"}));
        // Nothing of this reached the model.
        QCOMPARE(rig.model().displays().at(0).profile.calibration, CalibrationProfile::defaultProfile());
    }

    void saveAndResetReachTheModel()
    {
        UiRig rig({externalMonitor});
        QQuickItem *editor = findItem(section(openSettings(rig), externalID), "calibrationEditor");
        QList<QQuickItem *> percentages = findVisibleItems(editor, "percentageField");
        QList<QQuickItem *> nits = findVisibleItems(editor, "nitsField");
        // The rows were collected once, before typing, and stay valid because an edit does not
        // reorder them: 150 remains above -5 until the end.
        enterNumber(percentages.at(0), QStringLiteral("150"));
        enterNumber(nits.at(0), QStringLiteral("400"));
        enterNumber(percentages.at(1), QStringLiteral("-5"));
        enterNumber(nits.at(1), QStringLiteral("dim")); // ignored: the 350 stays
        QCOMPARE(fieldTexts(editor, "percentageField"), (QStringList{"150", "-5"}));
        QCOMPARE(fieldTexts(editor, "nitsField"), (QStringList{"400", "350"}));

        click(findItem(editor, "saveButton"));
        // Saving limits the percentages to 0 to 100 and sorts the points. The typed rows (150,
        // 400) and (-5, 350) become (100, 400) and (0, 350), stored with the 0 first.
        QCOMPARE(rig.model().displays().at(0).profile.calibration, (CalibrationProfile{{{0, 350}, {100, 400}}}));
        // The working list keeps showing what was typed.
        QCOMPARE(fieldTexts(editor, "percentageField"), (QStringList{"150", "-5"}));

        // The extra point gives Reset something to drop in the working list, not just in the
        // model.
        click(findItem(editor, "addPointButton"));
        click(findItem(editor, "resetButton"));
        QCOMPARE(rig.model().displays().at(0).profile.calibration, CalibrationProfile::defaultProfile());
        // Reset acts on the model and on the editor at once, without Save: two rows are left, and
        // with them no remove buttons.
        QCOMPARE(fieldTexts(editor, "percentageField"), (QStringList{"0", "100"}));
        QCOMPARE(findVisibleItems(editor, "removeButton").size(), 0);
    }

    void editsSurviveModelChangesUntilTheWindowCloses()
    {
        UiRig rig({externalMonitor});
        QQuickItem *editor = findItem(section(openSettings(rig), externalID), "calibrationEditor");
        click(findItem(editor, "addPointButton"));
        // Renaming and refreshing both make the model announce changes. An editor that reloaded
        // its points on either would lose the unsaved third one.
        rig.model().rename(externalID, QStringLiteral("Desk"));
        rig.model().refreshDisplays();
        QCOMPARE(fieldTexts(editor, "percentageField").size(), 3);

        // The window is deleted after it closes. QPointer turns null at that point, which is what
        // the wait below looks for; a plain pointer would dangle.
        QPointer<QQuickWindow> window = rig.settingsWindow();
        window->close();
        click(dialogButton(window, "Discard"));
        QTRY_VERIFY_WITH_TIMEOUT(!window, patience);
        // The old editor went with its window, so the variable has to be set again before it is
        // used. The new form starts from the stored profile, which never received the third point.
        editor = findItem(section(openSettings(rig), externalID), "calibrationEditor");
        QCOMPARE(fieldTexts(editor, "percentageField"), (QStringList{"0", "100"}));
    }

    // Closing the window with calibration edits that are not saved asks first: Cancel keeps the
    // window and the edits, Save stores them, Discard drops them. Without such edits it just closes.
    void closingWithUnsavedEditsAsks_data()
    {
        QTest::addColumn<QString>("answer"); // empty: nothing is edited, or it was saved
        QTest::addColumn<bool>("edit");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<CalibrationProfile>("stored");
        // The default curve with the point that Add point inserts at 25 percent, on the line
        // between its neighbours: 20 + 0.25 × (350 - 20) = 102.5 nits.
        const CalibrationProfile edited{{{0, 20}, {25, 102.5}, {100, 350}}};
        QTest::addRow("nothing edited") << QString() << false << true << CalibrationProfile::defaultProfile();
        QTest::addRow("cancel") << "Cancel" << true << false << CalibrationProfile::defaultProfile();
        QTest::addRow("save") << "Save" << true << true << edited;
        QTest::addRow("discard") << "Discard" << true << true << CalibrationProfile::defaultProfile();
    }
    void closingWithUnsavedEditsAsks()
    {
        QFETCH(QString, answer);
        QFETCH(bool, edit);
        QFETCH(bool, closes);
        QFETCH(CalibrationProfile, stored);
        UiRig rig({externalMonitor, builtInPanel});
        // The question should name the display the way the user does. The new name also makes it
        // possible to tell the edited display from the unedited one in the text.
        rig.model().rename(externalID, QStringLiteral("Desk"));
        QQuickItem *form = openSettings(rig);
        QPointer<QQuickWindow> window = rig.settingsWindow();
        if (edit)
            click(findItem(findItem(section(form, externalID), "calibrationEditor"), "addPointButton"));

        QObject *dialog = form->findChild<QObject *>(QStringLiteral("unsavedDialog"));
        QVERIFY(dialog);
        // With unsaved edits the close is refused and the dialog opens within this call, so the
        // next line can check it without waiting.
        window->close();
        QCOMPARE(dialog->property("visible").toBool(), !answer.isEmpty());
        if (!answer.isEmpty()) {
            QVERIFY(window && window->isVisible());
            QQuickItem *question = findItem(window->contentItem(), "unsavedText");
            QVERIFY(question && question->isVisible());
            // Only the display with unsaved edits may be named; the built-in one is in the form
            // too but was not touched.
            QVERIFY2(text(question).contains("Desk") && !text(question).contains(DisplayManager::builtInName),
                qPrintable(text(question)));
            click(dialogButton(window, answer));
        }
        if (closes) {
            QTRY_VERIFY_WITH_TIMEOUT(!window, patience);
        } else {
            // The dialog may take a moment to disappear, so its end is awaited before the window
            // and the kept edits are checked.
            QTRY_VERIFY_WITH_TIMEOUT(!dialog->property("visible").toBool(), patience);
            QVERIFY(window->isVisible());
            QCOMPARE(fieldTexts(findItem(section(form, externalID), "calibrationEditor"), "percentageField").size(), 3);
        }
        // Checked for every row, because the stored curve differs from the default after Save
        // alone.
        QCOMPARE(rig.model().displays().at(0).profile.calibration, stored);
    }

    // "Quit" does not drop unsaved calibration edits either: the window asks first, and its answer
    // decides whether the application ends.
    void quitAsksAboutUnsavedEditsFirst_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("quits");
        // The default curve has 2 points and the edit adds one, so 3 stored points mean that the
        // edit was saved.
        QTest::addColumn<int>("storedPoints");
        QTest::addRow("cancel: the application goes on") << "Cancel" << false << 2;
        QTest::addRow("discard: it ends without them") << "Discard" << true << 2;
        QTest::addRow("save: it ends with them stored") << "Save" << true << 3;
    }
    void quitAsksAboutUnsavedEditsFirst()
    {
        QFETCH(QString, answer);
        QFETCH(bool, quits);
        QFETCH(int, storedPoints);
        UiRig rig({externalMonitor});
        QQuickItem *form = openSettings(rig);
        click(findItem(findItem(section(form, externalID), "calibrationEditor"), "addPointButton"));
        QObject *dialog = form->findChild<QObject *>(QStringLiteral("unsavedDialog"));

        // Quit and the answer come from inside the application's event loop, which Quit ends; a
        // bound ends it with another code when nothing does.
        QTimer quit;
        // An interval of 0 fires as soon as the event loop runs, so terminate() is called from
        // inside exec() and not ahead of it.
        quit.setSingleShot(true);
        connect(&quit, &QTimer::timeout, rig.app.get(), [&rig] { rig.app->terminate(); });
        QTimer goesOn;
        goesOn.setSingleShot(true);
        // The exit code tells the two endings apart: 0 when the application quits by itself, 2
        // when this timer had to end the loop.
        connect(&goesOn, &QTimer::timeout, qApp, [] { QCoreApplication::exit(2); });
        quit.start(0);
        goesOn.start(300);
        // A result of 2 means that the loop was still running after 300 ms, so the request to quit
        // was held back by the question.
        QCOMPARE(QCoreApplication::exec(), 2);
        QVERIFY(dialog->property("visible").toBool());
        QVERIFY(rig.settingsWindow()->isVisible());

        QTimer choose;
        choose.setSingleShot(true);
        // The click has to happen inside the loop as well, since an answer that quits needs a
        // running loop to end. The button is looked up when the timer fires.
        connect(&choose, &QTimer::timeout, form, [&] { click(dialogButton(rig.settingsWindow(), answer)); });
        choose.start(0);
        // When the application should quit, the timer is just an upper limit and can be generous.
        // After Cancel the full time is always waited out, so it is kept to 300 ms.
        goesOn.start(quits ? patience : 300);
        QCOMPARE(QCoreApplication::exec(), quits ? 0 : 2);
        QCOMPARE(rig.model().displays().at(0).profile.calibration.points.size(), storedPoints);
        if (quits)
            return;
        // Called off: closing the window later leaves the application running.
        QVERIFY(rig.settingsWindow()->isVisible());
        // Reset drops the unsaved point, so the close that follows meets no question.
        click(findItem(findItem(section(form, externalID), "calibrationEditor"), "resetButton"));
        rig.settingsWindow()->close();
        QTRY_VERIFY_WITH_TIMEOUT(!rig.settingsWindow(), patience);
        // The cancelled request must not linger: if closing the window completed it now, exec()
        // would return 0 instead of 2.
        goesOn.start(300);
        QCOMPARE(QCoreApplication::exec(), 2);
    }

    // Return and keypad Enter press the focused control, as Space does, in the form and in its dialog.
    void returnAndEnterPressTheFocusedControl_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("control");
        // Return and keypad Enter are different key codes in Qt, and the keypad one also carries a
        // modifier, so a handler for one does not cover the other. Two keys on three controls give
        // six rows.
        for (const auto &[name, key, modifiers] : {std::tuple{"Return", int(Qt::Key_Return), int(Qt::NoModifier)},
                 std::tuple{"keypad Enter", int(Qt::Key_Enter), int(Qt::KeypadModifier)}}) {
            QTest::addRow("%s on the launch-at-login switch", name) << key << modifiers << "launchAtLoginToggle";
            QTest::addRow("%s on Add point", name) << key << modifiers << "addPointButton";
            QTest::addRow("%s on the dialog's Discard", name) << key << modifiers << "Discard";
        }
    }
    void returnAndEnterPressTheFocusedControl()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, control);
        auto login = std::make_unique<ScriptedLoginItem>();
        // The reference is taken before the pointer is moved into the rig. The object itself does
        // not move, so it stays usable for as long as the rig owns it.
        ScriptedLoginItem &item = *login;
        UiRig rig({externalMonitor}, std::move(login));
        QQuickItem *form = openSettings(rig);
        QPointer<QQuickWindow> window = rig.settingsWindow();
        QQuickItem *editor = findItem(section(form, externalID), "calibrationEditor");
        // For "Discard" this is no more than a placeholder: that control is a dialog button found
        // by its label, and it is looked up below once the dialog is open.
        QQuickItem *target = findItem(form, control);
        if (control == "Discard") {
            click(findItem(editor, "addPointButton"));
            window->close();
            target = dialogButton(window, control);
        }
        QVERIFY(target);
        // Focus is given with the reason Tab would give, since the key press is meant for somebody
        // working without a mouse.
        target->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(target->hasActiveFocus());
        QTest::keyClick(window, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        if (control == "launchAtLoginToggle") {
            // Exactly one call: a key handled both by the control and by an added handler would
            // switch twice and end where it began.
            QCOMPARE(item.calls, 1);
            QVERIFY(target->property("checked").toBool());
        } else if (control == "addPointButton") {
            QCOMPARE(fieldTexts(editor, "percentageField").size(), 3);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!window, patience);
        }
    }

    // Escape closes the window when nothing would be lost, and asks as closing does otherwise.
    void escapeClosesTheWindowOrAsks_data()
    {
        QTest::addColumn<bool>("edit");
        QTest::addRow("nothing edited: it closes") << false;
        QTest::addRow("unsaved edits: it asks, and a second Escape keeps the window") << true;
    }
    void escapeClosesTheWindowOrAsks()
    {
        QFETCH(bool, edit);
        UiRig rig({externalMonitor});
        QQuickItem *form = openSettings(rig);
        QPointer<QQuickWindow> window = rig.settingsWindow();
        if (edit)
            click(findItem(findItem(section(form, externalID), "calibrationEditor"), "addPointButton"));
        QObject *dialog = form->findChild<QObject *>(QStringLiteral("unsavedDialog"));
        // The first Escape takes the same way as closing the window, including the question when
        // there are unsaved edits.
        QTest::keyClick(window, Qt::Key_Escape);
        if (!edit) {
            QTRY_VERIFY_WITH_TIMEOUT(!window, patience);
            return;
        }
        QVERIFY(window->isVisible());
        QVERIFY(dialog->property("visible").toBool());
        // The open dialog takes this Escape and treats it as Cancel, so the window must outlive
        // it.
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->property("visible").toBool(), patience);
        QVERIFY(window && window->isVisible());
    }

    // The window opens at the size it had when it last closed, even in a later run, from a state
    // file of its own: settings.json holds no window state. A size the form cannot use is not taken.
    void theWindowKeepsItsSizeBetweenRuns_data()
    {
        QTest::addColumn<QSize>("closedAt");
        QTest::addColumn<QSize>("reopensAt");
        QTest::addRow("larger than at first") << QSize(700, 600) << QSize(700, 600);
        // Each dimension is judged by itself against the minimum of 520 × 320: the width of 300 is
        // raised to 520, while the height of 500 is large enough and stays.
        QTest::addRow("narrower than the form needs") << QSize(300, 500) << QSize(520, 500);
    }
    void theWindowKeepsItsSizeBetweenRuns()
    {
        QFETCH(QSize, closedAt);
        QFETCH(QSize, reopensAt);
        QTemporaryDir state;
        // The folder "lumivale" does not exist in the fresh temporary directory, so the
        // application has to create it before it can write the file.
        const QString file = state.filePath(QStringLiteral("lumivale/window-state.ini"));
        {
            // The inner block ends the first run: its rig is destroyed before the second is built,
            // so the size can reach the later run through the file alone.
            UiRig rig({externalMonitor}, nullptr, LumivaleApp::Presentation::automatic, file);
            QVERIFY(openSettings(rig));
            QPointer<QQuickWindow> window = rig.settingsWindow();
            // With no state file yet, the window opens at its standard size.
            QCOMPARE(window->size(), QSize(520, 440));
            // As a window manager does, past the minimum size the window asks for.
            window->setMinimumSize(QSize());
            window->resize(closedAt);
            QTRY_COMPARE_WITH_TIMEOUT(window->size(), closedAt, patience);
            window->close();
            QTRY_VERIFY_WITH_TIMEOUT(!window, patience);
            QFile settings(rig.folder.filePath(QStringLiteral("settings.json")));
            // settings.json may be missing, as nothing in this run changes a setting. If it
            // exists, it must not contain "700", the width at which the first row closes the
            // window.
            QVERIFY(!settings.open(QIODevice::ReadOnly) || !settings.readAll().contains("700"));
        }
        QVERIFY(QFile::exists(file));
        UiRig later({externalMonitor}, nullptr, LumivaleApp::Presentation::automatic, file);
        QVERIFY(openSettings(later));
        QCOMPARE(later.settingsWindow()->size(), reopensAt);
    }

    // Tab walks the form in reading order, and the field or button that has the focus is clearly marked.
    void tabWalksTheFormAndShowsTheFocus()
    {
        UiRig rig({externalMonitor});
        QVERIFY(openSettings(rig));
        QQuickWindow *window = rig.settingsWindow();
        window->resize(520, 700);
        QVERIFY(QQuickTest::qWaitForPolish(window, patience));
        QStringList reached;
        QList<QPair<QQuickItem *, QImage>> focused;
        // The form has ten stops, so the eleventh press has to arrive back at the first one; this
        // checks that the chain is closed.
        for (int press = 0; press < 11; ++press) {
            QTest::keyClick(window, Qt::Key_Tab);
            QQuickItem *item = window->activeFocusItem();
            QVERIFY(item);
            reached.append(item->objectName());
            // The picture is taken after the polish, so that it shows the item with its focus mark
            // already drawn.
            QVERIFY(QQuickTest::qWaitForPolish(window, patience));
            focused.append({item, window->grabWindow()});
        }
        QCOMPARE(reached,
            (QStringList{"launchAtLoginToggle", "followOutsideChangesToggle", "nameField", "percentageField",
                "nitsField", "percentageField", "nitsField", "addPointButton", "saveButton", "resetButton",
                "launchAtLoginToggle"}));
        // All pictures are collected before they are judged. The result names the items without a
        // visible mark, and the failure message lists them together.
        const QStringList unmarked = Pixels::unmarkedFocus(focused);
        QVERIFY2(unmarked.isEmpty(), qPrintable(unmarked.join(QStringLiteral(", "))));
    }

    // Reached by the keyboard, a number field selects its text, so that typing replaces the value; a
    // field that is only passed through keeps the stored value, which it shows rounded.
    void numberFieldsReplaceWhatIsTypedOverAndKeepWhatIsNot()
    {
        UiRig rig({externalMonitor});
        // Both middle values have a fraction that the fields do not show: 62.5 appears as "63" and
        // 180.4 as "180". Writing the shown text back would therefore alter the curve.
        rig.model().setCalibration(externalID, CalibrationProfile{{{0, 20}, {62.5, 180.4}, {100, 350}}});
        QQuickItem *editor = findItem(section(openSettings(rig), externalID), "calibrationEditor");
        QQuickWindow *window = editor->window();
        const QList<QQuickItem *> percentages = findVisibleItems(editor, "percentageField");
        const QList<QQuickItem *> nits = findVisibleItems(editor, "nitsField");
        QCOMPARE(text(percentages.at(1)), "63");

        // Starting one field further on and going back with Shift+Tab makes the percentage field
        // receive its focus from the keyboard, which is what selects its text.
        nits.at(1)->forceActiveFocus();
        QTest::keyClick(window, Qt::Key_Backtab);
        QCOMPARE(window->activeFocusItem(), percentages.at(1));
        QCOMPARE(percentages.at(1)->property("selectedText").toString(), "63");
        QTest::keyClick(window, Qt::Key_Tab);
        QCOMPARE(window->activeFocusItem(), nits.at(1));
        QCOMPARE(nits.at(1)->property("selectedText").toString(), "180");
        // No Ctrl+A here: the selection made by Tab must be enough for "200" to replace "180".
        keyClicks(window, QStringLiteral("200"));
        QTest::keyClick(window, Qt::Key_Return);
        QCOMPARE(text(nits.at(1)), "200");
        // A click into a field and away again changes nothing either.
        click(nits.at(0));
        click(percentages.at(0));

        click(findItem(editor, "saveButton"));
        // The middle percentage is still 62.5 and not the 63 on screen, although its field had the
        // focus. Its nits are the typed 200, and the end points that were clicked through are
        // unchanged.
        QCOMPARE(
            rig.model().displays().at(0).profile.calibration, (CalibrationProfile{{{0, 20}, {62.5, 200}, {100, 350}}}));
    }

    void theColumnsHaveTitlesOverTheirFields()
    {
        UiRig rig({externalMonitor});
        // A profile without any points leaves no fields for the titles to stand over, so none may
        // show. The first added point brings them out.
        rig.model().setCalibration(externalID, CalibrationProfile{});
        QQuickItem *editor = findItem(section(openSettings(rig), externalID), "calibrationEditor");
        QVERIFY(findVisibleItems(editor, "columnHeader").isEmpty());

        click(findItem(editor, "addPointButton"));
        const QList<QQuickItem *> headers = findVisibleItems(editor, "columnHeader");
        QCOMPARE(texts(headers), (QStringList{"Hardware %", "Nits"}));
        QVERIFY(QQuickTest::qWaitForPolish(editor->window(), patience));
        const QList<QQuickItem *> fields{
            findVisibleItems(editor, "percentageField").at(0), findVisibleItems(editor, "nitsField").at(0)};
        for (int column = 0; column < 2; ++column) {
            // A strip one unit wide is enough, because just the left edge and the vertical extent
            // are compared; the widths of title and field may differ.
            const QRectF title = headers.at(column)->mapRectToScene({0, 0, 1, headers.at(column)->height()});
            const QRectF field = fields.at(column)->mapRectToScene({0, 0, 1, fields.at(column)->height()});
            QCOMPARE(title.left(), field.left());
            QVERIFY(title.bottom() <= field.top());
        }
    }

    // At its minimum size the window cuts nothing off; in a wide one the form keeps a readable width,
    // centred.
    void theFormFitsTheWindowAtEverySize()
    {
        UiRig rig({externalMonitor, builtInPanel});
        QQuickItem *form = openSettings(rig);
        QQuickWindow *window = rig.settingsWindow();
        QQuickItem *editor = findItem(section(form, externalID), "calibrationEditor");
        click(findItem(editor, "addPointButton")); // three points: the remove buttons show

        QCOMPARE(window->minimumSize(), QSize(520, 320));
        window->resize(window->minimumSize());
        // The form fills the window and follows its size with a delay, so the test waits for the
        // form and not for the window.
        QTRY_COMPARE_WITH_TIMEOUT(form->size(), QSizeF(520, 320), patience);
        QVERIFY(QQuickTest::qWaitForPolish(window, patience));
        for (const char *name : {"launchAtLoginToggle", "nameField", "percentageField", "nitsField", "removeButton",
                 "addPointButton", "saveButton", "resetButton", "sectionChart", "curveChart"}) {
            // A name can match items in both display sections, and each one found is checked.
            for (QQuickItem *item : findVisibleItems(form, QString::fromLatin1(name))) {
                const QRectF box = item->mapRectToScene({0, 0, item->width(), item->height()});
                // Only the sides are tested: the form scrolls vertically, so items below the
                // window's edge are expected.
                QVERIFY2(box.left() >= 0 && box.right() <= window->width(),
                    qPrintable(QStringLiteral("%1 %2 %3").arg(name).arg(box.left()).arg(box.right())));
            }
        }
        // The editor's buttons stand clear of its curve.
        const QQuickItem *reset = findItem(editor, "resetButton");
        const QQuickItem *chart = findItem(section(form, externalID), "sectionChart");
        // The editor's buttons lie to the left of the chart. Reset is the last of them in tab
        // order, and its right edge may touch the chart's left edge but not pass it.
        QVERIFY(reset->mapRectToScene({0, 0, reset->width(), 1}).right()
            <= chart->mapRectToScene({0, 0, chart->width(), 1}).left());

        window->resize(1400, 600);
        QTRY_COMPARE_WITH_TIMEOUT(form->width(), 1400.0, patience);
        QVERIFY(QQuickTest::qWaitForPolish(window, patience));
        // The name field's right edge serves as the right edge of the content, and the header's
        // left edge as the left one.
        const QQuickItem *frame = findItem(section(form, externalID), "nameField");
        const QRectF field = frame->mapRectToScene({0, 0, frame->width(), 1});
        QVERIFY2(field.width() < 700, qPrintable(QString::number(field.width())));
        const QQuickItem *general = findVisibleItems(form, "sectionHeader").first();
        const double left = general->mapToScene({0, 0}).x();
        QVERIFY(left > 300);
        // Compares the two margins. If the field ended at 1050, the right margin would be 350, and
        // the header would have to start between 310 and 390.
        QVERIFY(qAbs((1400 - field.right()) - left) < 40); // about as much room on either side
    }

    // Tab into a section below the fold scrolls it into view.
    void tabScrollsTheFocusedFieldIntoView()
    {
        UiRig rig({externalMonitor, builtInPanel, {3, 1, 2, 3, false}});
        QQuickItem *form = openSettings(rig);
        QQuickWindow *window = rig.settingsWindow();
        QVERIFY(QQuickTest::qWaitForPolish(window, patience));
        // Built from the same numbers as the third display above; the two must be changed
        // together, or the section is not found.
        const QString lastID = DisplayManager::identityString(1, 2, 3, 3);
        QQuickItem *last = findItem(section(form, lastID), "nameField");
        // The field has to start out of sight, otherwise the final check would pass without any
        // scrolling.
        QVERIFY(last->mapToScene({0, 0}).y() > window->height());
        // The limit of 40 presses ends the loop when Tab never reaches the field; the comparison
        // that follows then reports it.
        for (int press = 0; press < 40 && window->activeFocusItem() != last; ++press)
            QTest::keyClick(window, Qt::Key_Tab);
        QCOMPARE(window->activeFocusItem(), last);
        QVERIFY(QQuickTest::qWaitForPolish(window, patience));
        const QRectF box = last->mapRectToScene({0, 0, last->width(), last->height()});
        QVERIFY2(box.top() >= 0 && box.bottom() <= window->height(), qPrintable(QString::number(box.top())));
    }

    void aLongNameShowsFromItsFirstCharacter()
    {
        UiRig rig({externalMonitor});
        // The sixty wide letters make the name longer than the field at any width it has here, so
        // the text has to scroll.
        const QString name = QStringLiteral("Desk monitor on the left, the one by the window") + QString(60, u'W');
        rig.model().rename(externalID, name);
        QQuickItem *field = findItem(section(openSettings(rig), externalID), "nameField");
        QCOMPARE(text(field), name);
        // Gives the position of the first character inside the field. It is negative when the text
        // is scrolled so far that its start lies beyond the left edge. The method is called by
        // name because the text field's C++ type is private to Qt.
        const auto firstCharacterX = [field] {
            QRectF box;
            QMetaObject::invokeMethod(field, "positionToRectangle", Q_RETURN_ARG(QRectF, box), Q_ARG(int, 0));
            return box.x();
        };
        QVERIFY(firstCharacterX() >= 0);
        // Edited at its end and left, it shows its start again.
        field->forceActiveFocus();
        QTest::keyClick(field->window(), Qt::Key_End);
        QTest::keyClick(field->window(), Qt::Key_X);
        // Shows that the edit at the end really scrolled the text; without it the check after Tab
        // would prove nothing.
        QVERIFY(firstCharacterX() < 0);
        QTest::keyClick(field->window(), Qt::Key_Tab);
        QVERIFY(firstCharacterX() >= 0);
        QCOMPARE(rig.model().displays().at(0).profile.customName, name + u'x');
    }

    void launchAtLoginShowsWhatTheSystemReports_data()
    {
        QTest::addColumn<LoginItem::Status>("afterRegister");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("on");
        QTest::addColumn<bool>("hint");
        QTest::addRow("registered") << LoginItem::Status::enabled << QString() << true << false;
        QTest::addRow("waits for approval") << LoginItem::Status::requiresApproval << QString() << false << true;
        // The scripted login item would report enabled, but the failure comes first, so the switch
        // must stay off and show the message.
        QTest::addRow("refused") << LoginItem::Status::enabled << "Operation not permitted" << false << false;
    }
    void launchAtLoginShowsWhatTheSystemReports()
    {
        QFETCH(LoginItem::Status, afterRegister);
        QFETCH(QString, failure);
        QFETCH(bool, on);
        QFETCH(bool, hint);
        auto owned = std::make_unique<ScriptedLoginItem>();
        // Kept to read the call count later; the rig owns the object from the move on, so the
        // pointer is valid while the rig lives.
        ScriptedLoginItem *login = owned.get();
        login->afterRegister = afterRegister;
        // The failure is optional, and having none is not the same as an empty message, so it is
        // left unset when the row gives no text.
        if (!failure.isEmpty())
            login->failure = failure;
        UiRig rig({}, std::move(owned));
        QQuickItem *form = openSettings(rig);
        QQuickItem *toggle = findItem(form, "launchAtLoginToggle");
        QVERIFY(!toggle->property("checked").toBool());

        click(toggle);
        QCOMPARE(login->calls, 1);
        // The switch shows the reported status and not the click: while approval is pending the
        // registration went through, yet the switch stays off and the hint explains why.
        QCOMPARE(toggle->property("checked").toBool(), on);
        QCOMPARE(findItem(form, "approvalHint")->isVisible(), hint);
        QCOMPARE(findItem(form, "loginError")->isVisible(), !failure.isEmpty());
        QCOMPARE(text(findItem(form, "loginError")), failure);
    }

    void aLaterSuccessClearsTheError()
    {
        auto owned = std::make_unique<ScriptedLoginItem>();
        ScriptedLoginItem *login = owned.get();
        login->failure = QStringLiteral("Operation not permitted");
        UiRig rig({}, std::move(owned));
        QQuickItem *form = openSettings(rig);
        QQuickItem *toggle = findItem(form, "launchAtLoginToggle");
        click(toggle);
        QVERIFY(findItem(form, "loginError")->isVisible());

        login->failure.reset();
        // The refused attempt left the switch off, so this click tries to register again, and its
        // success has to remove the old message.
        click(toggle);
        QVERIFY(toggle->property("checked").toBool());
        QVERIFY(!findItem(form, "loginError")->isVisible());
        // A further click takes the registration back, which proves that the earlier error does
        // not block the way off either.
        click(toggle);
        QVERIFY(!toggle->property("checked").toBool());
        QCOMPARE(login->current, LoginItem::Status::notRegistered);
    }
};

// Creates the application object and runs the private slots as tests. Because the class with
// Q_OBJECT is declared in this source file, its generated meta-object code is included after it.
QTEST_MAIN(TestSettingsView)
#include "tst_settingsview.moc"

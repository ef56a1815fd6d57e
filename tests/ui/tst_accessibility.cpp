/*
 * Drives the panel and the settings window through QAccessibleInterface objects alone and checks
 * that the model, the scripted back-end and the windows respond. Each test builds a UiRig of its
 * own, finds a control from a window's root with node(), and acts through its value or action
 * interface. What the action did is then read from the model, the recorded writes, the stored
 * settings or the control's own state. Where a display must first hold a given value or failure,
 * readAgain() scripts the answer and waits for it. tree() serves the failure messages, which print
 * what was there when a control was not found.
 */
#include "UiRig.h"

#include <QAccessible>
#include <QFile>
#include <QPointer>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

// A statically linked QML module has to be imported by name, or the linker may drop its plugin and
// the views' types with it.
Q_IMPORT_QML_PLUGIN(LumivalePlugin)

namespace {

// A null object, such as a window that is not open, gives a null interface, which tree() and
// node() take as an empty tree.
QAccessibleInterface *accessible(QObject *object)
{
    return object ? QAccessible::queryAccessibleInterface(object) : nullptr;
}

// "role:name" of every node under root, depth first, as assistive technology walks the tree.
QStringList tree(QAccessibleInterface *root)
{
    QStringList nodes;
    // A null root ends the loop at once, so the list is empty rather than the test crashing while
    // it builds a failure message.
    for (int i = 0; root && i < root->childCount(); ++i) {
        QAccessibleInterface *child = root->child(i);
        if (!child)
            continue;
        // The role is printed as its number in QAccessible::Role. Hidden nodes are listed too,
        // with a mark, because node() skips them and the message should show why a control was not
        // found.
        const QString node = QStringLiteral("%1:%2%3")
                                 .arg(int(child->role()))
                                 .arg(child->text(QAccessible::Name), child->state().invisible ? " (hidden)" : "");
        nodes.append(node);
        nodes.append(tree(child));
    }
    return nodes;
}

// The shown node under root with this role and name, found by walking the tree, or null.
QAccessibleInterface *node(QAccessibleInterface *root, QAccessible::Role role, const QString &name)
{
    for (int i = 0; root && i < root->childCount(); ++i) {
        QAccessibleInterface *child = root->child(i);
        // A hidden node is passed over with everything below it, so a control inside a closed
        // section counts as absent.
        if (!child || child->state().invisible)
            continue;
        // A node is compared before its children and the first match wins. Where two displays have
        // controls of the same name, callers must start from the display's own group.
        if (child->role() == role && child->text(QAccessible::Name) == name)
            return child;
        if (QAccessibleInterface *found = node(child, role, name))
            return found;
    }
    return nullptr;
}

// Reads the monitor again with this answer and waits until the model holds the outcome.
void readAgain(UiRig &rig, const Answer &answer, DDCCapability::Kind outcome)
{
    // Counted before the refresh, so that the wait below ends on a new read and not on one made
    // when the rig started.
    const qsizetype before = rig.ddc->reads().size();
    // The back-end looks its script up when the call is made, so the answer must be in place
    // before the refresh.
    rig.ddc->answerReads(externalMonitor.displayID, answer);
    rig.model().refreshDisplays();
    QTRY_VERIFY_WITH_TIMEOUT(rig.ddc->reads().size() > before, patience);
    QTRY_VERIFY_WITH_TIMEOUT(rig.model().displays().at(0).capability.kind() == outcome, patience);
    // The kind alone may still be that of the earlier read, which was available with 50 by
    // default. Waiting for the value as well, say 42.5, shows that the new answer has arrived. A
    // failed read has no value to wait for.
    if (outcome == DDCCapability::Kind::available)
        QTRY_COMPARE_WITH_TIMEOUT(rig.model().displays().at(0).brightness, answer.value, patience);
}

// The accessible name the views give a slider: "DELL U2720Q" becomes "DELL U2720Q brightness".
QString slider(const QString &displayName)
{
    return displayName + QStringLiteral(" brightness");
}

// Runs the event loop until the application quits or the patience runs out; true if it quit.
bool quitsWhile(const std::function<void()> &action)
{
    // The action is queued so that it runs inside exec(); a quit asked for before the loop starts
    // would be lost.
    QTimer::singleShot(0, action);
    // Exit code 1 stands for patience running out, which tells it from a normal quit with 0.
    QTimer::singleShot(patience, [] { QCoreApplication::exit(1); });
    return QCoreApplication::exec() == 0;
}

} // namespace

// The views as assistive technology sees them, through Qt's accessibility interfaces: what they
// are called, what they hold, and that acting through them does what a click or a drag does.
class TestAccessibility : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Without "answers" the read is held, so the display stays between being listed and being
    // read; "fails" counts only when the read does answer.
    void eachSliderIsNamedAfterItsDisplayWithItsStatus_data()
    {
        QTest::addColumn<bool>("answers");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("disabled");
        QTest::addRow("controllable") << true << false << "DDC available" << false;
        QTest::addRow("not read yet") << false << false << "Checking…" << true;
        QTest::addRow("failed") << true << true << "Control unavailable: no reply" << true;
    }

    void eachSliderIsNamedAfterItsDisplayWithItsStatus()
    {
        QFETCH(bool, answers);
        QFETCH(bool, fails);
        QFETCH(QString, description);
        QFETCH(bool, disabled);
        // The unanswered case starts with no displays. With the monitor listed from the start, its
        // first read could get the default 50 before the hold is scripted.
        UiRig rig(answers ? QList<OnlineDisplay>{externalMonitor} : QList<OnlineDisplay>{});
        if (answers) {
            readAgain(rig, fails ? Answer::fail(QStringLiteral("no reply")) : Answer::succeed(42.5),
                fails ? DDCCapability::Kind::unavailable : DDCCapability::Kind::available);
        } else {
            // The monitor appears only now, and its first read is held, so the slider stays at
            // "Checking…" for the rest of the test.
            rig.source->online = {externalMonitor};
            rig.ddc->answerReads(externalMonitor.displayID, Answer::hold());
            rig.model().refreshDisplays();
        }

        QAccessibleInterface *interface = node(
            accessible(rig.panel()), QAccessible::Slider, slider(QStringLiteral("DELL U2720Q")));
        QVERIFY2(interface, qPrintable(tree(accessible(rig.panel())).join(u'\n')));
        QCOMPARE(interface->text(QAccessible::Description), description);
        QCOMPARE(bool(interface->state().disabled), disabled);
        QAccessibleValueInterface *value = interface->valueInterface();
        QVERIFY(value);
        QCOMPARE(value->minimumValue().toDouble(), 0.0);
        QCOMPARE(value->maximumValue().toDouble(), 100.0);
        QCOMPARE(value->minimumStepSize().toDouble(), 1.0);
        // Only the controllable row has read a value. 42.5 also shows that the slider does not
        // round to its step of 1.
        if (!disabled)
            QCOMPARE(value->currentValue().toDouble(), 42.5);

        // The name follows a rename.
        rig.model().rename(externalID, QStringLiteral("Left"));
        // The same interface is asked again without a new search, so the name has to be live and
        // not fixed when the slider was made.
        QCOMPARE(interface->text(QAccessible::Name), slider(QStringLiteral("Left")));
    }

    void aValueSetTakesTheRoadOfADrag()
    {
        UiRig rig({externalMonitor, builtInPanel});
        QTRY_VERIFY_WITH_TIMEOUT(
            rig.model().displays().at(1).capability.kind() == DDCCapability::Kind::available, patience);
        // With sync off the built-in panel must stay at the 50 it read while the monitor goes to
        // 30.
        rig.model().setSync(false);
        QAccessibleInterface *panel = accessible(rig.panel());
        QAccessibleValueInterface *value
            = node(panel, QAccessible::Slider, slider(QStringLiteral("DELL U2720Q")))->valueInterface();

        value->setCurrentValue(30.0);
        QCOMPARE(rig.model().displays().at(0).brightness, 30.0);
        QCOMPARE(value->currentValue().toDouble(), 30.0);
        QCOMPARE(rig.model().displays().at(1).brightness, 50.0);
        // Stored as a drag's change is, and written to the monitor after the usual pause.
        // On the disk once the store's background sync has run.
        const auto stored = [&] {
            // Opened afresh on each retry. Until the file exists this gives an empty array, which
            // simply fails the search and is tried again.
            QFile settings(rig.folder.filePath(QStringLiteral("settings.json")));
            return settings.open(QIODevice::ReadOnly) ? settings.readAll() : QByteArray();
        };
        // The search is on the raw text, so it relies on compact JSON, with no space after the
        // colon and 30 written without decimals.
        QTRY_VERIFY_WITH_TIMEOUT(stored().contains("\"lastBrightness\":30"), patience);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.ddc->writes().isEmpty(), patience);
        QCOMPARE(rig.ddc->writes().last().value, 30.0);

        // With sync on, the other display follows, as it does for a drag.
        rig.model().setSync(true);
        value->setCurrentValue(100.0);
        // Compared without waiting: the other display's value in the model changes within the
        // call, whatever its back-end does later.
        QCOMPARE(rig.model().displays().at(1).brightness, 100.0);
    }

    // A row either names an action, and then "set" is ignored, or leaves the action empty and sets
    // the value. One step is 1, so 42.5 goes to 43.5 or 41.5, and a step at either end stays
    // there.
    void stepsAndOutOfRangeValues_data()
    {
        QTest::addColumn<double>("start");
        QTest::addColumn<QString>("action"); // an action name, or empty for a value set
        QTest::addColumn<double>("set");
        QTest::addColumn<double>("expected");
        QTest::addRow("increase") << 42.5 << QAccessibleActionInterface::increaseAction() << 0.0 << 43.5;
        QTest::addRow("decrease") << 42.5 << QAccessibleActionInterface::decreaseAction() << 0.0 << 41.5;
        QTest::addRow("increase at the top") << 100.0 << QAccessibleActionInterface::increaseAction() << 0.0 << 100.0;
        QTest::addRow("decrease at the bottom") << 0.0 << QAccessibleActionInterface::decreaseAction() << 0.0 << 0.0;
        QTest::addRow("above the range") << 50.0 << QString() << 150.0 << 100.0;
        QTest::addRow("below the range") << 50.0 << QString() << -3.0 << 0.0;
        // Every ordered comparison with NaN is false, so limiting to 0 and 100 need not catch it.
        // The value must stay at 50.
        QTest::addRow("not a number") << 50.0 << QString() << qQNaN() << 50.0;
    }

    void stepsAndOutOfRangeValues()
    {
        QFETCH(double, start);
        QFETCH(QString, action);
        QFETCH(double, set);
        QFETCH(double, expected);
        UiRig rig({externalMonitor});
        // The start value comes from a read and not from a change, so the action under test is the
        // first change made.
        readAgain(rig, Answer::succeed(start), DDCCapability::Kind::available);
        QAccessibleInterface *interface = node(
            accessible(rig.panel()), QAccessible::Slider, slider(QStringLiteral("DELL U2720Q")));
        QVERIFY(interface->actionInterface()->actionNames().contains(QAccessibleActionInterface::increaseAction()));

        if (action.isEmpty())
            interface->valueInterface()->setCurrentValue(set);
        else
            interface->actionInterface()->doAction(action);
        QCOMPARE(rig.model().displays().at(0).brightness, expected);
    }

    void aDisabledSliderRefusesChanges()
    {
        UiRig rig({externalMonitor});
        readAgain(rig, Answer::fail(QStringLiteral("no reply")), DDCCapability::Kind::unavailable);
        QAccessibleInterface *interface = node(
            accessible(rig.panel()), QAccessible::Slider, slider(QStringLiteral("DELL U2720Q")));
        // The model already holds the failure; this waits for the view to show it, since the
        // refusal is tested on the slider as disabled.
        QTRY_VERIFY_WITH_TIMEOUT(interface->state().disabled, patience);
        const double before = rig.model().displays().at(0).brightness;

        // Both ways in are tried, a value set directly and a step, as a screen reader may use
        // either.
        interface->valueInterface()->setCurrentValue(80.0);
        interface->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
        QCOMPARE(rig.model().displays().at(0).brightness, before);
        QCOMPARE(interface->valueInterface()->currentValue().toDouble(), before);
        // No write was recorded in the whole life of the rig, so the refused changes did not reach
        // the monitor either.
        QVERIFY(rig.ddc->writes().isEmpty());
    }

    void thePanelsButtonsAndSwitchDoWhatAClickDoes()
    {
        // Starts with no displays, so that Refresh has an effect to show: the count goes from 0 to
        // 1.
        UiRig rig;
        QAccessibleInterface *panel = accessible(rig.panel());
        QAccessibleInterface *sync = node(panel, QAccessible::CheckBox, QStringLiteral("Sync Brightness"));
        QVERIFY2(sync, qPrintable(tree(panel).join(u'\n')));
        // Each action once: a reader that runs them all must not toggle twice.
        for (QAccessibleInterface *control : {sync, node(panel, QAccessible::Button, QStringLiteral("Quit"))}) {
            const QStringList names = control->actionInterface()->actionNames();
            // The set drops duplicates, so the sizes agree only when no action name is offered
            // twice.
            QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), names.size());
        }
        // Toggle and Press must each flip the switch exactly once, so after both sync is back
        // where it began. The state is compared as well as the model, since that is what a reader
        // announces.
        for (const QString &action :
            {QAccessibleActionInterface::toggleAction(), QAccessibleActionInterface::pressAction()}) {
            const bool before = rig.model().syncEnabled();
            sync->actionInterface()->doAction(action);
            QCOMPARE(rig.model().syncEnabled(), !before);
            QCOMPARE(bool(sync->state().checked), !before);
        }

        rig.source->online = {externalMonitor};
        node(panel, QAccessible::Button, QStringLiteral("Refresh"))
            ->actionInterface()
            ->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(rig.model().displays().size(), 1);

        node(panel, QAccessible::Button, QStringLiteral("Settings…"))
            ->actionInterface()
            ->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(rig.settingsWindow());
        QVERIFY(rig.settingsWindow()->isVisible());

        // Quit comes last because it ends the application's event loop, and it is run inside
        // quitsWhile() because there must be a loop to end.
        QAccessibleInterface *quit = node(panel, QAccessible::Button, QStringLiteral("Quit"));
        QVERIFY(quitsWhile([quit] { quit->actionInterface()->doAction(QAccessibleActionInterface::pressAction()); }));
    }

    void theSettingsFormNamesItsFieldsAndActsOnPress()
    {
        UiRig rig({externalMonitor});
        rig.app->openWindow(LumivaleApp::settingsIdentifier);
        QAccessibleInterface *form = accessible(rig.settingsWindow());
        QAccessibleInterface *group = node(form, QAccessible::Grouping, QStringLiteral("DELL U2720Q"));
        QVERIFY2(group, qPrintable(tree(form).join(u'\n')));
        // Searched inside the display's group, since names such as "Point 1, nits" do not say
        // which display they belong to.
        for (const char *name : {"Display name for DELL U2720Q", "Point 1, hardware percent", "Point 1, nits",
                 "Point 2, hardware percent", "Point 2, nits"})
            QVERIFY2(node(group, QAccessible::EditableText, QString::fromUtf8(name)), name);
        // The first point of the starting two-point curve offers no removal.
        QVERIFY(!node(group, QAccessible::Button, QStringLiteral("Remove point 1")));

        node(group, QAccessible::Button, QStringLiteral("Add point"))
            ->actionInterface()
            ->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(node(group, QAccessible::EditableText, QStringLiteral("Point 3, nits")));
        // The added point (25 %) is the second row; removing it says so and leaves 0 and 100.
        node(group, QAccessible::Button, QStringLiteral("Remove point 2"))
            ->actionInterface()
            ->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(!node(group, QAccessible::EditableText, QStringLiteral("Point 3, nits")));
        // Row 2 reads 100 again, which shows that the added 25 % point went and not the end point.
        QCOMPARE(node(group, QAccessible::EditableText, QStringLiteral("Point 2, hardware percent"))
                     ->text(QAccessible::Value),
            "100");

        // A curve that differs from the default, so that the reset has something to undo.
        rig.model().setCalibration(externalID, CalibrationProfile{{{0, 10}, {100, 500}}});
        node(group, QAccessible::Button, QStringLiteral("Reset to defaults"))
            ->actionInterface()
            ->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(rig.model().displays().at(0).profile.calibration, CalibrationProfile::defaultProfile());

        QAccessibleInterface *launch = node(form, QAccessible::CheckBox, QStringLiteral("Launch at login"));
        QVERIFY(launch);
        // The rig's scripted login item starts as not registered and accepts registration, so one
        // toggle turns the switch on.
        launch->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QVERIFY(launch->state().checked);
    }

    void theMatchAssistantRunsWithoutAPointer()
    {
        // The built-in panel is listed first here, so the monitor is at index 1 and not at 0 as in
        // the other tests.
        UiRig rig({builtInPanel, externalMonitor});
        QTRY_VERIFY_WITH_TIMEOUT(
            rig.model().displays().at(1).capability.kind() == DDCCapability::Kind::available, patience);
        rig.app->openWindow(LumivaleApp::settingsIdentifier);
        QAccessibleInterface *form = accessible(rig.settingsWindow());
        // The button is looked up at each press, because node() finds only what is shown at that
        // moment.
        const auto press = [&](const QString &name) {
            QAccessibleInterface *button = node(form, QAccessible::Button, name);
            QVERIFY2(button, qPrintable(name + u'\n' + tree(form).join(u'\n')));
            button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        };
        QAccessibleInterface *group = node(form, QAccessible::Grouping, QStringLiteral("DELL U2720Q"));
        QVERIFY(group);
        node(group, QAccessible::Button, QStringLiteral("Match to another display…"))
            ->actionInterface()
            ->doAction(QAccessibleActionInterface::pressAction());
        press(QStringLiteral("Start"));
        // Searched from the settings form: the panel has a slider of the same name, and this one
        // must be the assistant's.
        QAccessibleInterface *target = node(form, QAccessible::Slider, slider(QStringLiteral("DELL U2720Q")));
        QVERIFY2(target, qPrintable(tree(form).join(u'\n')));
        target->valueInterface()->setCurrentValue(70.0);
        QCOMPARE(rig.model().displays().at(1).brightness, 70.0);
        press(QStringLiteral("Cancel"));
        // The assistant's item still exists after Cancel, and findItem() returns hidden items too,
        // so its visibility is what is checked.
        QVERIFY(!findItem(rig.settingsWindow()->contentItem(), "matchAssistant")->isVisible());
    }

    // A control added without them would accept Press (or a value) from a screen reader and do nothing.
    void everyButtonSwitchAndSliderAnswersAssistiveTechnology()
    {
        UiRig rig({builtInPanel, externalMonitor});
        rig.app->openWindow(LumivaleApp::settingsIdentifier);
        QStringList missing;
        int controls = 0;
        // A std::function, so that the lambda can call itself. It walks the visual tree and not
        // the accessible one, and so reaches hidden controls as well.
        std::function<void(QQuickItem *)> visit = [&](QQuickItem *item) {
            const QMetaObject *type = item->metaObject();
            // The class is matched by name, which needs no private Qt headers, and derived types
            // such as switches count as buttons. The signatures must be spelled as the meta-object
            // holds them; an untyped QML parameter is a QVariant.
            const char *needed = item->inherits("QQuickAbstractButton") ? "accessiblePressAction()"
                : item->inherits("QQuickSlider")                        ? "setFromAssistiveTechnology(QVariant)"
                                                                        : nullptr;
            if (needed) {
                ++controls;
                if (type->indexOfMethod(needed) < 0)
                    missing.append(item->objectName() + u' ' + QString::fromLatin1(type->className()));
            }
            for (QQuickItem *child : item->childItems())
                visit(child);
        };
        visit(rig.panel()->contentItem());
        visit(rig.settingsWindow()->contentItem());
        // Guards against an empty pass: if the walk found no controls, nothing would be missing
        // either.
        QVERIFY(controls > 10);
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u'\n')));
    }

    void theErrorIsAnAlertThatSaysSo()
    {
        UiRig rig({externalMonitor});
        // The monitor has to be controllable before the change, so that the error shown comes from
        // the failed write and not from a read.
        QTRY_VERIFY_WITH_TIMEOUT(
            rig.model().displays().at(0).capability.kind() == DDCCapability::Kind::available, patience);
        rig.ddc->answerWrites(externalMonitor.displayID, Answer::fail(QStringLiteral("The monitor did not answer.")));
        rig.model().updateBrightness(20, externalID);
        // The label is there from the start but hidden, so it can be found before the write has
        // failed.
        QQuickItem *label = findItem(rig.panelRoot(), "errorMessage");
        QTRY_VERIFY_WITH_TIMEOUT(label->isVisible(), patience);
        QAccessible::setActive(true); // as when a screen reader starts, which resets a Label's role

        // The name holds the word "Error", the display and the back-end's own text, so that it
        // makes sense when read out without the rest of the panel.
        QAccessibleInterface *alert = node(accessible(rig.panel()), QAccessible::AlertMessage,
            QStringLiteral("Error: DELL U2720Q: The monitor did not answer."));
        QVERIFY2(alert, qPrintable(tree(accessible(rig.panel())).join(u'\n')));
        QVERIFY(!alert->state().invisible);
    }
};

// Creates the application object before the tests run, which the windows and quitsWhile() depend
// on.
QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"

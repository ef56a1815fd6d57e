/*
 * Tests the rows, roles and change signals a view gets when the real AppModel behind them changes.
 * A rig feeds an AppModel from a scripted list of monitors and a scripted backend; a test edits
 * that list or calls the model, then reads the outcome through DisplayListModel or ObservedModel.
 * Numbers stand for monitors throughout: one helper builds the listed monitor and another the id
 * its row must carry, so both must use the same values.
 */
#include "UiRig.h"

#include "ui/DisplayListModel.h"
#include "ui/ObservedModel.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSignalSpy>

#include <functional>

namespace {

// The number serves as both the display number (first) and the serial (fourth), so two monitors
// differ in both while sharing 10 and 20.
OnlineDisplay monitor(quint32 number)
{
    return {number, 10, 20, number, false};
}

// Must use the same values as monitor(): identityString takes the serial third and the display
// number last, here both the same number.
QString idOf(quint32 number)
{
    return DisplayManager::identityString(10, 20, number, number);
}

QStringList rowIds(const QAbstractItemModel &list)
{
    QStringList ids;
    for (int row = 0; row < list.rowCount(); ++row)
        ids.append(list.index(row, 0).data(DisplayListModel::DisplayIdRole).toString());
    return ids;
}

// The real model over listed displays whose reads all succeed.
struct ModelRig {
    explicit ModelRig(QList<OnlineDisplay> online)
        : source(std::make_shared<ListedDisplays>())
    {
        // The list is filled before AppModel is constructed, because the model lists its displays
        // at once: the tests find their rows without a refresh.
        source->online = std::move(online);
        clock.start();
        model = std::make_unique<AppModel>(std::make_shared<SettingsStore>(folder.path()), backend, backend, source);
    }
    // The model is destroyed by hand because members are destroyed only after this body; without
    // the reset it would still be alive while the backend is made to end.
    ~ModelRig()
    {
        model.reset();
        ScriptedBackend::letEverythingEnd({&backend});
    }

    // Declaration order matters twice. The clock comes before the backend that is constructed from
    // it, and the folder comes first so that it is deleted last, after the model whose store uses
    // it.
    QTemporaryDir folder;
    QElapsedTimer clock;
    std::shared_ptr<ScriptedBackend> backend = std::make_shared<ScriptedBackend>(clock);
    std::shared_ptr<ListedDisplays> source;
    std::unique_ptr<AppModel> model;
};

} // namespace

// The display list as the views get it from the real model: rows keyed by id across refreshes.
class TestDisplayListModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aRefreshKeepsTheRowsThatStay_data()
    {
        QTest::addColumn<QList<quint32>>("after");
        QTest::addRow("one leaves") << QList<quint32>{1, 3};
        QTest::addRow("one joins in front") << QList<quint32>{4, 1, 2, 3};
        QTest::addRow("two swap") << QList<quint32>{2, 1, 3};
        QTest::addRow("reversed with a newcomer") << QList<quint32>{3, 5, 2, 1};
        QTest::addRow("all replaced") << QList<quint32>{6};
        QTest::addRow("none left") << QList<quint32>{};
    }
    // A persistent index is taken for each row before the refresh, and Qt moves or invalidates it
    // with the rows. For "two swap" the index taken at row 0 for display 1 must still read the id
    // of display 1, now from row 1; the index of a display that left must be invalid.
    void aRefreshKeepsTheRowsThatStay()
    {
        QFETCH(QList<quint32>, after);
        ModelRig rig({monitor(1), monitor(2), monitor(3)});
        DisplayListModel list(*rig.model);
        QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QHash<QString, QPersistentModelIndex> kept;
        for (int row = 0; row < list.rowCount(); ++row)
            kept.insert(idOf(row + 1), QPersistentModelIndex(list.index(row)));
        QCOMPARE(kept.size(), 3);
        // A reset could also end with the right rows, but it drops the persistent indexes and
        // makes a view rebuild its items, so none may happen.
        QSignalSpy resets(&list, &QAbstractItemModel::modelReset);

        rig.source->online.clear();
        QStringList expected;
        for (quint32 number : after) {
            rig.source->online.append(monitor(number));
            expected.append(idOf(number));
        }
        // The rows are compared right after this call, with no wait, so the new list must be taken
        // over before it returns.
        rig.model->refreshDisplays();

        QCOMPARE(rowIds(list), expected);
        QCOMPARE(resets.size(), 0);
        for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
            if (expected.contains(it.key()))
                QCOMPARE(it.value().data(DisplayListModel::DisplayIdRole).toString(), it.key());
            else
                QVERIFY(!it.value().isValid());
        }
    }

    // Two monitors of one model show the same name: each row then also shows its connector, and
    // only while the names are the same. The panel compares the user's names, the settings window
    // the system's.
    void sameNamesShowTheirConnectors()
    {
        ModelRig rig({monitor(1), monitor(2), monitor(3)});
        // Each entry is display number, system name, connector. They are given after the model was
        // built, so the refresh below is what brings them in.
        rig.source->screenList = {{1, QStringLiteral("DELL U2720Q"), QStringLiteral("DP-1")},
            {2, QStringLiteral("DELL U2720Q"), QStringLiteral("HDMI-A-1")},
            {3, QStringLiteral("LG TV"), QStringLiteral("HDMI-A-2")}};
        rig.model->refreshDisplays();
        DisplayListModel list(*rig.model);
        const auto shown = [&](int role) {
            QStringList connectors;
            for (int row = 0; row < list.rowCount(); ++row)
                connectors.append(list.index(row).data(role).toString());
            return connectors;
        };
        QCOMPARE(shown(DisplayListModel::RowConnectorRole), (QStringList{"DP-1", "HDMI-A-1", ""}));
        QCOMPARE(shown(DisplayListModel::SectionConnectorRole), (QStringList{"DP-1", "HDMI-A-1", ""}));

        QSignalSpy changes(&list, &QAbstractItemModel::dataChanged);
        // The names shown are now all different, so the row connectors go. The system's names have
        // not changed, so the section connectors stay.
        rig.model->rename(idOf(1), QStringLiteral("Left"));
        QCOMPARE(shown(DisplayListModel::RowConnectorRole), (QStringList{"", "", ""}));
        QCOMPARE(shown(DisplayListModel::SectionConnectorRole), (QStringList{"DP-1", "HDMI-A-1", ""}));
        // The other row is told too, though it did not change itself.
        QVERIFY(std::any_of(changes.cbegin(), changes.cend(),
            [](const QList<QVariant> &change) { return change.at(0).value<QModelIndex>().row() == 1; }));

        rig.model->rename(idOf(3), QStringLiteral("Left"));
        QCOMPARE(shown(DisplayListModel::RowConnectorRole), (QStringList{"DP-1", "", "HDMI-A-2"}));
        changes.clear();
        rig.model->updateBrightness(70, idOf(2));
        QVERIFY(std::all_of(changes.cbegin(), changes.cend(), [](const QList<QVariant> &change) {
            return !change.at(2).value<QList<int>>().contains(DisplayListModel::RowConnectorRole);
        }));
    }

    void anInPlaceChangeUpdatesOnlyItsRow()
    {
        ModelRig rig({monitor(1), monitor(2), monitor(3)});
        DisplayListModel list(*rig.model);
        QSignalSpy changes(&list, &QAbstractItemModel::dataChanged);
        rig.model->rename(idOf(2), QStringLiteral("Desk <b>left</b>"));
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes.at(0).at(0).value<QModelIndex>().row(), 1);
        QCOMPARE(list.index(1).data(DisplayListModel::NameRole).toString(), "Desk <b>left</b>");
        QCOMPARE(list.index(0).data(DisplayListModel::NameRole).toString(), "External Display");
    }

    // A change announces exactly the roles whose values it changed: one left out leaves the view
    // stale, one too many re-evaluates bindings (a slider step would redo the name and the status).
    // Likewise the charts' curves are announced only when a curve changed.
    void aChangeAnnouncesTheRolesItChanged_data()
    {
        using Change = std::function<void(AppModel &)>;
        using R = DisplayListModel;
        QTest::addColumn<Change>("change");
        QTest::addColumn<QList<int>>("roles");
        QTest::addColumn<bool>("curves");
        // From 50 to 42.5 the percentage text goes from 50% to 43%, and on the default curve the
        // estimate goes from 185 to 160 nits (20 + 3.3 × 42.5 = 160.25), so both texts are
        // announced with the value.
        QTest::addRow("brightness") << Change([](AppModel &m) { m.updateBrightness(42.5, idOf(1)); })
                                    << QList<int>{R::BrightnessRole, R::PercentageTextRole, R::NitsTextRole} << false;
        // At 50.1 the percentage still rounds to 50% and the estimate, 185.33, to 185 nits: the
        // value changes but neither text does.
        QTest::addRow("brightness within the same whole percent")
            << Change([](AppModel &m) { m.updateBrightness(50.1, idOf(1)); }) << QList<int>{R::BrightnessRole} << false;
        // A single display cannot share its name with another, so no connector role is announced.
        // A rename also counts as a curve change.
        QTest::addRow("name") << Change([](AppModel &m) { m.rename(idOf(1), QStringLiteral("Desk")); })
                              << QList<int>{Qt::DisplayRole, R::NameRole} << true;
        // At 50 this curve gives 252.5 nits where the default gives 185, so the estimate's text
        // changes though the brightness does not.
        const Change curve = [](AppModel &m) { m.setCalibration(idOf(1), CalibrationProfile{{{0, 5}, {100, 500}}}); };
        QTest::addRow("curve") << curve << QList<int>{R::NitsTextRole, R::CalibrationPointsRole} << true;
    }
    void aChangeAnnouncesTheRolesItChanged()
    {
        QFETCH(std::function<void(AppModel &)>, change);
        QFETCH(QList<int>, roles);
        QFETCH(bool, curves);
        ModelRig rig({monitor(1)});
        rig.model->setSync(false);
        ObservedModel observed(*rig.model);
        QAbstractItemModel &list = *observed.displays();
        // Waits for the first read to end: its own changes to the row would otherwise be counted
        // by the spies set below.
        QTRY_VERIFY_WITH_TIMEOUT(list.index(0, 0).data(DisplayListModel::ControllableRole).toBool(), patience);
        QSignalSpy changes(&list, &QAbstractItemModel::dataChanged);
        QSignalSpy curveChanges(&observed, &ObservedModel::curvesChanged);
        change(*rig.model);
        QCOMPARE(curveChanges.size(), curves ? 1 : 0);
        QCOMPARE(changes.size(), 1);
        QList<int> announced = changes.at(0).at(2).value<QList<int>>();
        // The order of roles has no meaning, so both lists are sorted. A role announced twice
        // still fails, as duplicates stay in the list.
        std::sort(announced.begin(), announced.end());
        std::sort(roles.begin(), roles.end());
        QCOMPARE(announced, roles);
    }

    // What the views hand to setCalibration comes from QML untyped: anything but a profile, such as
    // a list of points, is ignored rather than read as an empty curve.
    void theViewsSetOnlyAProfileAsCalibration_data()
    {
        const CalibrationProfile edited{{{0, 5}, {100, 500}}};
        QTest::addColumn<QVariant>("given");
        QTest::addColumn<CalibrationProfile>("stored");
        QTest::addRow("a profile") << QVariant::fromValue(edited) << edited;
        QTest::addRow("its points alone") << QVariant::fromValue(edited.points) << CalibrationProfile::defaultProfile();
        QTest::addRow("nothing") << QVariant() << CalibrationProfile::defaultProfile();
        QTest::addRow("a text") << QVariant(QStringLiteral("0:5,100:500")) << CalibrationProfile::defaultProfile();
    }
    void theViewsSetOnlyAProfileAsCalibration()
    {
        QFETCH(QVariant, given);
        QFETCH(CalibrationProfile, stored);
        ModelRig rig({monitor(1)});
        ObservedModel observed(*rig.model);
        rig.model->rename(idOf(1), QStringLiteral("Desk")); // the file now holds the default curve
        observed.setCalibration(idOf(1), given);
        QCOMPARE(rig.model->displays().at(0).profile.calibration, stored);
        // A second store on the same folder reads the settings back, so this checks what was saved
        // and not the model's own copy.
        QCOMPARE(SettingsStore(rig.folder.path()).load().profiles.value(idOf(1)).calibration, stored);
    }
};

QTEST_MAIN(TestDisplayListModel)
#include "tst_displaylistmodel.moc"

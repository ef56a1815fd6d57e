#include "model/OutsideChangeFollower.h"

#include "ListedDisplays.h"
#include "RaisedEvents.h"
#include "ScriptedBackend.h"
#include "calibration/SettingsStore.h"
#include "model/AppModel.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int patience = 20'000; // ms; only ever a bound on waiting

// A is an external monitor, B the built-in panel, with the planner's worked-example curves: B at 50 %
// gives 130 nits, which A shows at 33.3… %.
const OnlineDisplay monitorA{2, 7789, 9030, 16843009, false};
const QString A = QStringLiteral("7789-9030-16843009-2");
const OnlineDisplay panelB{1, 1552, 41240, 0, true};
const QString B = QStringLiteral("1552-41240-0-1");
const OnlineDisplay monitorC{3, 4268, 8197, 0, false};
const QString C = QStringLiteral("4268-8197-0-3");

// A backlight of 255 levels: 128 is 50.196… %, half a step from 50.
constexpr double step255 = 100.0 / 255;

struct Rig {
    explicit Rig(bool follow, bool sync = true, double monitorReads = 62.5)
    {
        clock.start();
        PersistedSettings settings{sync, std::nullopt, {}, follow};
        settings.profiles.insert(A, DisplayProfile{A, QStringLiteral("Desk"), {{{0, 20}, {100, 350}}}, 62.5});
        settings.profiles.insert(B, DisplayProfile{B, QStringLiteral("Panel"), {{{0, 10}, {100, 250}}}, 40});
        store->save(settings);
        ddc->answerReads(monitorA.displayID, Answer::succeed(monitorReads));
        builtIn->answerReads(panelB.displayID, Answer::succeed(40));
        source->online = {monitorA, panelB};
        model = std::make_unique<AppModel>(store, ddc, builtIn, source);
        follower = std::make_unique<OutsideChangeFollower>(*model, events);
        QTRY_VERIFY_WITH_TIMEOUT(allRead(), patience);
    }

    ~Rig()
    {
        follower.reset();
        model.reset();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    bool allRead() const
    {
        return std::none_of(model->displays().cbegin(), model->displays().cend(),
            [](const ConnectedDisplay &d) { return d.capability.kind() == DDCCapability::Kind::unknown; });
    }

    const ConnectedDisplay &display(const QString &id) const
    {
        for (const ConnectedDisplay &d : model->displays()) {
            if (d.id == id)
                return d;
        }
        qFatal("display %s is not listed", qPrintable(id));
    }

    QTemporaryDir dir;
    QElapsedTimer clock;
    std::shared_ptr<SettingsStore> store = std::make_shared<SettingsStore>(dir.path());
    std::shared_ptr<ScriptedBackend> ddc = std::make_shared<ScriptedBackend>(clock);
    std::shared_ptr<ScriptedBackend> builtIn = std::make_shared<ScriptedBackend>(clock);
    std::shared_ptr<ListedDisplays> source = std::make_shared<ListedDisplays>();
    RaisedEvents events;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<OutsideChangeFollower> follower;
};

} // namespace

class TestOutsideChangeFollower : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void watchesThePanelOnlyWhileFollowing()
    {
        Rig rig(false);
        QCOMPARE(rig.events.watched, std::nullopt);
        rig.model->setFollowOutsideChanges(true);
        QCOMPARE(rig.events.watched, std::optional<quint32>(panelB.displayID));
        QVERIFY(rig.store->load().followOutsideChanges);
        rig.model->setFollowOutsideChanges(false);
        QCOMPARE(rig.events.watched, std::nullopt);
        // Off again, the file is as it would be had the switch never been touched.
        QVERIFY(!SettingsStore::encode(rig.store->load())->contains("followOutsideChanges"));
    }

    void panelChangeFromOutside_data()
    {
        QTest::addColumn<bool>("follow");
        QTest::addColumn<bool>("sync");
        QTest::addColumn<double>("panelShows");
        QTest::addColumn<QList<double>>("monitorWrites");

        QTest::addRow("followed, synced: the monitor matches 130 nits")
            << true << true << 50.0 << QList<double>{100.0 / 3};
        QTest::addRow("followed, not synced: only the row moves") << true << false << 50.0 << QList<double>{};
        QTest::addRow("not followed: nothing changes") << false << true << 40.0 << QList<double>{};
    }
    void panelChangeFromOutside()
    {
        QFETCH(bool, follow);
        QFETCH(bool, sync);
        QFETCH(double, panelShows);
        QFETCH(QList<double>, monitorWrites);
        Rig rig(follow, sync);

        Q_EMIT rig.events.builtInBrightnessChanged(panelB.displayID, 50.0, step255);
        QCOMPARE(rig.display(B).brightness, panelShows);
        if (!monitorWrites.isEmpty()) {
            QTRY_COMPARE_WITH_TIMEOUT(rig.ddc->writes().size(), monitorWrites.size(), patience);
            QCOMPARE(rig.ddc->writes().first().value, monitorWrites.first());
            QCOMPARE(rig.model->lastSourceID(), std::optional<QString>(B));
        }
        // The panel is where it was set: it is never written back.
        QTest::qWait(int(AppModel::writeDelay.count()) * 3);
        QVERIFY(rig.builtIn->writes().isEmpty());
        QCOMPARE(rig.ddc->writes().size(), monitorWrites.size());
        if (follow)
            QCOMPARE(rig.store->load().profiles.value(B).lastBrightness, 50.0);
    }

    // Our own write reported back, rounded to the panel's step, after the slider moved on: dropped.
    void ownWriteIsNoOutsideChange()
    {
        Rig rig(true);
        rig.model->updateBrightness(50, B);
        QTRY_COMPARE_WITH_TIMEOUT(rig.builtIn->writes().size(), 1, patience);
        QTRY_COMPARE_WITH_TIMEOUT(rig.ddc->writes().size(), 1, patience);
        rig.model->updateBrightness(70, B);

        Q_EMIT rig.events.builtInBrightnessChanged(panelB.displayID, 128 * step255, step255);
        QCOMPARE(rig.display(B).brightness, 70.0);
        QTRY_COMPARE_WITH_TIMEOUT(rig.builtIn->writes().size(), 2, patience);
        QTRY_COMPARE_WITH_TIMEOUT(rig.ddc->writes().size(), 2, patience);
        QCOMPARE(rig.builtIn->writes().last().value, 70.0);

        // A step beyond what was written is the keys' doing.
        Q_EMIT rig.events.builtInBrightnessChanged(panelB.displayID, 70 + 2 * step255, step255);
        QCOMPARE(rig.display(B).brightness, 70 + 2 * step255);
        QTRY_COMPARE_WITH_TIMEOUT(rig.ddc->writes().size(), 3, patience);
        QCOMPARE(rig.builtIn->writes().size(), 2);
    }

    // A monitor set with its own buttons reads otherwise than it was last set.
    void monitorsOwnValue_data()
    {
        QTest::addColumn<bool>("follow");
        QTest::addColumn<double>("kept");
        QTest::addRow("followed: kept as its own") << true << 80.0;
        QTest::addRow("not followed: shown only") << false << 62.5;
    }
    void monitorsOwnValue()
    {
        QFETCH(bool, follow);
        QFETCH(double, kept);
        Rig rig(follow, true, 62.5);
        QCOMPARE(rig.display(A).brightness, 62.5);
        rig.ddc->answerReads(monitorA.displayID, Answer::succeed(80));
        const int reads = int(rig.builtIn->reads().size());

        const qint64 wokeAt = rig.clock.nsecsElapsed();
        Q_EMIT rig.events.woke();
        QTRY_COMPARE_WITH_TIMEOUT(rig.display(A).brightness, 80.0, patience);
        // Monitors are given 3 s after a wake before they are asked: a coarse timer may end 5 % early,
        // and it did so to the millisecond (2853 ms measured), so the bound leaves room below that.
        QVERIFY(rig.ddc->reads().constLast().atNanoseconds - wokeAt >= 2'500'000'000);
        QCOMPARE(rig.display(A).profile.lastBrightness, kept);
        QCOMPARE(rig.store->load().profiles.value(A).lastBrightness, kept);
        QCOMPARE(rig.builtIn->reads().size(), reads); // only the monitors are read again
        QVERIFY(rig.ddc->writes().isEmpty());
    }

    void readingWithinAStepIsNoOwnValue()
    {
        Rig rig(true, true, 62.5);
        rig.ddc->answerReads(monitorA.displayID, Answer::succeed(63));
        rig.model->readExternalDisplays();
        QTRY_COMPARE_WITH_TIMEOUT(rig.display(A).brightness, 63.0, patience);
        QCOMPARE(rig.display(A).profile.lastBrightness, 62.5);
    }

    // A reading that arrives after a write was scheduled leaves the row as the write sets it.
    void aReadFromBeforeAWriteIsDropped()
    {
        Rig rig(true);
        rig.ddc->answerReads(monitorA.displayID, Answer::hold());
        rig.model->readExternalDisplays();
        QTRY_COMPARE_WITH_TIMEOUT(rig.ddc->heldReads(), 1, patience);
        rig.model->updateBrightness(45, A);
        rig.ddc->releaseRead(Answer::succeed(80));
        QTRY_COMPARE_WITH_TIMEOUT(rig.ddc->writes().size(), 1, patience);
        QCOMPARE(rig.display(A).brightness, 45.0);
        QCOMPARE(rig.display(A).profile.lastBrightness, 45.0);
    }

    // A monitor being read already is not asked again (the panel opening right after start-up).
    void noSecondReadWhileOneIsUnderWay()
    {
        Rig rig(false);
        rig.ddc->answerReads(monitorA.displayID, Answer::hold());
        const qsizetype before = rig.ddc->reads().size();
        rig.model->readExternalDisplays();
        rig.model->readExternalDisplays();
        QCOMPARE(rig.ddc->reads().size(), before + 1);
        rig.ddc->releaseRead(Answer::succeed(70));
        QTRY_COMPARE_WITH_TIMEOUT(rig.display(A).brightness, 70.0, patience);
        rig.ddc->answerReads(monitorA.displayID, Answer::succeed(70));
        rig.model->readExternalDisplays();
        QCOMPARE(rig.ddc->reads().size(), before + 2);
    }

    void pluggedAndUnplugged()
    {
        Rig rig(false);
        rig.model->rename(A, QStringLiteral("Mine"));
        rig.source->online = {monitorA, panelB, monitorC};
        Q_EMIT rig.events.displaysChanged();
        QTRY_COMPARE_WITH_TIMEOUT(rig.model->displays().size(), 3, patience);
        QCOMPARE(rig.display(A).profile.customName, QStringLiteral("Mine"));

        rig.source->online = {panelB, monitorC};
        Q_EMIT rig.events.displaysChanged();
        QTRY_COMPARE_WITH_TIMEOUT(rig.model->displays().size(), 2, patience);
        rig.model->rename(C, QStringLiteral("New"));
        // The one that went keeps its profile for when it comes back.
        QCOMPARE(rig.store->load().profiles.value(A).customName, QStringLiteral("Mine"));

        rig.source->online = {monitorA, panelB, monitorC};
        Q_EMIT rig.events.displaysChanged();
        QTRY_COMPARE_WITH_TIMEOUT(rig.model->displays().size(), 3, patience);
        QCOMPARE(rig.display(A).profile.customName, QStringLiteral("Mine"));
    }

    // An event without a change of the list leaves the rows (and their reads) alone.
    void sameDisplaysNoRefresh()
    {
        Rig rig(false);
        QSignalSpy replaced(rig.model.get(), &AppModel::displaysChanged);
        Q_EMIT rig.events.displaysChanged();
        QTest::qWait(int(OutsideChangeFollower::firstLook.count()) * 3);
        QCOMPARE(replaced.size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestOutsideChangeFollower)
#include "tst_outsidechangefollower.moc"

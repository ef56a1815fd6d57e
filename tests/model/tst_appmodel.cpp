/*
 * Drives an AppModel through its public calls and checks three places where a change should show:
 * the model's own list and signals, the settings file, and the calls that reach the two scripted
 * back-ends. A Rig owns the surroundings the model runs in. A test first writes the settings file
 * and scripts the answers, then starts the model, lets the first reads end and only then makes its
 * change. File and memory are checked straight after the change, while hardware writes arrive
 * later through the event loop and have to be waited for.
 */
#include "model/AppModel.h"

#include "CountingStore.h"
#include "ListedDisplays.h"
#include "ScriptedBackend.h"
#include "calibration/SettingsStore.h"
#include "displays/DisplayManager.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

namespace {

using namespace std::chrono_literals;

constexpr int patience = 20'000; // ms; generous, only ever a bound on waiting
// A value goes to the hardware once it has rested this long.
constexpr qint64 restNanoseconds = 90'000'000;

// A is an external monitor on ddc, B the built-in panel; their curves are those of the planner's
// worked example, whose common range is 20 to 250 nits.
const OnlineDisplay monitorA{2, 7789, 9030, 16843009, false};
// An id must be exactly the text the model builds, since profiles and display() are looked up by
// it. For A it is the second, third and fourth numbers of monitorA followed by the first: 7789,
// 9030, 16843009, then 2. B follows the same pattern: 1552, 41240, 0, then 1.
const QString A = QStringLiteral("7789-9030-16843009-2");
const OnlineDisplay panelB{1, 1552, 41240, 0, true};
const QString B = QStringLiteral("1552-41240-0-1");
const CalibrationProfile curveA{{{0, 20}, {100, 350}}};
const CalibrationProfile curveB{{{0, 10}, {100, 250}}};

// Both displays get a stored brightness, 62.5 for A and 40 for B, so that a test can tell a
// remembered value from one its scripted read returned. Tests that need a different curve for B
// replace only that one.
PersistedSettings exampleSettings(
    bool sync, std::optional<QString> lastSource = std::nullopt, const CalibrationProfile &curveOfB = curveB)
{
    // The braces fill the members in order: the sync switch, the last source, then the profiles,
    // which start empty and are inserted below.
    PersistedSettings settings{sync, std::move(lastSource), {}};
    settings.profiles.insert(A, DisplayProfile{A, QStringLiteral("Desk"), curveA, 62.5});
    settings.profiles.insert(B, DisplayProfile{B, QStringLiteral("Panel"), curveOfB, 40});
    return settings;
}

// Everything one test needs, built afresh for each run so that no file, count or scripted answer
// carries over. The rig keeps its own reference to the store, the back-ends and the display
// source, so a test can still inspect them after the model is gone.
struct Rig {
    Rig()
    {
        // The members are initialised before this body runs, so the back-ends are handed the clock
        // before it starts. That does no harm to the order of times, because nothing calls a
        // back-end until start() has built a model.
        clock.start();
        QVERIFY(dir.isValid());
    }

    ~Rig()
    {
        // The model goes first, while the store and the back-ends it uses still exist. What its
        // tasks have left in the event queue is then worked off below, before the members are
        // destroyed.
        model.reset();
        // Lets the tasks still waiting on the back-ends see their futures end.
        QCoreApplication::sendPostedEvents();
        // A plain sendPostedEvents() leaves out objects whose deleteLater() was called at this
        // same event loop level. Asking for DeferredDelete by type deletes them here instead of
        // leaving them for a later test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Goes past the store, so it does not add to its count of saves. Call it before start() when
    // the model is to load these settings.
    void writeFile(const QByteArray &bytes) const
    {
        // Truncate matters when a file is replaced by a shorter one, whose end would otherwise be
        // followed by the rest of the old bytes. The destructor closes the file, which flushes it
        // before the method returns.
        QFile file(store->filePath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), bytes.size());
    }
    // The result of encode() is dereferenced unchecked, so only settings that it can encode may be
    // passed.
    void writeSettings(const PersistedSettings &settings) const { writeFile(*SettingsStore::encode(settings)); }

    // What is on the disk once the store's background sync has run.
    QByteArray fileBytes() const
    {
        store->waitForDisk();
        QFile file(store->filePath());
        // A file that is absent or cannot be opened gives a null array, which compares equal to an
        // empty one. A test that cares about the difference has to ask QFile::exists as well.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Decodes what is really in the file, not what the model holds, so it shows what the next
    // start would load. It is empty when the bytes are not valid settings.
    std::optional<PersistedSettings> saved() const { return SettingsStore::decode(fileBytes()); }

    // Settings and scripted read answers that the first reads should meet must be in place before
    // this call. The reads are not finished when it returns; their results come in through the
    // event loop.
    void start(QList<OnlineDisplay> online = {monitorA, panelB})
    {
        // The list must be set before the model is built, because the constructor already lists
        // the displays: tests look at displays() right after start().
        source->online = std::move(online);
        model = std::make_unique<AppModel>(store, ddc, builtIn, source);
    }

    // A display counts as read once its capability has left unknown, so a failed read counts as
    // much as a successful one. With no displays the answer is true at once.
    bool allRead() const
    {
        return std::none_of(model->displays().cbegin(), model->displays().cend(),
            [](const ConnectedDisplay &d) { return d.capability.kind() == DDCCapability::Kind::unknown; });
    }
    // The usual opening for tests about changes. It leaves one finished read per display behind,
    // which is why later checks expect a total of 2 after one re-read and 1 when there was none.
    void startAndRead(QList<OnlineDisplay> online = {monitorA, panelB})
    {
        start(std::move(online));
        QTRY_VERIFY_WITH_TIMEOUT(allRead(), patience);
    }

    // Waits until no task holds a back-end any more: every read and write has ended.
    void settle() const
    {
        // The rig holds one reference to each back-end and the model another, so 2 means that no
        // task is left, or 1 once the model has been reset. A task that is resting before its
        // write also holds a reference, so settling covers writes that have not started yet. A
        // call that is still held by the script keeps the count up until it is released.
        const long owners = model ? 2 : 1;
        QTRY_COMPARE_WITH_TIMEOUT(ddc.use_count(), owners, patience);
        QTRY_COMPARE_WITH_TIMEOUT(builtIn.use_count(), owners, patience);
    }

    // The reference points into the model's current list. Look the display up again after a
    // refresh, which replaces that list, instead of keeping the reference.
    const ConnectedDisplay &display(const QString &id) const
    {
        for (const ConnectedDisplay &d : model->displays()) {
            if (d.id == id)
                return d;
        }
        // qFatal ends the whole test program, so no return is needed after it. Use this method
        // only for ids the test knows to be listed.
        qFatal("display %s is not listed", qPrintable(id));
    }

    // The order of these members matters. The directory and the clock come first because the
    // initialisers below use them, and as members are destroyed in reverse, the directory is
    // removed only after the rig has let go of the store.
    QTemporaryDir dir;
    QElapsedTimer clock;
    std::shared_ptr<CountingStore> store = std::make_shared<CountingStore>(dir.path());
    std::shared_ptr<ScriptedBackend> ddc = std::make_shared<ScriptedBackend>(clock);
    std::shared_ptr<ScriptedBackend> builtIn = std::make_shared<ScriptedBackend>(clock);
    std::shared_ptr<ListedDisplays> source = std::make_shared<ListedDisplays>();
    std::unique_ptr<AppModel> model;
};

using Targets = QHash<QString, double>;

} // namespace

// QTest runs each private slot as a test, once per row of the slot with the same name ending in
// _data where there is one. Each test builds its own Rig, so the tests do not depend on the order
// they run in.
class TestAppModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The first three rows leave the model with its default, sync on. The last row stores the
    // opposite, which shows that the file was really read.
    void startUpNeverWritesTheFile_data()
    {
        QTest::addColumn<QByteArray>("file"); // null: no file
        QTest::addColumn<bool>("sync");

        QTest::addRow("no file") << QByteArray() << true;
        // Cut off in the middle of a value, so it fails as JSON; the next row is valid JSON that
        // lacks the settings. In both cases the broken file must stay as it is, since overwriting
        // it would destroy what a user might still recover.
        QTest::addRow("not JSON") << QByteArray("{\"syncEnabled\": fal") << true;
        QTest::addRow("not settings") << QByteArray("{}") << true;
        QTest::addRow("sync off") << *SettingsStore::encode(exampleSettings(false)) << false;
    }
    void startUpNeverWritesTheFile()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, sync);
        Rig rig;
        if (!file.isNull())
            rig.writeFile(file);

        rig.start();
        QCOMPARE(rig.model->syncEnabled(), sync);
        QCOMPARE(rig.model->errorMessage(), std::nullopt);
        QCOMPARE(rig.model->displays().size(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(rig.allRead(), patience);

        QCOMPARE(rig.store->saves, 0);
        // Existence is checked separately because fileBytes() cannot tell a missing file from an
        // empty one.
        QCOMPARE(QFile::exists(rig.store->filePath()), !file.isNull());
        QCOMPARE(rig.fileBytes(), file.isNull() ? QByteArray() : file);
    }

    void noDisplaysStartNoRead()
    {
        Rig rig;
        // The empty list is passed explicitly; leaving the argument out would list both example
        // displays.
        rig.start({});
        QVERIFY(rig.model->displays().isEmpty());
        QVERIFY(rig.ddc->calls().isEmpty());
        QVERIFY(rig.builtIn->calls().isEmpty());
    }

    // When the read fails, the expected brightness is 62.5, the value stored in A's profile, so
    // the display keeps showing the last one known. When it succeeds, 37.25 replaces it in the
    // live value only.
    void readSetsCapability_data()
    {
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<double>("brightness");
        QTest::addColumn<DDCCapability>("capability");

        QTest::addRow("succeeds") << Answer::succeed(37.25) << 37.25 << DDCCapability::available();
        QTest::addRow("fails") << Answer::fail(QStringLiteral("no reply on the bus")) << 62.5
                               << DDCCapability::unavailable(QStringLiteral("no reply on the bus"));
        // Escaping into the event loop, it would end the program.
        QTest::addRow("fails with a foreign error") << Answer::failForeign(QStringLiteral("out of handles")) << 62.5
                                                    << DDCCapability::unavailable(QStringLiteral("out of handles"));
    }
    void readSetsCapability()
    {
        QFETCH(Answer, answer);
        QFETCH(double, brightness);
        QFETCH(DDCCapability, capability);
        Rig rig;
        rig.writeSettings(exampleSettings(true));
        rig.ddc->answerReads(monitorA.displayID, answer);
        rig.builtIn->answerReads(panelB.displayID, Answer::succeed(12));
        // Listed in the opposite order to the default, so B is row 0 and A is row 1 in the signals
        // checked below.
        rig.start({panelB, monitorA});
        // The spy may be attached after start() because the results of the reads arrive only once
        // the event loop runs.
        QSignalSpy changed(rig.model.get(), &AppModel::displayChanged);

        QTRY_VERIFY_WITH_TIMEOUT(rig.allRead(), patience);
        const ConnectedDisplay &a = rig.display(A);
        QCOMPARE(a.brightness, brightness);
        QCOMPARE(a.capability, capability);
        // A read changes the live brightness but not the one in the profile, which records what
        // the user last chose.
        QCOMPARE(a.profile.lastBrightness, 62.5);
        QCOMPARE(rig.display(B).brightness, 12.0);
        QCOMPARE(rig.model->errorMessage(), std::nullopt);
        QVERIFY(changed.contains(QVariantList{1, A}));
        QVERIFY(changed.contains(QVariantList{0, B}));

        // Each display is read through its own back-end, by its display number.
        QCOMPARE(rig.ddc->reads().size(), 1);
        QCOMPARE(rig.ddc->reads().first().displayID, monitorA.displayID);
        QCOMPARE(rig.builtIn->reads().size(), 1);
        QCOMPARE(rig.builtIn->reads().first().displayID, panelB.displayID);
    }

    // A read may end after the list it was started from has been replaced, so its result must be
    // matched by id. A row remembered from the start would be wrong here: B was row 1 when its
    // first read began and is row 0 when it ends.
    void readFinishingAfterARefreshFindsItsDisplayByID()
    {
        Rig rig;
        rig.ddc->answerReads(monitorA.displayID, Answer::hold());
        rig.builtIn->answerReads(panelB.displayID, Answer::hold());
        rig.start({monitorA, panelB});
        QSignalSpy replaced(rig.model.get(), &AppModel::displaysChanged);
        QSignalSpy changed(rig.model.get(), &AppModel::displayChanged);

        // A is unplugged while both reads are in flight; B moves to row 0.
        rig.source->online = {panelB};
        rig.model->refreshDisplays();
        QCOMPARE(replaced.size(), 1);
        // B has two reads in flight, one from the start and one from the refresh. This is compared
        // without waiting, so refreshDisplays() has to start its reads before it returns.
        QCOMPARE(rig.builtIn->heldReads(), 2);

        // A is no longer listed, so its result must change nothing. The count of one signal below,
        // for B alone, proves it.
        rig.ddc->releaseRead(Answer::succeed(80));
        rig.builtIn->releaseRead(Answer::succeed(30));
        QTRY_COMPARE_WITH_TIMEOUT(rig.display(B).capability, DDCCapability::available(), patience);
        QCOMPARE(rig.display(B).brightness, 30.0);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first(), (QVariantList{0, B}));

        // The other read of B ends now, and its failure replaces the earlier success: the result
        // that arrives last decides.
        rig.builtIn->releaseRead(Answer::fail(QStringLiteral("gone")));
        QTRY_COMPARE_WITH_TIMEOUT(rig.display(B).capability, DDCCapability::unavailable("gone"), patience);
        QCOMPARE(rig.model->displays().size(), 1);
        QCOMPARE(rig.store->saves, 0);
    }

    void brightnessChangeIsStoredSavedAndWritten_data()
    {
        QTest::addColumn<bool>("sync");
        QTest::addColumn<QString>("source");
        QTest::addColumn<double>("value");
        QTest::addColumn<CalibrationProfile>("curveOfB");
        QTest::addColumn<Targets>("written"); // per display id; each is also stored
        QTest::addColumn<Targets>("storedInstead"); // where the stored value is not the written one

        // NaN compares false with everything, so an ordinary range check would let it through. The
        // row that uses it expects 0.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // Percentages outside 0..100 load unchanged from the file, and give targets outside it.
        const CalibrationProfile wideB{{{-50, 10}, {150, 250}}};
        QTest::addRow("sync off") << false << A << 30.0 << curveB << Targets{{A, 30}} << Targets{};
        QTest::addRow("sync off, above 100") << false << A << 150.0 << curveB << Targets{{A, 100}} << Targets{};
        QTest::addRow("sync off, not a number") << false << B << nan << curveB << Targets{{B, 0}} << Targets{};
        // A at 40 gives 20 + 0.4 × 330 = 152 nits. On B's curve that is (152 - 10) / 240, or 59.17
        // percent.
        QTest::addRow("sync on, A to 40")
            << true << A << 40.0 << curveB << Targets{{A, 40}, {B, 59.166666666666664}} << Targets{};
        // A at 100 would be 350 nits, which is cut to the 250 both can reach. A itself therefore
        // moves back to (250 - 20) / 330, or 69.70 percent, and B goes to 100.
        QTest::addRow("sync on, A beyond the common range")
            << true << A << 100.0 << curveB << Targets{{A, 69.6969696969697}, {B, 100}} << Targets{};
        // B at 0 would be 10 nits, below the 20 that A can reach. B is raised to (20 - 10) / 240,
        // or 4.17 percent, and A goes to 0.
        QTest::addRow("sync on, B below the common range")
            << true << B << 0.0 << curveB << Targets{{A, 0}, {B, 4.166666666666667}} << Targets{};
        // The wide curve spreads 240 nits over 200 points, so 250 nits falls at 150 percent. The
        // back-end is given 150, while the model and the file keep 100.
        QTest::addRow("sync on, target above 100")
            << true << A << 100.0 << wideB << Targets{{A, 69.6969696969697}, {B, 150}} << Targets{{B, 100}};
        // At 20 nits the wide curve gives -50 + 10 / 240 × 200 = -41.67 percent. That is what the
        // back-end is given, while 0 is stored.
        QTest::addRow("sync on, target below 0")
            << true << A << 0.0 << wideB << Targets{{A, 0}, {B, -41.666666666666664}} << Targets{{B, 0}};
    }
    void brightnessChangeIsStoredSavedAndWritten()
    {
        QFETCH(bool, sync);
        QFETCH(QString, source);
        QFETCH(double, value);
        QFETCH(CalibrationProfile, curveOfB);
        QFETCH(Targets, written);
        QFETCH(Targets, storedInstead);
        Rig rig;
        rig.writeSettings(exampleSettings(sync, std::nullopt, curveOfB));
        rig.startAndRead();
        QSignalSpy replaced(rig.model.get(), &AppModel::displaysChanged);
        QSignalSpy changed(rig.model.get(), &AppModel::displayChanged);

        // Taken before the change, because the rest begins inside the call. A time taken
        // afterwards could make a wait of the right length look too short.
        const qint64 changedAt = rig.clock.nsecsElapsed();
        rig.model->updateBrightness(value, source);

        // There is one save for the whole change, even when two displays move, and it has happened
        // by the time the call returns. It does not wait for the hardware.
        QCOMPARE(rig.store->saves, 1);
        const std::optional<PersistedSettings> file = rig.saved();
        QVERIFY(file);
        QCOMPARE(file->lastSourceID, source);
        QCOMPARE(file->syncEnabled, sync);
        QCOMPARE(replaced.size(), 0);
        QCOMPARE(changed.size(), written.size());
        for (auto it = written.cbegin(); it != written.cend(); ++it) {
            const ConnectedDisplay &d = rig.display(it.key());
            const double stored = storedInstead.value(it.key(), it.value());
            // QCOMPARE allows doubles a small relative difference, so the decimals in the rows
            // need not match to the last bit.
            QCOMPARE(d.brightness, stored);
            QCOMPARE(d.profile.lastBrightness, stored);
            QCOMPARE(file->profiles.value(it.key()).lastBrightness, stored);
            const int row = d.id == A ? 0 : 1;
            QVERIFY(changed.contains(QVariantList{row, it.key()}));
        }

        for (auto it = written.cbegin(); it != written.cend(); ++it) {
            ScriptedBackend &backend = it.key() == A ? *rig.ddc : *rig.builtIn;
            const quint32 displayID = it.key() == A ? monitorA.displayID : panelB.displayID;
            // The model starts this write from the event loop, so it has to be waited for; its
            // time is then compared with the moment of the change.
            QTRY_COMPARE_WITH_TIMEOUT(backend.writes().size(), 1, patience);
            const ScriptedBackend::Call write = backend.writes().first();
            QCOMPARE(write.displayID, displayID);
            QCOMPARE(write.value, it.value());
            QVERIFY(write.atNanoseconds - changedAt >= restNanoseconds);
        }
    }

    void changeOfAnUncontrollableDisplayDoesNothing_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("sync");

        QTest::addRow("not listed") << QStringLiteral("1-2-3-4") << true;
        QTest::addRow("unavailable, sync on") << B << true;
        QTest::addRow("unavailable, sync off") << B << false;
    }
    void changeOfAnUncontrollableDisplayDoesNothing()
    {
        QFETCH(QString, source);
        QFETCH(bool, sync);
        Rig rig;
        // The stored last source is A, so a call for another id that wrongly recorded its source
        // would show up in the comparison of the file's bytes.
        rig.writeSettings(exampleSettings(sync, A));
        rig.builtIn->answerReads(panelB.displayID, Answer::fail(QStringLiteral("no panel")));
        rig.startAndRead();
        const QList<ConnectedDisplay> before = rig.model->displays();
        const QByteArray fileBefore = rig.fileBytes();
        QSignalSpy changed(rig.model.get(), &AppModel::displayChanged);

        rig.model->updateBrightness(70, source);
        QCOMPARE(rig.model->displays(), before);
        QCOMPARE(rig.store->saves, 0);
        QCOMPARE(rig.fileBytes(), fileBefore);
        QCOMPARE(changed.size(), 0);
        // A write that was still resting would hold a reference to its back-end. After this wait,
        // an empty list of writes means that none was ever scheduled.
        rig.settle();
        QVERIFY(rig.ddc->writes().isEmpty());
        QVERIFY(rig.builtIn->writes().isEmpty());
    }

    void changeWithoutSyncMovesOnlyItsDisplay_data()
    {
        QTest::addColumn<bool>("sync");
        QTest::addColumn<QString>("id");
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("panelAvailable");
        QTest::addColumn<Targets>("written");

        QTest::addRow("sync on") << true << A << 30.0 << true << Targets{{A, 30}};
        QTest::addRow("sync off, above 100") << false << B << 150.0 << true << Targets{{B, 100}};
        QTest::addRow("unavailable display") << true << B << 30.0 << false << Targets{};
        QTest::addRow("not listed") << true << QStringLiteral("1-2-3-4") << 30.0 << true << Targets{};
    }
    void changeWithoutSyncMovesOnlyItsDisplay()
    {
        QFETCH(bool, sync);
        QFETCH(QString, id);
        QFETCH(double, value);
        QFETCH(bool, panelAvailable);
        QFETCH(Targets, written);
        Rig rig;
        // B is stored as the last source. Moving A without sync must leave it so, because
        // switching sync on later starts from the last source.
        rig.writeSettings(exampleSettings(sync, B));
        if (!panelAvailable)
            rig.builtIn->answerReads(panelB.displayID, Answer::fail(QStringLiteral("no panel")));
        rig.startAndRead();
        const QList<ConnectedDisplay> before = rig.model->displays();

        rig.model->updateBrightnessWithoutSync(value, id);
        QCOMPARE(rig.store->saves, written.isEmpty() ? 0 : 1);
        QCOMPARE(rig.model->syncEnabled(), sync);
        QCOMPARE(rig.model->lastSourceID(), std::optional<QString>(B));
        // Displays without an entry in the row's targets are compared with their value from before
        // the call, so a display that moved along by mistake is caught.
        for (const ConnectedDisplay &d : before) {
            const double expected = written.value(d.id, d.brightness);
            QCOMPARE(rig.display(d.id).brightness, expected);
        }
        if (!written.isEmpty()) {
            const std::optional<PersistedSettings> file = rig.saved();
            QVERIFY(file);
            QCOMPARE(file->syncEnabled, sync);
            QCOMPARE(file->lastSourceID, std::optional<QString>(B));
            QCOMPARE(file->profiles.value(id).lastBrightness, written.value(id));
        }
        rig.settle();
        QList<ScriptedBackend::Call> writes = rig.ddc->writes() + rig.builtIn->writes();
        QCOMPARE(writes.size(), written.size());
        if (!written.isEmpty())
            QCOMPARE(writes.first().value, written.value(id));
    }

    void quickChangesGiveOneWriteOfTheLastValue()
    {
        Rig rig;
        rig.writeSettings(exampleSettings(false));
        rig.startAndRead();

        // Within one turn of the event loop no wait can end, so the first two are surely cancelled
        // while they wait.
        rig.model->updateBrightness(20, A);
        rig.model->updateBrightness(35, A);
        const qint64 lastChangeAt = rig.clock.nsecsElapsed();
        rig.model->updateBrightness(47.5, A);
        // Only the hardware write is delayed and merged; each of the three changes is saved at
        // once.
        QCOMPARE(rig.store->saves, 3);
        // The cancelled tasks are gone at once: only the test, the model and the last task hold A's
        // back-end.
        QCOMPARE(rig.ddc.use_count(), 3);

        QTRY_VERIFY_WITH_TIMEOUT(!rig.ddc->writes().isEmpty(), patience);
        const ScriptedBackend::Call write = rig.ddc->writes().first();
        QCOMPARE(write.value, 47.5);
        QVERIFY(write.atNanoseconds - lastChangeAt >= restNanoseconds);
        // Wait for the remaining tasks before counting, so that a late write of 20 or 35 could not
        // slip in after the check.
        rig.settle();
        QCOMPARE(rig.ddc->writes().size(), 1);
    }

    // One call running and one waiting per display: what comes while a write runs replaces what
    // waits, and goes out as soon as the write ends, without a rest of its own. Time is never
    // counted on: the write is held, and its end is handed over by posted events alone, which run no
    // timer.
    void latestValueWinsWhileAWriteRuns()
    {
        Rig rig;
        rig.writeSettings(exampleSettings(false));
        rig.startAndRead();
        // Set after the first reads have ended. Each write to A now stays open until
        // releaseWrite() is called, and this applies to the second write below as well.
        rig.ddc->answerWrites(monitorA.displayID, Answer::hold());
        rig.model->updateBrightness(30, A);
        QTRY_COMPARE_WITH_TIMEOUT(rig.ddc->heldWrites(), 1, patience);

        for (const double value : {40.0, 50.0, 60.0}) {
            rig.model->updateBrightness(value, A);
            // Twice the delay lets the rest of each value run out. Each one is therefore due while
            // the first write is still open, and only that open write keeps it back.
            QTest::qWait(int(2 * AppModel::writeDelay.count()));
        }
        QCOMPARE(rig.ddc->writes().size(), 1);
        // The model shows the newest value at once, although the monitor has only been sent 30 so
        // far.
        QCOMPARE(rig.display(A).brightness, 60.0);

        rig.ddc->releaseWrite(Answer::succeed());
        QCoreApplication::sendPostedEvents();
        QCOMPARE(rig.ddc->writes().size(), 2);
        QCOMPARE(rig.ddc->writes().last().value, 60.0);
        rig.ddc->releaseWrite(Answer::succeed());
        rig.settle();

        // 60 is what the monitor confirmed: a move that comes back to it sends nothing.
        rig.ddc->answerWrites(monitorA.displayID, Answer::succeed());
        // Both changes are made in the same turn of the event loop, so 45 is replaced while it
        // rests and 60 is the only value left to judge.
        rig.model->updateBrightness(45, A);
        rig.model->updateBrightness(60, A);
        // Waits longer than the delay, so that a needless write would have had time to go out
        // before the count.
        QTest::qWait(int(2 * AppModel::writeDelay.count()));
        rig.settle();
        QCOMPARE(rig.ddc->writes().size(), 2);
        // A value it has not confirmed goes out.
        rig.model->updateBrightness(45, A);
        QTRY_COMPARE_WITH_TIMEOUT(rig.ddc->writes().size(), 3, patience);
        QCOMPARE(rig.ddc->writes().last().value, 45.0);
        rig.settle();
    }

    // After a failed write the model cannot know what the monitor shows, so it reads it again. If
    // that works, the reading of 44 replaces the 30 that was asked for; if it fails too, 30 stays
    // and the display becomes unavailable.
    void failedWriteSetsTheMessageAndReadsAgain_data()
    {
        QTest::addColumn<Answer>("reread");
        QTest::addColumn<double>("brightness");
        QTest::addColumn<DDCCapability>("capability");

        QTest::addRow("read again") << Answer::succeed(44) << 44.0 << DDCCapability::available();
        QTest::addRow("read fails too") << Answer::fail(QStringLiteral("no reply")) << 30.0
                                        << DDCCapability::unavailable(QStringLiteral("no reply"));
    }
    void failedWriteSetsTheMessageAndReadsAgain()
    {
        QFETCH(Answer, reread);
        QFETCH(double, brightness);
        QFETCH(DDCCapability, capability);
        Rig rig;
        rig.writeSettings(exampleSettings(false));
        rig.startAndRead();
        QSignalSpy message(rig.model.get(), &AppModel::errorMessageChanged);
        const QString refused = QStringLiteral("The monitor refused VCP 0x10");
        rig.ddc->answerWrites(monitorA.displayID, Answer::fail(refused));
        // The first read has already ended, so this answer is met only by the read that follows
        // the failed write.
        rig.ddc->answerReads(monitorA.displayID, reread);

        rig.model->updateBrightness(30, A);
        // Named by the name the user gave A.
        QTRY_COMPARE_WITH_TIMEOUT(rig.model->errorMessage(), QStringLiteral("Desk: ") + refused, patience);
        QCOMPARE(message.size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(rig.ddc->reads().size(), 2, patience);
        QCOMPARE(rig.ddc->reads().last().displayID, monitorA.displayID);
        rig.settle();
        QCOMPARE(rig.display(A).capability, capability);
        QCOMPARE(rig.display(A).brightness, brightness);
        // Tried again at its next target, never in a loop.
        QCOMPARE(rig.ddc->writes().size(), 1);
    }

    // The message stays while it is true: a write of another display leaves it, the next write of
    // its own display that succeeds clears it, and so does a refresh.
    void errorMessageClearsWhenItsDisplayWorksAgain_data()
    {
        QTest::addColumn<bool>("byRefresh");

        QTest::addRow("next write succeeds") << false;
        QTest::addRow("refresh") << true;
    }
    void errorMessageClearsWhenItsDisplayWorksAgain()
    {
        QFETCH(bool, byRefresh);
        Rig rig;
        rig.writeSettings(exampleSettings(false));
        rig.startAndRead();
        rig.ddc->answerWrites(monitorA.displayID, Answer::fail(QStringLiteral("no reply")));
        rig.model->updateBrightness(30, A);
        QTRY_COMPARE_WITH_TIMEOUT(rig.model->errorMessage(), QStringLiteral("Desk: no reply"), patience);
        rig.settle();

        // A successful write of another display says nothing about A, so A's message must survive
        // it.
        rig.model->updateBrightness(70, B);
        rig.settle();
        QCOMPARE(rig.builtIn->writes().size(), 1);
        QCOMPARE(rig.model->errorMessage(), QStringLiteral("Desk: no reply"));

        QSignalSpy message(rig.model.get(), &AppModel::errorMessageChanged);
        rig.ddc->answerWrites(monitorA.displayID, Answer::succeed());
        if (byRefresh) {
            // Nothing is waited for in this branch: the refresh itself clears the message before
            // it returns, whatever its new reads will find.
            rig.model->refreshDisplays();
        } else {
            rig.model->updateBrightness(40, A);
            rig.settle();
        }
        QCOMPARE(rig.model->errorMessage(), std::nullopt);
        QCOMPARE(message.size(), 1);
    }

    void writeScheduledBeforeARefreshStillRuns()
    {
        Rig rig;
        rig.writeSettings(exampleSettings(false));
        rig.startAndRead();
        rig.ddc->answerWrites(monitorA.displayID, Answer::fail(QStringLiteral("unplugged")));

        // A disappears from the list while its write is still resting. The write keeps the
        // back-end, display number and name it was given when it was asked for, so it needs no
        // entry in the list to finish.
        rig.model->updateBrightness(30, A);
        rig.source->online = {panelB};
        rig.model->refreshDisplays();

        // Named as it was when the write was asked for.
        QTRY_COMPARE_WITH_TIMEOUT(rig.model->errorMessage(), QStringLiteral("Desk: unplugged"), patience);
        QCOMPARE(rig.ddc->writes().first().displayID, monitorA.displayID);
        // The re-read finds no display with A's id, so it reads nothing.
        rig.settle();
        QCOMPARE(rig.ddc->reads().size(), 1);
    }

    // Read again while its write runs, a display answers: it is available, at the value being written.
    // Once that write is confirmed, a reading of something else (the monitor's own buttons) means the
    // same value must be sent again.
    void aReadDuringAWriteAndAfterIt()
    {
        Rig rig;
        // There is no settings file here, so sync is on by default. The changes below use the call
        // without sync to keep B out of it.
        rig.startAndRead();
        rig.ddc->answerWrites(monitorA.displayID, Answer::hold());
        rig.model->updateBrightnessWithoutSync(30, A);
        QTRY_COMPARE_WITH_TIMEOUT(rig.ddc->heldWrites(), 1, patience);
        rig.model->refreshDisplays();
        QTRY_COMPARE_WITH_TIMEOUT(rig.display(A).capability, DDCCapability::available(), patience);
        // The read ended while 30 was being written, so its reading may be older than that value
        // and must not replace it.
        QCOMPARE(rig.display(A).brightness, 30.0);

        rig.ddc->answerWrites(monitorA.displayID, Answer::succeed());
        rig.ddc->releaseWrite(Answer::succeed());
        rig.settle();
        // Stands for a change made on the monitor itself: 30 was confirmed, but the next reading
        // says 45.
        rig.ddc->answerReads(monitorA.displayID, Answer::succeed(45));
        rig.model->readExternalDisplays();
        QTRY_COMPARE_WITH_TIMEOUT(rig.display(A).brightness, 45.0, patience);
        rig.settle();
        // 30 equals the last confirmed write and would normally be skipped. The reading in between
        // has shown that the monitor no longer holds it, so it must be sent a second time.
        rig.model->updateBrightnessWithoutSync(30, A);
        QTRY_COMPARE_WITH_TIMEOUT(rig.ddc->writes().size(), 2, patience);
        QCOMPARE(rig.ddc->writes().last().value, 30.0);
    }

    void setSync_data()
    {
        QTest::addColumn<bool>("syncBefore");
        QTest::addColumn<QString>("lastSource"); // empty: none
        QTest::addColumn<bool>("lastSourceReadFails");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("saves");
        QTest::addColumn<Targets>("written");

        // The switch alone costs one save, as the other rows show. Here the displays are also
        // brought into line with A, which adds a second save: A at 100 is cut to 250 nits, giving
        // 69.70 for A and 100 for B.
        QTest::addRow("on, last source listed")
            << false << A << false << true << 2 << Targets{{A, 69.6969696969697}, {B, 100}};
        QTest::addRow("on, last source unavailable") << false << A << true << true << 1 << Targets{};
        QTest::addRow("on, no last source") << false << QString() << false << true << 1 << Targets{};
        QTest::addRow("on, last source not listed") << false << "1-2-3-4" << false << true << 1 << Targets{};
        QTest::addRow("off") << true << A << false << false << 1 << Targets{};
    }
    void setSync()
    {
        QFETCH(bool, syncBefore);
        QFETCH(QString, lastSource);
        QFETCH(bool, lastSourceReadFails);
        QFETCH(bool, enabled);
        QFETCH(int, saves);
        QFETCH(Targets, written);
        Rig rig;
        rig.writeSettings(
            exampleSettings(syncBefore, lastSource.isEmpty() ? std::nullopt : std::optional<QString>(lastSource)));
        // A reads 100 while its profile holds 62.5. The expected targets therefore show that
        // bringing the displays into line starts from the live brightness, not the stored one.
        rig.ddc->answerReads(
            monitorA.displayID, lastSourceReadFails ? Answer::fail(QStringLiteral("no reply")) : Answer::succeed(100));
        rig.builtIn->answerReads(panelB.displayID, Answer::succeed(40));
        rig.startAndRead();
        const QList<ConnectedDisplay> before = rig.model->displays();
        QSignalSpy switched(rig.model.get(), &AppModel::syncEnabledChanged);

        rig.model->setSync(enabled);
        QCOMPARE(rig.model->syncEnabled(), enabled);
        QCOMPARE(switched.size(), 1);
        QCOMPARE(rig.store->saves, saves);
        QCOMPARE(rig.saved()->syncEnabled, enabled);
        for (const ConnectedDisplay &d : before) {
            const double expected = written.contains(d.id) ? std::min(written.value(d.id), 100.0) : d.brightness;
            QCOMPARE(rig.display(d.id).brightness, expected);
        }
        rig.settle();
        // The count covers both back-ends after all tasks have ended, so rows without targets also
        // prove that switching sync sends nothing by itself.
        QCOMPARE(rig.ddc->writes().size() + rig.builtIn->writes().size(), written.size());
    }

    void profileEdits_data()
    {
        QTest::addColumn<std::function<void(AppModel &)>>("edit");
        QTest::addColumn<DisplayProfile>("profile"); // A's profile afterwards
        QTest::addColumn<bool>("saved");

        const DisplayProfile original{A, QStringLiteral("Desk"), curveA, 62.5};
        DisplayProfile unnamed = original;
        unnamed.customName = QString();
        DisplayProfile spaced = original;
        spaced.customName = QStringLiteral("  Desk left ");
        // The points run from high to low on purpose. The model must store them in that order and
        // not sort them.
        const CalibrationProfile unsorted{{{80, 300}, {10, 30}}};
        DisplayProfile recalibrated = original;
        recalibrated.calibration = unsorted;

        QTest::addRow("rename to the empty text")
            << std::function([](AppModel &m) { m.rename(A, QString()); }) << unnamed << true;
        QTest::addRow("rename keeps spaces")
            << std::function([](AppModel &m) { m.rename(A, QStringLiteral("  Desk left ")); }) << spaced << true;
        QTest::addRow("rename an unknown id")
            << std::function([](AppModel &m) { m.rename(QStringLiteral("1-2-3-4"), QStringLiteral("x")); }) << original
            << false;
        QTest::addRow("calibration, kept as given")
            << std::function([unsorted](AppModel &m) { m.setCalibration(A, unsorted); }) << recalibrated << true;
        QTest::addRow("calibration of an unknown id")
            << std::function([unsorted](AppModel &m) { m.setCalibration(QStringLiteral("1-2-3-4"), unsorted); })
            << original << false;
    }
    void profileEdits()
    {
        QFETCH(std::function<void(AppModel &)>, edit);
        QFETCH(DisplayProfile, profile);
        QFETCH(bool, saved);
        Rig rig;
        rig.writeSettings(exampleSettings(true));
        // 33 differs from the stored 62.5, so the comparisons below show that an edit neither
        // writes the reading into the profile nor moves the live brightness.
        rig.ddc->answerReads(monitorA.displayID, Answer::succeed(33));
        rig.startAndRead();
        QSignalSpy changed(rig.model.get(), &AppModel::displayChanged);

        edit(*rig.model);
        QCOMPARE(rig.display(A).profile, profile);
        QCOMPARE(rig.display(A).brightness, 33.0);
        QCOMPARE(rig.store->saves, saved ? 1 : 0);
        // Rows that save nothing still pass through here: the file must then hold the original
        // profile.
        QCOMPARE(rig.saved()->profiles.value(A), profile);
        QCOMPARE(changed.size(), saved ? 1 : 0);
    }

    // A monitor that is unplugged, or whose identity could not be read for a moment, keeps its name
    // and curve through the saves made without it, and finds them again when it comes back.
    void unpluggedDisplayKeepsItsProfile()
    {
        Rig rig;
        PersistedSettings settings = exampleSettings(false);
        // This id belongs to a profile in the file whose display is not listed at any point in the
        // test, unlike B, which is listed first and then goes away.
        const QString gone = QStringLiteral("4268-16535-3-4");
        settings.profiles.insert(gone, DisplayProfile{gone, QStringLiteral("Attic"), curveB, 12});
        rig.writeSettings(settings);
        rig.startAndRead();

        rig.source->online = {monitorA};
        rig.model->refreshDisplays();
        QTRY_VERIFY_WITH_TIMEOUT(rig.allRead(), patience);
        // Both of these save the settings while B is missing. A save built only from the displays
        // in the list would drop the profiles of B and of the absent one.
        rig.model->updateBrightness(30, A);
        rig.model->rename(A, QStringLiteral("Left"));

        const PersistedSettings saved = *rig.saved();
        QCOMPARE(saved.profiles.value(B), settings.profiles.value(B));
        QCOMPARE(saved.profiles.value(gone), settings.profiles.value(gone));
        QCOMPARE(saved.profiles.value(A).customName, QStringLiteral("Left"));
        QCOMPARE(saved.profiles.value(A).lastBrightness, 30.0);

        rig.source->online = {monitorA, panelB};
        rig.model->refreshDisplays();
        // B's name, curve and stored brightness are back as soon as the refresh returns, before
        // its new read has ended.
        QCOMPARE(rig.display(B).profile, settings.profiles.value(B));
        QCOMPARE(rig.display(A).profile.customName, QStringLiteral("Left"));
        rig.settle();
    }

    // While saves fail, memory holds what the file lacks: a refresh must not bring back the file's
    // older profiles, and the next save that works writes it all.
    void refreshAfterAFailedSaveKeepsWhatIsOnlyInMemory()
    {
        Rig rig;
        rig.writeSettings(exampleSettings(false));
        rig.startAndRead();
        QVERIFY(QFile::remove(rig.store->filePath()));
        // A directory at the file's path makes the saves fail, as no file can be written there.
        QVERIFY(QDir().mkdir(rig.store->filePath()));
        QSignalSpy published(rig.model.get(), &AppModel::saveFailureChanged);

        rig.model->rename(A, QStringLiteral("Left"));
        rig.model->updateBrightness(30, A);
        QVERIFY(rig.model->saveFailure());
        // Two saves failed but one signal came: it reports a change of the failure state, not each
        // failed attempt.
        QCOMPARE(published.size(), 1);
        QVERIFY(QDir().rmdir(rig.store->filePath()));
        // Puts an older but valid file back, so that a refresh which loaded it would return A to
        // the name Desk and the brightness 62.5.
        rig.writeSettings(exampleSettings(false));

        rig.model->refreshDisplays();
        QCOMPARE(rig.display(A).profile.customName, QStringLiteral("Left"));
        QCOMPARE(rig.display(A).brightness, 30.0);
        QCOMPARE(rig.display(B).profile, exampleSettings(false).profiles.value(B));

        // An edit of B alone. The save it causes carries all the settings, so A's name and
        // brightness, which had failed to save earlier, reach the file with it.
        rig.model->setCalibration(B, curveA);
        rig.store->waitForDisk();
        QCOMPARE(rig.model->saveFailure(), std::nullopt);
        // The second signal is the one for the failure being cleared.
        QCOMPARE(published.size(), 2);
        QCOMPARE(rig.saved()->profiles.value(A).customName, QStringLiteral("Left"));
        QCOMPARE(rig.saved()->profiles.value(A).lastBrightness, 30.0);
        QCOMPARE(rig.saved()->profiles.value(B).calibration, curveA);
        rig.settle();
    }

    // Both outcomes are tried because each ends the task in a different way, and neither may touch
    // the model that no longer exists.
    void writeOutlivesTheModel_data()
    {
        QTest::addColumn<Answer>("answer");

        QTest::addRow("write succeeds") << Answer::succeed();
        QTest::addRow("write fails") << Answer::fail(QStringLiteral("refused"));
    }
    void writeOutlivesTheModel()
    {
        QFETCH(Answer, answer);
        Rig rig;
        rig.writeSettings(exampleSettings(false));
        rig.startAndRead();
        rig.ddc->answerWrites(monitorA.displayID, Answer::hold());

        const qint64 changedAt = rig.clock.nsecsElapsed();
        rig.model->updateBrightness(30, A);
        // Destroyed in the same turn of the event loop as the change, so the write is surely still
        // resting. It must neither be dropped nor be sent early: the user's last value still has
        // to reach the monitor after the full rest.
        rig.model.reset();

        QTRY_COMPARE_WITH_TIMEOUT(rig.ddc->heldWrites(), 1, patience);
        const ScriptedBackend::Call write = rig.ddc->writes().first();
        QCOMPARE(write.value, 30.0);
        QVERIFY(write.atNanoseconds - changedAt >= restNanoseconds);

        rig.ddc->releaseWrite(answer);
        // The task lets its back-end go when it ends; it reads nothing without a model.
        rig.settle();
        // The one read is from the start. With a model present, a failed write would be followed
        // by a second.
        QCOMPARE(rig.ddc->reads().size(), 1);
    }
};

// Runs the tests under a QCoreApplication, with no GUI, which still provides the event loop that
// the timers and posted events need. The include after it brings in the meta-object code, as the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestAppModel)
#include "tst_appmodel.moc"

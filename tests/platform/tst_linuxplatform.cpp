#include "platform/linux/DdcHelperController.h"
#include "platform/linux/LinuxPlatform.h"

#include "calibration/SettingsStore.h"
#include "model/AppModel.h"

#include "DdcEmulator.h"
#include "FakeTool.h"
#include "FutureOutcome.h"
#include "PrivateBus.h"
#include "SysfsFixture.h"

#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <unistd.h>

namespace {

const QString login1 = QStringLiteral("org.freedesktop.login1");
const QString sessionPath = QStringLiteral("/org/freedesktop/login1/session/auto");
// vendor-product-serial-display number: the monitor on card0-DP-1 (0x000A01), the panel on card0-eDP-1
// (0x000E01).
const QString monitorID = QStringLiteral("12726-4097-0-2561");
const QString panelID = QStringLiteral("12720-12291-0-3585");
// The TV on card0-HDMI-A-1 (0x000B01).
const QString tvID = QStringLiteral("12726-8194-0-2817");

// Every wait: long enough that only a real fault, never a loaded machine, runs out of it.
constexpr int patience = 60'000;
// A value goes to the hardware once it has rested 90 ms.
constexpr qint64 restMilliseconds = 90;

const ConnectedDisplay *find(const AppModel &model, const QString &id)
{
    for (const ConnectedDisplay &display : model.displays()) {
        if (display.id == id)
            return &display;
    }
    return nullptr;
}

bool available(const AppModel &model, const QString &id)
{
    const ConnectedDisplay *display = find(model, id);
    return display && display->capability.kind() == DDCCapability::Kind::available;
}

} // namespace

class TestLinuxPlatform : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void syncChangeReachesBothBackEnds();
    void syncDragThroughTheRealDdcutil_data();
    void syncDragThroughTheRealDdcutil();
};

// A laptop with its panel on the backlight and a monitor on DisplayPort, composed as the
// application composes it, over a fixture tree, a fake ddcutil and a stand-in logind.
void TestLinuxPlatform::syncChangeReachesBothBackEnds()
{
    SysfsFixture sysfs;
    sysfs.addCard(0, QStringLiteral("0000:00:02.0"));
    const QString panel = sysfs.addConnector(0, QStringLiteral("card0-eDP-1"), "connected", "enabled",
        edidFixture(QStringLiteral("laptop-panel-without-name")));
    sysfs.addBacklight(panel, QStringLiteral("intel_backlight"), QStringLiteral("raw"), 1000, 400);
    const QString monitor = sysfs.addConnector(
        0, QStringLiteral("card0-DP-1"), "connected", "enabled", edidFixture(QStringLiteral("monitor-with-extension")));
    sysfs.addI2cChild(monitor, 5);
    sysfs.addConnector(0, QStringLiteral("card0-HDMI-A-1"), "disconnected", "disabled");

    FakeDdcutil ddcutil;
    ddcutil.answer(QStringLiteral("getvcp"),
        "VCP code 0x10 (Brightness                    ): current value =   120, max value =   200\n");

    PrivateBus bus;
    RecordingObject logind;
    QDBusConnection logindConnection = bus.connect(QStringLiteral("logind"));
    QVERIFY(logindConnection.registerService(login1));
    QVERIFY(logindConnection.registerVirtualObject(sessionPath, &logind));

    // The monitor is brighter than the panel: at the same percentage it gives twice the nits.
    const QTemporaryDir settingsFolder;
    PersistedSettings stored;
    stored.profiles.insert(
        monitorID, DisplayProfile{monitorID, QStringLiteral("Desk"), CalibrationProfile{{{0, 20}, {100, 680}}}, 10});
    SettingsStore(settingsFolder.path()).save(stored);

    LinuxPlatformSetup setup;
    setup.settingsFolder = settingsFolder.path();
    setup.drmRoot = sysfs.drmRoot();
    setup.backlightRoot = sysfs.backlightRoot();
    setup.ddcutilLocations = {ddcutil.path()};
    setup.ddcHelperLocations = QStringList{};
    setup.bus = bus.connect(QStringLiteral("application"));
    const PlatformServices services = makeLinuxPlatformServices(setup);

    {
        AppModel model(services.store, services.ddc, services.builtIn, services.displaySource);
        QCOMPARE(model.displays().size(), 2);
        QCOMPARE(model.displays()[0].id, monitorID);
        QCOMPARE(model.displays()[0].systemName, QStringLiteral("LV DESK 24"));
        QCOMPARE(model.displays()[1].id, panelID);
        QVERIFY(model.displays()[1].isBuiltIn);

        QVERIFY(QTest::qWaitFor([&] { return available(model, monitorID) && available(model, panelID); }, patience));
        QCOMPARE(find(model, monitorID)->brightness, 60.0); // 120 of 200
        QCOMPARE(find(model, panelID)->brightness, 40.0); // 400 of 1000
        QCOMPARE(ddcutil.takeCalls(),
            (QStringList{QStringLiteral("[--version]"), QStringLiteral("[--bus][5][--maxtries][3,3,3][getvcp][10]")}));

        // Panel to 50 %: 185 nits, which the monitor gives at 25 %.
        QElapsedTimer sinceChange;
        sinceChange.start();
        model.updateBrightness(50, panelID);
        QCOMPARE(find(model, panelID)->brightness, 50.0);
        QCOMPARE(find(model, monitorID)->brightness, 25.0);

        QStringList calls;
        QVERIFY(QTest::qWaitFor(
            [&] {
                calls += ddcutil.takeCalls();
                return !calls.isEmpty() && !logind.calls().isEmpty();
            },
            patience));
        QVERIFY(sinceChange.elapsed() >= restMilliseconds);
        // The maximum of the first read serves the write: one child.
        QCOMPARE(calls, QStringList{QStringLiteral("[--bus][5][--maxtries][3,3,3][setvcp][10][50]")});
        const QList<QDBusMessage> logindCalls = logind.calls();
        QCOMPARE(logindCalls.size(), 1);
        QCOMPARE(logindCalls[0].member(), QStringLiteral("SetBrightness"));
        QCOMPARE(logindCalls[0].signature(), QStringLiteral("ssu"));
        const QVariantList arguments{QStringLiteral("backlight"), QStringLiteral("intel_backlight"), quint32(500)};
        QCOMPARE(logindCalls[0].arguments(), arguments);

        const PersistedSettings saved = services.store->load();
        QCOMPARE(saved.lastSourceID, std::optional(panelID));
        QCOMPARE(saved.profiles.value(monitorID).lastBrightness, 25.0);
        QCOMPARE(saved.profiles.value(monitorID).customName, QStringLiteral("Desk"));
        QCOMPARE(saved.profiles.value(panelID).lastBrightness, 50.0);

        // The tool logs its call before it reads its answer: new answers wait until the write has
        // ended (its task holds the back-end until then).
        QVERIFY(QTest::qWaitFor([&] { return services.ddc.use_count() == 2; }, patience));
        // A write the monitor refuses reaches the user, and the monitor is read again.
        ddcutil.answer(QStringLiteral("setvcp"), {}, "Verification failed for feature 10\n", 1);
        model.updateBrightness(20, panelID);
        QVERIFY(QTest::qWaitFor([&] { return model.errorMessage().has_value(); }, patience));
        QCOMPARE(*model.errorMessage(),
            QStringLiteral(
                "Desk: The monitor did not take the brightness it was sent over DDC/CI. Lumivale will try again at "
                "the next change of brightness."));
        QVERIFY(QTest::qWaitFor(
            [&] {
                calls += ddcutil.takeCalls();
                return calls.size() == 3;
            },
            patience));
        QCOMPARE(calls.last(), QStringLiteral("[--bus][5][--maxtries][3,3,3][getvcp][10]"));
    }
    logindConnection.unregisterObject(sessionPath);
}

// The same laptop with a TV on HDMI as well, composed as the application composes it, with the real
// ddcutil talking to emulated monitors: a drag of the panel's slider ends in exactly one Set VCP per
// monitor, with the planner's values, once the last change has rested for the write delay. Through
// lumivale-ddc when it is there, and through the ddcutil command.
void TestLinuxPlatform::syncDragThroughTheRealDdcutil_data()
{
    QTest::addColumn<bool>("helper");

    QTest::addRow("ddcutil command") << false;
    QTest::addRow("lumivale-ddc") << true;
}

void TestLinuxPlatform::syncDragThroughTheRealDdcutil()
{
    QFETCH(bool, helper);
    const std::optional<QString> ddcutil = DdcEmulator::ddcutil();
    if (!ddcutil)
        QSKIP("/usr/bin/ddcutil is not installed (scripts/packages.txt installs it), so the real ddcutil is not "
              "tested");
#ifndef LUMIVALE_DDC_HELPER
    if (helper)
        QSKIP("lumivale-ddc is not built here (libddcutil-dev, in scripts/packages.txt, is missing)");
#endif
    if (helper && geteuid() != 0)
        QSKIP("the emulated buses are given to libddcutil in a mount namespace, which needs root");

    SysfsFixture sysfs;
    sysfs.addCard(0, QStringLiteral("0000:00:02.0"));
    const QString panel = sysfs.addConnector(0, QStringLiteral("card0-eDP-1"), "connected", "enabled",
        edidFixture(QStringLiteral("laptop-panel-without-name")));
    sysfs.addBacklight(panel, QStringLiteral("intel_backlight"), QStringLiteral("raw"), 1000, 400);
    sysfs.addI2cChild(sysfs.addConnector(0, QStringLiteral("card0-DP-1"), "connected", "enabled",
                          edidFixture(QStringLiteral("monitor-with-extension"))),
        5);
    sysfs.addDdcLink(sysfs.addConnector(0, QStringLiteral("card0-HDMI-A-1"), "connected", "enabled",
                         edidFixture(QStringLiteral("name-in-last-descriptor"))),
        3);

    PrivateBus bus;
    RecordingObject logind;
    QDBusConnection logindConnection
        = bus.connect(QStringLiteral("logind for the drag, ") + QString::fromUtf8(QTest::currentDataTag()));
    QVERIFY(logindConnection.registerService(login1));
    QVERIFY(logindConnection.registerVirtualObject(sessionPath, &logind));

    // After the bus, so that only ddcutil and its children load the emulator.
    DdcEmulator emulator;
    emulator.addMonitor(5, edidFixture(QStringLiteral("monitor-with-extension")), 120, 200);
    emulator.addMonitor(
        3, edidFixture(QStringLiteral("name-in-last-descriptor")), 30, 100, QStringLiteral("i915 gmbus dpc"));

    // All three reach 20 to 220 nits: the panel up to 420, the monitor up to 820, the TV up to 220.
    const QTemporaryDir settingsFolder;
    PersistedSettings stored;
    for (const auto &[id, top] : {std::pair(panelID, 420.0), std::pair(monitorID, 820.0), std::pair(tvID, 220.0)})
        stored.profiles.insert(id, DisplayProfile{id, id, CalibrationProfile{{{0, 20}, {100, top}}}, 50});
    SettingsStore(settingsFolder.path()).save(stored);

    LinuxPlatformSetup setup;
    setup.settingsFolder = settingsFolder.path();
    setup.drmRoot = sysfs.drmRoot();
    setup.backlightRoot = sysfs.backlightRoot();
    setup.ddcutilLocations = {*ddcutil};
    setup.ddcHelperLocations = QStringList{};
#ifdef LUMIVALE_DDC_HELPER
    if (helper) {
        setup.ddcHelperLocations = QStringList{QStringLiteral(LUMIVALE_DDC_HELPER)};
        setup.ddcHelperLauncher = QStringList{QStringLiteral(LUMIVALE_DDCEMU_WITH_I2C_CLASS)};
    }
#endif
    setup.bus = bus.connect(QStringLiteral("application for the drag, ") + QString::fromUtf8(QTest::currentDataTag()));
    const PlatformServices services = makeLinuxPlatformServices(setup);
    const auto *channel = dynamic_cast<const DdcHelperController *>(services.ddc.get());
    QCOMPARE(channel != nullptr, helper);

    {
        AppModel model(services.store, services.ddc, services.builtIn, services.displaySource);
        QCOMPARE(model.displays().size(), 3);
        QVERIFY(QTest::qWaitFor(
            [&] { return available(model, monitorID) && available(model, tvID) && available(model, panelID); },
            patience));
        QCOMPARE(find(model, monitorID)->brightness, 60.0); // 120 of 200
        QCOMPARE(find(model, tvID)->brightness, 30.0);
        QCOMPARE(find(model, panelID)->brightness, 40.0); // 400 of 1000

        // The panel's slider dragged from 10 % to 40 %, every step at once, so that no step can rest
        // for the write delay however slow the machine is. 40 % of the panel is 180 nits, which the
        // monitor gives at 20 % (40 of 200) and the TV at 80 %.
        qint64 beforeLastChange = 0;
        for (int percent = 10; percent <= 40; percent += 2) {
            beforeLastChange = DdcEmulator::now();
            model.updateBrightness(percent, panelID);
        }
        QCOMPARE(find(model, monitorID)->brightness, 20.0);
        QCOMPARE(find(model, tvID)->brightness, 80.0);

        QVERIFY(QTest::qWaitFor([&] { return emulator.setVcps().size() >= 2 && !logind.calls().isEmpty(); }, patience));
        // A write still queued behind those would have run before this read.
        QCOMPARE(outcomeOf(services.ddc->readBrightness(0x00'0A'01)).value, 20.0);
        QCOMPARE(model.errorMessage(), std::nullopt);

        QList<DdcEmulator::SetVcp> sets = emulator.setVcps();
        std::sort(sets.begin(), sets.end(), [](const auto &a, const auto &b) { return a.bus < b.bus; });
        QCOMPARE(sets.size(), 2);
        QCOMPARE(sets[0].bus, 3);
        QCOMPARE(sets[0].value, 80);
        QCOMPARE(sets[1].bus, 5);
        QCOMPARE(sets[1].value, 40);
        const qint64 delay = restMilliseconds * 1'000'000;
        for (const DdcEmulator::SetVcp &set : sets) {
            QCOMPARE(set.feature, 0x10);
            const QString after = QStringLiteral("Set VCP on bus %1 came %2 ms after the last change")
                                      .arg(set.bus)
                                      .arg(double(set.nanoseconds - beforeLastChange) / 1e6);
            QVERIFY2(set.nanoseconds - beforeLastChange >= delay, qPrintable(after));
        }
        const QList<QDBusMessage> logindCalls = logind.calls();
        QCOMPARE(logindCalls.size(), 1);
        const QVariantList arguments{QStringLiteral("backlight"), QStringLiteral("intel_backlight"), quint32(400)};
        QCOMPARE(logindCalls[0].arguments(), arguments);
        if (channel) {
            QCOMPARE(channel->helperStarts(), 1);
            QVERIFY(!channel->usesFallback());
        }
    }
    logindConnection.unregisterObject(sessionPath);
}

QTEST_GUILESS_MAIN(TestLinuxPlatform)
#include "tst_linuxplatform.moc"

// Start-up at scale, measured from inside the real application: a settings file with PROFILES stored
// profiles (a user who met many monitors over the years) and a sysfs tree with CONNECTORS connected
// monitors, each with an EDID, discovered by the real DRM display source. Prints the main thread's
// time for the settings load, for discovery, for the model and views to be built, and to the panel's
// first frame (offscreen, software renderer).
//   startup_probe <profiles> <connectors>
#include "InstantDisplays.h"
#include "SignalCall.h"
#include "app/LumivaleApp.h"
#include "app/ViewLibrary.h"
#include "calibration/SettingsStore.h"
#include "displays/DDCControlling.h"
#include "model/AppModel.h"
#include "platform/LoginItem.h"
#include "platform/linux/DrmDisplaySource.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <utility>

namespace {

// A base block with a name descriptor: vendor DEL, product 0xA0C4, the given serial.
QByteArray edid(quint32 serial)
{
    QByteArray bytes(128, '\0');
    for (int i = 1; i < 7; ++i)
        bytes[i] = char(0xFF);
    bytes[8] = char(0x10);
    bytes[9] = char(0xAC);
    bytes[10] = char(0xC4);
    bytes[11] = char(0xA0);
    for (int i = 0; i < 4; ++i)
        bytes[12 + i] = char(serial >> (8 * i));
    bytes[18] = 1;
    bytes[19] = 4;
    const QByteArray name = QByteArrayLiteral("\0\0\0\xFC\0DELL U2720Q\n ");
    bytes.replace(qsizetype(54), name.size(), name);
    char sum = 0;
    for (int i = 0; i < 127; ++i)
        sum = char(sum + bytes[i]);
    bytes[127] = char(-sum);
    return bytes;
}

void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 3)
        return 2;
    const int profiles = QByteArray(argv[1]).toInt();
    const int connectors = QByteArray(argv[2]).toInt();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");

    // The fixtures are made before the clock that counts starts.
    QTemporaryDir dir;
    const QString drm = dir.filePath(QStringLiteral("drm"));
    for (int c = 0; c < connectors; ++c) {
        const QString folder = drm + QStringLiteral("/card%1-DP-%2").arg(c / 8).arg(c % 8 + 1);
        QDir().mkpath(folder);
        write(folder + QStringLiteral("/status"), "connected\n");
        write(folder + QStringLiteral("/enabled"), "enabled\n");
        write(folder + QStringLiteral("/edid"), edid(quint32(1000 + c)));
    }
    const QString settingsFolder = dir.filePath(QStringLiteral("Lumivale"));
    {
        PersistedSettings settings{true, std::nullopt, {}};
        for (int p = 0; p < profiles; ++p) {
            const QString id = QStringLiteral("4268-41156-%1-%2").arg(5000 + p).arg(2561 + p);
            CalibrationProfile curve{{{0, 20}, {25, 90}, {50, 170}, {75, 260}, {100, 350}}};
            settings.profiles.insert(id, {id, QStringLiteral("Monitor number %1").arg(p), curve, 40});
        }
        SettingsStore(settingsFolder).save(settings);
    }

    QElapsedTimer clock;
    clock.start();
    QApplication application(argc, argv);
    const qint64 application_ns = clock.nsecsElapsed();
    auto store = std::make_shared<SettingsStore>(settingsFolder);
    QElapsedTimer loadClock;
    loadClock.start();
    const PersistedSettings loaded = store->load();
    const qint64 load_ns = loadClock.nsecsElapsed();
    if (loaded.profiles.size() != profiles)
        qFatal("loaded %lld profiles", qlonglong(loaded.profiles.size()));
    auto backend = instantBackend();
    auto source = std::make_shared<DrmDisplaySource>(drm);
    QElapsedTimer discoveryClock;
    discoveryClock.start();
    const qsizetype online = source->onlineDisplays().size();
    const qint64 discovery_ns = discoveryClock.nsecsElapsed();

    QElapsedTimer modelClock;
    modelClock.start();
    {
        AppModel alone(store, backend, backend, source);
    }
    const qint64 model_ns = modelClock.nsecsElapsed();
    const qint64 beforeApp = clock.nsecsElapsed();
    // The views loaded as the application loads them.
    LumivaleApp app(PlatformServices{store, backend, backend, source, std::make_unique<ScriptedLoginItem>()},
        ViewLibrary::maker({QStringLiteral(LUMIVALE_VIEWS_FOLDER)}));
    app.start(LumivaleApp::Presentation::window);
    const qint64 started = clock.nsecsElapsed();
    if (app.model().displays().size() != connectors || online != connectors)
        qFatal("%lld displays", qlonglong(app.model().displays().size()));
    bool shown = false;
    QWindow *panel = app.panel();
    if (!panel)
        qFatal("no panel");
    new SignalCall(panel, SIGNAL(frameSwapped()), [&] {
        const qint64 frame = clock.nsecsElapsed();
        if (std::exchange(shown, true))
            return;
        std::printf("profiles %d connectors %d: load %.2f ms, discovery alone %.2f ms, a model alone %.1f ms, model "
                    "and views built "
                    "%.1f ms, first frame %.1f ms after QApplication was made (%.1f ms with it)\n",
            profiles, connectors, double(load_ns) / 1e6, double(discovery_ns) / 1e6, double(model_ns) / 1e6,
            double(started - beforeApp) / 1e6, double(frame - application_ns) / 1e6, double(frame) / 1e6);
        QCoreApplication::quit();
    });
    QTimer::singleShot(10'000, &application, [] { qFatal("no frame within 10 s"); });
    return application.exec();
}

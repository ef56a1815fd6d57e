// The application as main() runs it (LumivaleApp::exec), composed with the Linux platform over a
// sysfs fixture and emulated monitors, for tst_quitwrites: its brightness is moved from its standard
// input, since a test cannot reach the sliders of a window rendered offscreen.
//   quit_probe <drm root> <backlight root> <settings folder>
// Prints "ready" once every display is read ("unavailable <reason>" when one cannot be). Each line "<value>
// [quit|term|int|hup]" moves the first display to that value (sync on) and prints "moved <value>"; then, within the
// same turn of the event loop, so that the value is sure to be resting still, it quits as the Quit item does, or sends
// itself SIGTERM, SIGINT or SIGHUP.
#include "app/LumivaleApp.h"
#include "calibration/Models.h"
#include "model/AppModel.h"
#include "platform/linux/LinuxPlatform.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cstdio>

#include <csignal>
#include <unistd.h>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    if (argc != 4)
        return 2;
    LinuxPlatformSetup setup;
    setup.drmRoot = QString::fromLocal8Bit(argv[1]);
    setup.backlightRoot = QString::fromLocal8Bit(argv[2]);
    setup.settingsFolder = QString::fromLocal8Bit(argv[3]);
    setup.ddcHelperLocations = QStringList{}; // the ddcutil command, which sees the emulated monitors
    LumivaleApp app(makeLinuxPlatformServices(setup), [](const LumivaleViews::Context &, QString &error) {
        error = QStringLiteral("no views in the probe");
        return std::unique_ptr<LumivaleViews>();
    });

    QTimer ready;
    ready.setInterval(10);
    // What it still waits for, now and then, on the error channel the test passes on: a test that gave
    // up waiting for "ready" then says why.
    QElapsedTimer sinceSaid;
    sinceSaid.start();
    QObject::connect(&ready, &QTimer::timeout, &app, [&] {
        const QList<ConnectedDisplay> &displays = app.model().displays();
        if (sinceSaid.elapsed() >= 5000) {
            sinceSaid.restart();
            QStringList states;
            for (const ConnectedDisplay &display : displays)
                states.append(QStringLiteral("%1 kind %2").arg(display.id).arg(int(display.capability.kind())));
            std::fprintf(stderr, "quit_probe: not ready: %lld displays: %s\n", static_cast<long long>(displays.size()),
                qPrintable(states.join(QStringLiteral(", "))));
        }
        for (const ConnectedDisplay &display : displays) {
            if (display.capability.kind() == DDCCapability::Kind::unavailable) {
                ready.stop();
                std::printf("unavailable %s\n", qPrintable(display.capability.reason()));
                std::fflush(stdout);
                return;
            }
        }
        if (displays.isEmpty() || std::any_of(displays.cbegin(), displays.cend(), [](const ConnectedDisplay &d) {
                return d.capability.kind() != DDCCapability::Kind::available;
            }))
            return;
        ready.stop();
        std::printf("ready\n");
        std::fflush(stdout);
    });
    ready.start();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char bytes[256];
        const ssize_t size = ::read(STDIN_FILENO, bytes, sizeof bytes);
        if (size <= 0) {
            input.setEnabled(false);
            return;
        }
        pending.append(bytes, size);
        qsizetype end = 0;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QList<QByteArray> words = pending.left(end).split(' ');
            pending.remove(0, end + 1);
            const double value = words.first().toDouble();
            app.model().updateBrightness(value, app.model().displays().first().id);
            std::printf("moved %g\n", value);
            std::fflush(stdout);
            const QByteArray action = words.value(1);
            if (action == "quit")
                app.terminate();
            else if (action == "term")
                ::kill(::getpid(), SIGTERM);
            else if (action == "int")
                ::kill(::getpid(), SIGINT);
            else if (action == "hup")
                ::kill(::getpid(), SIGHUP);
        }
    });
    return app.exec();
}

// Renders the panel and the settings window, as the application draws them, into PNG files:
//   lumivale-screenshots <folder>   writes <folder>/panel.png, <folder>/panel-dark.png,
//                                   <folder>/settings.png, <folder>/assistant.png,
//                                   <folder>/settings-monitors.png and <folder>/settings-dark.png
// The application itself runs over three sample displays: the built-in panel, an external monitor
// with its own calibration whose last write failed, and a second monitor of the same model that
// cannot be controlled, with the reason why.

#include "ListedDisplays.h"
#include "ScriptedBackend.h"
#include "ScriptedLoginItem.h"
#include "app/LumivaleApp.h"
#include "calibration/SettingsStore.h"
#include "displays/DisplayManager.h"
#include "model/AppModel.h"
#include "ui/MatchAssistant.h"
#include "ui/QuickViews.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPalette>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <functional>

Q_IMPORT_QML_PLUGIN(LumivalePlugin)

namespace {

struct SampleDisplays {
    static constexpr OnlineDisplay builtIn{1, 1552, 41240, 0, true};
    static constexpr OnlineDisplay external{2, 4268, 41370, 808530252, false};
    static constexpr OnlineDisplay second{3, 4268, 41370, 808530253, false};

    static std::shared_ptr<ListedDisplays> listed()
    {
        auto displays = std::make_shared<ListedDisplays>();
        displays->online = {builtIn, external, second};
        displays->screenList = {{builtIn.displayID, QString(), QStringLiteral("eDP-1")},
            {external.displayID, QStringLiteral("DELL U2720Q"), QStringLiteral("DP-1")},
            {second.displayID, QStringLiteral("DELL U2720Q"), QStringLiteral("HDMI-A-1")}};
        return displays;
    }
};

// A dark colour scheme like those of the desktops' dark themes.
QPalette darkScheme()
{
    const QColor window(0x35, 0x35, 0x35);
    const QColor base(0x2a, 0x2a, 0x2a);
    const QColor text(0xf0, 0xf0, 0xf0);
    QPalette palette(
        text, window, window.lighter(130), window.darker(150), window.darker(120), text, Qt::white, base, window);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::PlaceholderText, QColor(0xa0, 0xa0, 0xa0));
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, QColor(0x80, 0x80, 0x80));
    palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x60, 0x60, 0x60));
    return palette;
}

QString idOf(const OnlineDisplay &d)
{
    return DisplayManager::identityString(d.vendor, d.model, d.serial, d.displayID);
}

// Runs the event loop until done() holds or the time (ms) has passed.
bool waitFor(const std::function<bool()> &done, qint64 limit = 10'000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limit)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

bool grab(QWindow *view, const QString &path)
{
    auto *window = qobject_cast<QQuickWindow *>(view);
    if (!window)
        return false;
    // The first grab lays the items out, which may resize the window; the second shows the result.
    window->grabWindow();
    waitFor([] { return false; }, 200);
    const QImage image = window->grabWindow();
    std::printf("%s: %d x %d\n", qPrintable(path), image.width(), image.height());
    return image.save(path);
}

// The calibration assistant in the settings window at its second step: the built-in panel matched
// against the external monitor, the first match recorded.
bool grabAssistant(LumivaleApp &app, const QDir &output)
{
    auto *window = qobject_cast<QQuickWindow *>(app.settingsWindow());
    auto *assistant = window ? window->contentItem()->findChild<MatchAssistant *>() : nullptr;
    const QString laptop = idOf(SampleDisplays::builtIn);
    if (!assistant)
        return false;
    assistant->open(laptop);
    assistant->begin();
    assistant->moveTarget(38);
    assistant->useMatch();
    assistant->moveTarget(61);
    const bool shown = assistant->step() == 2 && grab(window, output.filePath(QStringLiteral("assistant.png")));
    assistant->cancel();
    return shown;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", qPrintable(arguments.value(0)));
        return 2;
    }
    const QDir output(arguments.at(1));
    QTemporaryDir folder;

    PersistedSettings settings;
    settings.syncEnabled = true;
    const QString builtInID = idOf(SampleDisplays::builtIn);
    const QString externalID = idOf(SampleDisplays::external);
    const QString secondID = idOf(SampleDisplays::second);
    settings.profiles.insert(
        builtInID, DisplayProfile{builtInID, QStringLiteral("Laptop"), CalibrationProfile::defaultProfile(), 55});
    settings.profiles.insert(externalID,
        DisplayProfile{externalID, QStringLiteral("Desk monitor"),
            CalibrationProfile{{{0, 45}, {25, 118}, {60, 240}, {100, 410}}}, 60});
    settings.profiles.insert(
        secondID, DisplayProfile{secondID, QStringLiteral("Side monitor"), CalibrationProfile::defaultProfile(), 50});
    auto store = std::make_shared<SettingsStore>(folder.filePath(QStringLiteral("settings")));
    store->save(settings);

    // Back-ends that answer at once; the external monitor's writes fail, the second cannot be read.
    auto ddc = std::make_shared<ScriptedBackend>(ScriptedBackend::Pace::atOnce);
    auto builtIn = std::make_shared<ScriptedBackend>(ScriptedBackend::Pace::atOnce);
    builtIn->answerReads(SampleDisplays::builtIn.displayID, Answer::succeed(55));
    ddc->answerReads(SampleDisplays::external.displayID, Answer::succeed(60));
    ddc->answerWrites(SampleDisplays::external.displayID,
        Answer::fail(QStringLiteral("The monitor did not answer over DDC/CI. Lumivale will try again at the next "
                                    "change of brightness.")));
    ddc->answerReads(SampleDisplays::second.displayID,
        Answer::fail(QStringLiteral("Permission to use the monitor's I2C bus was denied. Add yourself to the i2c "
                                    "group (sudo usermod -aG i2c $USER), then log out and back in.")));

    // The login item is not registered: the pictures show the form before the user turns launch at
    // login on.
    LumivaleApp app(
        PlatformServices{store, ddc, builtIn, SampleDisplays::listed(), std::make_shared<ScriptedLoginItem>()},
        &QuickViews::make);
    app.start();
    AppModel &model = app.model();
    const bool read = waitFor([&] {
        for (const ConnectedDisplay &display : model.displays()) {
            if (display.capability.kind() == DDCCapability::Kind::unknown)
                return false;
        }
        return model.displays().size() == 3;
    });
    // A write to the external monitor that fails puts up the error line.
    model.updateBrightness(64, externalID);
    const bool failed = waitFor([&] { return model.errorMessage().has_value(); });
    if (!read || !failed) {
        std::fprintf(stderr, "the sample displays did not settle\n");
        return 1;
    }

    app.openWindow(LumivaleApp::settingsIdentifier);
    if (!output.mkpath(QStringLiteral(".")) || !grab(app.panel(), output.filePath(QStringLiteral("panel.png")))
        || !grab(app.settingsWindow(), output.filePath(QStringLiteral("settings.png"))) || !grabAssistant(app, output))
        return 1;
    // The two monitors of one model, each section with its connector: the window made tall enough.
    QWindow *settingsWindow = app.settingsWindow();
    settingsWindow->resize(520, 1040);
    if (!grab(settingsWindow, output.filePath(QStringLiteral("settings-monitors.png"))))
        return 1;
    // The desktop switches to a dark scheme; the views follow.
    QApplication::setPalette(darkScheme());
    settingsWindow->resize(520, 440);
    return grab(app.panel(), output.filePath(QStringLiteral("panel-dark.png")))
            && grab(settingsWindow, output.filePath(QStringLiteral("settings-dark.png")))
        ? 0
        : 1;
}

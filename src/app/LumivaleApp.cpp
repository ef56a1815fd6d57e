#include "app/LumivaleApp.h"

#include "app/PanelPlacement.h"
#include "app/QuitSignals.h"
#include "app/TrayClickPoint.h"
#include "app/TrayIcon.h"
#include "app/TrayScroll.h"
#include "displays/SystemEvents.h"
#include "model/AppModel.h"
#include "model/OutsideChangeFollower.h"
#include "platform/ApplicationActivation.h"
#ifndef Q_OS_MACOS
#include "app/TrayHostWatcher.h"
#include "app/X11PanelHints.h"
#endif

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QSessionManager>
#include <QSysInfo>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace {

constexpr int panelWidth = 360;
// A click on the tray icon first takes the focus from the panel, which hides it; the activation
// that follows must not show it again.
constexpr qint64 reopenGuardMs = 300;
// What the panel leaves free of its screen's work area, above and below it.
constexpr int screenMargin = 8;

// A Wayland client can neither place its top-level windows nor learn where they are.
bool compositorPlacesWindows()
{
    return QGuiApplication::platformName().startsWith(u"wayland");
}

} // namespace

LumivaleApp::LumivaleApp(PlatformServices services, LumivaleViews::Maker makeViews, QObject *parent)
    : QObject(parent)
    , m_model(std::make_unique<AppModel>(std::move(services.store), std::move(services.ddc),
          std::move(services.builtIn), std::move(services.displaySource)))
    , m_loginItem(std::move(services.loginItem))
    , m_events(std::move(services.events))
    , m_makeViews(std::move(makeViews))
{
    if (!m_events)
        return;
    m_follower = std::make_unique<OutsideChangeFollower>(*m_model, *m_events);
    // A new output is announced by the desktop once it has lit it up, which a plug event can precede.
    connect(qGuiApp, &QGuiApplication::screenAdded, m_follower.get(), &OutsideChangeFollower::displaysMayHaveChanged);
    connect(qGuiApp, &QGuiApplication::screenRemoved, m_follower.get(), &OutsideChangeFollower::displaysMayHaveChanged);
}

LumivaleViews *LumivaleApp::views()
{
    // Made when a view is first needed: a tray icon alone has no use for Qt Quick and the QML engine.
    if (!m_views) {
        // Qt reads the desktop's font configuration when a font is first used, which the views' first
        // frame waits for; read on a worker now, it overlaps the loading of the views.
        if (m_fonts.isFinished()) // as a future made by default is
            m_fonts = QtConcurrent::run([] { QFontDatabase::families(); });
        QString error;
        m_views = m_makeViews({*m_model, *m_loginItem, *this, m_windowStateFile}, error);
        if (!m_views)
            showViewFailure(error);
    }
    return m_views.get();
}

void LumivaleApp::showViewFailure(const QString &reason)
{
    const QString text = tr("Lumivale could not load its panel: %1").arg(reason);
    qWarning("%s", qPrintable(text));
    m_viewFailure = text;
    if (m_tray)
        m_tray->setToolTip(text);
    if (m_failure) {
        m_failure->raise();
        m_failure->activateWindow();
        return;
    }
    m_failure = new QMessageBox(QMessageBox::Critical, QStringLiteral("Lumivale"), text, QMessageBox::Close);
    m_failure->setAttribute(Qt::WA_DeleteOnClose);
    // Without a tray there is nothing else left to reach the application by.
    if (!m_tray)
        connect(m_failure, &QDialog::finished, this, &LumivaleApp::terminate);
    m_failure->open();
}

QWindow *LumivaleApp::panelWindow()
{
    if (m_panel)
        return m_panel;
    LumivaleViews *made = views();
    if (!made)
        return nullptr;
    // Made on first use: loading the panel's QML takes about 15 MB, which a tray icon alone does not need.
    m_panel = &made->panel();
    m_panel->setObjectName(QStringLiteral("panel"));
    m_panel->setTitle(QStringLiteral("Lumivale"));
    m_panel->setMinimumWidth(panelWidth);
    m_panel->setMaximumWidth(panelWidth);
    // What the panel shows is what the monitors have now, whoever set them meanwhile.
    connect(m_panel, &QWindow::visibleChanged, m_model.get(), [this](bool visible) {
        if (visible)
            m_model->readExternalDisplays();
    });
    if (m_tray)
        setUpPanelForTray();
    return m_panel;
}

void LumivaleApp::setUpPanelForTray()
{
    // Under the tray icon where the panel can be placed there; on Wayland it opens wherever
    // the compositor puts it, so there it is an ordinary window with the system's decoration.
    if (!compositorPlacesWindows()) {
        m_panel->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        // The panel takes its height from its content, which is laid out only once it shows (and
        // grows with an error line): keep it where it belongs to its icon, and on the screen.
        connect(m_panel, &QWindow::heightChanged, this, [this] {
            if (m_placement && m_panel->isVisible())
                m_panel->setPosition(
                    PanelPlacement::position(m_placement->first, m_placement->second, m_panel->size()));
        });
    }
    connect(m_panel, &QWindow::activeChanged, this, [this] {
        if (!m_panel->isVisible())
            return;
        // Only a focus it had since it showed counts: the X server's focus-out for the window as it
        // was before (a stand-in window hidden as the tray came, a panel hidden by its icon) can come
        // after the show, and hid the panel the user had just opened.
        if (m_panel->isActive()) {
            m_panelFocusedSinceShown = true;
        } else if (m_panelFocusedSinceShown) {
            m_panel->hide();
            m_sinceAutoHide.start();
        }
    });
}

LumivaleApp::~LumivaleApp()
{
    // The views go before the model they show; the font reading ends while Qt is still there.
    m_follower.reset();
    delete m_failure.data();
    m_views.reset();
    m_fonts.waitForFinished();
}

QWindow *LumivaleApp::panel() const
{
    // Making the panel on first use changes no state a caller can observe otherwise.
    return const_cast<LumivaleApp *>(this)->panelWindow();
}

QWindow *LumivaleApp::settingsWindow() const
{
    return m_views ? m_views->settingsWindow() : nullptr;
}

void LumivaleApp::start(Presentation presentation)
{
    const bool automatic = presentation == Presentation::automatic;
    if (automatic) {
#ifdef Q_OS_MACOS
        presentation = QSystemTrayIcon::isSystemTrayAvailable() ? Presentation::tray : Presentation::window;
#else
        // Asked before Qt is, which asks once: a tray host that comes later (the desktop's panel
        // starting after the applications at login) then still gets the icon.
        m_trayHosts = std::make_unique<TrayHostWatcher>(QDBusConnection::sessionBus());
        presentation = m_trayHosts->trayPresent() ? Presentation::tray : Presentation::window;
        if (presentation == Presentation::window) {
            connect(m_trayHosts.get(), &TrayHostWatcher::trayAppeared, this, &LumivaleApp::moveToTray);
            m_trayHosts->watch();
        }
#endif
    }
    if (presentation == Presentation::window) {
        // Without a tray the panel is the only way to reach the application, and closing a window
        // never quits it: a close minimizes the panel instead of leaving nothing on screen.
        if (!panelWindow())
            return;
        m_panel->installEventFilter(this);
        fitToScreen(m_panel->screen());
        connect(m_panel, &QWindow::screenChanged, this, &LumivaleApp::fitToScreen);
        m_panel->show();
        // Its frame is known once it is shown.
        fitToScreen(m_panel->screen());
        return;
    }
    startTray();
}

void LumivaleApp::moveToTray()
{
    if (m_tray)
        return;
    // The panel that stood in for the icon becomes the icon's.
    if (m_panel) {
        m_panel->removeEventFilter(this);
        disconnect(m_panel, &QWindow::screenChanged, this, &LumivaleApp::fitToScreen);
        m_panel->hide();
    }
    startTray();
    if (m_panel)
        setUpPanelForTray();
}

void LumivaleApp::startTray()
{
    QIcon icon = TrayIcon::make();
    icon.setIsMask(true); // a template image on macOS, so it follows the menu bar's appearance
    m_tray = new QSystemTrayIcon(icon, this);
    if (QGuiApplication::platformName() == u"xcb")
        m_trayClicks = std::make_unique<TrayClickPoint>();
    const auto turn = [this](int eighths) { turnWheel(eighths); };
    const auto units = TrayScroll::unitsOf(qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
    m_trayScroll = std::make_unique<TrayScroll>(*m_tray, units, turn);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Taken at every activation, so that a point never outlives its click.
        const std::optional<QPoint> click = m_trayClicks ? m_trayClicks->take() : std::nullopt;
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::MiddleClick)
            togglePanel(click);
    });
    // Linux trays offer a right-click menu, and users look there for the way out; the macOS menu-bar
    // item keeps its one panel.
    if (QSysInfo::productType() != u"macos") {
        m_trayMenu = std::make_unique<QMenu>();
        m_syncAction = m_trayMenu->addAction(tr("Sync Brightness"));
        m_syncAction->setCheckable(true);
        connect(m_syncAction, &QAction::triggered, this, [this](bool checked) {
            m_model->setSync(checked);
            // Shows what the model holds, whatever the click did.
            m_syncAction->setChecked(m_model->syncEnabled());
        });
        m_trayMenu->addSeparator();
        connect(m_trayMenu->addAction(tr("Settings…")), &QAction::triggered, this,
            [this] { openWindow(settingsIdentifier); });
        connect(m_trayMenu->addAction(tr("Quit")), &QAction::triggered, this, &LumivaleApp::terminate);
        m_tray->setContextMenu(m_trayMenu.get());
    }
    connect(m_model.get(), &AppModel::displaysChanged, this, &LumivaleApp::showStateInTray);
    connect(m_model.get(), &AppModel::displayChanged, this, &LumivaleApp::showStateInTray);
    connect(m_model.get(), &AppModel::syncEnabledChanged, this, &LumivaleApp::showStateInTray);
    showStateInTray();
    m_tray->show();
    m_trayScroll->hearThemeItem();
}

QString LumivaleApp::toolTipFor(const QList<ConnectedDisplay> &displays)
{
    if (displays.isEmpty())
        return tr("Lumivale: no displays detected");
    QStringList parts;
    for (const ConnectedDisplay &display : displays) {
        const QString name = display.profile.customName.isEmpty() ? display.systemName : display.profile.customName;
        switch (display.capability.kind()) {
        case DDCCapability::Kind::available:
            // Whole percent, halves away from zero, as the panel shows it.
            parts.append(QStringLiteral("%1 %2\u00a0%").arg(name, QString::number(std::lround(display.brightness))));
            break;
        case DDCCapability::Kind::unknown:
            parts.append(tr("%1 (checking…)").arg(name));
            break;
        case DDCCapability::Kind::unavailable:
            parts.append(tr("%1 (control unavailable)").arg(name));
            break;
        }
    }
    return parts.join(QStringLiteral(", "));
}

void LumivaleApp::showStateInTray()
{
    if (!m_tray)
        return;
    if (m_syncAction)
        m_syncAction->setChecked(m_model->syncEnabled());
    // A failure to show the panel stays in view until the user reads it there.
    const QString tip = m_viewFailure.isEmpty() ? toolTipFor(m_model->displays()) : m_viewFailure;
    if (m_tray->toolTip() != tip)
        m_tray->setToolTip(tip);
}

void LumivaleApp::turnWheel(int eighths)
{
    const QList<ConnectedDisplay> &displays = m_model->displays();
    const auto movable
        = [](const ConnectedDisplay &d) { return d.capability.kind() == DDCCapability::Kind::available; };
    auto source = std::find_if(displays.cbegin(), displays.cend(),
        [&](const ConnectedDisplay &d) { return movable(d) && d.id == m_model->lastSourceID(); });
    if (source == displays.cend())
        source = std::find_if(displays.cbegin(), displays.cend(), movable);
    if (source == displays.cend())
        return;
    const double value = std::clamp(source->brightness + wheelNotchPercent * eighths / 120.0, 0.0, 100.0);
    m_model->updateBrightness(value, source->id);
}

bool LumivaleApp::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_panel && event->type() == QEvent::Close) {
        event->ignore();
        m_panel->showMinimized();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void LumivaleApp::togglePanel(std::optional<QPoint> click)
{
    if (!panelWindow())
        return;
    if (m_panel->isVisible()) {
        m_panel->hide();
        return;
    }
    if (m_sinceAutoHide.isValid() && m_sinceAutoHide.elapsed() < reopenGuardMs)
        return;
    if (!compositorPlacesWindows())
        place(*m_panel, click);
    else
        fitToScreen(m_panel->screen());
#ifndef Q_OS_MACOS
    // Not a window of its own to task lists; only where it is shown at its icon.
    if (QGuiApplication::platformName() == u"xcb")
        X11PanelHints::skipTaskbar(*m_panel);
#endif
    m_panelFocusedSinceShown = false;
    m_panel->show();
    m_panel->raise();
    m_panel->requestActivate();
}

void LumivaleApp::place(QWindow &panel, std::optional<QPoint> click)
{
    // An XEmbed tray gives the icon's geometry; a StatusNotifier tray gives none, but may report
    // the click's point; failing both, the pointer is where the user just clicked.
    QRect anchor = m_tray ? m_tray->geometry() : QRect();
    if (anchor.isEmpty() && click) {
        QList<PanelPlacement::Screen> screens;
        for (const QScreen *screen : QGuiApplication::screens())
            screens.append({screen->geometry(), screen->devicePixelRatio()});
        anchor = QRect(PanelPlacement::fromDevicePixels(*click, screens), QSize(1, 1));
    }
    if (anchor.isEmpty() && QGuiApplication::platformName() == u"xcb")
        anchor = QRect(QCursor::pos(), QSize(1, 1));
    QScreen *screen = anchor.isEmpty() ? nullptr : QGuiApplication::screenAt(anchor.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    fitToScreen(screen);
    m_placement = {anchor, screen->availableGeometry()};
    panel.setPosition(PanelPlacement::position(anchor, m_placement->second, panel.size()));
}

void LumivaleApp::fitToScreen(QScreen *screen) const
{
    if (!screen || !m_panel)
        return;
    // The window's frame, where it has one, takes its share of the height too.
    const QMargins frame = m_panel->frameMargins();
    const int height = screen->availableGeometry().height() - 2 * screenMargin - frame.top() - frame.bottom();
    m_views->setPanelAvailableHeight(std::max(height, 0));
}

void LumivaleApp::openWindow(const QString &identifier)
{
    if (identifier != settingsIdentifier)
        return;
    LumivaleViews *made = views();
    if (!made)
        return;
    QWindow &settings = made->settings();
    settings.show();
    settings.raise();
    settings.requestActivate();
    activateApplication();
}

void LumivaleApp::terminate()
{
    // The settings window closes first, so that calibration edits not yet saved are asked about
    // (the window refuses to close while it asks); its answer decides.
    QWindow *settings = settingsWindow();
    if (settings && settings->isVisible()) {
        m_quitWhenSettingsClose = true;
        connect(
            settings, &QWindow::visibleChanged, this, &LumivaleApp::settingsVisibilityChanged, Qt::UniqueConnection);
        if (!settings->close()) {
            settings->raise();
            settings->requestActivate();
            return;
        }
    }
    QCoreApplication::quit();
}

void LumivaleApp::keepRunning()
{
    m_quitWhenSettingsClose = false;
}

void LumivaleApp::settingsVisibilityChanged(bool visible)
{
    if (!visible && m_quitWhenSettingsClose)
        QCoreApplication::quit();
}

void LumivaleApp::showPanel()
{
    if (!panelWindow())
        return;
    if (m_tray && !m_panel->isVisible()) {
        togglePanel(std::nullopt);
        return;
    }
    if (!m_tray)
        m_panel->showNormal(); // from minimized, too
    m_panel->raise();
    m_panel->requestActivate();
    activateApplication();
}

void LumivaleApp::closePanel()
{
    if (!m_panel)
        return;
    if (m_tray)
        m_panel->hide();
    else
        m_panel->showMinimized();
}

int LumivaleApp::exec()
{
    // A signal cannot ask about unsaved calibration edits: it ends the application as it is.
    QuitSignals quitSignals;
    connect(&quitSignals, &QuitSignals::received, this, [] { QCoreApplication::quit(); });
    // The session manager's last word before the session ends; the process may be killed after it.
    connect(
        qGuiApp, &QGuiApplication::commitDataRequest, this,
        [this](QSessionManager &) { finishWrites(quitBound, false); }, Qt::DirectConnection);
    const int code = QApplication::exec();
    finishWrites(quitBound);
    return code;
}

bool LumivaleApp::finishWrites(std::chrono::milliseconds bound, bool stopAfter)
{
    // Part of the bound is kept for the calls to end once they are given up.
    constexpr std::chrono::milliseconds stopping{300};
    const QDeadlineTimer deadline(bound);
    m_model->sendPendingWrites();
    const auto waitUntil = [this](QDeadlineTimer until) {
        if (!m_model->hasPendingWrites())
            return true;
        QEventLoop loop;
        connect(m_model.get(), &AppModel::writesSettled, &loop, &QEventLoop::quit);
        QTimer::singleShot(
            std::chrono::milliseconds(until.remainingTime()), Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
        // The channels that ended go now, and with them what they hold of the back-ends.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !m_model->hasPendingWrites();
    };
    if (waitUntil(stopAfter ? deadline - stopping.count() : deadline))
        return true;
    if (!stopAfter)
        return false;
    qWarning("Lumivale: a monitor did not answer in time; its last brightness was not sent.");
    m_model->stopBackends();
    return waitUntil(deadline);
}

#include "ui/LumivaleApp.h"

#include "model/AppModel.h"
#include "platform/ApplicationActivation.h"
#include "ui/AccessibleSlider.h"
#include "ui/LaunchAtLogin.h"
#include "ui/ObservedModel.h"
#include "ui/PanelPlacement.h"
#include "ui/TrayClickPoint.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPalette>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QScreen>
#include <QSysInfo>
#include <QSystemTrayIcon>

namespace {

const QUrl moduleRoot(QStringLiteral("qrc:/qt/qml/Lumivale/"));
constexpr int panelWidth = 360;
// A click on the tray icon first takes the focus from the panel, which hides it; the activation
// that follows must not show it again.
constexpr qint64 reopenGuardMs = 300;
// What the panel leaves free of its screen's work area, above and below it.
constexpr int screenMargin = 8;

void chooseStyle()
{
    // macOS keeps its native style; elsewhere Fusion looks like the desktop around it. A style
    // chosen already (by the environment, or by an earlier instance) stays.
    if (QQuickStyle::name().isEmpty() && QSysInfo::productType() != u"macos")
        QQuickStyle::setStyle(QStringLiteral("Fusion"));
}

// A Wayland client can neither place its top-level windows nor learn where they are.
bool compositorPlacesWindows()
{
    return QGuiApplication::platformName().startsWith(u"wayland");
}

// Qt 6.4's Quick Controls follow the application's palette only where it was set explicitly: one that
// comes from the desktop's theme (qt6ct, a GTK theme) leaves labels with their style's dark text on
// the theme's dark window. Setting the theme's palette as the application's, every role marked as
// set, makes the controls take it. A palette someone set already stays.
void adoptDesktopPalette()
{
    if (QCoreApplication::testAttribute(Qt::AA_SetPalette))
        return;
    QPalette palette = QGuiApplication::palette();
    palette.setResolveMask(~QPalette::ResolveMask(0));
    QGuiApplication::setPalette(palette);
}

void load(QQuickView &view, const QString &file, const QVariantMap &properties)
{
    adoptDesktopPalette();
    view.setInitialProperties(properties);
    view.setSource(moduleRoot.resolved(QUrl(file)));
    // Qt 6.4's controls start from their style's palette, not the application's (which follows the
    // desktop's scheme), and take the application's only at its next change: the dark text of a light
    // style on a dark window. Announcing the application's palette to the loaded view settles that.
    QEvent paletteChange(QEvent::ApplicationPaletteChange);
    QCoreApplication::sendEvent(&view, &paletteChange);
}

} // namespace

LumivaleApp::LumivaleApp(PlatformServices services, QObject *parent)
    : QObject(parent)
    , m_model(std::make_unique<AppModel>(std::move(services.store), std::move(services.ddc),
          std::move(services.builtIn), std::move(services.displaySource)))
    , m_loginItem(std::move(services.loginItem))
    , m_observed(std::make_unique<ObservedModel>(*m_model))
{
    QAccessible::installFactory(&AccessibleSlider::factory); // a second install is ignored
}

QQmlEngine &LumivaleApp::engine()
{
    // Made when a view first needs it: a tray icon alone has no use for the engine's few megabytes.
    if (!m_engine) {
        chooseStyle();
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    }
    return *m_engine;
}

QQuickView &LumivaleApp::panelView()
{
    if (m_panel)
        return *m_panel;
    // Made on first use: loading the panel's QML takes about 15 MB, which a tray icon alone does not need.
    m_panel = std::make_unique<QQuickView>(&engine(), nullptr);
    load(*m_panel, QStringLiteral("MenuBarView.qml"),
        {{QStringLiteral("model"), QVariant::fromValue(m_observed.get())},
            {QStringLiteral("app"), QVariant::fromValue(this)}});
    m_panel->setObjectName(QStringLiteral("panel"));
    m_panel->setTitle(QStringLiteral("Lumivale"));
    m_panel->setResizeMode(QQuickView::SizeViewToRootObject);
    m_panel->setMinimumWidth(panelWidth);
    m_panel->setMaximumWidth(panelWidth);
    if (m_tray) {
        // Under the tray icon where the panel can be placed there; on Wayland it opens wherever
        // the compositor puts it, so there it is an ordinary window with the system's decoration.
        if (!compositorPlacesWindows()) {
            m_panel->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
            // The panel takes its height from its content, which is laid out only once it shows (and
            // grows with an error line): keep it where it belongs to its icon, and on the screen.
            connect(m_panel.get(), &QWindow::heightChanged, this, [this] {
                if (m_placement && m_panel->isVisible())
                    m_panel->setPosition(
                        PanelPlacement::position(m_placement->first, m_placement->second, m_panel->size()));
            });
        }
        connect(m_panel.get(), &QWindow::activeChanged, this, [this] {
            if (!m_panel->isActive() && m_panel->isVisible()) {
                m_panel->hide();
                m_sinceAutoHide.start();
            }
        });
    }
    return *m_panel;
}

LumivaleApp::~LumivaleApp()
{
    // Views go before the engine and the model they show.
    delete m_settings.data();
    m_panel.reset();
    m_engine.reset();
}

QQuickWindow *LumivaleApp::panel() const
{
    // Making the panel on first use changes no state a caller can observe otherwise.
    return &const_cast<LumivaleApp *>(this)->panelView();
}

QQuickWindow *LumivaleApp::settingsWindow() const
{
    return m_settings.data();
}

void LumivaleApp::start(Presentation presentation)
{
    if (presentation == Presentation::automatic)
        presentation = QSystemTrayIcon::isSystemTrayAvailable() ? Presentation::tray : Presentation::window;
    if (presentation == Presentation::window) {
        // Without a tray the panel is the only way to reach the application, and closing a window
        // never quits it: a close minimizes the panel instead of leaving nothing on screen.
        panelView().installEventFilter(this);
        fitToScreen(m_panel->screen());
        connect(m_panel.get(), &QWindow::screenChanged, this, &LumivaleApp::fitToScreen);
        m_panel->show();
        // Its frame is known once it is shown.
        fitToScreen(m_panel->screen());
        return;
    }
    QIcon icon(QStringLiteral(":/qt/qml/Lumivale/icons/sun.svg"));
    icon.setIsMask(true); // a template image on macOS, so it follows the menu bar's appearance
    m_tray = new QSystemTrayIcon(icon, this);
    m_tray->setToolTip(QStringLiteral("Lumivale"));
    if (QGuiApplication::platformName() == u"xcb")
        m_trayClicks = std::make_unique<TrayClickPoint>();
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
        connect(m_trayMenu->addAction(QStringLiteral("Settings…")), &QAction::triggered, this,
            [this] { openWindow(settingsIdentifier); });
        connect(m_trayMenu->addAction(QStringLiteral("Quit")), &QAction::triggered, this, &LumivaleApp::terminate);
        m_tray->setContextMenu(m_trayMenu.get());
    }
    m_tray->show();
}

bool LumivaleApp::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_panel.get() && event->type() == QEvent::Close) {
        event->ignore();
        m_panel->showMinimized();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void LumivaleApp::togglePanel(std::optional<QPoint> click)
{
    if (panelView().isVisible()) {
        m_panel->hide();
        return;
    }
    if (m_sinceAutoHide.isValid() && m_sinceAutoHide.elapsed() < reopenGuardMs)
        return;
    if (!compositorPlacesWindows())
        place(*m_panel, click);
    else
        fitToScreen(m_panel->screen());
    m_panel->show();
    m_panel->raise();
    m_panel->requestActivate();
}

void LumivaleApp::place(QWindow &panel, std::optional<QPoint> click)
{
    // An XEmbed tray gives the icon's geometry; a StatusNotifier tray gives none, but may report
    // the click's point; failing both, the pointer is where the user just clicked.
    QRect anchor = m_tray ? m_tray->geometry() : QRect();
    if (anchor.isEmpty() && click)
        anchor = QRect(*click, QSize(1, 1));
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
    QQuickItem *root = m_panel ? m_panel->rootObject() : nullptr;
    if (!screen || !root)
        return;
    // The window's frame, where it has one, takes its share of the height too.
    const QMargins frame = m_panel->frameMargins();
    const int height = screen->availableGeometry().height() - 2 * screenMargin - frame.top() - frame.bottom();
    root->setProperty("availableHeight", std::max(height, 0));
}

void LumivaleApp::openWindow(const QString &identifier)
{
    if (identifier != settingsIdentifier)
        return;
    if (!m_settings) {
        // View-owned state (the login status and error, the editors' working lists) lives with
        // this view and ends when the window closes.
        auto *view = new QQuickView(&engine(), nullptr);
        load(*view, QStringLiteral("SettingsView.qml"),
            {{QStringLiteral("model"), QVariant::fromValue(m_observed.get())},
                {QStringLiteral("launchAtLogin"), QVariant::fromValue(new LaunchAtLogin(*m_loginItem, view))}});
        view->setObjectName(settingsIdentifier);
        view->setTitle(QStringLiteral("Lumivale Settings"));
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(520, 440);
        if (QQuickItem *root = view->rootObject())
            view->setMinimumSize(root->property("minimumSize").toSize());
        m_settings = view;
        // Closing is the only way it is hidden.
        connect(view, &QWindow::visibleChanged, view, [view](bool visible) {
            if (!visible)
                view->deleteLater();
        });
    }
    m_settings->show();
    m_settings->raise();
    m_settings->requestActivate();
    activateApplication();
}

void LumivaleApp::terminate()
{
    // The settings window closes first, so that calibration edits not yet saved are asked about
    // (the window refuses to close while it asks); the user then quits again.
    if (m_settings && m_settings->isVisible() && !m_settings->close()) {
        m_settings->raise();
        m_settings->requestActivate();
        return;
    }
    QCoreApplication::quit();
}

void LumivaleApp::showPanel()
{
    if (m_tray && !panelView().isVisible()) {
        togglePanel(std::nullopt);
        return;
    }
    if (!m_tray)
        panelView().showNormal(); // from minimized, too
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

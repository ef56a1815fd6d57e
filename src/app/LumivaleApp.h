#pragma once

#include "platform/LoginItem.h"
#include "platform/Platform.h"
#include "ui/LumivaleViews.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>

#include <chrono>
#include <memory>
#include <optional>

class AppModel;
class OutsideChangeFollower;
class QAction;
struct ConnectedDisplay;
class QMessageBox;
class QScreen;
class QMenu;
class QSystemTrayIcon;
class QWindow;
class TrayClickPoint;
class TrayHostWatcher;
class TrayScroll;

// The application: the one AppModel of the process and its two views, the menu-bar panel (behind
// a tray icon where the desktop has a tray, an ordinary window otherwise) and the settings window.
// The views are made by makeViews when one is first needed; when that fails, the user is told why
// and the application goes on with its tray icon. Needs a QApplication; main thread only.
class LumivaleApp : public QObject {
    Q_OBJECT

public:
    LumivaleApp(PlatformServices services, LumivaleViews::Maker makeViews, QObject *parent = nullptr);
    ~LumivaleApp() override;

    enum class Presentation { automatic, tray, window };

    // Shows the tray icon, or the panel as a window when there is no tray. automatic asks the
    // platform whether it has a tray.
    void start(Presentation presentation = Presentation::automatic);

    AppModel &model() const { return *m_model; }
    // Where the views keep window state between runs (see LumivaleViews::Context); before start().
    void setWindowStateFile(const QString &path) { m_windowStateFile = path; }
    // The panel, made on the first call; null when the views could not be made.
    QWindow *panel() const;
    // The tray icon, or null without one.
    QSystemTrayIcon *trayIcon() const { return m_tray; }
    // The open settings window, or null.
    QWindow *settingsWindow() const;

    // Opens the window with this identifier ("settings"), or brings it forward if it is open.
    Q_INVOKABLE void openWindow(const QString &identifier);
    // Ends the application. When the settings window holds unsaved calibration edits, that window
    // asks about them first: the application ends once it closes (saved or discarded), and goes on
    // if the user cancels (keepRunning()).
    Q_INVOKABLE void terminate();
    // The user kept the settings window open when it asked: a quit that waited for it is called off.
    Q_INVOKABLE void keepRunning();
    // Brings the panel to the front, shown where it was hidden or minimized: what a second start of
    // the program asks for.
    void showPanel();
    // Puts the panel away as closing it would: hidden behind the tray icon, minimized without a tray.
    Q_INVOKABLE void closePanel();

    // Runs the event loop until the application quits (through Quit, SIGTERM, SIGINT or SIGHUP), then
    // sends the writes still pending (finishWrites) and gives the event loop's exit code.
    int exec();
    // Sends every pending write now and waits for them, at most `bound` in all; a monitor that has
    // not answered by then is given up. With stopAfter false (the session manager asks before the
    // session may end, and it may go on) the back-ends are not stopped. Gives whether all ended.
    bool finishWrites(std::chrono::milliseconds bound, bool stopAfter = true);

    // The time the writes pending at quit are given, in all.
    static constexpr std::chrono::milliseconds quitBound{2000};

    static inline const QString settingsIdentifier = QStringLiteral("settings");
    // What a notch of the wheel over the tray icon moves the brightness by: the panel's page step.
    static constexpr double wheelNotchPercent = 10;

    // The tray icon's tooltip for this state: each display's name and brightness.
    static QString toolTipFor(const QList<ConnectedDisplay> &displays);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // click: where a StatusNotifier host says the icon was clicked, if it said.
    void togglePanel(std::optional<QPoint> click);
    // Moves the panel next to the tray icon (never called on Wayland).
    void place(QWindow &panel, std::optional<QPoint> click);
    // Limits the panel's height to the screen's work area less a margin; its rows scroll beyond that.
    void fitToScreen(QScreen *screen) const;
    // The views, made on first use; null (and the user told why) when they cannot be made.
    LumivaleViews *views();
    // The panel, made and set up on first use; null without views.
    QWindow *panelWindow();
    void showViewFailure(const QString &reason);
    void settingsVisibilityChanged(bool visible);
    // The tray icon with its menu, tooltip and wheel.
    void startTray();
    // A tray appeared after the start: the icon takes over from the panel shown as a window.
    void moveToTray();
    // The panel's window as the tray icon's: frameless at its icon, hidden when it loses the focus.
    void setUpPanelForTray();
    // The tray's tooltip and menu follow the model.
    void showStateInTray();
    // A turn of the wheel over the tray icon, in eighths of a degree: moves the display the user
    // moved last (or the first that can be moved) as its slider would.
    void turnWheel(int eighths);

    std::unique_ptr<AppModel> m_model;
    std::shared_ptr<LoginItem> m_loginItem;
    std::shared_ptr<SystemEvents> m_events;
    std::unique_ptr<OutsideChangeFollower> m_follower; // with m_events only
    LumivaleViews::Maker m_makeViews;
    std::unique_ptr<LumivaleViews> m_views;
    QWindow *m_panel = nullptr; // see panelWindow(); owned by m_views
    QPointer<QMessageBox> m_failure; // the open message about views that could not be made
    QFuture<void> m_fonts; // the font configuration read on a worker with the first view
    QSystemTrayIcon *m_tray = nullptr;
    std::unique_ptr<TrayHostWatcher> m_trayHosts; // Linux, with Presentation::automatic
    std::unique_ptr<TrayClickPoint> m_trayClicks; // under X11 only
    std::unique_ptr<TrayScroll> m_trayScroll;
    QString m_windowStateFile;
    QString m_viewFailure; // why the views could not be made, shown in the tooltip instead
    std::optional<std::pair<QRect, QRect>> m_placement; // the panel's last anchor and screen area
    std::unique_ptr<QMenu> m_trayMenu; // the tray icon's right-click menu; the icon does not own it
    QAction *m_syncAction = nullptr; // in m_trayMenu
    QElapsedTimer m_sinceAutoHide;
    bool m_panelFocusedSinceShown = false; // see setUpPanelForTray()
    bool m_quitWhenSettingsClose = false; // "Quit" waits for the settings window's question
};

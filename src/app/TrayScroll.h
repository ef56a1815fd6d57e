#pragma once

#include "app/TrayLog.h"

#include <QObject>

#include <functional>

class QSystemTrayIcon;

// The mouse wheel over the tray icon, which QSystemTrayIcon passes to no API. An XEmbed tray (X11)
// hands the icon's widget a wheel event, which Qt forwards to the QSystemTrayIcon object: an event
// filter takes it there. A StatusNotifier host calls Scroll(delta, orientation) on the item, which
// Qt 6.4 and 6.8 only write to their tray log: its Scroll messages are read there (TrayLog;
// tst_menubarview's theWheelOverTheTrayIconMovesTheBrightness shows whether this is still needed).
// Where LXQt's platform theme (lxqt-qtplugin 2.1, Qt 6) serves the item instead, its item's signal
// for the call is taken (hearThemeItem; tst_trayhosts' lxqt-panel wheel rows on Debian 13).
// Main thread only.
class TrayScroll : public QObject {
    Q_OBJECT

public:
    // How a StatusNotifier host counts the delta of its Scroll calls, which the protocol leaves open.
    enum class Units {
        // Qt's wheel angle, 120 a notch, positive away from the user: KDE Plasma's and LXQt's panels.
        wheelAngle,
        // GTK's scroll steps, 1 a notch, positive towards the user: Xfce's panel (its systray plugin
        // sends a smooth scroll's deltas as they are).
        steps,
    };
    // The units of the tray of the desktop that XDG_CURRENT_DESKTOP names (a list split by ':').
    static Units unitsOf(QStringView currentDesktop);

    // turned: called on the main thread with each vertical turn, in eighths of a degree as Qt's
    // wheel events count them (120 a notch, positive away from the user). units: the host's, for
    // its Scroll calls.
    TrayScroll(QSystemTrayIcon &icon, Units units, std::function<void(int eighths)> turned);
    ~TrayScroll() override;

    // The vertical turn, in eighths, a StatusNotifier Scroll message of Qt's log stands for
    // ("120 \"vertical\""), or 0 when it is no such message.
    static int turnIn(QStringView message, Units units = Units::wheelAngle);
    // The turn, in eighths, of a host's Scroll delta in these units.
    static int turnOf(int delta, Units units);

    // Call once the icon is shown: where the platform theme serves the StatusNotifier item itself (as
    // LXQt's does, on a bus connection of its own named after the process, and passes the host's
    // Scroll on as a signal of its item that nothing hears), the turns are taken from that signal.
    void hearThemeItem();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private Q_SLOTS:
    void themeItemScrolled(int delta, Qt::Orientation orientation);

private:
    QSystemTrayIcon &m_icon;
    Units m_units;
    std::function<void(int eighths)> m_turned;
    TrayLog m_log; // last: it reads into the members above
};

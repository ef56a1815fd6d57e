#pragma once

#include <QObject>

#include <functional>

class QSystemTrayIcon;

// The mouse wheel over the tray icon, which QSystemTrayIcon passes to no API. An XEmbed tray (X11)
// hands the icon's widget a wheel event, which Qt forwards to the QSystemTrayIcon object: an event
// filter takes it there. A StatusNotifier host calls Scroll(delta, orientation) on the item, which
// Qt 6.4 and 6.8 only write to their "qt.qpa.tray" debug log: that category is turned on and its
// Scroll messages read, as TrayClickPoint reads the click point (tst_menubarview's
// theWheelOverTheTrayIconMovesTheBrightness shows whether this is still needed). One per process,
// made after any TrayClickPoint and destroyed before it; main thread only.
class TrayScroll : public QObject {
    Q_OBJECT

public:
    // turned: called on the main thread with each vertical turn, in eighths of a degree as Qt's
    // wheel events count them (120 a notch, positive away from the user).
    // Messages of other categories go on to the handler installed before; the tray category's other
    // messages only with passTrayMessages (a TrayClickPoint installed before reads them), else they
    // are dropped as the category was off before.
    TrayScroll(QSystemTrayIcon &icon, std::function<void(int eighths)> turned, bool passTrayMessages);
    ~TrayScroll() override;

    // The vertical turn a StatusNotifier Scroll message of Qt's log stands for ("120 \"vertical\""),
    // or 0 when it is no such message.
    static int turnIn(QStringView message);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QSystemTrayIcon &m_icon;
};

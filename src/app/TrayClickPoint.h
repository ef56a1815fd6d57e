#pragma once

#include <QPoint>

#include <optional>

// Where the user clicked the tray icon, as a StatusNotifier host (KDE Plasma, GNOME's AppIndicator
// extension) reports it with the click, in screen coordinates. Qt 6.4 passes that point to no API:
// it only writes it to its "qt.qpa.tray" debug log just before QSystemTrayIcon::activated. So this
// turns that category on and reads its messages, which are not printed; every other message goes
// on to the handler installed before. One per process; main thread only.
class TrayClickPoint {
public:
    TrayClickPoint();
    ~TrayClickPoint();
    TrayClickPoint(const TrayClickPoint &) = delete;
    TrayClickPoint &operator=(const TrayClickPoint &) = delete;

    // The point of the latest click, which it forgets; none when the host gave none (an XEmbed
    // tray, or a host that sends 0, 0).
    std::optional<QPoint> take();
};

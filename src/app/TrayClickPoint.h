#pragma once

#include "app/TrayLog.h"

#include <QMutex>
#include <QPoint>

#include <optional>

// Where the user clicked the tray icon, as a StatusNotifier host (KDE Plasma, GNOME's AppIndicator
// extension) reports it with the click, in screen coordinates. Qt 6.4 passes that point to no API:
// it only writes it to its tray log (TrayLog) just before QSystemTrayIcon::activated. Main thread only.
class TrayClickPoint {
public:
    TrayClickPoint();

    // The point of the latest click, which it forgets; none when the host gave none (an XEmbed
    // tray, or a host that sends 0, 0).
    std::optional<QPoint> take();

private:
    QMutex m_lock; // the log may be written on another thread
    std::optional<QPoint> m_latest;
    TrayLog m_log; // last: it reads into the members above
};

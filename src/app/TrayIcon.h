#pragma once

#include <QIcon>
#include <QString>

// The tray icon: a sun drawn three times, on a 16, a 22 and a 24 px grid, so that its edges fall on
// whole pixels at 16, 22, 24, 32 and 48 px and at twice each. Qt's icon theme lookup cannot give that
// (it serves 24 px from the 22 px drawing, the first size within its threshold), so the pixels always
// come from these drawings; the name is the themed one whenever the icon is installed in the hicolor
// theme where the desktop looks ($XDG_DATA_HOME, $XDG_DATA_DIRS), and then a tray host draws the icon
// itself, recoloured for its panel. Main thread only.
namespace TrayIcon {

// The name in the icon theme, where the package installs the drawings.
inline const QString themedName = QStringLiteral("org.lumivale.Lumivale-symbolic");

// The icon, its name given when it is installed now.
QIcon make();

} // namespace TrayIcon

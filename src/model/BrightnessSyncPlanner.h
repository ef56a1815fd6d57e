#pragma once

#include "calibration/Models.h"

#include <QHash>
#include <QList>
#include <QString>

// Decides which displays get which brightness for one change the user makes on one display.
namespace BrightnessSyncPlanner {

// Target percentage per display id. Empty when the source is missing or not available. With sync off
// only the source changes; with sync on every available display is matched in estimated nits within
// the range all of them reach. Targets are not clamped to 0..100.
QHash<QString, double> changes(
    const QString &sourceID, double value, const QList<ConnectedDisplay> &displays, bool enabled);

} // namespace BrightnessSyncPlanner

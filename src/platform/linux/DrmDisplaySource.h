#pragma once

#include "displays/DisplaySource.h"

#include <QString>

// The displays of the DRM connectors under a sysfs class folder: every connector whose status is
// "connected" and which is "enabled", ordered by card, then connector type name, then index. The
// display number encodes the connector (DrmConnector); vendor, model, serial, the luminance it reports
// and the screen name come from its EDID. Reads sysfs afresh on each call.
class DrmDisplaySource final : public DisplaySource {
public:
    explicit DrmDisplaySource(QString drmRoot = QStringLiteral("/sys/class/drm"));

    QList<OnlineDisplay> onlineDisplays() const override;
    // One screen per online display whose EDID carries a name.
    QList<ScreenInfo> screens() const override;

private:
    struct Connected;
    QList<Connected> connected() const;

    QString m_drmRoot;
};

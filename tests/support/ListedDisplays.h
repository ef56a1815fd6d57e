#pragma once

#include "displays/DisplaySource.h"

#include <QList>

#include <utility>

// The displays the caller lists, for every user of the platform's display list; a refresh sees the
// lists as they are then. No screens unless listed: every display then has its fallback name.
class ListedDisplays final : public DisplaySource {
public:
    ListedDisplays() = default;
    explicit ListedDisplays(QList<OnlineDisplay> online, QList<ScreenInfo> screens = {})
        : online(std::move(online))
        , screenList(std::move(screens))
    {
    }

    QList<OnlineDisplay> onlineDisplays() const override { return online; }
    QList<ScreenInfo> screens() const override { return screenList; }

    QList<OnlineDisplay> online;
    QList<ScreenInfo> screenList;
};

/*
 * Turns system events into calls on the model. Plug and wake events only start single-shot timers,
 * whose timeouts call the model directly, while a panel report is checked against the model's
 * value and the recent writes before it is passed on. That record is filled from the model's
 * brightnessWriting signal.
 */
#include "model/OutsideChangeFollower.h"

#include "displays/SystemEvents.h"
#include "model/AppModel.h"

#include <algorithm>
#include <cmath>
#include <optional>

OutsideChangeFollower::OutsideChangeFollower(AppModel &model, SystemEvents &events, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_events(events)
{
    for (auto [timer, delay] : {std::pair{&m_firstLook, firstLook}, std::pair{&m_secondLook, secondLook}}) {
        timer->setSingleShot(true);
        timer->setInterval(delay);
        connect(timer, &QTimer::timeout, &m_model, &AppModel::refreshDisplaysIfChanged);
    }
    connect(&m_events, &SystemEvents::displaysChanged, this, &OutsideChangeFollower::displaysMayHaveChanged);
    m_afterWake.setSingleShot(true);
    m_afterWake.setInterval(wakeSettle);
    connect(&m_afterWake, &QTimer::timeout, &m_model, &AppModel::readExternalDisplays);
    connect(&m_events, &SystemEvents::woke, &m_afterWake, qOverload<>(&QTimer::start));
    connect(&m_events, &SystemEvents::builtInBrightnessChanged, this, &OutsideChangeFollower::builtInChanged);
    connect(&m_model, &AppModel::brightnessWriting, this, &OutsideChangeFollower::noteWrite);
    connect(&m_model, &AppModel::followOutsideChangesChanged, this, &OutsideChangeFollower::updateWatch);
    connect(&m_model, &AppModel::displaysChanged, this, &OutsideChangeFollower::updateWatch);
    // The signals above tell only of later changes, so the state at construction is applied here.
    updateWatch();
}

void OutsideChangeFollower::displaysMayHaveChanged()
{
    // Starting a running timer restarts it, so a burst of events ends in one pair of looks,
    // counted from the last event.
    m_firstLook.start();
    m_secondLook.start();
}

void OutsideChangeFollower::updateWatch()
{
    std::optional<quint32> builtIn;
    if (m_model.followOutsideChanges()) {
        const QList<ConnectedDisplay> &displays = m_model.displays();
        const auto it = std::find_if(
            displays.cbegin(), displays.cend(), [](const ConnectedDisplay &display) { return display.isBuiltIn; });
        if (it != displays.cend())
            builtIn = it->cgID;
    }
    m_events.watchBuiltIn(builtIn);
}

void OutsideChangeFollower::noteWrite(const QString &id, double value)
{
    QList<Written> &written = m_written[id];
    // Expired entries are removed only when the same display is written again, so a reader has to
    // check the deadline itself.
    written.removeIf([](const Written &entry) { return entry.until.hasExpired(); });
    written.append({value, QDeadlineTimer(echoWindow)});
}

void OutsideChangeFollower::builtInChanged(quint32 displayID, double percent, double step)
{
    if (!m_model.followOutsideChanges())
        return;
    const QList<ConnectedDisplay> &displays = m_model.displays();
    const auto it = std::find_if(displays.cbegin(), displays.cend(),
        [&](const ConnectedDisplay &display) { return display.isBuiltIn && display.cgID == displayID; });
    if (it == displays.cend())
        return;
    // A value we set comes back rounded to the panel's step: within half a step it is the same value.
    const double tolerance = std::max(step, 0.0) / 2 + 1e-9;
    // With a step of 1 the tolerance is 0.5, so 42.4 written and 42 reported match.
    const auto same = [&](double value) { return std::abs(value - percent) <= tolerance; };
    if (same(it->brightness))
        return;
    // In a drag over 40, 50 and 60 the model may already hold 60 when the report of 40 arrives;
    // the record still has it. A match does not use the entry up, so a repeated report is dropped
    // too.
    const auto written = m_written.constFind(it->id);
    if (written != m_written.cend() && std::any_of(written->cbegin(), written->cend(), [&](const Written &entry) {
            return !entry.until.hasExpired() && same(entry.value);
        }))
        return;
    m_model.followOutsideChange(percent, it->id);
}

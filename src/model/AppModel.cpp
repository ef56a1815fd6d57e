#include "model/AppModel.h"

#include "calibration/Percent.h"
#include "calibration/SettingsStore.h"
#include "displays/DDCControlling.h"
#include "displays/DisplayManager.h"
#include "displays/DisplaySource.h"
#include "displays/ThreadHandoff.h"
#include "model/BrightnessSyncPlanner.h"
#include "model/WriteChannel.h"

#include <QFutureWatcher>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <exception>
#include <type_traits>
#include <utility>

namespace {

// How a back-end call ended. Neither value nor error: the future was cancelled without an answer.
struct CallOutcome {
    std::optional<double> value; // a read's result
    bool succeeded = false;
    std::optional<QString> error;
};

template <typename T> CallOutcome outcomeOf(QFuture<T> future)
{
    // Called once the future has finished.
    ThreadHandoff::received(future);
    CallOutcome outcome;
    try {
        // Rethrows the error the call finished with.
        future.waitForFinished();
        if constexpr (std::is_void_v<T>) {
            outcome.succeeded = !future.isCanceled();
        } else if (future.resultCount() > 0) {
            outcome.value = future.result();
            outcome.succeeded = true;
        }
    } catch (const BackendError &error) {
        outcome.error = error.description();
    } catch (const std::exception &error) {
        outcome.error = QString::fromUtf8(error.what());
    } catch (...) {
        outcome.error = QString();
    }
    return outcome;
}

// Calls handler(future) on this (the main) thread once the future has finished. The watcher is
// the continuation's only context and lives until then, so it cannot die first; with a parent it
// goes with the parent, which must itself outlive the future.
template <typename T, typename Handler> void whenFinished(const QFuture<T> &future, QObject *parent, Handler handler)
{
    auto *watcher = new QFutureWatcher<T>(parent);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, handler = std::move(handler)] {
        watcher->deleteLater();
        handler(watcher->future());
    });
    watcher->setFuture(future);
}

} // namespace

AppModel::AppModel(std::shared_ptr<SettingsStore> store, std::shared_ptr<DDCControlling> ddc,
    std::shared_ptr<DDCControlling> builtIn, std::shared_ptr<const DisplaySource> displaySource, QObject *parent)
    : QObject(parent)
    , m_store(std::move(store))
    , m_ddc(std::move(ddc))
    , m_builtIn(std::move(builtIn))
    , m_displaySource(std::move(displaySource))
    , m_settings(m_store->load())
{
    m_syncEnabled = m_settings.syncEnabled;
    connect(m_store.get(), &SettingsStore::saveFailureChanged, this, &AppModel::saveFailureChanged);
    connect(m_store.get(), &SettingsStore::keptAsideChanged, this, &AppModel::settingsKeptAsideChanged);
    DisplayManager manager(*m_store, *m_displaySource);
    manager.refresh(m_settings.profiles);
    showDisplays(manager.displays());
}

// Pending writes are left running; their channels hold what they need.
AppModel::~AppModel() = default;

const QList<ConnectedDisplay> &AppModel::displays() const
{
    return m_displays;
}

bool AppModel::syncEnabled() const
{
    return m_syncEnabled;
}

const std::optional<QString> &AppModel::errorMessage() const
{
    return m_errorMessage;
}

const std::optional<QString> &AppModel::lastSourceID() const
{
    return m_settings.lastSourceID;
}

const std::optional<QString> &AppModel::saveFailure() const
{
    return m_store->saveFailure();
}

const std::optional<QString> &AppModel::settingsKeptAside() const
{
    return m_store->keptAside();
}

int AppModel::rowOf(const QString &id) const
{
    const auto it = std::find_if(
        m_displays.cbegin(), m_displays.cend(), [&](const ConnectedDisplay &display) { return display.id == id; });
    return it == m_displays.cend() ? -1 : int(it - m_displays.cbegin());
}

std::shared_ptr<DDCControlling> AppModel::backendFor(const ConnectedDisplay &display) const
{
    return display.isBuiltIn ? m_builtIn : m_ddc;
}

void AppModel::refreshDisplays()
{
    DisplayManager manager(*m_store, *m_displaySource);
    manager.refresh();
    // A monitor may have been set by its own buttons, or swapped, meanwhile.
    m_confirmed.clear();
    const bool hadError = m_errorMessage.has_value();
    m_errorMessage.reset();
    m_errorDisplayID.reset();
    showDisplays(manager.displays());
    if (hadError)
        Q_EMIT errorMessageChanged();
}

void AppModel::showDisplays(QList<ConnectedDisplay> displays)
{
    m_displays = std::move(displays);
    // While saves fail, the file lags behind memory: what the user changed since is only here.
    if (m_store->saveFailure()) {
        for (ConnectedDisplay &display : m_displays) {
            const auto kept = m_settings.profiles.constFind(display.id);
            if (kept == m_settings.profiles.cend())
                continue;
            display.profile = kept.value();
            display.brightness = kept->lastBrightness;
        }
    }
    // Started before the signal, so that a receiver that refreshes again cannot interleave.
    const QList<ConnectedDisplay> listed = m_displays;
    for (const ConnectedDisplay &display : listed)
        read(display.id);
    Q_EMIT displaysChanged();
}

void AppModel::read(const QString &id)
{
    const int row = rowOf(id);
    if (row < 0)
        return;
    const ConnectedDisplay &display = m_displays.at(row);
    std::shared_ptr<DDCControlling> backend = backendFor(display);
    // The handler keeps the back-end, so that the last owner never lets it go while its call runs.
    ++m_readsUnderWay[id];
    whenFinished(backend->readBrightness(display.cgID), nullptr,
        [model = QPointer<AppModel>(this), backend, id](const QFuture<double> &future) {
            if (!model)
                return;
            if (--model->m_readsUnderWay[id] == 0)
                model->m_readsUnderWay.remove(id);
            const CallOutcome outcome = outcomeOf(future);
            if (outcome.value)
                model->applyRead(id, *outcome.value);
            else if (outcome.error)
                model->applyReadFailure(id, *outcome.error);
        });
}

void AppModel::applyRead(const QString &id, double value)
{
    const int row = rowOf(id);
    if (row < 0)
        return;
    ConnectedDisplay &display = m_displays[row];
    // A write on its way supersedes what was read before it, but the display answered: one being
    // checked (after a refresh) is available. A reading that changes nothing is no news.
    if (writeUnderWay(id)) {
        if (display.capability.kind() == DDCCapability::Kind::available)
            return;
        display.capability = DDCCapability::available();
        Q_EMIT displayChanged(row, id);
        return;
    }
    if (display.capability.kind() == DDCCapability::Kind::available && display.brightness == value)
        return;
    // A monitor that reads otherwise than it was last set was set with its own buttons. Followed, that
    // is its brightness from now on, so that the old value is not put back on it.
    const bool ownValue = m_settings.followOutsideChanges && !display.isBuiltIn
        && display.capability.kind() == DDCCapability::Kind::available
        && std::abs(value - display.profile.lastBrightness) > ownValueTolerance;
    // The monitor changed since its last confirmed write (its own buttons, another program): the next
    // write of that value must go out.
    if (m_confirmed.contains(id) && m_confirmed.value(id) != value)
        m_confirmed.remove(id);
    display.brightness = value;
    display.capability = DDCCapability::available();
    if (ownValue)
        display.profile.lastBrightness = limitedToPercent(value);
    Q_EMIT displayChanged(row, id);
    if (ownValue)
        persist();
}

void AppModel::applyReadFailure(const QString &id, const QString &description)
{
    const int row = rowOf(id);
    if (row < 0)
        return;
    const DDCCapability capability = DDCCapability::unavailable(description);
    if (m_displays[row].capability == capability)
        return;
    m_displays[row].capability = capability;
    Q_EMIT displayChanged(row, id);
}

void AppModel::updateBrightness(double value, const QString &sourceID)
{
    // A copy: the caller's text may live in a record that a receiver of our signals replaces.
    const QString source = sourceID;
    const QHash<QString, double> changes = BrightnessSyncPlanner::changes(source, value, m_displays, m_syncEnabled);
    if (changes.isEmpty())
        return;
    m_settings.lastSourceID = source;
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        applyLocal(it.value(), it.key());
        scheduleWrite(it.value(), it.key());
    }
    persist();
}

void AppModel::updateBrightnessWithoutSync(double value, const QString &id)
{
    const QString target = id; // see updateBrightness
    const QHash<QString, double> changes = BrightnessSyncPlanner::changes(target, value, m_displays, false);
    if (changes.isEmpty())
        return;
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        applyLocal(it.value(), it.key());
        scheduleWrite(it.value(), it.key());
    }
    persist();
}

bool AppModel::followOutsideChanges() const
{
    return m_settings.followOutsideChanges;
}

void AppModel::setFollowOutsideChanges(bool enabled)
{
    if (m_settings.followOutsideChanges == enabled)
        return;
    m_settings.followOutsideChanges = enabled;
    Q_EMIT followOutsideChangesChanged();
    persist();
}

void AppModel::followOutsideChange(double value, const QString &id)
{
    const QString source = id; // see updateBrightness
    const QHash<QString, double> changes = BrightnessSyncPlanner::changes(source, value, m_displays, m_syncEnabled);
    if (changes.isEmpty())
        return;
    m_settings.lastSourceID = source;
    // The source keeps what it was set to, even beyond the range the others reach: pulling it back
    // would fight the keys that set it.
    applyLocal(value, source);
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        if (it.key() == source)
            continue;
        applyLocal(it.value(), it.key());
        scheduleWrite(it.value(), it.key());
    }
    persist();
}

bool AppModel::writeUnderWay(const QString &id) const
{
    return !m_pending.value(id).isNull();
}

void AppModel::readExternalDisplays()
{
    const QList<ConnectedDisplay> listed = m_displays;
    for (const ConnectedDisplay &display : listed) {
        // Read before our write reaches it, the monitor would show the value being replaced; one
        // being read already gives its news by itself.
        if (!display.isBuiltIn && !writeUnderWay(display.id) && !m_readsUnderWay.contains(display.id))
            read(display.id);
    }
}

void AppModel::refreshDisplaysIfChanged()
{
    DisplayManager manager(*m_store, *m_displaySource);
    manager.refresh(m_settings.profiles);
    const QList<ConnectedDisplay> &online = manager.displays();
    const bool same = std::equal(online.cbegin(), online.cend(), m_displays.cbegin(), m_displays.cend(),
        [](const ConnectedDisplay &a, const ConnectedDisplay &b) { return a.id == b.id; });
    if (!same)
        showDisplays(manager.displays());
}

void AppModel::applyLocal(double value, const QString &id)
{
    const int row = rowOf(id);
    if (row < 0)
        return;
    ConnectedDisplay &display = m_displays[row];
    display.brightness = limitedToPercent(value);
    display.profile.lastBrightness = display.brightness;
    Q_EMIT displayChanged(row, id);
}

void AppModel::scheduleWrite(double value, const QString &id)
{
    const int row = rowOf(id);
    if (row < 0)
        return;
    const ConnectedDisplay &display = m_displays.at(row);
    QPointer<WriteChannel> &channel = m_pending[id];
    if (!channel) {
        const std::optional<double> confirmed
            = m_confirmed.contains(id) ? std::optional(m_confirmed.value(id)) : std::nullopt;
        channel = new WriteChannel(backendFor(display), display.cgID, confirmed, writeDelay);
        // The name as the user sees it now, for a failure that comes after the display is gone.
        const QString name = shownName(display);
        connect(
            channel, &WriteChannel::sending, this, [this, id](double value) { Q_EMIT brightnessWriting(id, value); });
        connect(channel, &WriteChannel::written, this, [this, id](double written) { applyWritten(id, written); });
        connect(channel, &WriteChannel::failed, this,
            [this, id, name](double, const QString &description) { applyWriteFailure(id, name, description); });
        connect(channel, &WriteChannel::settled, this, [this, id, channel = channel.data()] {
            if (m_pending.value(id) == channel)
                m_pending.remove(id);
            if (m_pending.isEmpty())
                Q_EMIT writesSettled();
        });
    }
    channel->setTarget(value);
}

QString AppModel::shownName(const ConnectedDisplay &display)
{
    return display.profile.customName.isEmpty() ? display.systemName : display.profile.customName;
}

void AppModel::applyWritten(const QString &id, double value)
{
    m_confirmed.insert(id, value);
    if (m_errorDisplayID != id)
        return;
    m_errorMessage.reset();
    m_errorDisplayID.reset();
    Q_EMIT errorMessageChanged();
}

void AppModel::applyWriteFailure(const QString &id, const QString &name, const QString &description)
{
    m_confirmed.remove(id);
    const int row = rowOf(id);
    m_errorMessage = (row >= 0 ? shownName(m_displays.at(row)) : name) + QStringLiteral(": ") + description;
    m_errorDisplayID = id;
    const QPointer<AppModel> alive(this);
    Q_EMIT errorMessageChanged();
    // Checked again: a receiver of the signal may have destroyed the model.
    if (alive)
        read(id);
}

bool AppModel::hasPendingWrites() const
{
    return std::any_of(
        m_pending.cbegin(), m_pending.cend(), [](const QPointer<WriteChannel> &c) { return !c.isNull(); });
}

void AppModel::sendPendingWrites()
{
    for (const QPointer<WriteChannel> &channel : std::as_const(m_pending)) {
        if (channel)
            channel->sendNow();
    }
}

void AppModel::stopBackends()
{
    m_ddc->stop();
    m_builtIn->stop();
}

void AppModel::persist()
{
    // Displays that are unplugged, or whose identity could not be read this time, keep their names
    // and curves for when they come back.
    for (const ConnectedDisplay &display : std::as_const(m_displays))
        m_settings.profiles.insert(display.id, display.profile);
    m_store->save(m_settings);
}

void AppModel::setSync(bool enabled)
{
    m_syncEnabled = enabled;
    m_settings.syncEnabled = enabled;
    Q_EMIT syncEnabledChanged();
    persist();
    if (!enabled || !m_settings.lastSourceID)
        return;
    const QString source = *m_settings.lastSourceID;
    const int row = rowOf(source);
    if (row >= 0)
        updateBrightness(m_displays.at(row).brightness, source);
}

void AppModel::rename(const QString &id, const QString &name)
{
    const int row = rowOf(id);
    if (row < 0)
        return;
    m_displays[row].profile.customName = name;
    Q_EMIT displayChanged(row, id);
    persist();
}

void AppModel::setCalibration(const QString &id, const CalibrationProfile &profile)
{
    const int row = rowOf(id);
    if (row < 0)
        return;
    m_displays[row].profile.calibration = profile;
    Q_EMIT displayChanged(row, id);
    persist();
}

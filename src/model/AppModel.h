#pragma once

#include "calibration/Models.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class DDCControlling;
class DisplaySource;
class SettingsStore;
class WriteChannel;

// The one observable model of the application: the display list, the sync switch, the last hardware
// error, the settings in memory and the pending hardware writes. Lives on the main thread; every
// operation is called there and every change is announced there.
class AppModel : public QObject {
    Q_OBJECT

public:
    // Loads the settings and refreshes the display list (which starts one read per display).
    // ddc serves displays whose isBuiltIn is false, builtIn the others.
    AppModel(std::shared_ptr<SettingsStore> store, std::shared_ptr<DDCControlling> ddc,
        std::shared_ptr<DDCControlling> builtIn, std::shared_ptr<const DisplaySource> displaySource,
        QObject *parent = nullptr);
    ~AppModel() override;

    const QList<ConnectedDisplay> &displays() const;
    bool syncEnabled() const;
    // The last failed write, "<display's name>: <reason>", until that display's next write succeeds or
    // the list is refreshed.
    const std::optional<QString> &errorMessage() const;
    // The display the user moved last, as stored; absent before the first move.
    const std::optional<QString> &lastSourceID() const;
    // Why the settings file could not be saved, until a later save succeeds. The settings stay in
    // memory meanwhile and are written whole by the next save.
    const std::optional<QString> &saveFailure() const;
    // Where a settings file that could not be read was kept before the defaults took its place.
    const std::optional<QString> &settingsKeptAside() const;

    void refreshDisplays();
    void updateBrightness(double value, const QString &sourceID);
    void setSync(bool enabled);
    void rename(const QString &id, const QString &name);
    void setCalibration(const QString &id, const CalibrationProfile &profile);
    // Sets one available display's brightness as updateBrightness does with sync off, whatever the
    // sync switch says, and leaves the switch and lastSourceID alone: for moves the user did not
    // choose a display for (the calibration assistant's).
    void updateBrightnessWithoutSync(double value, const QString &id);

    // "Follow changes made outside Lumivale": off unless the settings say otherwise.
    bool followOutsideChanges() const;
    void setFollowOutsideChanges(bool enabled);
    // A display's brightness was changed outside the application (its keys, a light sensor, another
    // program) to value: shown as if its slider had been moved there, and, with sync on, the others
    // follow. The display itself is not written: it already is where it was set.
    void followOutsideChange(double value, const QString &id);
    // Reads every external monitor again, except those with a write of ours on the way.
    void readExternalDisplays();
    // Refreshes the display list if the displays online are not those listed.
    void refreshDisplaysIfChanged();
    // How far a monitor's reading may lie from the value written to it and still be that value
    // (the monitor keeps whole steps).
    static constexpr double ownValueTolerance = 1.0;

    // How long a value must rest before it is written to the hardware, while no write of that display
    // runs (one that comes while a write runs is sent when it ends).
    static constexpr std::chrono::milliseconds writeDelay{90};

    // For the end of the process. Whether a write rests, runs or waits for some display.
    bool hasPendingWrites() const;
    // Sends every resting value now, without its rest.
    void sendPendingWrites();
    // Gives up on the back-ends: calls under way end as soon as they can, later calls fail at once.
    void stopBackends();

Q_SIGNALS:
    // The whole list was replaced (a refresh).
    void displaysChanged();
    // displays()[row], whose id is given, changed in place (brightness, capability or profile).
    void displayChanged(int row, const QString &id);
    void syncEnabledChanged();
    void errorMessageChanged();
    void saveFailureChanged();
    void settingsKeptAsideChanged();
    // The last pending write of every display has ended.
    void writesSettled();
    void followOutsideChangesChanged();
    // A write of value to the display with this id is being sent to its back-end.
    void brightnessWriting(const QString &id, double value);

private:
    // Replaces the display list with a refresh's and starts one read per display.
    void showDisplays(QList<ConnectedDisplay> displays);
    bool writeUnderWay(const QString &id) const;
    // Index of the first display with this id, or -1.
    int rowOf(const QString &id) const;
    std::shared_ptr<DDCControlling> backendFor(const ConnectedDisplay &display) const;

    // Reads the display's brightness asynchronously; the result is applied to the display that has
    // this id when it arrives, and dropped when there is none by then (or no model).
    void read(const QString &id);
    void applyRead(const QString &id, double value);
    void applyReadFailure(const QString &id, const QString &description);
    // Stores value, limited to 0..100, as the display's brightness and last brightness.
    void applyLocal(double value, const QString &id);
    // Gives the display's write channel its new target (see WriteChannel).
    void scheduleWrite(double value, const QString &id);
    // A write of the display ended: the value it confirmed, or why it failed (with the display's
    // name as it was when the write was asked for, should it be gone).
    void applyWritten(const QString &id, double value);
    void applyWriteFailure(const QString &id, const QString &name, const QString &description);
    // The name the panel shows for the display.
    static QString shownName(const ConnectedDisplay &display);
    // Puts the profiles of displays() into the stored ones, keeping those of displays that are not
    // listed now, and saves the whole settings.
    void persist();

    QList<ConnectedDisplay> m_displays;
    bool m_syncEnabled = true;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_errorDisplayID; // the display the message is about
    std::shared_ptr<SettingsStore> m_store;
    std::shared_ptr<DDCControlling> m_ddc;
    std::shared_ptr<DDCControlling> m_builtIn;
    std::shared_ptr<const DisplaySource> m_displaySource;
    PersistedSettings m_settings;
    // The write channel per display id while it has work; a channel deletes itself when it has none.
    QHash<QString, QPointer<WriteChannel>> m_pending;
    // The value each display's last write confirmed, until that display fails or the list is refreshed.
    QHash<QString, double> m_confirmed;
    // How many reads of each display id have not ended yet.
    QHash<QString, int> m_readsUnderWay;
};

#pragma once

#include "calibration/Models.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class DDCControlling;
class DisplaySource;
class SettingsStore;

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
    const std::optional<QString> &errorMessage() const;

    void refreshDisplays();
    void updateBrightness(double value, const QString &sourceID);
    void setSync(bool enabled);
    void rename(const QString &id, const QString &name);
    void setCalibration(const QString &id, const CalibrationProfile &profile);

    // How long a value must rest before it is written to the hardware.
    static constexpr std::chrono::milliseconds writeDelay{90};

Q_SIGNALS:
    // The whole list was replaced (a refresh).
    void displaysChanged();
    // displays()[row], whose id is given, changed in place (brightness, capability or profile).
    void displayChanged(int row, const QString &id);
    void syncEnabledChanged();
    void errorMessageChanged();

private:
    // Implementation details belong to the implementation; this header fixes the public surface.
    struct Private;
    std::unique_ptr<Private> d;
};

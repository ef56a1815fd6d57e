#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// Plain value records shared by every subsystem. They never validate their fields: ranges are
// enforced where values come in (sliders, the calibration editor, the back-ends).

struct CalibrationPoint {
    double percentage = 0; // hardware brightness setting, percent
    double nits = 0; // estimated luminance at that setting

    friend bool operator==(const CalibrationPoint &, const CalibrationPoint &) = default;
};

// Orders points by percentage alone; use with std::stable_sort so equal percentages keep their order.
struct ByPercentage {
    bool operator()(const CalibrationPoint &a, const CalibrationPoint &b) const { return a.percentage < b.percentage; }
};

struct CalibrationProfile {
    QList<CalibrationPoint> points;

    // The calibration of every display without a stored profile: (0 %, 20 nits), (100 %, 350 nits).
    static const CalibrationProfile &defaultProfile();

    friend bool operator==(const CalibrationProfile &, const CalibrationProfile &) = default;
};

// The luminance a display reports of itself, to start its curve from.
struct ReportedLuminance {
    double maxNits = 0; // the white it sustains over the whole screen (its peak where it gives only that)
    std::optional<double> minNits; // its black, where it gives one

    // Its curve from the reported values: 100 % at maxNits rounded, 0 % at minNits, or where the
    // current points put 0 % when the display gives no minimum.
    CalibrationProfile startingCurve(const QList<CalibrationPoint> &current) const;

    friend bool operator==(const ReportedLuminance &, const ReportedLuminance &) = default;
};

struct DisplayProfile {
    QString id;
    QString customName;
    CalibrationProfile calibration;
    double lastBrightness = 0;

    friend bool operator==(const DisplayProfile &, const DisplayProfile &) = default;
};

class DDCCapability {
public:
    enum class Kind { unknown, available, unavailable };

    DDCCapability() = default;
    static DDCCapability unknown() { return {}; }
    static DDCCapability available() { return DDCCapability(Kind::available, {}); }
    static DDCCapability unavailable(QString reason) { return DDCCapability(Kind::unavailable, std::move(reason)); }

    Kind kind() const { return m_kind; }
    // The failure's description; empty unless kind() is unavailable.
    QString reason() const { return m_reason; }

    friend bool operator==(const DDCCapability &, const DDCCapability &) = default;

private:
    DDCCapability(Kind kind, QString reason)
        : m_kind(kind)
        , m_reason(std::move(reason))
    {
    }

    Kind m_kind = Kind::unknown;
    QString m_reason;
};

struct ConnectedDisplay {
    QString id; // identity string "vendor-model-serial-displayNumber"
    quint32 cgID = 0; // platform display number the back-ends address
    bool isBuiltIn = false;
    QString systemName;
    DisplayProfile profile;
    double brightness = 0; // percent
    DDCCapability capability;
    QString connector = {}; // the port as the platform names it to users ("DP-1"); may be empty
    std::optional<ReportedLuminance> reportedLuminance = {}; // what its EDID says it can do, if anything

    friend bool operator==(const ConnectedDisplay &, const ConnectedDisplay &) = default;
};

struct PersistedSettings {
    bool syncEnabled = true;
    std::optional<QString> lastSourceID;
    QHash<QString, DisplayProfile> profiles;
    // "Follow changes made outside Lumivale". Written to the file only while on, so that the file of
    // someone who never turns it on keeps the members it always had.
    bool followOutsideChanges = false;

    friend bool operator==(const PersistedSettings &, const PersistedSettings &) = default;
};

size_t qHash(const CalibrationPoint &point, size_t seed = 0) noexcept;
size_t qHash(const CalibrationProfile &profile, size_t seed = 0) noexcept;
size_t qHash(const DisplayProfile &profile, size_t seed = 0) noexcept;
size_t qHash(const DDCCapability &capability, size_t seed = 0) noexcept;
size_t qHash(const ConnectedDisplay &display, size_t seed = 0) noexcept;
size_t qHash(const PersistedSettings &settings, size_t seed = 0) noexcept;

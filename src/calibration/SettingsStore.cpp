#include "calibration/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

#include <cmath>

namespace {

// Strict readers: each gives nothing when the member is missing or of another JSON type, which makes
// the whole file unusable.
std::optional<double> readNumber(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return std::nullopt;
    // Always finite: Qt's parser refuses a whole document with an out-of-range literal such as 1e400.
    return value.toDouble();
}

std::optional<QString> readString(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<CalibrationProfile> readCalibration(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonValue points = value.toObject().value(QLatin1StringView("points"));
    if (!points.isArray())
        return std::nullopt;
    CalibrationProfile profile;
    const QJsonArray array = points.toArray();
    profile.points.reserve(array.size());
    for (const QJsonValue &entry : array) {
        if (!entry.isObject())
            return std::nullopt;
        const QJsonObject point = entry.toObject();
        const auto percentage = readNumber(point, QLatin1StringView("percentage"));
        const auto nits = readNumber(point, QLatin1StringView("nits"));
        if (!percentage || !nits)
            return std::nullopt;
        profile.points.append({*percentage, *nits});
    }
    return profile;
}

std::optional<DisplayProfile> readProfile(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto id = readString(object, QLatin1StringView("id"));
    const auto customName = readString(object, QLatin1StringView("customName"));
    const auto calibration = readCalibration(object.value(QLatin1StringView("calibration")));
    const auto lastBrightness = readNumber(object, QLatin1StringView("lastBrightness"));
    if (!id || !customName || !calibration || !lastBrightness)
        return std::nullopt;
    return DisplayProfile{*id, *customName, *calibration, *lastBrightness};
}

bool allFinite(const PersistedSettings &settings)
{
    for (const DisplayProfile &profile : settings.profiles) {
        if (!std::isfinite(profile.lastBrightness))
            return false;
        for (const CalibrationPoint &point : profile.calibration.points) {
            if (!std::isfinite(point.percentage) || !std::isfinite(point.nits))
                return false;
        }
    }
    return true;
}

// QSaveFile names its temporary "settings.json.XXXXXX" just before renaming it over the file; a process
// killed between the two leaves it behind for good. The next start removes such leftovers.
void removeInterruptedSaves(const QDir &folder)
{
    static const QRegularExpression leftover(QStringLiteral("^settings\\.json\\.[A-Za-z0-9]{6}$"));
    const auto entries = folder.entryInfoList(
        {QStringLiteral("settings.json.??????")}, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QFileInfo &entry : entries) {
        if (leftover.match(entry.fileName()).hasMatch())
            QFile::remove(entry.filePath());
    }
}

} // namespace

SettingsStore::SettingsStore()
    : SettingsStore(defaultFolder())
{
}

SettingsStore::SettingsStore(const QString &folder)
{
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    removeInterruptedSaves(QDir(folder));
    m_filePath = QDir(folder).filePath(QStringLiteral("settings.json"));
}

QString SettingsStore::defaultFolder()
{
#ifdef Q_OS_MACOS
    const auto base = QStandardPaths::GenericDataLocation;
#else
    // Linux users look for settings in the config folder.
    const auto base = QStandardPaths::GenericConfigLocation;
#endif
    const QString location = QStandardPaths::writableLocation(base);
    // Without a location the settings live in memory only: load gives the defaults, save writes nothing.
    return location.isEmpty() ? QString() : location + QStringLiteral("/Lumivale");
}

PersistedSettings SettingsStore::load() const
{
    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return decode(file.readAll()).value_or(PersistedSettings{});
}

void SettingsStore::save(const PersistedSettings &settings) const
{
    const auto bytes = encode(settings);
    if (!bytes)
        return;
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly))
        return;
    if (file.write(*bytes) != bytes->size()) {
        file.cancelWriting();
        return;
    }
    file.commit(); // a failed commit leaves the old file as it was
}

std::optional<PersistedSettings> SettingsStore::decode(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject root = document.object();

    PersistedSettings settings;
    const QJsonValue sync = root.value(QLatin1StringView("syncEnabled"));
    if (!sync.isBool())
        return std::nullopt;
    settings.syncEnabled = sync.toBool();

    const QJsonValue lastSource = root.value(QLatin1StringView("lastSourceID"));
    if (lastSource.isString())
        settings.lastSourceID = lastSource.toString();
    else if (!lastSource.isUndefined() && !lastSource.isNull())
        return std::nullopt;

    const QJsonValue profiles = root.value(QLatin1StringView("profiles"));
    if (!profiles.isObject())
        return std::nullopt;
    const QJsonObject table = profiles.toObject();
    for (auto it = table.constBegin(); it != table.constEnd(); ++it) {
        auto profile = readProfile(it.value());
        if (!profile)
            return std::nullopt;
        settings.profiles.insert(it.key(), std::move(*profile));
    }
    return settings;
}

std::optional<QByteArray> SettingsStore::encode(const PersistedSettings &settings)
{
    // Qt's writer would turn a non-finite number into null, which would make the file unreadable.
    if (!allFinite(settings))
        return std::nullopt;

    QJsonObject profiles;
    for (auto it = settings.profiles.cbegin(); it != settings.profiles.cend(); ++it) {
        const DisplayProfile &profile = it.value();
        QJsonArray points;
        for (const CalibrationPoint &point : profile.calibration.points)
            points.append(
                QJsonObject{{QStringLiteral("percentage"), point.percentage}, {QStringLiteral("nits"), point.nits}});
        profiles.insert(it.key(),
            QJsonObject{
                {QStringLiteral("id"), profile.id},
                {QStringLiteral("customName"), profile.customName},
                {QStringLiteral("calibration"), QJsonObject{{QStringLiteral("points"), points}}},
                {QStringLiteral("lastBrightness"), profile.lastBrightness},
            });
    }
    QJsonObject root{{QStringLiteral("syncEnabled"), settings.syncEnabled}, {QStringLiteral("profiles"), profiles}};
    if (settings.lastSourceID)
        root.insert(QStringLiteral("lastSourceID"), *settings.lastSourceID);
    QByteArray json = QJsonDocument(root).toJson(QJsonDocument::Compact);
    // Qt's reader drops U+FEFF at the start of a string as if it were a byte-order mark, so a name
    // pasted with one would not read back. Escaped, it does; the bytes occur only inside strings.
    json.replace("\xEF\xBB\xBF", "\\ufeff");
    return json;
}

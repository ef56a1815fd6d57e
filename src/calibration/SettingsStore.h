#pragma once

#include "calibration/Models.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Owner of "settings.json". Used on the main thread only; load and save read or write the whole file.
class SettingsStore {
public:
    // The platform's settings folder: ~/Library/Application Support/Lumivale on macOS,
    // $XDG_CONFIG_HOME/Lumivale (~/.config/Lumivale) elsewhere.
    SettingsStore();
    // "settings.json" in folder, which is created with its parents if missing (errors are ignored).
    // Temporary files that a killed save left in the folder are removed.
    explicit SettingsStore(const QString &folder);
    virtual ~SettingsStore() = default;

    SettingsStore(const SettingsStore &) = delete;
    SettingsStore &operator=(const SettingsStore &) = delete;

    // The decoded file, or the default settings when it is missing, unreadable or not of the
    // expected form. Never touches the file.
    virtual PersistedSettings load() const;
    // Replaces the file atomically with the compact JSON of settings. Writes nothing when a number
    // is not finite or the write fails; reports nothing.
    virtual void save(const PersistedSettings &settings) const;

    QString filePath() const { return m_filePath; }

    // The JSON form of the file, exposed for tests and fuzzing. decode gives nothing for a file that
    // must read as the defaults; encode gives nothing when a number is not finite.
    static std::optional<PersistedSettings> decode(const QByteArray &json);
    static std::optional<QByteArray> encode(const PersistedSettings &settings);

    static QString defaultFolder();

private:
    QString m_filePath;
};

#pragma once

#include "calibration/Models.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QWaitCondition>

#include <chrono>
#include <optional>

// Owner of "settings.json". Lives on the main thread, where load and save read or write the whole file;
// only the wait for the disk (making a saved file durable) runs on a thread of its own.
class SettingsStore : public QObject {
    Q_OBJECT

public:
    // The platform's settings folder: ~/Library/Application Support/Lumivale on macOS,
    // $XDG_CONFIG_HOME/Lumivale (~/.config/Lumivale) elsewhere.
    SettingsStore();
    // "settings.json" in folder, which is created with its parents if missing (errors are ignored).
    // Temporary files that a killed save left in the folder are removed.
    explicit SettingsStore(const QString &folder);
    // Waits for the last save to reach the disk.
    ~SettingsStore() override;

    // The decoded file, or the default settings when it is missing, unreadable, not a regular file,
    // larger than maxFileSize or not of the expected form. Never touches the file.
    virtual PersistedSettings load() const;
    // Replaces the file atomically with the compact JSON of settings before it returns, so a kill at
    // any later moment keeps the new content; then makes it durable in the background. Writes nothing
    // when the bytes equal those of the last save, when a number is not finite or when the write
    // fails; the old file then stays as it was. A failure is published as saveFailure().
    virtual void save(const PersistedSettings &settings);

    // Why the latest save did not reach the disk; nothing once a later one did.
    const std::optional<QString> &saveFailure() const { return m_saveFailure; }
    // Blocks until the background work of earlier saves has ended and its outcome is published.
    void waitForDisk();

    QString filePath() const { return m_filePath; }

    // The JSON form of the file, exposed for tests and fuzzing. decode gives nothing for a file that
    // must read as the defaults; encode gives nothing when a number is not finite.
    static std::optional<PersistedSettings> decode(const QByteArray &json);
    static std::optional<QByteArray> encode(const PersistedSettings &settings);

    static QString defaultFolder();

    // A larger file is not read: it cannot be one this program wrote.
    static constexpr qint64 maxFileSize = 8 * 1024 * 1024;
    // The least time between two syncs. A drag saves at every slider event; spaced syncs let each
    // newer save replace the one waiting, so the disk is asked to wait a few times a second. The
    // file itself is replaced at every save, so a crash loses nothing; a power cut at most this.
    static constexpr std::chrono::milliseconds syncSpacing{200};

Q_SIGNALS:
    void saveFailureChanged();

private:
    // What the disk wait has to make durable: the renamed file (open) and its folder.
    struct DiskWork {
        int fileDescriptor = -1;
        QString folder;
        quint64 generation = 0;
    };

    std::optional<QString> writeAndRename(const QByteArray &bytes, int &fileDescriptor, QString &folder) const;
    void queueDiskWork(DiskWork work);
    void runDiskWork();
    void diskWorkEnded(quint64 generation, const std::optional<QString> &failure);
    void publish(const std::optional<QString> &failure);
    // Lets the disk thread sync at once rather than at its spacing.
    void hurry();

    QString m_filePath;
    std::optional<QString> m_saveFailure;
    // The bytes the file got from the last save that renamed it; nothing when unknown.
    std::optional<QByteArray> m_lastBytes;
    // Counts save attempts that wrote or failed; a background outcome counts only for the latest.
    quint64 m_generation = 0;

    // Shared with the disk thread. At most one unit of work waits: a newer save replaces it, since
    // making the newer file durable covers the older one.
    QMutex m_mutex;
    std::optional<DiskWork> m_waiting;
    // Files a later save replaced. Their last close frees them, which on ext4 waits for the journal,
    // so the disk thread closes them.
    QList<int> m_retired;
    // When the disk thread may sync next, and whether it must not wait for that (the store's end,
    // waitForDisk).
    QDeadlineTimer m_nextSync{0};
    bool m_hurry = false;
    QWaitCondition m_wake;
    // The file named settings.json, held open read-only by the disk thread (and by construction before
    // it runs) so that the rename that replaces it never frees it on the main thread.
    int m_current = -1;
    QThreadPool m_diskThread;
};

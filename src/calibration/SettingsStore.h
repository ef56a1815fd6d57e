#pragma once

#include "calibration/Models.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

// Owner of "settings.json". Lives on the main thread, where load and save read or write; making a save
// durable runs on a thread of its own.
//
// A save is kept twice over. At once, on the main thread, its bytes go into "settings.json.new" (with a
// checksum) by an atomic rename, so a kill at any later moment keeps them: the next start takes that
// file when it is whole. Then the disk thread writes them into a file of its own, syncs it, renames it
// over "settings.json" and syncs the folder, at most syncSpacing after the save; only then is
// "settings.json.new" removed. So settings.json is only ever replaced by data already on the disk, and
// a power cut keeps a whole file, at most syncSpacing older than the last save.
class SettingsStore : public QObject {
    Q_OBJECT

public:
    // The platform's settings folder: ~/Library/Application Support/Lumivale on macOS,
    // $XDG_CONFIG_HOME/Lumivale (~/.config/Lumivale) elsewhere.
    SettingsStore();
    // "settings.json" in folder, which is created with its parents if missing (errors are ignored).
    // Temporary files that a killed save left in the folder are removed; a whole "settings.json.new"
    // that a killed run left is taken and made durable.
    explicit SettingsStore(const QString &folder);
    // Waits for the last save to reach the disk.
    ~SettingsStore() override;

    // The newest saved settings: those of a whole "settings.json.new", else the decoded file; the
    // default settings when the file is missing, unreadable, not a regular file, beyond the caps below,
    // not of the expected form, or a link that is not the user's own. A file that exists but cannot be
    // used is first kept aside (keptAside()), once; nothing else is touched.
    virtual PersistedSettings load() const;
    // Keeps the compact JSON of settings before it returns, so a kill at any later moment keeps the
    // new content; then makes it durable in the background. Writes nothing when the bytes equal those
    // of the last save, when a number is not finite, when the settings exceed the caps, when the file
    // or the folder is a link that is not the user's own, when an unusable file could not be kept
    // aside, or when the write fails; the old file then stays as it was. A failure is published as
    // saveFailure().
    virtual void save(const PersistedSettings &settings);

    // Why the latest save did not reach the disk; nothing once a later one did.
    const std::optional<QString> &saveFailure() const { return m_saveFailure; }
    // Where a settings file that could not be used was kept, with its bytes, before anything was
    // saved over it; nothing when that did not happen in this run.
    const std::optional<QString> &keptAside() const { return m_keptAside; }
    // Blocks until the background work of earlier saves has ended and its outcome is published: what
    // was saved is then on the disk, unless saveFailure() says why not.
    void waitForDisk();

    QString filePath() const { return m_filePath; }

    // The JSON form of the file, exposed for tests and fuzzing. decode gives nothing for a file that
    // must read as the defaults (also one beyond the caps); encode gives nothing when a number is not
    // finite.
    static std::optional<PersistedSettings> decode(const QByteArray &json);
    static std::optional<QByteArray> encode(const PersistedSettings &settings);
    // Why settings cannot be saved as they are: a name or a calibration beyond the caps below.
    static std::optional<QString> beyondCaps(const PersistedSettings &settings);

    static QString defaultFolder();

    // Caps that reader and writer share, so that nothing is written that would not be read back.
    // A larger file is not read: it cannot be one this program wrote.
    static constexpr qint64 maxFileSize = 8 * 1024 * 1024;
    // The longest display id, name or profile key, in UTF-16 code units.
    static constexpr qsizetype maxNameLength = 1024;
    // The most points one calibration may hold.
    static constexpr qsizetype maxPoints = 1000;
    // The least time between two syncs. A drag saves at every slider event; spaced syncs let each
    // newer save replace the one waiting, so the disk is asked to wait a few times a second. A kill
    // loses nothing; a power cut at most this.
    static constexpr std::chrono::milliseconds syncSpacing{200};

Q_SIGNALS:
    void saveFailureChanged();
    void keptAsideChanged();

private:
    // Main thread: publishes the outcome the disk thread left, if it is the latest save's.
    Q_INVOKABLE void takeOutcome();

    // What the disk thread has to make durable: the bytes, the file they replace (settings.json or
    // the user's own file it links to), and the "settings.json.new" that holds them meanwhile (open).
    struct DiskWork {
        QByteArray bytes;
        QString target;
        int sideDescriptor = -1;
        quint64 generation = 0;
    };

    // The file a save replaces, after checking that links and folder are the user's own.
    std::optional<QString> resolveTarget(QString &target) const;
    std::optional<QString> writeSide(const QByteArray &bytes, int &sideDescriptor);
    // Takes a whole "settings.json.new" that a killed run left behind.
    void recover();
    // The bytes of "settings.json.new" when it is whole.
    std::optional<QByteArray> readSide() const;
    void keepAsideIfUnusable(const QString &target) const;
    void queueDiskWork(DiskWork work);
    // The disk thread's loop, until the store ends.
    void runDiskThread();
    void publish(const std::optional<QString> &failure);

    QString m_filePath;
    QString m_sidePath;
    std::optional<QString> m_saveFailure;
    // The bytes "settings.json.new" got from the last save; nothing when unknown.
    std::optional<QByteArray> m_lastBytes;
    // Counts save attempts that wrote or failed; a background outcome counts only for the latest.
    quint64 m_generation = 0;
    // Set by load, which is const to its callers: the file it kept aside, which file that was (so that
    // a later load of the same file does not keep it again), and why an unusable file could not be
    // kept, which holds back every save until it can.
    mutable std::optional<QString> m_keptAside;
    mutable std::optional<std::pair<quint64, quint64>> m_keptIdentity;
    mutable std::optional<QString> m_notKeptAside;

    // Shared with the disk thread. At most one unit of work waits: a newer save replaces it, since
    // making the newer file durable covers the older one. Standard locks rather than Qt's: the
    // thread sanitizer sees these, and Qt's wait condition unlocks a QMutex where it cannot look.
    std::mutex m_mutex;
    std::optional<DiskWork> m_waiting;
    // The generation "settings.json.new" holds, 0 when there is none; the disk thread removes the file
    // only while it holds the generation just made durable.
    quint64 m_sideGeneration = 0;
    // "settings.json.new" files a later save replaced. Their last close frees them, which on ext4 waits
    // for the journal, so the disk thread closes them.
    QList<int> m_retired;
    // The generation and failure of the last unit of work that ended, until the main thread takes it.
    std::optional<std::pair<quint64, std::optional<QString>>> m_outcome;
    // When the disk thread may sync next, and whether it must not wait for that (the store's end,
    // waitForDisk).
    std::chrono::steady_clock::time_point m_nextSync;
    bool m_hurry = false;
    // Whether the disk thread is making a unit durable, and whether it must end.
    bool m_busy = false;
    bool m_stop = false;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    // Started with the first save and ended by the destructor; between syncs it waits, without waking.
    // A thread of its own rather than a pool's, so that the sanitizer sees its start as a hand-off.
    std::thread m_diskThread;
};

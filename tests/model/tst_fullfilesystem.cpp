// Saves onto real file systems that refuse them: a tiny tmpfs filled to the last page, and one mounted
// read-only, each in a mount namespace of this process alone. Needs root (or unprivileged user
// namespaces); skips with the reason elsewhere.
#include "ListedDisplays.h"
#include "PrivateMounts.h"
#include "ScriptedBackend.h"
#include "calibration/SettingsStore.h"
#include "model/AppModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

constexpr int patience = 20'000; // ms; only ever a bound on waiting

using PrivateMounts::readAll;

std::optional<QString> g_noNamespace;

// Settings whose file grows with n, so that a later save needs more room than an earlier one.
PersistedSettings namedSettings(int n)
{
    PersistedSettings settings{false, QStringLiteral("7789-9030-1-2"), {}};
    for (int i = 0; i < n; ++i) {
        const QString id = QStringLiteral("7789-9030-%1-2").arg(i);
        settings.profiles.insert(
            id, {id, QStringLiteral("Monitor %1").arg(i), CalibrationProfile{{{0, 20}, {100, 300}}}, 40});
    }
    return settings;
}

// A tmpfs of 64 KiB on a temporary folder, unmounted at the end.
struct SmallFileSystem {
    SmallFileSystem()
    {
        if (g_noNamespace)
            return;
        mounted = ::mount("lumivale-test", QFile::encodeName(dir.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                      "size=64k,nr_inodes=64")
            == 0;
        if (!mounted)
            error = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~SmallFileSystem()
    {
        if (mounted)
            ::umount2(QFile::encodeName(dir.path()).constData(), MNT_DETACH);
    }

    // Writes a filler file until the file system has no page left.
    void fill() const
    {
        QFile filler(dir.filePath(QStringLiteral("filler")));
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray page(4096, 'x');
        while (filler.write(page) == page.size()) {}
        while (filler.write("x", 1) == 1) {}
    }
    void freeUp() const { QVERIFY(QFile::remove(dir.filePath(QStringLiteral("filler")))); }

    void remountReadOnly() const
    {
        QCOMPARE(::mount(nullptr, QFile::encodeName(dir.path()).constData(), nullptr,
                     MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr),
            0);
    }

    QString folder() const { return dir.filePath(QStringLiteral("Lumivale")); }

    QTemporaryDir dir;
    bool mounted = false;
    QString error;
};

#define REQUIRE_MOUNT(fs)                                                                                              \
    do {                                                                                                               \
        if (g_noNamespace)                                                                                             \
            QSKIP(qPrintable(*g_noNamespace));                                                                         \
        if (!(fs).mounted)                                                                                             \
            QSKIP(qPrintable(QStringLiteral("a tmpfs could not be mounted: ") + (fs).error));                          \
    } while (false)

} // namespace

class TestFullFileSystem : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fullDiskKeepsTheOldFileByteForByte()
    {
        SmallFileSystem fs;
        REQUIRE_MOUNT(fs);
        SettingsStore store(fs.folder());
        store.save(namedSettings(2));
        store.waitForDisk();
        QCOMPARE(store.saveFailure(), std::nullopt);
        const QByteArray before = readAll(store.filePath());
        fs.fill();

        QSignalSpy published(&store, &SettingsStore::saveFailureChanged);
        store.save(namedSettings(30));
        QCOMPARE(readAll(store.filePath()), before);
        QCOMPARE(store.load(), namedSettings(2));
        QCOMPARE(QDir(fs.folder()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("settings.json")});
        QVERIFY(store.saveFailure());
        QVERIFY2(store.saveFailure()->contains(QString::fromLocal8Bit(std::strerror(ENOSPC))),
            qPrintable(*store.saveFailure()));
        QCOMPARE(published.size(), 1);

        // Room again: the next save works and the failure is gone.
        fs.freeUp();
        store.save(namedSettings(30));
        store.waitForDisk();
        QCOMPARE(store.load(), namedSettings(30));
        QCOMPARE(store.saveFailure(), std::nullopt);
    }

    void readOnlyFileSystemIsPublished()
    {
        SmallFileSystem fs;
        REQUIRE_MOUNT(fs);
        SettingsStore store(fs.folder());
        store.save(namedSettings(1));
        store.waitForDisk();
        fs.remountReadOnly();

        store.save(namedSettings(3));
        QCOMPARE(store.load(), namedSettings(1));
        QVERIFY(store.saveFailure());
        QVERIFY2(store.saveFailure()->contains(QString::fromLocal8Bit(std::strerror(EROFS))),
            qPrintable(*store.saveFailure()));
    }

    // The model keeps every change in memory while the disk is full, shows why it cannot save, and
    // writes it all once there is room.
    void modelOnAFullDiskKeepsChangesAndSavesThemLater()
    {
        SmallFileSystem fs;
        REQUIRE_MOUNT(fs);
        const QString A = QStringLiteral("7789-9030-16843009-2");
        {
            SettingsStore seed(fs.folder());
            PersistedSettings settings{false, std::nullopt, {}};
            settings.profiles.insert(A, {A, QStringLiteral("Desk"), CalibrationProfile{{{0, 20}, {100, 350}}}, 62.5});
            seed.save(settings);
        }
        const QByteArray before = readAll(fs.folder() + QStringLiteral("/settings.json"));
        QElapsedTimer clock;
        clock.start();
        auto store = std::make_shared<SettingsStore>(fs.folder());
        auto ddc = std::make_shared<ScriptedBackend>(clock);
        auto source = std::make_shared<ListedDisplays>();
        source->online = {{2, 7789, 9030, 16843009, false}};
        AppModel model(store, ddc, ddc, source);
        QTRY_COMPARE_WITH_TIMEOUT(model.displays().first().capability.kind(), DDCCapability::Kind::available, patience);
        fs.fill();

        QSignalSpy published(&model, &AppModel::saveFailureChanged);
        model.rename(A, QStringLiteral("Left desk monitor with a longer name"));
        model.updateBrightness(30, A);
        QCOMPARE(readAll(store->filePath()), before);
        QVERIFY(model.saveFailure());
        QCOMPARE(published.size(), 1);

        // A refresh reads the old file, but what is only in memory wins.
        model.refreshDisplays();
        QCOMPARE(model.displays().first().profile.customName, QStringLiteral("Left desk monitor with a longer name"));
        QCOMPARE(model.displays().first().brightness, 30.0);

        fs.freeUp();
        model.setSync(false);
        store->waitForDisk();
        QCOMPARE(model.saveFailure(), std::nullopt);
        QCOMPARE(published.size(), 2);
        const PersistedSettings saved = store->load();
        QCOMPARE(saved.profiles.value(A).customName, QStringLiteral("Left desk monitor with a longer name"));
        QCOMPARE(saved.profiles.value(A).lastBrightness, 30.0);
        QCOMPARE(saved.lastSourceID, A);
        // The test and the model's two back-end slots.
        QTRY_COMPARE_WITH_TIMEOUT(ddc.use_count(), 3, patience);
    }
};

int main(int argc, char **argv)
{
    g_noNamespace = PrivateMounts::enter(PrivateMounts::Privilege::rootOrUser);
    QCoreApplication app(argc, argv);
    TestFullFileSystem test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_fullfilesystem.moc"

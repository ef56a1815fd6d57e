// Power cuts on real file systems: a loop image (XFS, ext4 mounted noauto_da_alloc, ext4 as mounted by
// default) holds the settings folder; the cut is the file system's own shutdown without a log flush
// (XFS_IOC_GOINGDOWN, which ext4 takes as EXT4_IOC_SHUTDOWN), which drops everything that was not
// synced, as losing power would. Then the image is mounted again and the file checked as the next
// start finds it. Needs root, loop devices, mkfs.xfs and mkfs.ext4; skips with the reason elsewhere.
#include "PrivateMounts.h"
#include "SettingsGenerations.h"
#include "calibration/SettingsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// From the kernel's xfs_fs.h and ext4.h, which both name the same request: shut down without
// writing the log, so that only what was already on the disk stays.
constexpr unsigned long shutdownRequest = _IOR('X', 125, quint32);
constexpr quint32 withoutLogFlush = 2;

std::optional<QString> g_cannot;

// Must run before any thread starts: unshare refuses a new mount namespace to a threaded process.
std::optional<QString> prepare()
{
    if (::geteuid() != 0)
        return QStringLiteral("loop images need root");
    if (::access("/dev/loop-control", F_OK) != 0)
        return QStringLiteral("no /dev/loop-control: the kernel has no loop devices here");
    return PrivateMounts::enter(PrivateMounts::Privilege::root);
}

using PrivateMounts::readAll;

bool run(const QString &program, const QStringList &arguments, QString *output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool ok
        = process.waitForFinished(120'000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (output)
        *output = QString::fromLocal8Bit(process.readAll());
    return ok;
}

// One image with one file system, mounted on a folder of its own while the test needs it.
class Image {
public:
    Image(const QString &kind)
    {
        const bool xfs = kind == QLatin1String("xfs");
        // mkfs.xfs refuses a file system of less than 300 MB; the file is sparse.
        QFile image(path());
        if (!image.open(QIODevice::WriteOnly) || !image.resize(xfs ? 320 << 20 : 64 << 20)) {
            m_error = QStringLiteral("the image could not be made: ") + image.errorString();
            return;
        }
        image.close();
        const QString mkfs
            = QStandardPaths::findExecutable(xfs ? QStringLiteral("mkfs.xfs") : QStringLiteral("mkfs.ext4"),
                {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
        QString output;
        if (mkfs.isEmpty() || !run(mkfs, {QStringLiteral("-q"), path()}, &output))
            m_error = QStringLiteral("%1 failed: %2").arg(xfs ? "mkfs.xfs" : "mkfs.ext4", output);
        m_options = kind == QLatin1String("ext4 noauto_da_alloc") ? QStringLiteral("loop,noauto_da_alloc")
                                                                  : QStringLiteral("loop");
        QDir().mkpath(mountPoint());
    }
    ~Image()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(mountPoint()).constData(), MNT_DETACH);
    }

    const QString &error() const { return m_error; }
    QString folder() const { return mountPoint() + QStringLiteral("/Lumivale"); }
    QString file() const { return folder() + QStringLiteral("/settings.json"); }

    void mount()
    {
        QString output;
        QVERIFY2(run(QStringLiteral("mount"), {QStringLiteral("-o"), m_options, path(), mountPoint()}, &output),
            qPrintable(output));
        m_mounted = true;
    }

    // Power lost now: what was not on the disk is gone, and the file system takes no more writes.
    void cut() const
    {
        const int fd = ::open(QFile::encodeName(mountPoint()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        quint32 flags = withoutLogFlush;
        const int result = ::ioctl(fd, shutdownRequest, &flags);
        const int error = errno;
        ::close(fd);
        QVERIFY2(result == 0, std::strerror(error));
    }

    // Once nothing holds a file open on it.
    void unmount()
    {
        QCOMPARE(::umount2(QFile::encodeName(mountPoint()).constData(), 0), 0);
        m_mounted = false;
    }

    // Another program syncs a file of its own on the same file system, as happens all the time: the
    // journal then commits every change to names made so far, with or without their data.
    void syncSomethingElse() const
    {
        const QByteArray name = QFile::encodeName(mountPoint() + QStringLiteral("/other"));
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, "x", 1), 1);
        QCOMPARE(::fsync(fd), 0);
        ::close(fd);
    }

private:
    QString path() const { return m_dir.filePath(QStringLiteral("image")); }
    QString mountPoint() const { return m_dir.filePath(QStringLiteral("mnt")); }

    QTemporaryDir m_dir;
    QString m_options;
    QString m_error;
    bool m_mounted = false;
};

// The generation the file holds after the cut, or -1 when there is none; fails the test when the file
// exists but is empty, cut short or otherwise not one whole generation.
qint64 generationOnDisk(const QString &file)
{
    if (!QFile::exists(file))
        return -1;
    const QByteArray bytes = readAll(file);
    const std::optional<PersistedSettings> decoded = SettingsStore::decode(bytes);
    if (!decoded) {
        QTest::qFail(qPrintable(QStringLiteral("settings.json is not whole after the cut: %1 bytes").arg(bytes.size())),
            __FILE__, __LINE__);
        return -2;
    }
    const qint64 generation = generationOf(*decoded);
    if (*decoded != settingsGeneration(generation)) {
        QTest::qFail("settings.json holds no generation that was saved", __FILE__, __LINE__);
        return -2;
    }
    return generation;
}

} // namespace

class TestSettingsPowerCut : public QObject {
    Q_OBJECT

private:
    // What the file and the next start must hold after a cut: at least the generation of the last
    // save that waitForDisk saw on the disk, at most the last one saved.
    void checkAfterCut(Image &image, qint64 synced, qint64 saved)
    {
        image.unmount();
        image.mount();
        const qint64 onDisk = generationOnDisk(image.file());
        if (QTest::currentTestFailed())
            return;
        const QString seen
            = QStringLiteral("generation %1 on the disk; %2 was synced, %3 saved").arg(onDisk).arg(synced).arg(saved);
        QVERIFY2(onDisk >= synced && onDisk <= saved, qPrintable(seen));
        SettingsStore restarted(image.folder());
        const PersistedSettings loaded = restarted.load();
        const qint64 found = loaded == PersistedSettings{} ? -1 : generationOf(loaded);
        QVERIFY2(found >= onDisk && found <= saved, qPrintable(QStringLiteral("the next start loads %1").arg(found)));
        QCOMPARE(loaded, found >= 0 ? settingsGeneration(found) : PersistedSettings{});
        QCOMPARE(restarted.keptAside(), std::nullopt);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (g_cannot)
            QSKIP(qPrintable(*g_cannot));
    }

    void cut_data()
    {
        QTest::addColumn<QString>("fileSystem");
        QTest::addColumn<int>("scenario");
        for (const char *fs : {"xfs", "ext4 noauto_da_alloc", "ext4"}) {
            QTest::addRow("%s: a save not yet synced, then another program's sync", fs) << QString::fromLatin1(fs) << 0;
            QTest::addRow("%s: a drag of 40 saves", fs) << QString::fromLatin1(fs) << 1;
            QTest::addRow("%s: right after waitForDisk", fs) << QString::fromLatin1(fs) << 2;
            QTest::addRow("%s: a start that takes a killed run's save", fs) << QString::fromLatin1(fs) << 3;
        }
    }

    void cut()
    {
        QFETCH(QString, fileSystem);
        QFETCH(int, scenario);
        Image image(fileSystem);
        QVERIFY2(image.error().isEmpty(), qPrintable(image.error()));
        image.mount();
        qint64 synced = -1;
        qint64 saved = -1;
        switch (scenario) {
        case 0: {
            SettingsStore store(image.folder());
            store.save(settingsGeneration(1));
            store.waitForDisk();
            QCOMPARE(store.saveFailure(), std::nullopt);
            synced = 1;
            store.save(settingsGeneration(2));
            saved = 2;
            image.syncSomethingElse();
            image.cut();
            break;
        }
        case 1: {
            SettingsStore store(image.folder());
            for (qint64 n = 0; n < 40; ++n) {
                store.save(settingsGeneration(n));
                saved = n;
                if (n == 20) {
                    store.waitForDisk();
                    QCOMPARE(store.saveFailure(), std::nullopt);
                    synced = n;
                }
                if (n % 3 == 0)
                    image.syncSomethingElse();
            }
            image.cut();
            break;
        }
        case 2: {
            SettingsStore store(image.folder());
            store.save(settingsGeneration(5));
            store.save(settingsGeneration(6));
            store.waitForDisk();
            QCOMPARE(store.saveFailure(), std::nullopt);
            synced = saved = 6;
            image.cut();
            break;
        }
        case 3: {
            SettingsStore(image.folder()).save(settingsGeneration(7));
            // A run killed the moment its save returned, before any sync of it.
            QProcess saver;
            saver.start(QStringLiteral(SETTINGS_SAVER), {image.folder(), QStringLiteral("8"), QStringLiteral("once")});
            QVERIFY(saver.waitForFinished(30'000));
            QCOMPARE(saver.exitStatus(), QProcess::CrashExit);
            SettingsStore restarted(image.folder());
            QCOMPARE(restarted.load(), settingsGeneration(8));
            restarted.waitForDisk();
            QCOMPARE(restarted.saveFailure(), std::nullopt);
            synced = saved = 8;
            image.cut();
            break;
        }
        }
        if (QTest::currentTestFailed())
            return;
        checkAfterCut(image, synced, saved);
    }
};

int main(int argc, char **argv)
{
    g_cannot = prepare();
    QCoreApplication app(argc, argv);
    TestSettingsPowerCut test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settingspowercut.moc"

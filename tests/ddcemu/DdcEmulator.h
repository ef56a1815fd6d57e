#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QSaveFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>
#include <time.h>

// Emulated DDC/CI monitors on /dev/i2c-N for the real ddcutil (ddcemu.c), in a temporary folder. While
// an object lives, every child this process starts loads the emulator (LD_PRELOAD) and sees only these
// buses. ddcutil gets a configuration, cache and home of its own (empty folders for XDG_CONFIG_HOME,
// XDG_CONFIG_DIRS, XDG_CACHE_HOME, XDG_STATE_HOME and HOME), so that neither the user's nor the machine's
// ddcutilrc applies, 2.x's sleep cache is its own, and tests that run at once stay apart; the previous
// environment comes back when it goes.
class DdcEmulator {
public:
    // One Set VCP Feature as the monitor received it.
    struct SetVcp {
        qint64 nanoseconds = 0; // CLOCK_MONOTONIC, as now() gives it
        int bus = 0;
        int feature = 0;
        int value = 0;
    };

    DdcEmulator()
    {
        m_saved.insert("LD_PRELOAD", saved("LD_PRELOAD"));
        m_saved.insert("LUMIVALE_DDCEMU_DIR", saved("LUMIVALE_DDCEMU_DIR"));
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_CACHE_HOME", "XDG_STATE_HOME", "HOME"}) {
            m_saved.insert(name, saved(name));
            const QString path = m_home.filePath(QString::fromLatin1(name).toLower());
            QDir().mkpath(path);
            qputenv(name, QFile::encodeName(path));
        }
        qputenv("LD_PRELOAD", QByteArray(LUMIVALE_DDCEMU_LIBRARY));
        qputenv("LUMIVALE_DDCEMU_DIR", QFile::encodeName(m_dir.path()));
    }

    ~DdcEmulator()
    {
        for (auto saved = m_saved.cbegin(); saved != m_saved.cend(); ++saved) {
            if (saved.value())
                qputenv(saved.key().constData(), *saved.value());
            else
                qunsetenv(saved.key().constData());
        }
    }

    DdcEmulator(const DdcEmulator &) = delete;
    DdcEmulator &operator=(const DdcEmulator &) = delete;

    // The ddcutil these tests run, when it is installed.
    static std::optional<QString> ddcutil()
    {
        const QString path = QStringLiteral("/usr/bin/ddcutil");
        return QFileInfo(path).isExecutable() ? std::optional(path) : std::nullopt;
    }

    static qint64 now()
    {
        timespec time{};
        clock_gettime(CLOCK_MONOTONIC, &time);
        return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
    }

    // A monitor on /dev/i2c-<bus>, with its adapter in sysfs under adapterName: the adapter's folder is a
    // child of a VGA-compatible display controller (PCI class 0x030000), linked from /sys/bus/i2c/devices
    // as the kernel links it, since ddcutil 2.x passes over buses of any other device. The connector
    // ddcutil sees (card0-DP-<bus>) is the emulator's own, apart from the tests' DRM fixture.
    void addMonitor(int bus, const QByteArray &edid, int current, int maximum,
        const QString &adapterName = QStringLiteral("i915 gmbus dpb"))
    {
        const QString controller = m_dir.filePath(QStringLiteral("sys/devices/pci0000:00/0000:00:02.0"));
        const QString adapter = controller + QStringLiteral("/i2c-%1").arg(bus);
        QDir().mkpath(adapter);
        QDir().mkpath(m_dir.filePath(QStringLiteral("sys/bus/i2c/devices")));
        writeFile(controller + QStringLiteral("/class"), "0x030000\n");
        writeFile(adapter + QStringLiteral("/name"), adapterName.toUtf8() + '\n');
        QFile::link(QStringLiteral(".."), adapter + QStringLiteral("/device"));
        QFile::link(QStringLiteral("../../../devices/pci0000:00/0000:00:02.0/i2c-%1").arg(bus), adapterLink(bus));
        // Its connector, where 2.x looks for the EDID it read on the bus.
        const QString connector = m_dir.filePath(QStringLiteral("sys/class/drm/card0-DP-%1").arg(bus));
        QDir().mkpath(connector);
        writeFile(connector + QStringLiteral("/edid"), edid);
        writeFile(connector + QStringLiteral("/status"), "connected\n");
        writeFile(connector + QStringLiteral("/enabled"), "enabled\n");
        QHash<QString, QByteArray> settings;
        settings.insert(QStringLiteral("edid"), edid.toHex());
        settings.insert(QStringLiteral("current"), QByteArray::number(current));
        settings.insert(QStringLiteral("maximum"), QByteArray::number(maximum));
        save(bus, settings);
    }

    // No /dev/i2c-<bus> any more, nor its adapter.
    void removeBus(int bus)
    {
        QFile::remove(monitorFile(bus));
        QFile::remove(adapterLink(bus));
        QDir(m_dir.filePath(QStringLiteral("sys/class/drm/card0-DP-%1").arg(bus))).removeRecursively();
        QDir(m_dir.filePath(QStringLiteral("sys/devices/pci0000:00/0000:00:02.0/i2c-%1").arg(bus))).removeRecursively();
    }

    // One of the monitor's settings (see ddcemu.c): "noanswer" 3, "eacces" 1, ...
    void set(int bus, const QString &key, int value)
    {
        QHash<QString, QByteArray> settings = load(bus);
        settings.insert(key, QByteArray::number(value));
        save(bus, settings);
    }

    int value(int bus, const QString &key) const { return load(bus).value(key).toInt(); }

    // From now on every call the emulator sees is logged (ddcemu.c); trace() gives the log so far.
    void startTrace() { writeFile(m_dir.filePath(QStringLiteral("trace")), {}); }
    QByteArray trace() const
    {
        QFile file(m_dir.filePath(QStringLiteral("trace.log")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Every Set VCP received so far, in order.
    QList<SetVcp> setVcps() const
    {
        QList<SetVcp> result;
        QFile file(m_dir.filePath(QStringLiteral("setvcp.log")));
        if (!file.open(QIODevice::ReadOnly))
            return result;
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() == 4)
                result.append(
                    {fields[0].toLongLong(), fields[1].toInt(), fields[2].toInt(nullptr, 16), fields[3].toInt()});
        }
        return result;
    }

private:
    static std::optional<QByteArray> saved(const char *name)
    {
        return qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
    }

    QString adapterLink(int bus) const { return m_dir.filePath(QStringLiteral("sys/bus/i2c/devices/i2c-%1").arg(bus)); }
    QString monitorFile(int bus) const { return m_dir.filePath(QStringLiteral("i2c-%1").arg(bus)); }

    QHash<QString, QByteArray> load(int bus) const
    {
        QHash<QString, QByteArray> settings;
        QFile file(monitorFile(bus));
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : file.readAll().split('\n')) {
                const qsizetype space = line.indexOf(' ');
                if (space > 0)
                    settings.insert(QString::fromLatin1(line.left(space)), line.mid(space + 1));
            }
        }
        return settings;
    }

    // Replaced whole, as the emulator replaces it, so that a ddcutil reading it never sees half a file.
    void save(int bus, const QHash<QString, QByteArray> &settings)
    {
        QByteArray text;
        for (auto setting = settings.cbegin(); setting != settings.cend(); ++setting)
            text += setting.key().toLatin1() + ' ' + setting.value() + '\n';
        writeFile(monitorFile(bus), text);
    }

    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
            qFatal("cannot write emulator file %s", qPrintable(path));
    }

    QTemporaryDir m_dir;
    QTemporaryDir m_home;
    QHash<QByteArray, std::optional<QByteArray>> m_saved;
};

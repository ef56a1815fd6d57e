#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <optional>

// A sysfs tree in a temporary folder, laid out as the kernel lays it out: devices under
// devices/pci0000:00/<gpu>/, and class/drm and class/backlight holding links to them.
class SysfsFixture {
public:
    SysfsFixture()
    {
        QDir root(m_dir.path());
        root.mkpath(QStringLiteral("class/drm"));
        root.mkpath(QStringLiteral("class/backlight"));
    }

    QString root() const { return m_dir.path(); }
    QString drmRoot() const { return m_dir.path() + QStringLiteral("/class/drm"); }
    QString backlightRoot() const { return m_dir.path() + QStringLiteral("/class/backlight"); }

    // A GPU at PCI address pci (e.g. "0000:00:02.0") with its card; gives the GPU's device folder.
    QString addCard(int card, const QString &pci)
    {
        const QString gpu = m_dir.path() + QStringLiteral("/devices/pci0000:00/") + pci;
        const QString cardPath = gpu + QStringLiteral("/drm/card%1").arg(card);
        QDir().mkpath(cardPath);
        link(gpu, cardPath + QStringLiteral("/device"));
        link(cardPath, drmRoot() + QStringLiteral("/card%1").arg(card));
        return gpu;
    }

    // A connector folder under card's device; gives its real path. No edid file when edid is absent.
    QString addConnector(int card, const QString &name, const QString &status = QStringLiteral("connected"),
        const QString &enabled = QStringLiteral("enabled"), const std::optional<QByteArray> &edid = QByteArray())
    {
        const QString cardPath = QFileInfo(drmRoot() + QStringLiteral("/card%1").arg(card)).canonicalFilePath();
        const QString path = cardPath + QLatin1Char('/') + name;
        QDir().mkpath(path);
        write(path + QStringLiteral("/status"), status.toLatin1() + '\n');
        write(path + QStringLiteral("/enabled"), enabled.toLatin1() + '\n');
        if (edid)
            write(path + QStringLiteral("/edid"), *edid);
        link(path, drmRoot() + QLatin1Char('/') + name);
        return path;
    }

    // The DisplayPort AUX adapter, a direct i2c-N child of the connector.
    void addI2cChild(const QString &connector, int bus)
    {
        QDir().mkpath(connector + QStringLiteral("/i2c-%1").arg(bus));
    }

    // The connector's ddc link to its adapter, which sits under the GPU as the kernel puts it: a folder
    // named i2c-N, whose i2c-dev/i2c-N child exists only while the i2c-dev module is loaded.
    void addDdcLink(const QString &connector, int bus, bool i2cDevLoaded = false)
    {
        const QString gpu = QDir::cleanPath(connector + QStringLiteral("/../../.."));
        const QString adapter = gpu + QStringLiteral("/i2c-%1").arg(bus);
        QDir().mkpath(adapter);
        write(adapter + QStringLiteral("/name"), "i2c adapter\n");
        if (i2cDevLoaded)
            QDir().mkpath(adapter + QStringLiteral("/i2c-dev/i2c-%1").arg(bus));
        link(adapter, connector + QStringLiteral("/ddc"));
    }

    // A backlight device under parent (a connector, or a GPU's "backlight" folder), listed in the
    // backlight class. An absent brightness leaves the file out.
    QString addBacklight(const QString &parent, const QString &name, const QString &type, quint64 maximum,
        std::optional<quint64> brightness)
    {
        const QString path = parent + QLatin1Char('/') + name;
        QDir().mkpath(path);
        write(path + QStringLiteral("/type"), type.toLatin1() + '\n');
        write(path + QStringLiteral("/max_brightness"), QByteArray::number(maximum) + '\n');
        if (brightness)
            write(path + QStringLiteral("/brightness"), QByteArray::number(*brightness) + '\n');
        link(path, backlightRoot() + QLatin1Char('/') + name);
        return path;
    }

    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            qFatal("cannot write fixture file %s", qPrintable(path));
    }

    static QByteArray read(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return file.readAll();
    }

private:
    static void link(const QString &target, const QString &linkPath)
    {
        if (!QFile::link(target, linkPath))
            qFatal("cannot link fixture %s", qPrintable(linkPath));
    }

    QTemporaryDir m_dir;
};

// A hand-made EDID from tests/platform/data (make-fixtures.py).
inline QByteArray edidFixture(const QString &name)
{
    QFile file(QStringLiteral(LUMIVALE_PLATFORM_TEST_DATA "/") + name + QStringLiteral(".hex"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing EDID fixture %s", qPrintable(name));
    return QByteArray::fromHex(file.readAll().simplified().replace(' ', ""));
}

#include "platform/linux/Sysfs.h"

#include "SysfsFixture.h"

#include <QFileInfo>
#include <QTest>

#include <functional>

#include <sys/stat.h>

// What an attribute reader accepts: regular files up to their limit, nothing that could block it or
// flood it.
class TestSysfs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readAll_data()
    {
        QTest::addColumn<std::function<void(const QString &)>>("make");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<std::optional<QByteArray>>("content");

        const auto file = [](QByteArray bytes) {
            return std::function([bytes](const QString &path) { SysfsFixture::write(path, bytes); });
        };
        // The limits as literals: a page for a text attribute, 256 blocks of 128 bytes for an EDID.
        const QByteArray edid(32768, '\x01');
        QTest::addRow("an attribute") << file("connected\n") << Sysfs::attributeLimit
                                      << std::optional<QByteArray>("connected\n");
        QTest::addRow("a page exactly") << file(QByteArray(4096, '7')) << Sysfs::attributeLimit
                                        << std::optional(QByteArray(4096, '7'));
        QTest::addRow("a byte over a page")
            << file(QByteArray(4097, '7')) << Sysfs::attributeLimit << std::optional<QByteArray>();
        QTest::addRow("an EDID of 256 blocks") << file(edid) << Sysfs::edidLimit << std::optional(edid);
        QTest::addRow("an EDID over 32 KiB") << file(edid + '\x02') << Sysfs::edidLimit << std::optional<QByteArray>();
        QTest::addRow("a FIFO") << std::function(
            [](const QString &path) { QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); })
                                << Sysfs::attributeLimit << std::optional<QByteArray>();
        QTest::addRow("a link to /dev/zero")
            << std::function([](const QString &path) { QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path)); })
            << Sysfs::edidLimit << std::optional<QByteArray>();
        QTest::addRow("a folder") << std::function([](const QString &path) { QVERIFY(QDir().mkdir(path)); })
                                  << Sysfs::attributeLimit << std::optional<QByteArray>();
        QTest::addRow("missing") << std::function([](const QString &) {}) << Sysfs::attributeLimit
                                 << std::optional<QByteArray>();
    }

    void theLimitsAreAPageAndAFullEdid()
    {
        QCOMPARE(Sysfs::attributeLimit, 4096);
        QCOMPARE(Sysfs::edidLimit, 32768);
    }

    // A file of the kernel's whose size reads 0 and which holds data, as sysfs attributes and the
    // connector's binary edid do: read to its end, not to its size.
    void aKernelFileOfSizeZeroIsReadToItsEnd()
    {
        const QString path = QStringLiteral("/proc/self/status");
        QCOMPARE(QFileInfo(path).size(), 0);
        const std::optional<QByteArray> status = Sysfs::readAll(path);
        QVERIFY(status);
        QVERIFY2(status->startsWith("Name:\t") && status->contains("\nPid:\t"), status->constData());
        QVERIFY(status->endsWith('\n'));
    }

    void readAll()
    {
        QFETCH(std::function<void(const QString &)>, make);
        QFETCH(qint64, limit);
        QFETCH(std::optional<QByteArray>, content);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("attribute"));
        // A failed check inside make returns only from that function; the row is still marked as
        // failed.
        make(path);
        QCOMPARE(Sysfs::readAll(path, limit), content);
    }
};

QTEST_GUILESS_MAIN(TestSysfs)
#include "tst_sysfs.moc"

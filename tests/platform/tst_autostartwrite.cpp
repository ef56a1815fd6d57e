#include "platform/linux/XdgAutostartLoginItem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>

#include <sys/resource.h>

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

Q_DECLARE_METATYPE(LoginItem::Status)

// Registering over an entry when the file system refuses the new one.
class TestAutostartWrite : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A file size limit refuses the write as a full disk does (a short write, then an error), without
    // root or a mount of its own. The user's entry, which a desktop had turned off, stays as it was, and
    // launch at login does not read as on.
    void refusedWriteKeepsTheOldEntryAndSaysWhy()
    {
        QTemporaryDir config;
        const QString folder = config.filePath(QStringLiteral("autostart"));
        QVERIFY(QDir().mkpath(folder));
        XdgAutostartLoginItem item(folder, QStringLiteral("/usr/bin/lumivale"));
        const QByteArray mine = "[Desktop Entry]\nType=Application\nName=Mine\nExec=/opt/lumivale\n"
                                "X-GNOME-Autostart-Delay=5\nHidden=true\n";
        {
            QFile file(item.filePath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(mine), mine.size());
        }
        QCOMPARE(item.status(), LoginItem::Status::notRegistered);

        // Without this the limit's signal ends the process.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit saved{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        rlimit limited = saved;
        limited.rlim_cur = 16; // less than any entry
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        const std::optional<QString> failure = item.registerItem();
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &saved), 0);
        std::signal(SIGXFSZ, previousHandler);

        QVERIFY(failure);
        QCOMPARE(*failure, QStringLiteral("Could not write “%1”: %2").arg(item.filePath(), qt_error_string(EFBIG)));
        QCOMPARE(readAll(item.filePath()), mine);
        QCOMPARE(item.status(), LoginItem::Status::notRegistered);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
            QStringList{QStringLiteral("org.lumivale.Lumivale.desktop")});

        // With room again, the same call registers.
        QCOMPARE(item.registerItem(), std::nullopt);
        QCOMPARE(item.status(), LoginItem::Status::enabled);
        QVERIFY(readAll(item.filePath()).contains("Name=Mine\n"));
    }
};

QTEST_GUILESS_MAIN(TestAutostartWrite)
#include "tst_autostartwrite.moc"

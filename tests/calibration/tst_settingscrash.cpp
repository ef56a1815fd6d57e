// Kills a process that saves settings in a tight loop, again and again, and checks that the next start
// always finds one whole generation: the one being saved or the one before it.
#include "SettingsGenerations.h"
#include "calibration/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <thread>

namespace {

// Hidden and system entries are included so that no kind of leftover escapes the count. A folder
// that does not exist gives an empty list.
QStringList folderEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The number of rounds can be set through the environment; an unset, non-numeric, zero or negative
// value falls back to 200.
int killCount()
{
    bool ok = false;
    const int kills = qEnvironmentVariableIntValue("LUMIVALE_CRASH_KILLS", &ok);
    return ok && kills > 0 ? kills : 200;
}

} // namespace

class tst_SettingsCrash : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A leftover is recognised by the exact name settings.json, a dot, and six ASCII letters or
    // digits. Anything else in the folder must survive, since it may belong to the user.
    void startRemovesOnlyLeftoversOfInterruptedSaves_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("removed");
        QTest::addRow("a killed save's temporary") << QStringLiteral("settings.json.OzauzG") << true;
        QTest::addRow("one with digits") << QStringLiteral("settings.json.a1B2c3") << true;
        QTest::addRow("a user's backup") << QStringLiteral("settings.json.bak") << false;
        QTest::addRow("seven characters") << QStringLiteral("settings.json.abcdefg") << false;
        QTest::addRow("another file's temporary") << QStringLiteral("other.json.OzauzG") << false;
        QTest::addRow("punctuation") << QStringLiteral("settings.json.ab-def") << false;
        QTest::addRow("five characters") << QStringLiteral("settings.json.abcde") << false;
        QTest::addRow("in upper case") << QStringLiteral("SETTINGS.JSON.OzauzG") << false;
        // A Unicode-aware letter or digit test would accept this name and the next, so the check
        // has to be limited to ASCII.
        QTest::addRow("a letter beyond ASCII") << QStringLiteral("settings.json.abcdé") << false;
        QTest::addRow("a digit beyond ASCII") << QStringLiteral("settings.json.abcde١") << false;
    }

    void startRemovesOnlyLeftoversOfInterruptedSaves()
    {
        QFETCH(QString, name);
        QFETCH(bool, removed);
        QTemporaryDir dir;
        // This store is gone again before the extra file appears, so only the second start can
        // remove it.
        SettingsStore(dir.path()).save(settingsGeneration(3));
        QFile extra(dir.filePath(name));
        QVERIFY(extra.open(QIODevice::WriteOnly));
        extra.write("{}");
        extra.close();

        const SettingsStore restarted(dir.path());
        // Looked at before any load or save: the clean-up belongs to construction.
        QCOMPARE(QFile::exists(dir.filePath(name)), !removed);
        QCOMPARE(restarted.load(), settingsGeneration(3));
    }

    // The save is kept before save returns; only making it durable is left to the background.
    void killAtOnceAfterASaveKeepsTheNewContent()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("Lumivale"));
        for (const qint64 generation : {4, 9}) {
            QProcess saver;
            // Generation 4 creates the file and 9 replaces it, so both kinds of save are followed
            // by an immediate kill.
            saver.start(QStringLiteral(SETTINGS_SAVER), {folder, QString::number(generation), QStringLiteral("once")});
            QVERIFY(saver.waitForFinished(30'000));
            // SIGKILL shows up as a crash exit; a saver that rejected its arguments would have
            // exited normally with code 2.
            QCOMPARE(saver.exitStatus(), QProcess::CrashExit);
            QCOMPARE(SettingsStore(folder).load(), settingsGeneration(generation));
        }
    }

    void killedSaverLeavesOneWholeGeneration()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("Lumivale"));
        const QString file = folder + QStringLiteral("/settings.json");
        const quint32 seed = QRandomGenerator::global()->generate();
        qInfo("seed %u", seed);
        QRandomGenerator random(seed);

        qint64 onDisk = -1; // the generation in the file; -1 while there is none
        int leftBehind = 0;
        const int kills = killCount();
        for (int kill = 0; kill < kills; ++kill) {
            QProcess saver;
            saver.start(QStringLiteral(SETTINGS_SAVER), {folder, QString::number(onDisk + 1)});
            QVERIFY2(saver.waitForReadyRead(30'000), qPrintable(saver.errorString()));
            std::this_thread::sleep_for(std::chrono::microseconds(random.bounded(3000)));
            saver.kill();
            QVERIFY(saver.waitForFinished(30'000));
            QCOMPARE(saver.exitStatus(), QProcess::CrashExit);

            const QList<QByteArray> lines = saver.readAllStandardOutput().split('\n');
            // The output ends with a line break, so the last complete announcement is second to last.
            QVERIFY(lines.size() >= 2);
            const qint64 announced = lines.at(lines.size() - 2).toLongLong();
            QVERIFY(announced > onDisk);

            // settings.json itself is only ever replaced by a synced save: whole, never newer than announced.
            if (QFile::exists(file)) {
                QFile in(file);
                QVERIFY(in.open(QIODevice::ReadOnly));
                const std::optional<PersistedSettings> decoded = SettingsStore::decode(in.readAll());
                QVERIFY2(decoded, qPrintable(QStringLiteral("kill %1: the file does not decode").arg(kill)));
                const qint64 synced = generationOf(*decoded);
                QCOMPARE(*decoded, settingsGeneration(synced));
                QVERIFY(synced <= announced);
            }

            const QStringList beforeRestart = folderEntries(folder);
            if (beforeRestart.size() > 1)
                ++leftBehind;
            qint64 found = -1;
            {
                // The next start of the application: either the save under way finished, or it has
                // the generation before it.
                const SettingsStore store(folder);
                const PersistedSettings loaded = store.load();
                found = loaded == PersistedSettings{} ? -1 : generationOf(loaded);
                QCOMPARE(loaded, found >= 0 ? settingsGeneration(found) : PersistedSettings{});
                const QString seen
                    = QStringLiteral("kill %1: generation %2 loaded, %3 announced").arg(kill).arg(found).arg(announced);
                QVERIFY2(found == announced || found == announced - 1, qPrintable(seen));
            }
            // That start made it the file on the disk, and left nothing else.
            QVERIFY2(
                folderEntries(folder).size() == (found >= 0 ? 1 : 0), qPrintable(folderEntries(folder).join(u' ')));
            QCOMPARE(folderEntries(folder), found >= 0 ? QStringList{QStringLiteral("settings.json")} : QStringList{});
            if (found >= 0)
                QCOMPARE(SettingsStore::decode(readFile(file)), settingsGeneration(found));
            onDisk = found;
        }
        qInfo("%d kills, %d left a file besides settings.json until the next start, %lld generations saved", kills,
            leftBehind, onDisk + 1);
    }
};

QTEST_GUILESS_MAIN(tst_SettingsCrash)
#include "tst_settingscrash.moc"

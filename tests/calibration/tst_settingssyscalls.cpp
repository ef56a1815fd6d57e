/*
 * Each test runs the saver program under strace on a fresh temporary folder, then judges it by its
 * exit code and by the order of the system calls in the log. The log is parsed into name,
 * arguments and result, in the order the calls finished; one test looks for sync, rename, sync in
 * that order, and both replay opens and closes to find descriptors left over. An unreadable log
 * parses to an empty list, so the tests check for that before they trust a result. Strace must be
 * installed, or the run fails at the start.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <map>

// What the store asks of the kernel, seen by strace on a real saver process: a save reaches the disk
// as data synced under a temporary name, renamed over settings.json, then the folder synced; and every
// descriptor it opens in the folder is closed again, whether the save works or fails.
class TestSettingsSyscalls : public QObject {
    Q_OBJECT

    struct Call {
        QString name;
        QString arguments;
        QString result;
    };

    // The calls strace logged, with a call split by another thread's (" <unfinished ...>" and
    // "<... name resumed>") joined again.
    static QList<Call> calls(const QString &log)
    {
        QFile file(log);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // Accepts both forms of prefix, "[pid 12] " and a bare "12 ".
        static const QRegularExpression pidPrefix(QStringLiteral("^(?:\\[pid\\s+)?(\\d+)\\]?\\s+"));
        static const QRegularExpression resumed(QStringLiteral("^<\\.\\.\\. \\w+ resumed>"));
        static const QRegularExpression call(QStringLiteral("^(\\w+)\\((.*)\\)\\s+=\\s+(.*)$"));
        // Keyed by pid, since several threads can each have a call pending at once.
        std::map<QString, QString> unfinished;
        QList<Call> found;
        for (QString line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
            QString pid;
            if (const QRegularExpressionMatch m = pidPrefix.match(line); m.hasMatch()) {
                pid = m.captured(1);
                line = line.mid(m.capturedLength());
            }
            if (line.endsWith(QLatin1String(" <unfinished ...>"))) {
                // 17 is the length of " <unfinished ...>". The half "fsync(4</a/b>" waits here
                // until "<... fsync resumed>) = 0" completes it as "fsync(4</a/b>) = 0".
                unfinished[pid] = line.chopped(17);
                continue;
            }
            if (const QRegularExpressionMatch m = resumed.match(line); m.hasMatch())
                line = unfinished[pid] + line.mid(m.capturedLength());
            // Lines that are not a finished call, such as signal notices, match nothing and are
            // dropped.
            if (const QRegularExpressionMatch m = call.match(line); m.hasMatch())
                found.append({m.captured(1), m.captured(2), m.captured(3)});
        }
        return found;
    }

    // Runs the saver on folder under strace; gives its log.
    static QList<Call> traceSave(const QString &folder, const QString &log, int &exitCode)
    {
        QProcess strace;
        strace.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // LeakSanitizer cannot run under ptrace; the saver's leaks are checked where it runs alone.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
        // Appended after a colon, so options already set are kept: "a=1" becomes
        // "a=1:detect_leaks=0".
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
            (asan.isEmpty() ? QString() : asan + u':') + QStringLiteral("detect_leaks=0"));
        strace.setProcessEnvironment(environment);
        strace.start(QStringLiteral("strace"),
            {QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-y"), QStringLiteral("-o"), log,
                QStringLiteral("-e"),
                QStringLiteral("trace=openat,open,creat,close,fsync,fdatasync,rename,renameat,renameat2,dup,dup2,dup3"),
                QStringLiteral(SETTINGS_SAVER), folder, QStringLiteral("7"), QStringLiteral("durable")});
        if (!strace.waitForFinished(60'000))
            strace.kill();
        // strace exits with the status of the program it ran, so this is the saver's own exit
        // code.
        exitCode = strace.exitCode();
        return calls(log);
    }

    // The descriptor of a call's first argument with the path strace gives it ("4</a/b>").
    static QString pathOf(const QString &descriptor)
    {
        const qsizetype open = descriptor.indexOf(u'<');
        return open < 0 ? QString() : descriptor.mid(open + 1).section(u'>', 0, 0);
    }

    // Descriptors of files in folder (or of folder itself) still open when the saver ended.
    static QStringList leftOpen(const QList<Call> &log, const QString &folder)
    {
        // The kernel reuses descriptor numbers, so the log is replayed in order: an open sets the
        // number's entry and a close erases it. What remains at the end was never closed.
        std::map<QString, QString> open; // descriptor number -> path
        for (const Call &c : log) {
            const QString result = c.result.section(u' ', 0, 0);
            if (c.name.startsWith(QLatin1String("open")) || c.name == QLatin1String("creat")
                || c.name.startsWith(QLatin1String("dup"))) {
                const QString path = pathOf(result);
                // A failed call gives "-1 ..." and opens nothing. The slash keeps a sibling such
                // as "/a/b2" from counting as inside "/a/b".
                if (!result.startsWith(u'-') && (path == folder || path.startsWith(folder + u'/')))
                    open[result.section(u'<', 0, 0)] = path;
            } else if (c.name == QLatin1String("close")) {
                open.erase(c.arguments.section(u'<', 0, 0));
            }
        }
        QStringList left;
        for (const auto &[descriptor, path] : open)
            left.append(descriptor + u' ' + path);
        return left;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty())
            QFAIL("strace is not installed (scripts/packages.txt lists it)");
    }

    void aDurableSaveSyncsTheDataThenRenamesThenSyncsTheFolder()
    {
        QTemporaryDir dir;
        // A subfolder, so that strace.log lies beside it and does not show up in the folder's
        // listing below.
        const QString folder = QDir(dir.path()).filePath(QStringLiteral("Lumivale"));
        int exitCode = -1;
        const QList<Call> log = traceSave(folder, dir.filePath(QStringLiteral("strace.log")), exitCode);
        QCOMPARE(exitCode, 0);
        QVERIFY(!log.isEmpty());

        const QString settings = folder + QStringLiteral("/settings.json");
        // Matches settings.json plus a dot and six letters or digits, as in
        // "settings.json.Ab12Cd". The path is escaped so that its dots match only dots.
        static const QRegularExpression temporary(
            QStringLiteral("^") + QRegularExpression::escape(settings) + QStringLiteral("\\.[A-Za-z0-9]{6}$"));
        // Positions in the log; -1 means not seen yet.
        qsizetype synced = -1;
        QString syncedFile;
        qsizetype renamed = -1;
        qsizetype folderSynced = -1;
        for (qsizetype i = 0; i < log.size(); ++i) {
            const Call &c = log.at(i);
            const bool ok = c.result.startsWith(u'0');
            const QString first = c.arguments.section(u',', 0, 0);
            if ((c.name == QLatin1String("fdatasync") || c.name == QLatin1String("fsync")) && ok) {
                // Until the rename is found, a later sync replaces an earlier one, so this ends as
                // the last temporary file synced before it.
                if (temporary.match(pathOf(first)).hasMatch() && renamed < 0) {
                    synced = i;
                    syncedFile = pathOf(first);
                } else if (pathOf(first) == folder && renamed >= 0 && folderSynced < 0) {
                    folderSynced = i;
                }
            }
            // The closing quote matters: without it, the path of settings.json would also be found
            // inside the temporary name that begins with it.
            if (c.name.startsWith(QLatin1String("rename")) && ok && synced >= 0 && renamed < 0
                && c.arguments.contains(u'"' + syncedFile + u'"') && c.arguments.contains(u'"' + settings + u'"'))
                renamed = i;
        }
        QVERIFY2(synced >= 0, "no temporary file in the folder had its data synced");
        // A rename that was never found is still -1, which is below synced, so this fails too.
        QVERIFY2(renamed > synced, qPrintable(QStringLiteral("%1 was not renamed over settings.json").arg(syncedFile)));
        QVERIFY2(folderSynced > renamed, "the folder was not synced after the rename");
        QCOMPARE(leftOpen(log, folder), QStringList());
        // Hidden files are listed as well, so a leftover temporary file fails the test whatever
        // its name.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("settings.json")});
    }

    // A save that fails leaves no descriptor of ours open.
    void aFailedSaveClosesWhatItOpened_data()
    {
        QTest::addColumn<std::function<void(const QString &)>>("breakFolder");
        // A plain file cannot be renamed over a folder. mkpath also creates the parent folder
        // here.
        QTest::addRow("settings.json is a folder") << std::function(
            [](const QString &folder) { QVERIFY(QDir().mkpath(folder + QStringLiteral("/settings.json"))); });
        // The inner x keeps settings.json.new from being empty, so a plain rmdir cannot clear it
        // away.
        QTest::addRow("settings.json.new is a folder") << std::function(
            [](const QString &folder) { QVERIFY(QDir().mkpath(folder + QStringLiteral("/settings.json.new/x"))); });
    }

    void aFailedSaveClosesWhatItOpened()
    {
        QFETCH(std::function<void(const QString &)>, breakFolder);
        QTemporaryDir dir;
        const QString folder = QDir(dir.path()).filePath(QStringLiteral("Lumivale"));
        // Has to come before the save. A QVERIFY that fails inside it returns only from the
        // lambda, so the failure is recorded but this function carries on.
        breakFolder(folder);
        int exitCode = -1;
        const QList<Call> log = traceSave(folder, dir.filePath(QStringLiteral("strace.log")), exitCode);
        QCOMPARE(exitCode, 1);
        // With no calls logged, leftOpen would find nothing and the next check would pass without
        // proving anything.
        QVERIFY(!log.isEmpty());
        QCOMPARE(leftOpen(log, folder), QStringList());
    }
};

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestSettingsSyscalls)
#include "tst_settingssyscalls.moc"

/*
 * Checks two things from ToolProcess.h: how toolMessage shortens a tool's output for display, and
 * that runTool ends a script's background children along with it at the time limit. The first is a
 * table of inputs and expected texts. The second runs a real shell script that reports its child's
 * pid through a file, then watches that pid in /proc until it is gone.
 */
#include "displays/ToolProcess.h"

#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>

#include <signal.h>

namespace {

constexpr int patience = 20'000; // ms; only ever a bound on waiting

// Running, as opposed to gone or a zombie that only waits to be reaped.
bool running(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // The name in parentheses may itself hold spaces or ")", so the last ")" is the one to find.
    // In "12 (sleep) S 1" it is at 9 and the state letter at 11.
    const qsizetype end = line.lastIndexOf(')');
    return end >= 0 && line.size() > end + 2 && line.at(end + 2) != 'Z' && line.at(end + 2) != 'X';
}

} // namespace

class TestToolProcess : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void toolMessage_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");

        // At most four lines and 500 characters are shown, "…" where the text was cut counted among them.
        constexpr qsizetype limit = 500;
        const QString e = QStringLiteral("…");
        QTest::addRow("short, kept as it is")
            << QStringLiteral("  no such display\n") << QStringLiteral("  no such display\n");
        QTest::addRow("four lines fit") << QStringLiteral("a\nb\nc\nd\n") << QStringLiteral("a\nb\nc\nd\n");
        QTest::addRow("the last four of six lines")
            << QStringLiteral("one\ntwo\nthree\nfour\nfive\nsix\n") << e + QStringLiteral("three\nfour\nfive\nsix");
        // 1 for "…", 496 x and 3 for "END" make exactly 500.
        QTest::addRow("one huge line keeps its end")
            << QString(10'000, u'x') + QStringLiteral("END") << e + QString(limit - 4, u'x') + QStringLiteral("END");
        QTest::addRow("exactly the limit") << QString(limit, u'x') << QString(limit, u'x');
        QTest::addRow("one over the limit") << QString(limit + 1, u'x') << e + QString(limit - 1, u'x');
        QTest::addRow("trailing white space is not counted")
            << QStringLiteral("failed") + QString(100'000, u' ') << QStringLiteral("failed");
        // After "…" there is room for 499 units: the 498 y and the low half of the emoji. That
        // half is dropped, so the result is 499 long, not 500.
        QTest::addRow("a surrogate pair is never split")
            << QString(limit, u'x') + QStringLiteral("😀") + QString(limit - 2, u'y') << e + QString(limit - 2, u'y');
        QTest::addRow("a long last line after many")
            << QString(3, u'\n') + QStringLiteral("a\nb\nc\n") + QString(600, u'z') << e + QString(limit - 1, u'z');
    }

    void toolMessage()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        // The :: is needed because this slot's own name hides the free function.
        const QString result = ::toolMessage(text);
        QCOMPARE(result, shown);
        QVERIFY(result.size() <= 500);
    }

    // A wrapper script's own children end with it at the time limit.
    void timeLimitEndsTheWholeProcessGroup()
    {
        QTemporaryDir dir;
        const QString script = dir.filePath(QStringLiteral("wrapper"));
        const QString pidFile = dir.filePath(QStringLiteral("child.pid"));
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The rename makes the pid file appear only once it is complete, and wait keeps the
        // wrapper alive until the limit strikes.
        file.write("#!/bin/sh\nsleep 1000 &\necho $! > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"\nwait\n");
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::ExeOwner));

        // A loaded machine may not have started the child within the limit; then try a longer one.
        for (std::chrono::milliseconds limit{200}; !QFile::exists(pidFile); limit *= 2) {
            // Doubling from 200 ms, the last limit tried is 51,200 ms.
            QVERIFY2(limit.count() < 60'000, "the wrapper never started its child");
            const ToolRun run = runTool(script, {pidFile}, limit);
            QCOMPARE(run.outcome, ToolRun::Outcome::timedOut);
        }
        QFile pid(pidFile);
        QVERIFY(pid.open(QIODevice::ReadOnly));
        const qint64 child = pid.readAll().trimmed().toLongLong();
        QVERIFY(child > 0);
        // If a check below fails, the sleep must not outlive the test.
        const auto orphan = qScopeGuard([child] {
            if (running(child))
                ::kill(pid_t(child), SIGKILL);
        });
        QTRY_VERIFY_WITH_TIMEOUT(!running(child), patience);
    }
};

QTEST_GUILESS_MAIN(TestToolProcess)
#include "tst_toolprocess.moc"

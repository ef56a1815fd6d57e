#include "ui/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int patience = 20'000; // ms; only ever a bound on waiting

// The real executable, started as the desktop would start it, with runtime as its runtime folder.
void startLumivale(QProcess &app, const QTemporaryDir &home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    app.setProcessEnvironment(environment);
    app.start(QStringLiteral(LUMIVALE_EXECUTABLE), {});
}

// A later start of the real program, while this process holds the instance: it must ask this one to
// come to the front, say so and leave.
void aLaterStartAsks(SingleInstance &instance, const QTemporaryDir &home)
{
    QSignalSpy asked(&instance, &SingleInstance::activationRequested);
    QProcess later;
    startLumivale(later, home);
    QVERIFY(later.waitForFinished(patience));
    QCOMPARE(later.exitStatus(), QProcess::NormalExit);
    QCOMPARE(later.exitCode(), 0);
    QVERIFY(later.readAllStandardError().contains("Lumivale is already running."));
    QVERIFY(asked.size() == 1 || asked.wait(patience));
    QCOMPARE(asked.size(), 1);
}

} // namespace

// One instance per user, and a later start brings it to the front; driven with the real program as
// the later start.
class TestSingleInstance : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aLaterStartAsksTheRunningInstance()
    {
        QTemporaryDir home;
        SingleInstance instance(home.path());
        QVERIFY(instance.claim());
        QVERIFY(!SingleInstance(home.path()).claim());
        aLaterStartAsks(instance, home);
    }

    // A killed instance leaves its lock and its socket behind: neither may stop the next start, and
    // the next instance must answer later starts in turn.
    void whatAKilledInstanceLeavesIsTakenOver()
    {
        QTemporaryDir home;
        QProcess killed;
        startLumivale(killed, home);
        QVERIFY(killed.waitForStarted(patience));
        const QString socket = SingleInstance(home.path()).socketPath();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socket), patience);
        killed.kill();
        QVERIFY(killed.waitForFinished(patience));
        QVERIFY(QFile::exists(socket));
        QVERIFY(QFile::exists(home.filePath(QStringLiteral("lumivale.lock"))));

        SingleInstance instance(home.path());
        QVERIFY(instance.claim());
        aLaterStartAsks(instance, home);
    }

    void nothingAnswersWithoutARunningInstance()
    {
        QTemporaryDir home;
        QFile stale(SingleInstance(home.path()).socketPath());
        QVERIFY(stale.open(QIODevice::WriteOnly)); // not even a socket
        stale.close();
        QVERIFY(!SingleInstance(home.path()).notifyRunning(std::chrono::milliseconds(200)));
    }
};

QTEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int patience = 20'000; // ms; only ever a bound on waiting

QProcessEnvironment environmentIn(const QTemporaryDir &home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    // Foundation takes the home folder from here rather than from HOME.
    environment.insert(QStringLiteral("CFFIXED_USER_HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // No session bus: the instances meet through the lock in the private runtime folder, never
    // through the bus of the desktop the tests run in.
    environment.insert(
        QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), "unix:path=" + home.filePath(QStringLiteral("no-bus")));
    return environment;
}

// Where the application makes its settings folder inside that home.
QString settingsFolderIn(const QTemporaryDir &home)
{
#ifdef Q_OS_MACOS
    return home.filePath(QStringLiteral("Library/Application Support/Lumivale"));
#else
    return home.filePath(QStringLiteral("config/Lumivale"));
#endif
}

// Starts the application and waits until the model has made its settings folder, i.e. it is composed
// and running (or it ended).
void startComposed(QProcess &app, const QTemporaryDir &home)
{
    app.setProcessEnvironment(environmentIn(home));
    app.start(QStringLiteral(LUMIVALE_EXECUTABLE), {});
    QVERIFY(app.waitForStarted(patience));
    const QString settings = settingsFolderIn(home);
    QTRY_VERIFY_WITH_TIMEOUT(QDir(settings).exists() || app.state() != QProcess::Running, patience);
}

} // namespace

// The real executable, started as the desktop would start it, in a home of its own.
class TestApplication : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startsAndStaysUpWithoutDisplays()
    {
        QTemporaryDir home;
        QProcess app;
        startComposed(app, home);
        QTest::qWait(1000);
        QCOMPARE(app.state(), QProcess::Running);

        app.terminate();
        QVERIFY(app.waitForFinished(patience));
        const QByteArray errors = app.readAllStandardError();
        // Every QML warning names its file, and all of ours are in qrc:/. Without a tray the panel is
        // made at once, from the views library beside the executable.
        for (const char *sign : {"qrc:/", "ReferenceError", "TypeError", "could not load its panel"})
            QVERIFY2(!errors.contains(sign), errors.constData());
    }

#ifndef Q_OS_MACOS
    // Started where no display server can be reached (a text console, an SSH session), it says so in
    // one line and leaves, instead of Qt's abort with its list of platform plugins.
    void withoutADisplayServerItSaysSoInOneLine()
    {
        QTemporaryDir home;
        QProcessEnvironment environment = environmentIn(home);
        for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            environment.remove(QString::fromLatin1(name));
        QProcess app;
        app.setProcessEnvironment(environment);
        app.start(QStringLiteral(LUMIVALE_EXECUTABLE), {});
        QVERIFY(app.waitForFinished(patience));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 1);
        const QByteArray errors = app.readAllStandardError().trimmed();
        QVERIFY2(!errors.contains('\n') && errors.contains("no display server"), errors.constData());
    }
#endif

    void aSecondInstanceLeavesAtOnce()
    {
        QTemporaryDir home;
        QProcess first;
        startComposed(first, home);
        QCOMPARE(first.state(), QProcess::Running);

        QProcess second;
        second.setProcessEnvironment(environmentIn(home));
        second.start(QStringLiteral(LUMIVALE_EXECUTABLE), {});
        QVERIFY(second.waitForFinished(patience));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(first.state(), QProcess::Running);

        // Killed, the first leaves its lock behind; the next start takes it over.
        first.kill();
        QVERIFY(first.waitForFinished(patience));
        QProcess third;
        startComposed(third, home);
        QTest::qWait(500);
        QCOMPARE(third.state(), QProcess::Running);
        third.terminate();
        QVERIFY(third.waitForFinished(patience));
    }
};

QTEST_MAIN(TestApplication)
#include "tst_application.moc"

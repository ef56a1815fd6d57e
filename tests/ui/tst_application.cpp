#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int patience = 20'000; // ms; only ever a bound on waiting

} // namespace

// The real executable, started as the desktop would start it, in a home of its own.
class TestApplication : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startsAndStaysUpWithoutDisplays()
    {
        QTemporaryDir home;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess app;
        app.setProcessEnvironment(environment);
        app.start(QStringLiteral(LUMIVALE_EXECUTABLE), {});
        QVERIFY(app.waitForStarted(patience));

        // The model made its settings folder: the application is composed and running.
        const QString settings = home.filePath(QStringLiteral("config/Lumivale"));
        QTRY_VERIFY_WITH_TIMEOUT(QDir(settings).exists() || app.state() != QProcess::Running, patience);
        QTest::qWait(1000);
        QCOMPARE(app.state(), QProcess::Running);

        app.terminate();
        QVERIFY(app.waitForFinished(patience));
        const QByteArray errors = app.readAllStandardError();
        // Every QML warning names its file, and all of ours are in qrc:/.
        for (const char *sign : {"qrc:/", "ReferenceError", "TypeError"})
            QVERIFY2(!errors.contains(sign), errors.constData());
    }
};

QTEST_MAIN(TestApplication)
#include "tst_application.moc"

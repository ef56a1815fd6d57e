/*
 * Runs the application twice over one window-state file, on an offscreen desktop with two screens,
 * and checks where the settings window opens the second time. The first run moves the window to a
 * screen and closes it; a row may then alter the saved screen name before the second run reads the
 * file. The file is all that passes between the runs, so the first rig must be gone before the
 * second starts. The screens come from a JSON file that main writes before it creates the
 * application.
 */
#include "UiRig.h"

#include <QApplication>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(LumivalePlugin)

namespace {

// Two screens side by side, as Qt's offscreen platform makes them from a file.
constexpr char twoScreens[] = R"({"screens": [
    {"name": "Left", "x": 0, "y": 0, "width": 1280, "height": 800, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
    {"name": "Right", "x": 1280, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";

QScreen *screenNamed(const QString &name)
{
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen->name() == name)
            return screen;
    }
    return nullptr;
}

} // namespace

// The settings window reopens on the screen it was on when it closed, in a later run too, and on the
// screen it opens on by default when that screen is gone.
class TestWindowScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theWindowReopensOnTheScreenItWasOn_data()
    {
        QTest::addColumn<QString>("closedOn");
        QTest::addColumn<QString>("savedScreen");
        QTest::addColumn<QString>("reopensOn");
        QTest::addRow("the second screen") << "Right"
                                           << ""
                                           << "Right";
        QTest::addRow("the first screen") << "Left"
                                          << ""
                                          << "Left";
        // The window closes on Right but must return on Left, so a pass cannot come from the old
        // screen still being remembered.
        QTest::addRow("a screen that is gone") << "Right"
                                               << "HDMI-9"
                                               << "Left";
    }
    void theWindowReopensOnTheScreenItWasOn()
    {
        QFETCH(QString, closedOn);
        QFETCH(QString, savedScreen);
        QFETCH(QString, reopensOn);
        // Without the two configured screens the rows would prove nothing.
        QCOMPARE(QGuiApplication::screens().size(), 2);
        QTemporaryDir state;
        const QString file = state.filePath(QStringLiteral("lumivale/window-state.ini"));
        {
            UiRig rig({externalMonitor}, nullptr, LumivaleApp::Presentation::automatic, file);
            QVERIFY(openSettings(rig));
            // The QPointer turns null when the window is deleted, which is what the wait after
            // close() looks for.
            QPointer<QQuickWindow> window = rig.settingsWindow();
            QCOMPARE(window->screen()->name(), QStringLiteral("Left"));
            window->setScreen(screenNamed(closedOn));
            QTRY_COMPARE_WITH_TIMEOUT(window->screen()->name(), closedOn, patience);
            window->close();
            QTRY_VERIFY_WITH_TIMEOUT(!window, patience);
        }
        if (!savedScreen.isEmpty()) {
            QSettings saved(file, QSettings::IniFormat);
            // With nothing saved, the loop below would change nothing and the row could pass
            // merely by opening on the default screen.
            QVERIFY(!saved.allKeys().isEmpty());
            // Finds the screen by its value, not its key: each entry equal to "Right" becomes
            // "HDMI-9". The change is written out when saved leaves this block.
            for (const QString &key : saved.allKeys()) {
                if (saved.value(key).toString() == closedOn)
                    saved.setValue(key, savedScreen);
            }
        }
        UiRig later({externalMonitor}, nullptr, LumivaleApp::Presentation::automatic, file);
        QVERIFY(openSettings(later));
        QQuickWindow *window = later.settingsWindow();
        QCOMPARE(window->screen()->name(), reopensOn);
        // Wholly on that screen, not only assigned to it.
        const QRect on = window->screen()->geometry();
        const QByteArray where
            = QVariant(window->geometry()).toString().toUtf8() + " on " + QVariant(on).toString().toUtf8();
        // Left spans x 0 to 1279 and Right 1280 to 3199, so a window 400 wide at x 1200 would
        // straddle both and fail.
        QVERIFY2(on.contains(window->geometry()), where.constData());
    }
};

int main(int argc, char *argv[])
{
    QTemporaryDir folder;
    QFile screens(folder.filePath(QStringLiteral("screens.json")));
    if (!screens.open(QIODevice::WriteOnly) || screens.write(twoScreens) < 0)
        return 2;
    screens.close();
    // Qt reads this variable while QApplication is constructed, so it must be set, and the file
    // closed, before that.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(screens.fileName()));
    QApplication app(argc, argv);
    TestWindowScreen test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowscreen.moc"

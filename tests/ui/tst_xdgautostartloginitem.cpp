#include "platform/linux/XdgAutostartLoginItem.h"

#include "UiRig.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// Pulls the statically linked QML module into this executable. The case that opens the settings
// window needs its types.
Q_IMPORT_QML_PLUGIN(LumivalePlugin)

namespace {

// A file that cannot be opened gives a marker text instead of an empty array, so a missing entry
// is not mistaken for an empty one and shows up clearly in a failed comparison.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Replaces whatever the file held and succeeds only if the full length was accepted. It creates
// the file but not its folder, so callers make the folder first.
bool writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

} // namespace

// The data table below stores its values as QVariant, which needs the type known to the meta-type
// system. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(LoginItem::Status)

// The autostart entry in a real temporary config folder.
class TestXdgAutostartLoginItem : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void registerWritesTheEntryAndUnregisterDeletesIt()
    {
        QTemporaryDir config;
        const QString folder = config.filePath(QStringLiteral("autostart"));
        XdgAutostartLoginItem item(folder, QStringLiteral("/usr/bin/lumivale"));
        QCOMPARE(item.status(), LoginItem::Status::notRegistered);

        QCOMPARE(item.registerItem(), std::nullopt);
        QCOMPARE(item.filePath(), folder + "/org.lumivale.Lumivale.desktop");
        QCOMPARE(readAll(item.filePath()),
            "[Desktop Entry]\nType=Application\nName=Lumivale\nExec=\"/usr/bin/lumivale\"\n"
            "X-GNOME-Autostart-enabled=true\n");
        QCOMPARE(item.status(), LoginItem::Status::enabled);
        QCOMPARE(item.registerItem(), std::nullopt); // again, over the existing entry

        QCOMPARE(item.unregisterItem(), std::nullopt);
        QVERIFY(!QFile::exists(item.filePath()));
        QCOMPARE(item.status(), LoginItem::Status::notRegistered);
        QCOMPARE(item.unregisterItem(), std::nullopt); // nothing left to remove is no failure
    }

    void statusReadsTheEntry_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<LoginItem::Status>("status");
        // Holds neither of the keys that turn an entry off, so it counts as enabled by itself. It
        // ends in a newline, so that what a row appends starts a line of its own.
        const QByteArray head = "[Desktop Entry]\nType=Application\nExec=/x\n";
        QTest::addRow("plain") << head << LoginItem::Status::enabled;
        QTest::addRow("hidden") << head + "Hidden=true\n" << LoginItem::Status::notRegistered;
        QTest::addRow("hidden, spaced") << head + "Hidden = true\n" << LoginItem::Status::notRegistered;
        QTest::addRow("explicitly not hidden") << head + "Hidden=false\n" << LoginItem::Status::enabled;
        QTest::addRow("hidden only in an action group") << head + "[Desktop Action x]\nHidden=true\n"
                                                        << LoginItem::Status::enabled;
        // The file's presence is enough here: an empty entry is enabled, while a missing one, as
        // in the first test, is not registered.
        QTest::addRow("empty file") << QByteArray() << LoginItem::Status::enabled;
        // How GNOME's and Cinnamon's startup settings turn an entry off without removing it.
        QTest::addRow("turned off, GNOME") << head + "X-GNOME-Autostart-enabled=false\n"
                                           << LoginItem::Status::notRegistered;
        QTest::addRow("turned off, GNOME, as 0") << head + "X-GNOME-Autostart-enabled=0\n"
                                                 << LoginItem::Status::notRegistered;
        QTest::addRow("turned on, GNOME") << head + "X-GNOME-Autostart-enabled=true\n" << LoginItem::Status::enabled;
        QTest::addRow("on for GNOME, hidden") << head + "X-GNOME-Autostart-enabled=true\nHidden=true\n"
                                              << LoginItem::Status::notRegistered;
        QTest::addRow("the last of a repeated key counts") << head + "Hidden=true\nHidden=false\n"
                                                           << LoginItem::Status::enabled;
        // Either key is enough to turn the entry off: the later Hidden=false does not undo GNOME's
        // false.
        QTest::addRow("turned off by GNOME, before other keys")
            << QByteArray("[Desktop Entry]\nX-GNOME-Autostart-enabled=false\nHidden=false\nExec=/x\n")
            << LoginItem::Status::notRegistered;
        QTest::addRow("GNOME's key in an action group")
            << head + "[Desktop Action x]\nX-GNOME-Autostart-enabled=false\n"
            << LoginItem::Status::enabled;
    }

    void statusReadsTheEntry()
    {
        QFETCH(QByteArray, entry);
        QFETCH(LoginItem::Status, status);
        QTemporaryDir folder;
        XdgAutostartLoginItem item(folder.path(), QStringLiteral("/x"));
        QVERIFY(writeFile(item.filePath(), entry));
        QCOMPARE(item.status(), status);
    }

    // Switching on over an entry the desktop turned off, hid or limited: an entry that every desktop
    // starts, with the user's own lines kept.
    void registerTurnsOnAnEarlierEntry_data()
    {
        QTest::addColumn<QByteArray>("previous");
        QTest::addColumn<QByteArray>("written");
        const QByteArray ours = "Type=Application\nExec=\"/bin/true\"\nX-GNOME-Autostart-enabled=true\n";
        const QByteArray fresh
            = "Type=Application\nName=Lumivale\nExec=\"/bin/true\"\nX-GNOME-Autostart-enabled=true\n";
        QTest::addRow("turned off by GNOME, the user's delay and comment kept")
            << QByteArray("[Desktop Entry]\nType=Application\nName=Lumivale\nName[de]=Lumivale (de)\n"
                          "Exec=/old/lumivale\nComment=Mine\nX-GNOME-Autostart-enabled=false\n"
                          "X-GNOME-Autostart-Delay=10\n")
            << "[Desktop Entry]\n" + ours
                + "Name=Lumivale\nName[de]=Lumivale (de)\nComment=Mine\nX-GNOME-Autostart-Delay=10\n";
        QTest::addRow("turned off by every desktop and kept to KDE")
            << QByteArray("[Desktop Entry]\nType=Application\nExec=/old/lumivale\nHidden=true\n"
                          "X-GNOME-Autostart-enabled=false\nOnlyShowIn=KDE;\nNotShowIn=GNOME;\n")
            << "[Desktop Entry]\n" + fresh;
        QTest::addRow("hidden by KDE, spaced keys")
            << QByteArray("[Desktop Entry]\nName = Mine\nExec = /x\nHidden = true\n")
            << "[Desktop Entry]\n" + ours + "Name = Mine\n";
        QTest::addRow("limited to some desktops and sessions")
            << QByteArray("[Desktop Entry]\nType=Application\nExec=/x\nOnlyShowIn=KDE;\nNotShowIn=GNOME;\n"
                          "TryExec=/gone\nX-GNOME-Autostart-Phase=Initialization\nX-systemd-skip=true\n"
                          "X-GNOME-HiddenUnderSystemd=true\nAutostartCondition=unless-exists x\n"
                          "X-KDE-autostart-condition=lumivalerc:General:Autostart:false\n")
            << "[Desktop Entry]\n" + fresh;
        QTest::addRow("comments and other groups kept, their Hidden too")
            << QByteArray("# mine\n[Desktop Entry]\n# inside\nHidden=true\n\n[Desktop Action a]\nHidden=true\nExec=/a")
            << "# mine\n[Desktop Entry]\n" + fresh + "# inside\n\n[Desktop Action a]\nHidden=true\nExec=/a\n";
        QTest::addRow("what GLib refuses the whole file for: dropped") << QByteArray(
            "Hidden=true\n[Desktop Entry]\nno key here\n=x\nName=Mine\n[Desktop Action a\nExec=/a\n"
            "[Desktop Action b]\nExec=/b\n") << "[Desktop Entry]\n" + ours + "Name=Mine\n[Desktop Action b]\nExec=/b\n";
        QTest::addRow("no entry group: nothing kept")
            << QByteArray("Hidden=true\n[Other]\nx=y\n") << "[Desktop Entry]\n" + fresh;
    }
    void registerTurnsOnAnEarlierEntry()
    {
        QFETCH(QByteArray, previous);
        QFETCH(QByteArray, written);
        QTemporaryDir config;
        const QString folder = config.filePath(QStringLiteral("autostart"));
        XdgAutostartLoginItem item(folder, QStringLiteral("/bin/true"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(writeFile(item.filePath(), previous));
        QCOMPARE(item.registerItem(), std::nullopt);
        QCOMPARE(readAll(item.filePath()), written);
        QCOMPARE(item.status(), LoginItem::Status::enabled);

        // GLib's reader (GNOME's session starts entries through it) loads the whole file.
        if (const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio")); !gio.isEmpty()) {
            QProcess launch;
            launch.start(gio, {QStringLiteral("launch"), item.filePath()});
            QVERIFY(launch.waitForFinished(patience));
            QVERIFY2(launch.exitCode() == 0, launch.readAllStandardError().constData());
        }
        // systemd's reader (systemd-managed sessions start entries through it) makes a unit for
        // the entry, bound to no desktop.
        const QString generator = QStringLiteral("/usr/lib/systemd/user-generators/systemd-xdg-autostart-generator");
        if (QFileInfo(generator).isExecutable()) {
            const QString units = config.filePath(QStringLiteral("units"));
            QVERIFY(QDir().mkpath(units));
            QProcess run;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
            environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), config.filePath(QStringLiteral("none")));
            run.setProcessEnvironment(environment);
            run.start(generator, {units, units, units});
            QVERIFY(run.waitForFinished(patience));
            const QByteArray unit = readAll(units + "/app-org.lumivale.Lumivale@autostart.service");
            QVERIFY2(unit.contains("ExecStart=:/bin/true"), (unit + run.readAllStandardError()).constData());
            QVERIFY2(!unit.contains("ExecCondition"), unit.constData());
        }
    }

    // An entry that an earlier version wrote, "lumivale.desktop", still counts; switching on moves it to
    // the new name with the user's lines, switching off removes it too: never two entries, so never
    // two starts at login.
    void anEntryUnderTheEarlierNameMoves_data()
    {
        QTest::addColumn<QByteArray>("earlier");
        QTest::addColumn<LoginItem::Status>("status");
        QTest::addRow("on") << QByteArray("[Desktop Entry]\nType=Application\nExec=/old/lumivale\nComment=Mine\n")
                            << LoginItem::Status::enabled;
        QTest::addRow("turned off by GNOME")
            << QByteArray("[Desktop Entry]\nExec=/old/lumivale\nComment=Mine\nX-GNOME-Autostart-enabled=false\n")
            << LoginItem::Status::notRegistered;
    }
    void anEntryUnderTheEarlierNameMoves()
    {
        QFETCH(QByteArray, earlier);
        QFETCH(LoginItem::Status, status);
        QTemporaryDir folder;
        XdgAutostartLoginItem item(folder.path(), QStringLiteral("/usr/bin/lumivale"));
        const QString earlierPath = folder.filePath(QStringLiteral("lumivale.desktop"));
        QCOMPARE(item.earlierFilePath(), earlierPath);
        QVERIFY(writeFile(earlierPath, earlier));
        QCOMPARE(item.status(), status);

        QCOMPARE(item.registerItem(), std::nullopt);
        QCOMPARE(
            QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("org.lumivale.Lumivale.desktop")});
        QCOMPARE(readAll(item.filePath()),
            "[Desktop Entry]\nType=Application\nName=Lumivale\nExec=\"/usr/bin/lumivale\"\n"
            "X-GNOME-Autostart-enabled=true\nComment=Mine\n");
        QCOMPARE(item.status(), LoginItem::Status::enabled);

        QVERIFY(writeFile(earlierPath, earlier)); // made again, by an earlier version still installed
        QCOMPARE(item.unregisterItem(), std::nullopt);
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList());
        QCOMPARE(item.status(), LoginItem::Status::notRegistered);
    }

    // Either entry starts the program at login: on while one of them is.
    void eitherEntryTurnsItOn()
    {
        QTemporaryDir folder;
        XdgAutostartLoginItem item(folder.path(), QStringLiteral("/usr/bin/lumivale"));
        QVERIFY(writeFile(item.filePath(), "[Desktop Entry]\nExec=/x\nHidden=true\n"));
        QVERIFY(writeFile(item.earlierFilePath(), "[Desktop Entry]\nExec=/x\n"));
        QCOMPARE(item.status(), LoginItem::Status::enabled);
        QVERIFY(writeFile(item.earlierFilePath(), "[Desktop Entry]\nExec=/x\nHidden=true\n"));
        QCOMPARE(item.status(), LoginItem::Status::notRegistered);
    }

    // A program in a CMake build folder (one with a CMakeCache.txt at or above its own folder) is no
    // installed one.
    void theBuildFolderIsWhereCMakeKeepsItsCache()
    {
        QTemporaryDir root;
        QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("build/src/ui"))));
        QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("prefix/bin"))));
        QVERIFY(writeFile(root.filePath(QStringLiteral("build/CMakeCache.txt")), "# cache\n"));
        QCOMPARE(XdgAutostartLoginItem::buildFolderOf(root.filePath(QStringLiteral("build/src/ui/lumivale"))),
            root.filePath(QStringLiteral("build")));
        QCOMPARE(XdgAutostartLoginItem::buildFolderOf(root.filePath(QStringLiteral("build/lumivale"))),
            root.filePath(QStringLiteral("build")));
        QCOMPARE(
            XdgAutostartLoginItem::buildFolderOf(root.filePath(QStringLiteral("prefix/bin/lumivale"))), std::nullopt);
        QCOMPARE(XdgAutostartLoginItem::buildFolderOf(QStringLiteral("/usr/bin/lumivale")), std::nullopt);
        QCOMPARE(XdgAutostartLoginItem::buildFolderOf(QStringLiteral(LUMIVALE_EXECUTABLE)),
            QStringLiteral(LUMIVALE_BUILD_FOLDER));
    }

    // Switched on from a build (make run), the settings window says that the entry starts the
    // program in the build folder; from an installed program, or once the entry names another
    // program, it says nothing. The real window over the entry in $XDG_CONFIG_HOME/autostart.
    void theSettingsSayWhenTheEntryStartsABuild_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("buildFolder"); // empty: installed
        QTest::addRow("this build") << QStringLiteral(LUMIVALE_EXECUTABLE) << QStringLiteral(LUMIVALE_BUILD_FOLDER);
        QTest::addRow("installed") << QStringLiteral("/usr/bin/lumivale") << QString();
    }
    void theSettingsSayWhenTheEntryStartsABuild()
    {
        QFETCH(QString, program);
        QFETCH(QString, buildFolder);
        QTemporaryDir config;
        const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
        const auto restore = qScopeGuard([&] { qputenv("XDG_CONFIG_HOME", saved); });
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        const QString folder = XdgAutostartLoginItem::defaultFolder();
        QCOMPARE(folder, config.filePath(QStringLiteral("autostart")));

        UiRig rig({}, std::make_unique<XdgAutostartLoginItem>(folder, program));
        QQuickItem *form = openSettings(rig);
        QQuickItem *toggle = findItem(form, "launchAtLoginToggle");
        QQuickItem *caution = findItem(form, "loginCaution");
        QVERIFY(caution);
        QVERIFY(!caution->isVisible());
        click(toggle);
        QVERIFY(toggle->property("checked").toBool());
        QVERIFY(QFile::exists(folder + "/org.lumivale.Lumivale.desktop"));
        QCOMPARE(caution->isVisible(), !buildFolder.isEmpty());
        if (!buildFolder.isEmpty()) {
            const QString text = caution->property("text").toString();
            QVERIFY2(text.contains(QStringLiteral("build folder “%1”").arg(buildFolder)), qPrintable(text));
        }

        // An installed Lumivale took the entry over: it no longer starts this build.
        QVERIFY(writeFile(folder + "/org.lumivale.Lumivale.desktop", "[Desktop Entry]\nExec=/usr/bin/lumivale\n"));
        rig.panel()->requestActivate();
        QTRY_VERIFY(rig.panel()->isActive());
        rig.app->openWindow(LumivaleApp::settingsIdentifier);
        QTRY_VERIFY(rig.settingsWindow()->isActive());
        QVERIFY(toggle->property("checked").toBool());
        QVERIFY(!caution->isVisible());

        click(toggle); // off
        QVERIFY(!toggle->property("checked").toBool());
        QVERIFY(!caution->isVisible());
    }

    // Each failure says what could not be done and where, whole; the reasons are Qt's words for the
    // system's error.
    void failuresAreDescribed()
    {
        QTemporaryDir config;
        QVERIFY(writeFile(config.filePath(QStringLiteral("file")), "x"));
        XdgAutostartLoginItem underAFile(config.filePath(QStringLiteral("file/autostart")), QStringLiteral("/x"));
        QCOMPARE(underAFile.registerItem().value_or(QString()),
            "Could not create the folder “" + config.filePath(QStringLiteral("file/autostart")) + "”.");

        // A folder where the entry should be can be neither written nor removed as a file.
        XdgAutostartLoginItem blocked(config.path(), QStringLiteral("/x"));
        QVERIFY(QDir().mkpath(blocked.filePath() + "/inside"));
        const QString entry = "“" + blocked.filePath() + "”";
        QCOMPARE(blocked.registerItem().value_or(QString()),
            "Could not write " + entry + ": Filename refers to a directory");
        QCOMPARE(blocked.unregisterItem().value_or(QString()), "Could not remove " + entry + ": Is a directory");
        QVERIFY(QFileInfo(blocked.filePath()).isDir());

        // The program of an Exec value may not contain "=": no entry at all rather than a broken one.
        XdgAutostartLoginItem equalsSign(config.filePath(QStringLiteral("other")), QStringLiteral("/opt/a=b/lumivale"));
        QCOMPARE(equalsSign.registerItem().value_or(QString()),
            QStringLiteral("The program's location “/opt/a=b/lumivale” cannot be started at login."));
        QVERIFY(!QFile::exists(equalsSign.filePath()));
    }

    // The Exec value for each kind of path, as it stands in the file. The Desktop Entry rules, applied
    // by hand: the path goes in double quotes, inside which ", `, $ and \ take a backslash, and a
    // literal % is written %%; then the string value's own escapes double every backslash again and
    // write a tab, line break or carriage return as \t, \n, \r. A path with % goes behind env (GLib's
    // launcher looks the program up before it undoes %%). The program of Exec may not hold "=".
    void execValueQuotesThePath_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<std::optional<QString>>("value");
        // Plain literals, as moc misreads some raw ones: "\\" here is one backslash of the file.
        const auto as = [](const char *value) { return std::optional(QString::fromUtf8(value)); };
        QTest::addRow("plain") << "/usr/bin/lumivale" << as("\"/usr/bin/lumivale\"");
        QTest::addRow("a space") << "/opt/My Apps/lumivale" << as("\"/opt/My Apps/lumivale\"");
        QTest::addRow("double quotes") << "/opt/\"x\"/lumivale" << as("\"/opt/\\\\\"x\\\\\"/lumivale\"");
        QTest::addRow("a backslash") << "/opt/a\\b/lumivale" << as("\"/opt/a\\\\\\\\b/lumivale\"");
        QTest::addRow("a dollar") << "/opt/$HOME/lumivale" << as("\"/opt/\\\\$HOME/lumivale\"");
        QTest::addRow("backticks") << "/opt/`id`/lumivale" << as("\"/opt/\\\\`id\\\\`/lumivale\"");
        QTest::addRow("a single quote") << "/opt/it's/lumivale" << as("\"/opt/it's/lumivale\"");
        QTest::addRow("other shell characters") << "/opt/;&|<>()*?#~/lumivale" << as("\"/opt/;&|<>()*?#~/lumivale\"");
        QTest::addRow("a percent sign") << "/opt/100%/lumivale" << as("env \"/opt/100%%/lumivale\"");
        QTest::addRow("what looks like a field code")
            << "/opt/100%/lumivale %u" << as("env \"/opt/100%%/lumivale %%u\"");
        QTest::addRow("a percent sign and a backslash")
            << "/opt/5%\\x/lumivale" << as("env \"/opt/5%%\\\\\\\\x/lumivale\"");
        QTest::addRow("a tab") << "/opt/a\tb/lumivale" << as("\"/opt/a\\tb/lumivale\"");
        QTest::addRow("a line break") << "/opt/a\nb/lumivale" << as("\"/opt/a\\nb/lumivale\"");
        QTest::addRow("a carriage return") << "/opt/a\rb/lumivale" << as("\"/opt/a\\rb/lumivale\"");
        QTest::addRow("an equals sign") << "/opt/a=b/lumivale" << std::optional<QString>();
        QTest::addRow("no path") << "" << std::optional<QString>();
    }
    void execValueQuotesThePath()
    {
        QFETCH(QString, program);
        QFETCH(std::optional<QString>, value);
        QCOMPARE(XdgAutostartLoginItem::execValue(program), value);

        // freedesktop's own validator takes the entry written with it.
        const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        if (!value || validator.isEmpty())
            return;
        QTemporaryDir folder;
        XdgAutostartLoginItem item(folder.path(), program);
        QCOMPARE(item.registerItem(), std::nullopt);
        QProcess validate;
        validate.start(validator, {item.filePath()});
        QVERIFY(validate.waitForFinished(patience));
        QVERIFY2(validate.exitCode() == 0, validate.readAllStandardOutput().constData());
    }

    // A real launcher (GLib's, as GNOME uses) starts exactly the registered program, with no
    // arguments, whatever its path holds. systemd's reader, which makes a unit of each entry in
    // systemd-managed sessions (GNOME, KDE Plasma), is asked too: the unit's command line, as measured
    // with systemd 252 and 257, names the same program (ROOT stands for the folder). It reads a
    // backslash in the path as the start of one more escape (a\b becomes a, backspace), so the rows
    // with one have no unit line.
    void theEntryStartsExactlyThisProgram_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("execStart"); // empty: not asked
        QTest::addRow("plain") << "lumivale"
                               << ":ROOT/lumivale";
        QTest::addRow("a space") << "My Apps/lumivale"
                                 << ":\"ROOT/My Apps/lumivale\"";
        QTest::addRow("a double quote") << "say \"hi\"/lumivale"
                                        << ":\"ROOT/say \\\"hi\\\"/lumivale\"";
        QTest::addRow("shell characters") << "$HOME `id`; rm -rf & x|y>z<w (a) *?#~/lumivale"
                                          << ":\"ROOT/\\$HOME \\`id\\`; rm -rf & x|y>z<w (a) *?#~/lumivale\"";
        QTest::addRow("a single quote") << "it's/lumivale"
                                        << ":\"ROOT/it's/lumivale\"";
        QTest::addRow("backslashes") << "back\\slash\\\\twice/lumivale"
                                     << "";
        QTest::addRow("a tab") << "tab\there/lumivale"
                               << ":\"ROOT/tab\\there/lumivale\"";
        QTest::addRow("a percent sign") << "100%/lumivale"
                                        << ":/usr/bin/env ROOT/100%%/lumivale";
        QTest::addRow("what looks like field codes") << "50 %u %f %%/lumivale"
                                                     << ":/usr/bin/env \"ROOT/50 %%u %%f %%%%/lumivale\"";
    }
    void theEntryStartsExactlyThisProgram()
    {
        QFETCH(QString, name);
        QFETCH(QString, execStart);
        const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
        if (gio.isEmpty())
            QSKIP("GLib's gio tool is not installed (package libglib2.0-bin)");
        QTemporaryDir root;
        const QString program = root.filePath(name);
        const QString marker = root.filePath(QStringLiteral("marker"));
        QVERIFY(QDir().mkpath(QFileInfo(program).path()));
        QVERIFY(writeFile(program, "#!/bin/sh\nprintf '%s|%s' \"$0\" \"$#\" > '" + marker.toUtf8() + "'\n"));
        QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        XdgAutostartLoginItem item(root.filePath(QStringLiteral("autostart")), program);
        QCOMPARE(item.registerItem(), std::nullopt);
        QProcess launcher;
        launcher.start(gio, {QStringLiteral("launch"), item.filePath()});
        QVERIFY(launcher.waitForFinished(patience));
        QVERIFY2(launcher.exitCode() == 0, launcher.readAllStandardError().constData());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), patience);
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(readAll(marker)), program + "|0", patience);

        const QString generator = QStringLiteral("/usr/lib/systemd/user-generators/systemd-xdg-autostart-generator");
        if (execStart.isEmpty() || !QFileInfo(generator).isExecutable())
            return;
        const QString units = root.filePath(QStringLiteral("units"));
        QVERIFY(QDir().mkpath(units));
        QProcess run;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root.path());
        environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), root.filePath(QStringLiteral("none")));
        run.setProcessEnvironment(environment);
        run.start(generator, {units, units, units});
        QVERIFY(run.waitForFinished(patience));
        const QList<QByteArray> unit = readAll(units + "/app-org.lumivale.Lumivale@autostart.service").split('\n');
        const auto line
            = std::find_if(unit.cbegin(), unit.cend(), [](const QByteArray &l) { return l.startsWith("ExecStart="); });
        QVERIFY2(line != unit.cend(), run.readAllStandardError().constData());
        QCOMPARE(QString::fromUtf8(line->mid(int(qstrlen("ExecStart=")))),
            QString(execStart).replace(QStringLiteral("ROOT"), root.path()));
    }

    // Behind the settings form, as the user meets it.
    void launchAtLoginThroughTheAutostartEntry()
    {
        QTemporaryDir config;
        const QString folder = config.filePath(QStringLiteral("autostart"));
        UiRig rig({}, std::make_unique<XdgAutostartLoginItem>(folder, QStringLiteral("/opt/Lumivale/lumivale")));
        QQuickItem *form = openSettings(rig);
        QQuickItem *toggle = findItem(form, "launchAtLoginToggle");
        click(toggle);
        QVERIFY(toggle->property("checked").toBool());
        QVERIFY(QFile::exists(folder + "/org.lumivale.Lumivale.desktop"));

        // Hidden by another tool while the window is open: read again when the window is activated.
        QFile entry(folder + "/org.lumivale.Lumivale.desktop");
        QVERIFY(entry.open(QIODevice::Append));
        entry.write("Hidden=true\n");
        entry.close();
        rig.panel()->requestActivate();
        QTRY_VERIFY(rig.panel()->isActive());
        rig.app->openWindow(LumivaleApp::settingsIdentifier);
        QTRY_VERIFY(rig.settingsWindow()->isActive());
        QVERIFY(!toggle->property("checked").toBool());
    }
};

QTEST_MAIN(TestXdgAutostartLoginItem)
#include "tst_xdgautostartloginitem.moc"

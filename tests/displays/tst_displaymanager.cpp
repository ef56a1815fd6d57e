/*
 * Checks how the display manager builds its list of connected displays. On each refresh it
 * combines the online displays and screen names, supplied here by a fake source, with the profiles
 * in a settings file in a temporary folder. A display's id, made from its numbers, finds its
 * stored profile; without one the display gets a new profile under a name chosen from its screen
 * or its kind. The tests set up the source and the file, call refresh() and compare the list, and
 * they also check that refreshing leaves the file alone.
 */
#include "displays/DisplayManager.h"

#include "ListedDisplays.h"
#include "calibration/SettingsStore.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A settings folder with a real store; the file holds what a row gives.
struct SettingsFolder {
    SettingsFolder()
        : store(dir.path())
    {
    }

    // Writes raw bytes past the store, so a test can also plant content that the store would not
    // produce. A failed check ends only this helper, not the test that called it.
    void write(const QByteArray &bytes) const
    {
        QFile file(store.filePath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), bytes.size());
    }

    // Profiles are stored under their own id, so a profile is found for a display only if its id
    // equals the one built from the display's numbers.
    void writeProfiles(const QList<DisplayProfile> &profiles) const
    {
        PersistedSettings settings;
        for (const DisplayProfile &profile : profiles)
            settings.profiles.insert(profile.id, profile);
        write(*SettingsStore::encode(settings));
    }

    // Must stay declared before the store: members are built in this order, and the store's
    // constructor is given the folder's path.
    QTemporaryDir dir;
    SettingsStore store;
};

const OnlineDisplay desk{2, 7789, 9030, 16843009, false};
// The id joins the second, third and fourth numbers of the display above and puts its display id,
// 2, at the end.
const QString deskID = QStringLiteral("7789-9030-16843009-2");
const OnlineDisplay panel{1, 1552, 41240, 0, true};
const QString panelID = QStringLiteral("1552-41240-0-1");
const CalibrationProfile customCalibration{{{0, 35}, {50, 160}, {100, 300}}};

// What a display without a stored profile is expected to get: the default calibration and a
// brightness of 50.
DisplayProfile newProfile(const QString &id, const QString &name)
{
    return {id, name, CalibrationProfile::defaultProfile(), 50.0};
}

// The expected entry after a refresh: the brightness is the profile's last one, and the DDC
// capability is still unknown.
ConnectedDisplay record(
    const OnlineDisplay &display, const QString &id, const QString &systemName, const DisplayProfile &profile)
{
    return {id, display.displayID, display.isBuiltIn, systemName, profile, profile.lastBrightness,
        DDCCapability::unknown()};
}

} // namespace

class tst_DisplayManager : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void oneDisplay_data()
    {
        QTest::addColumn<OnlineDisplay>("display");
        QTest::addColumn<QList<ScreenInfo>>("screens");
        QTest::addColumn<QList<DisplayProfile>>("stored");
        QTest::addColumn<ConnectedDisplay>("expected");

        const QString dell = QStringLiteral("DELL U2720Q");
        const QString builtIn = QStringLiteral("Built-in Display");
        const QString external = QStringLiteral("External Display");
        const QList<ScreenInfo> deskScreen{{2, dell}};
        const QList<DisplayProfile> none;

        QTest::addRow("new external display named after its screen")
            << desk << deskScreen << none << record(desk, deskID, dell, newProfile(deskID, dell));
        // The screen's number matches, yet its name is passed over: a built-in panel gets a fixed
        // name.
        QTest::addRow("new built-in panel, named without its screen")
            << panel << QList<ScreenInfo>{{1, "Color LCD"}} << none
            << record(panel, panelID, builtIn, newProfile(panelID, builtIn));
        // The largest 32-bit numbers must appear as unsigned decimals; treated as signed they
        // would turn into -1.
        QTest::addRow("largest numbers, in decimal")
            << OnlineDisplay{4294967295u, 0, 4294967295u, 7, false} << QList<ScreenInfo>{} << none
            << record(OnlineDisplay{4294967295u, 0, 4294967295u, 7, false}, QStringLiteral("0-4294967295-7-4294967295"),
                   external, newProfile(QStringLiteral("0-4294967295-7-4294967295"), external));
        QTest::addRow("no screens") << desk << QList<ScreenInfo>{} << none
                                    << record(desk, deskID, external, newProfile(deskID, external));
        // A screen without a number belongs to no display, even when it is the only one, so the
        // general name is used.
        QTest::addRow("a screen without a number") << desk << QList<ScreenInfo>{{std::nullopt, dell}} << none
                                                   << record(desk, deskID, external, newProfile(deskID, external));
        QTest::addRow("only another display's screen") << desk << QList<ScreenInfo>{{3, dell}} << none
                                                       << record(desk, deskID, external, newProfile(deskID, external));
        // The unnumbered screen is skipped, and of the two that match, the earlier one gives the
        // name.
        QTest::addRow("two screens with one number: the first names it")
            << desk << QList<ScreenInfo>{{std::nullopt, "Unnumbered"}, {2, "First"}, {2, "Second"}} << none
            << record(desk, deskID, QStringLiteral("First"), newProfile(deskID, QStringLiteral("First")));

        const DisplayProfile stored{QStringLiteral("its-own-id"), QStringLiteral("Desk"), customCalibration, 130};
        QList<DisplayProfile> storedUnderDeskID{stored};
        // The copy gets the display's id, because writeProfiles() uses the id as the key under
        // which the refresh looks it up.
        storedUnderDeskID.front().id = deskID;
        // The stored 130 is above 100 % and must come through unchanged, both in the profile and
        // as the brightness. The system name still comes from the screen, not from the stored
        // custom name.
        QTest::addRow("stored profile taken as stored, brightness not clamped")
            << desk << deskScreen << storedUnderDeskID << record(desk, deskID, dell, storedUnderDeskID.front());
        // The ids differ only in the last number, 3 instead of 2. The first three are not enough
        // for a match, so the display starts with a new profile.
        QTest::addRow("profile of the same monitor under another display id is not used")
            << desk << deskScreen << QList<DisplayProfile>{{QStringLiteral("7789-9030-16843009-3"), "Desk", {}, 10}}
            << record(desk, deskID, dell, newProfile(deskID, dell));

        const DisplayProfile panelStoredExternal{panelID, external, customCalibration, 70};
        // Only the name is expected to change; calibration and brightness stay as stored.
        DisplayProfile panelRepaired = panelStoredExternal;
        panelRepaired.customName = builtIn;
        QTest::addRow("built-in panel stored as External Display is renamed")
            << panel << QList<ScreenInfo>{} << QList{panelStoredExternal}
            << record(panel, panelID, builtIn, panelRepaired);
        const DisplayProfile panelStoredOther{panelID, QStringLiteral("Laptop"), customCalibration, 70};
        QTest::addRow("built-in panel keeps another stored name")
            << panel << QList<ScreenInfo>{} << QList{panelStoredOther}
            << record(panel, panelID, builtIn, panelStoredOther);
        // The same stored name is replaced on a built-in panel but kept here, although the screen
        // offers a better one.
        const DisplayProfile deskStoredExternal{deskID, external, customCalibration, 20};
        QTest::addRow("external display keeps a stored External Display")
            << desk << deskScreen << QList{deskStoredExternal} << record(desk, deskID, dell, deskStoredExternal);
    }

    void oneDisplay()
    {
        QFETCH(OnlineDisplay, display);
        QFETCH(QList<ScreenInfo>, screens);
        QFETCH(QList<DisplayProfile>, stored);
        QFETCH(ConnectedDisplay, expected);
        SettingsFolder folder;
        // Rows without stored profiles leave the folder without a settings file, so they also
        // cover the first start.
        if (!stored.isEmpty())
            folder.writeProfiles(stored);
        ListedDisplays source;
        source.online = {display};
        source.screenList = screens;

        DisplayManager manager(folder.store, source);
        // Constructing the manager reads nothing into the list; it stays empty until the first
        // refresh.
        QVERIFY(manager.displays().isEmpty());
        manager.refresh();

        QCOMPARE(manager.displays().size(), 1);
        const ConnectedDisplay &actual = manager.displays().front();
        // The single fields are compared before the whole entry, so that a failure names the field
        // that differs.
        QCOMPARE(actual.id, expected.id);
        QCOMPARE(actual.systemName, expected.systemName);
        QCOMPARE(actual.profile.id, expected.profile.id);
        QCOMPARE(actual.profile.customName, expected.profile.customName);
        QCOMPARE(actual.brightness, expected.brightness);
        QCOMPARE(actual, expected);
    }

    // The platform's order stands: nothing is sorted and the built-in panel is not moved.
    void orderKept()
    {
        SettingsFolder folder;
        ListedDisplays source;
        // Equals desk in all but the display id, like two monitors of one model; the last part of
        // the id keeps them apart.
        const OnlineDisplay other{3, 7789, 9030, 16843009, false};
        // The display ids run 3, 1, 2, so sorting either way, or moving the panel to the front,
        // would change the list.
        source.online = {other, panel, desk};
        DisplayManager manager(folder.store, source);
        manager.refresh();

        QStringList ids;
        for (const ConnectedDisplay &display : manager.displays())
            ids.append(display.id);
        QCOMPARE(ids, QStringList({QStringLiteral("7789-9030-16843009-3"), panelID, deskID}));
    }

    void corruptFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addRow("not JSON") << QByteArray("{\"syncEnabled\": tru");
        QTest::addRow("JSON of another shape") << QByteArray("[1, 2, 3]");
        // The first entry is complete and stored under the desk's id, the second has nothing but
        // an id. One bad entry makes the whole file unusable, so the good profile is not taken
        // either.
        QTest::addRow("one bad profile among good ones")
            << QByteArray(R"({"syncEnabled":true,"profiles":{")" + deskID.toUtf8()
                   + R"(":{"id":"x","customName":"Desk","calibration":{"points":[]},"lastBrightness":9},)"
                     R"("bad":{"id":"bad"}}})");
    }

    // A file that cannot be used gives every display a new profile and is left as it is.
    void corruptFile()
    {
        QFETCH(QByteArray, content);
        SettingsFolder folder;
        folder.write(content);
        ListedDisplays source;
        source.online = {desk};
        DisplayManager manager(folder.store, source);
        manager.refresh();

        QCOMPARE(manager.displays().size(), 1);
        // In the last row this also shows that the stored name "Desk" was not picked up.
        QCOMPARE(manager.displays().front().profile, newProfile(deskID, QStringLiteral("External Display")));
        QFile file(folder.store.filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Compared byte for byte, so the user's damaged file is neither repaired nor replaced by
        // defaults.
        QCOMPARE(file.readAll(), content);
    }

    // Each refresh reads the file and the platform afresh and replaces the whole list; none writes.
    void refreshStartsAfresh()
    {
        SettingsFolder folder;
        ListedDisplays source;
        source.online = {desk};
        DisplayManager manager(folder.store, source);

        manager.refresh();
        QCOMPARE(manager.displays().front().profile.customName, QStringLiteral("External Display"));
        // The new profile exists in memory only: showing a display is no reason to create a
        // settings file.
        QVERIFY(!QFile::exists(folder.store.filePath()));

        // The file changes behind the manager's back. The second refresh must show the new name,
        // calibration and brightness instead of the profile it made up before.
        const DisplayProfile renamed{deskID, QStringLiteral("Desk"), customCalibration, 35};
        folder.writeProfiles({renamed});
        manager.refresh();
        QCOMPARE(manager.displays().size(), 1);
        QCOMPARE(manager.displays().front().profile, renamed);

        // The manager works on this same source object, so the change is seen at the next refresh,
        // and the display goes away although its profile is still in the file.
        source.online.clear();
        manager.refresh();
        QVERIFY(manager.displays().isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_DisplayManager)
#include "tst_displaymanager.moc"

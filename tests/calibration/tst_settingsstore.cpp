/*
 * Checks SettingsStore against real files in temporary folders: settings go in through save or are
 * written by hand, and come back through load, a second store on the same folder, or the raw bytes
 * of settings.json. The helpers at the top keep JSON text and the settings it must decode to side
 * by side, so that both directions are compared with the same values. A test that looks at the
 * file, its folder or the outcome of a sync after a successful save first calls waitForDisk, while
 * a refusal is expected as soon as save returns. Tests share no folder, and whatever they change
 * in the process (environment, current folder, hash seed) is put back, so they can run in any
 * order or alone. Where permissions decide the outcome, a run as root takes a different path,
 * because root is not held back by them.
 */
#include "calibration/SettingsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHashSeed>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <functional>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Must describe the same values as exampleSettings(); change the two together. The second
// character is a line break after the opening brace, so the size tests can insert spaces at index
// 1 and still have valid JSON with the same meaning.
const QByteArray exampleFile = R"({
  "syncEnabled": true,
  "lastSourceID": "1552-41240-0-1",
  "profiles": {
    "1552-41240-0-1": {
      "id": "1552-41240-0-1",
      "customName": "Built-in Display",
      "calibration": { "points": [ { "percentage": 0, "nits": 20 }, { "percentage": 100, "nits": 350 } ] },
      "lastBrightness": 62.5
    },
    "7789-9030-16843009-2": {
      "id": "7789-9030-16843009-2",
      "customName": "Desk Monitor",
      "calibration": { "points": [ { "percentage": 0, "nits": 35 }, { "percentage": 50, "nits": 160 }, { "percentage": 100, "nits": 300 } ] },
      "lastBrightness": 48
    }
  }
})";

// The decoded twin of exampleFile. It also serves as the known good state that refused saves must
// leave behind, so it has to differ from the defaults and from oneProfile(validDecoded()).
PersistedSettings exampleSettings()
{
    PersistedSettings settings;
    settings.syncEnabled = true;
    settings.lastSourceID = QStringLiteral("1552-41240-0-1");
    // The id is given twice, as the key of the map and inside the profile, just as in the JSON.
    // The store does not need the two to agree; a row of load_data has them differ.
    settings.profiles.insert(QStringLiteral("1552-41240-0-1"),
        {QStringLiteral("1552-41240-0-1"), QStringLiteral("Built-in Display"),
            CalibrationProfile{{{0, 20}, {100, 350}}}, 62.5});
    settings.profiles.insert(QStringLiteral("7789-9030-16843009-2"),
        {QStringLiteral("7789-9030-16843009-2"), QStringLiteral("Desk Monitor"),
            CalibrationProfile{{{0, 35}, {50, 160}, {100, 300}}}, 48});
    return settings;
}

// One profile "k" with the given members spliced into an otherwise valid file.
QByteArray fileWithProfile(const QByteArray &profileMembers, const QByteArray &rootExtra = {})
{
    // rootExtra lands between two members, so it must bring its own trailing comma:
    // "lastSourceID":3, gives {"syncEnabled":false,"lastSourceID":3,"profiles":{"k":{...}}}.
    // Without the comma the row would test broken JSON instead of a wrong type.
    return R"({"syncEnabled":false,)" + rootExtra + R"("profiles":{"k":{)" + profileMembers + "}}}";
}

// The members of a profile without the braces around them, as fileWithProfile expects. Used where
// the fault lies outside the profile, so that nothing in the profile can be the cause of a
// refusal.
const QByteArray validProfile
    = R"("id":"k","customName":"Desk","calibration":{"points":[{"percentage":0,"nits":20}]},"lastBrightness":40)";

// The key is "k" whatever id the profile carries, and sync is off unless asked for, because that
// is what fileWithProfile writes. Expected values built here therefore match files built there.
PersistedSettings oneProfile(DisplayProfile profile, bool sync = false)
{
    PersistedSettings settings;
    settings.syncEnabled = sync;
    settings.profiles.insert(QStringLiteral("k"), std::move(profile));
    return settings;
}

// What validProfile decodes to; the two must stay in step.
DisplayProfile validDecoded()
{
    return {QStringLiteral("k"), QStringLiteral("Desk"), CalibrationProfile{{{0, 20}}}, 40};
}

// Two profiles, one under a null id, iterated after one under a non-ASCII id. The order of a hash
// depends on its seed: made with the fixed seed, so that the id picked to come first does so in every
// run (a random seed can put the null id first for every candidate).
PersistedSettings nullIdAfterANonAsciiOne()
{
    // A QHash takes the global seed when it allocates its table, so this has to come before the
    // first insert. The settings returned keep that seed, and with it their order, after the guard
    // has gone back to random seeds.
    QHashSeed::setDeterministicGlobalSeed();
    const auto random = qScopeGuard([] { QHashSeed::resetRandomGlobalSeed(); });
    for (int i = 0; i < 64; ++i) {
        PersistedSettings settings;
        // A fresh hash for each candidate, holding just the two entries, so the position of the
        // null id depends on this one key. The id inside the profile is another non-ASCII text
        // than the key.
        settings.profiles.insert(QStringLiteral("Écran %1").arg(i), {QStringLiteral("É"), QString(), {}, 30});
        settings.profiles.insert(QString(), {QString(), QString(), {}, 70});
        // With two entries, a first key that is not null means the null one comes last, which is
        // the order wanted.
        if (!settings.profiles.cbegin().key().isNull())
            return settings;
    }
    qFatal("no non-ASCII id came before the null one");
}

// A file that cannot be opened, a folder under that name and an empty file all give an empty
// array. failedSaveIsPublishedUntilOneWorks relies on this when settings.json has been turned into
// a folder.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The checks here return from this helper, not from the test that called it: a failure is recorded
// against the running test, which then carries on. The bytes are in the file once the QFile has
// closed on return.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Settings whose compact JSON is exactly size bytes: profiles with names of 512 characters, then
// names grown, one ASCII letter a byte, up to the longest a name may be (1024), until the size is reached.
PersistedSettings settingsOfSize(qint64 size)
{
    // Starting at half the cap leaves each name room to grow by another 512, which is what makes
    // up the remainder at the end.
    constexpr qsizetype half = 512;
    PersistedSettings settings{true, std::nullopt, {}};
    // Ids are padded to six digits ("000007"), so each profile takes the same number of bytes and
    // the count can be had by division.
    const auto idOf = [](int n) { return QStringLiteral("%1").arg(n, 6, 10, QLatin1Char('0')); };
    // Inserting under an id that is already there replaces the profile, which is how the last loop
    // lengthens a name without adding an entry.
    const auto add = [&](int n, qsizetype nameLength) {
        settings.profiles.insert(idOf(n), {idOf(n), QString(nameLength, u'n'), CalibrationProfile{{{0, 20}}}, 40});
    };
    // Measured with the real encoder, so the sums hold if the JSON layout changes. It relies on
    // encode giving bytes beyond the file cap too, since one caller asks for a size one past it.
    // Each call encodes everything, so it stays out of the loops.
    const auto bytes = [&] { return qint64(SettingsStore::encode(settings)->size()); };
    // The first measurement is the root with one profile; the second adds a profile and the comma
    // before it, so the difference is what each further profile costs.
    add(0, half);
    const qint64 one = bytes();
    add(1, half);
    const qint64 perProfile = bytes() - one;
    // Rounded down, and counted beyond profile 0. If one profile took 600 bytes, each further one
    // 560, and size were 2000, then (2000 - 600) / 560 gives 2: profiles 0 to 2 take 1720 bytes
    // and 280 are missing. Two profiles are already in by now, so a size too small for them ends
    // in the qFatal below.
    const int count = int((size - one) / perProfile);
    for (int n = 2; n <= count; ++n)
        add(n, half);
    // Less than one profile's worth is left. Each name takes up to 512 of it in turn: with 600
    // missing, profile 0 grows by 512 to 1024 characters and profile 1 by 88 to 600.
    qint64 missing = size - bytes();
    for (int n = 0; missing > 0 && n <= count; ++n) {
        const qsizetype grow = qsizetype(std::min<qint64>(missing, half));
        add(n, half + grow);
        missing -= grow;
    }
    if (bytes() != size)
        qFatal("settingsOfSize: %lld bytes cannot be reached", static_cast<long long>(size));
    return settings;
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills the table for the
// slot of the same name, which then runs once a row, with its local stores and folders made anew.
class tst_SettingsStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Three levels of the path are missing beforehand, so the constructor has to make the parents
    // as well. Loading without a file gives the defaults and must not leave one behind, hence the
    // second look.
    void constructionCreatesTheFolderButNoFile()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("a/b/Lumivale"));
        SettingsStore store(folder);
        QVERIFY(QFileInfo(folder).isDir());
        QCOMPARE(store.filePath(), folder + QStringLiteral("/settings.json"));
        QVERIFY(!QFile::exists(store.filePath()));
        QCOMPARE(store.load(), PersistedSettings{});
        QVERIFY(!QFile::exists(store.filePath()));
    }

#ifdef Q_OS_MACOS
    // macOS keeps application data in Application Support, not in Preferences (the config location).
    void defaultLocationIsApplicationSupport()
    {
        // Test mode moves the standard paths away from the user's own data, so constructing the
        // store does not touch the real settings folder. The start of the path differs in that
        // mode, so just the end is compared.
        QStandardPaths::setTestModeEnabled(true);
        SettingsStore store;
        QStandardPaths::setTestModeEnabled(false);
        QVERIFY2(store.filePath().endsWith(QStringLiteral("/Application Support/Lumivale/settings.json")),
            qPrintable(store.filePath()));
    }
#else
    // The location is taken when the store is constructed, so the variable is changed for that one
    // line and restored before the checks: a failed check returns at once and would leave later
    // tests with the temporary folder.
    void defaultLocationFollowsXdgConfigHome()
    {
        QTemporaryDir dir;
        const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
        SettingsStore store;
        // qgetenv gives a null array for a variable that is not set and an empty one for a
        // variable set to nothing, so the earlier state comes back exactly.
        if (saved.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", saved);
        QCOMPARE(store.filePath(), dir.path() + QStringLiteral("/Lumivale/settings.json"));
        QVERIFY(QFileInfo(dir.path() + QStringLiteral("/Lumivale")).isDir());
    }
#endif

    // An empty location must not be taken for a relative one. The current folder is a fresh empty
    // one during the test, so a settings.json or a folder written relative to it would show up in
    // the isEmpty check.
    void withoutLocationSettingsStayInMemory()
    {
        QTemporaryDir dir;
        const QString cwd = QDir::currentPath();
        QDir::setCurrent(dir.path());
        // Braces are needed: with parentheses this line would declare a function.
        SettingsStore store{QString()};
        store.save(exampleSettings());
        // The store does not hand back what was saved: without a file, load gives the defaults.
        QCOMPARE(store.load(), PersistedSettings{});
        QVERIFY(QDir(dir.path()).isEmpty());
        QDir::setCurrent(cwd);
    }

    // Two groups: files that load, then files with one fault. A fault anywhere costs the whole
    // file, so those rows expect the plain defaults and not the members that were still readable.
    void load_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<PersistedSettings>("expected");

        const PersistedSettings defaults;
        QTest::addRow("the example file") << exampleFile << exampleSettings();
        QTest::addRow("smallest usable file")
            << QByteArray(R"({"syncEnabled":false,"profiles":{}})") << PersistedSettings{false, std::nullopt, {}};
        QTest::addRow("lastSourceID null") << QByteArray(R"({"syncEnabled":false,"lastSourceID":null,"profiles":{}})")
                                           << PersistedSettings{false, std::nullopt, {}};
        // One unknown member at each level: x in the root, y in the profile, z in the calibration
        // and w in a point. They are ignored, whatever their type.
        QTest::addRow("unknown members everywhere") << QByteArray(
            R"({"x":1,"syncEnabled":false,"profiles":{"k":{"id":"k","customName":"Desk","y":[],)"
            R"("calibration":{"z":null,"points":[{"percentage":0,"nits":20,"w":"v"}]},"lastBrightness":40}}})")
                                                    << oneProfile(validDecoded());
        QTest::addRow("integers and fractions alike") << fileWithProfile(
            R"("id":"k","customName":"Desk","calibration":{"points":[{"percentage":0.0,"nits":20.0}]},)"
            R"("lastBrightness":40.0)") << oneProfile(validDecoded());
        // Loading checks types, not values. The percentages 150 and -20, the falling order, the
        // negative nits, a brightness of 250 and an id that differs from its key come back as they
        // stand, so code that uses a profile cannot count on ranges or order.
        QTest::addRow("points unchecked")
            << fileWithProfile(R"("id":"other","customName":"","calibration":{"points":[{"percentage":150,"nits":-3},)"
                               R"({"percentage":-20,"nits":5}]},"lastBrightness":250)")
            << oneProfile({QStringLiteral("other"), QString(), CalibrationProfile{{{150, -3}, {-20, 5}}}, 250});
        // An empty list of points is a usable calibration; a missing list, further down, is not.
        QTest::addRow("no points") << fileWithProfile(R"("id":"k","customName":"Desk","calibration":{"points":[]},)"
                                                      R"("lastBrightness":40)")
                                   << oneProfile({QStringLiteral("k"), QStringLiteral("Desk"), {}, 40});

        // The fourth member of PersistedSettings is this switch. The row after it expects the same
        // value for an explicit false as the smallest file gives with the member left out.
        QTest::addRow("followOutsideChanges on")
            << QByteArray(R"({"syncEnabled":false,"profiles":{},"followOutsideChanges":true})")
            << PersistedSettings{false, std::nullopt, {}, true};
        QTest::addRow("followOutsideChanges off")
            << QByteArray(R"({"syncEnabled":false,"profiles":{},"followOutsideChanges":false})")
            << PersistedSettings{false, std::nullopt, {}};

        // From here on the files are refused.
        QTest::addRow("empty file") << QByteArray() << defaults;
        QTest::addRow("not JSON") << QByteArray("{syncEnabled: true") << defaults;
        QTest::addRow("an array") << QByteArray("[]") << defaults;
        QTest::addRow("empty object") << QByteArray("{}") << defaults;
        QTest::addRow("syncEnabled missing") << QByteArray(R"({"profiles":{}})") << defaults;
        QTest::addRow("syncEnabled a string") << QByteArray(R"({"syncEnabled":"false","profiles":{}})") << defaults;
        QTest::addRow("profiles missing") << QByteArray(R"({"syncEnabled":false})") << defaults;
        QTest::addRow("profiles an array") << QByteArray(R"({"syncEnabled":false,"profiles":[]})") << defaults;
        // The profile is valid here, and still it is lost: the result has no "k", because a wrong
        // type in the root rejects the file as a whole.
        QTest::addRow("lastSourceID a number") << fileWithProfile(validProfile, R"("lastSourceID":3,)") << defaults;
        QTest::addRow("followOutsideChanges a number")
            << QByteArray(R"({"syncEnabled":false,"profiles":{},"followOutsideChanges":1})") << defaults;
        // Unlike lastSourceID, which may be null, this member is either a boolean or absent.
        QTest::addRow("followOutsideChanges null")
            << QByteArray(R"({"syncEnabled":false,"profiles":{},"followOutsideChanges":null})") << defaults;
        QTest::addRow("lastBrightness missing")
            << fileWithProfile(R"("id":"k","customName":"Desk","calibration":{"points":[]})") << defaults;
        QTest::addRow("lastBrightness a string")
            << fileWithProfile(R"("id":"k","customName":"D","calibration":{"points":[]},"lastBrightness":"40")")
            << defaults;
        QTest::addRow("customName missing")
            << fileWithProfile(R"("id":"k","calibration":{"points":[]},"lastBrightness":40)") << defaults;
        QTest::addRow("id a number") << fileWithProfile(
            R"("id":7,"customName":"D","calibration":{"points":[]},"lastBrightness":40)")
                                     << defaults;
        QTest::addRow("a point without nits") << fileWithProfile(
            R"("id":"k","customName":"D","calibration":{"points":[{"percentage":0}]},"lastBrightness":4)")
                                              << defaults;
        QTest::addRow("a point that is a number")
            << fileWithProfile(R"("id":"k","customName":"D","calibration":{"points":[3]},"lastBrightness":4)")
            << defaults;
        QTest::addRow("points missing") << fileWithProfile(
            R"("id":"k","customName":"D","calibration":{},"lastBrightness":4)")
                                        << defaults;
        QTest::addRow("a number beyond double range: the parser refuses the file")
            << fileWithProfile(R"("id":"k","customName":"D","calibration":{"points":[]},"lastBrightness":1e400)")
            << defaults;
        QTest::addRow("a profile that is null")
            << QByteArray(R"({"syncEnabled":false,"profiles":{"k":null}})") << defaults;
    }

    // The store exists before the file does, so load has to read the disk when it is called and
    // not hold on to what it found at construction.
    void load()
    {
        QFETCH(QByteArray, content);
        QFETCH(PersistedSettings, expected);
        QTemporaryDir dir;
        SettingsStore store(dir.path());
        writeAll(store.filePath(), content);
        // Taken after writing and before loading. Together with the bytes it also reveals a
        // rewrite with identical content.
        const QDateTime modified = QFileInfo(store.filePath()).lastModified();

        QCOMPARE(store.load(), expected);
        // Reading never repairs or rewrites the file, usable or not.
        QCOMPARE(readAll(store.filePath()), content);
        QCOMPARE(QFileInfo(store.filePath()).lastModified(), modified);
    }

    void saveRoundTripsCompactly_data()
    {
        QTest::addColumn<PersistedSettings>("settings");
        QTest::addRow("the example settings") << exampleSettings();
        QTest::addRow("no last source") << oneProfile(validDecoded(), true);
        // 0.1 + 0.2 is 0.30000000000000004 as a double, so a writer that rounds to 15 or 16 digits
        // would bring back a different number. The next row does the same for a very small
        // exponent.
        QTest::addRow("empty custom name")
            << oneProfile({QStringLiteral("k"), QString(), CalibrationProfile::defaultProfile(), 0.1 + 0.2});
        QTest::addRow("non-ASCII and escapes")
            << oneProfile({QStringLiteral("k"), QStringLiteral("Écran \"Büro\"/\\\n"), {}, 1e-300});
        // U+FEFF at the start of a text can be taken for a byte order mark and dropped by a text
        // decoder. It stands first in the key, the id, the last source and the name, and once more
        // at the end of the name.
        QTest::addRow("texts that start with U+FEFF") << PersistedSettings{true, QStringLiteral("\uFEFFk"),
            {{QStringLiteral("\uFEFFk"), {QStringLiteral("\uFEFFk"), QStringLiteral("\uFEFF Desk \uFEFF"), {}, 50}}}};
        QTest::addRow("nothing at all") << PersistedSettings{};
        QTest::addRow("following outside changes") << PersistedSettings{true, std::nullopt, {}, true};
        // The null id is written as an empty member name and reads back as an empty string, which
        // compares equal to a null one.
        QTest::addRow("empty id after a non-ASCII one") << nullIdAfterANonAsciiOne();
    }

    // load is compared before waitForDisk, so a save has to be visible to the same store at once,
    // synced or not. The raw file and the folder are looked at after the wait, when no temporary
    // file may be left.
    void saveRoundTripsCompactly()
    {
        QFETCH(PersistedSettings, settings);
        QTemporaryDir dir;
        SettingsStore store(dir.path());
        store.save(settings);

        QCOMPARE(store.load(), settings);
        store.waitForDisk();
        const QByteArray written = readAll(store.filePath());
        // A line break inside a name is written as the escape \n, so a raw one could come from
        // indentation alone. The search for a colon and a space works because none of the rows has
        // that pair in a text.
        QVERIFY(!written.contains('\n'));
        QVERIFY(!written.contains(": "));
        // An absent last source leaves the member out rather than writing null.
        QCOMPARE(written.contains("lastSourceID"), settings.lastSourceID.has_value());
        // The switch is written only while on: the file of someone who never used it stays as it was.
        QCOMPARE(written.contains("followOutsideChanges"), settings.followOutsideChanges);
        // Hidden files are listed as well, so that a leftover with a leading dot is found.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("settings.json")});
    }

    // The name is a null QString here. It has to become "" and not null or a missing member, since
    // load refuses a file whose profile has no customName. The JSON is read directly because load
    // could not show which of these was written.
    void saveWritesEmptyCustomNameAsEmptyString()
    {
        QTemporaryDir dir;
        SettingsStore store(dir.path());
        store.save(oneProfile({QStringLiteral("k"), QString(), {}, 50}));
        store.waitForDisk();
        const QJsonObject profile = QJsonDocument::fromJson(readAll(store.filePath()))
                                        .object()
                                        .value(QStringLiteral("profiles"))
                                        .toObject()
                                        .value(QStringLiteral("k"))
                                        .toObject();
        QVERIFY(profile.value(QStringLiteral("customName")).isString());
        QCOMPARE(profile.value(QStringLiteral("customName")).toString(), QString());
    }

    // JSON has no way to write NaN or infinity. The rows put one into each of the three kinds of
    // number a profile holds: brightness, nits and percentage.
    void saveOfNonFiniteNumberWritesNothing_data()
    {
        QTest::addColumn<PersistedSettings>("settings");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::addRow("NaN brightness") << oneProfile({QStringLiteral("k"), QString(), {}, nan});
        QTest::addRow("infinite nits") << oneProfile(
            {QStringLiteral("k"), QString(), CalibrationProfile{{{0, inf}}}, 1});
        QTest::addRow("NaN percentage") << oneProfile(
            {QStringLiteral("k"), QString(), CalibrationProfile{{{nan, 1}}}, 1});
    }

    void saveOfNonFiniteNumberWritesNothing()
    {
        QFETCH(PersistedSettings, settings);
        QTemporaryDir dir;
        SettingsStore store(dir.path());
        // A good file comes first, so that a refused save can be told from one that emptied or
        // damaged the file.
        store.save(exampleSettings());
        store.waitForDisk();
        const QByteArray before = readAll(store.filePath());

        store.save(settings);
        QCOMPARE(readAll(store.filePath()), before);
        QCOMPARE(store.load(), exampleSettings());
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("settings.json")});
    }

    // The second content is much shorter than the first. Were the file overwritten in place
    // without being cut, the tail of the longer JSON would follow the shorter one and load would
    // give the defaults.
    void saveReplacesTheWholeFile()
    {
        QTemporaryDir dir;
        SettingsStore store(dir.path());
        store.save(exampleSettings());
        const PersistedSettings smaller{false, std::nullopt, {}};
        store.save(smaller);
        QCOMPARE(store.load(), smaller);
    }

    // Each way a save can be refused: the old file stays whole, the reason is published, and the first
    // save after the cause is gone writes the settings and clears it.
    void failedSaveIsPublishedUntilOneWorks_data()
    {
        // A cell must have exactly the type of its column, so the rows wrap their lambdas in
        // std::function explicitly. Both functions get the settings folder.
        QTest::addColumn<std::function<void(const QString &)>>("breakFolder");
        QTest::addColumn<std::function<void(const QString &)>>("mendFolder");
        QTest::addColumn<bool>("rootIgnores"); // root may write regardless of permissions
        QTest::addColumn<QString>("failure"); // the whole reason, FOLDER standing for the settings folder

        const auto file = [](const QString &folder) { return folder + QStringLiteral("/settings.json"); };
        // The comma joins two steps: the saved file goes, then a folder takes its name. rmdir
        // removes it only while it is empty, and afterwards there is no settings.json at all,
        // which is why the test accepts an empty folder for this row.
        QTest::addRow("settings.json is a folder")
            << std::function([file](const QString &f) { QFile::remove(file(f)), QDir().mkdir(file(f)); })
            << std::function([file](const QString &f) { QDir().rmdir(file(f)); }) << false
            << QStringLiteral("Is a directory (FOLDER/settings.json)");
        // Reading and entering the folder still work, but nothing can be created or renamed in it.
        // The reason names the folder, not the file.
        QTest::addRow("read-only folder") << std::function([](const QString &f) {
            QFile::setPermissions(f, QFile::ReadOwner | QFile::ExeOwner);
        }) << std::function([](const QString &f) {
            QFile::setPermissions(f, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }) << true << QStringLiteral("Permission denied (FOLDER)");
        // The folder stays writable, and replacing a file by a rename asks for no more than that.
        // The refusal therefore has to come from heeding the permissions of the file itself, and
        // the reason names the file.
        QTest::addRow("read-only file") << std::function([file](const QString &f) {
            QFile::setPermissions(file(f), QFile::ReadOwner);
        }) << std::function([file](const QString &f) {
            QFile::setPermissions(file(f), QFile::ReadOwner | QFile::WriteOwner);
        }) << true << QStringLiteral("Permission denied (FOLDER/settings.json)");
    }

    void failedSaveIsPublishedUntilOneWorks()
    {
        QFETCH(std::function<void(const QString &)>, breakFolder);
        QFETCH(std::function<void(const QString &)>, mendFolder);
        QFETCH(bool, rootIgnores);
        QFETCH(QString, failure);
        QTemporaryDir dir;
        // A folder inside the temporary one, so that taking away its permissions leaves the outer
        // folder usable.
        const QString folder = dir.filePath(QStringLiteral("Lumivale"));
        SettingsStore store(folder);
        // Saved and synced before anything is broken, so no earlier write is pending and the old
        // content is known. It differs from the settings saved later, which keeps those from being
        // skipped as identical.
        const PersistedSettings first = oneProfile(validDecoded());
        store.save(first);
        store.waitForDisk();
        breakFolder(folder);
        const QByteArray before = readAll(store.filePath());
        // Root writes whatever the permissions say; tst_settingsstore_unprivileged runs the refusal.
        if (rootIgnores && ::geteuid() == 0) {
            store.save(exampleSettings());
            store.waitForDisk();
            QCOMPARE(store.saveFailure(), std::nullopt);
            QCOMPARE(store.load(), exampleSettings());
            mendFolder(folder);
            return;
        }

        // The spy starts after the first save, so it counts from here: one signal for the refusal,
        // a second when the failure is cleared.
        QSignalSpy published(&store, &SettingsStore::saveFailureChanged);
        store.save(exampleSettings());
        // There is no waitForDisk in between: a save that cannot be written has to say so by the
        // time it returns.
        QCOMPARE(store.saveFailure().value_or(QString()), failure.replace(QStringLiteral("FOLDER"), folder));
        QCOMPARE(published.size(), 1);
        QCOMPARE(readAll(store.filePath()), before);

        mendFolder(folder);
        // Listed after mending. The failed attempt may leave nothing behind, not even a hidden
        // temporary file.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System),
            before.isEmpty() ? QStringList{} : QStringList{QStringLiteral("settings.json")});
        // The same settings again: they were never written, so they are not skipped.
        store.save(exampleSettings());
        store.waitForDisk();
        QCOMPARE(store.load(), exampleSettings());
        QCOMPARE(store.saveFailure(), std::nullopt);
        QCOMPARE(published.size(), 2);
    }

    // Making a save durable needs the folder opened for its fsync, which a folder without read
    // permission refuses: the file is replaced, but the save did not reach the disk for sure.
    void failedDiskWaitIsPublishedAndTheNextSaveWritesAgain()
    {
        QTemporaryDir dir;
        SettingsStore store(dir.path());
        // Write and enter without read: files can be made and replaced in the folder, but opening
        // the folder itself fails.
        QVERIFY(QFile::setPermissions(dir.path(), QFile::WriteOwner | QFile::ExeOwner));
        store.save(exampleSettings());
        store.waitForDisk();
        // Given back before the checks, because a failed one returns from the test and
        // QTemporaryDir must be able to list the folder to remove it.
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // The new content is readable although its sync failed; only its durability is in doubt,
        // and saveFailure is the one place that tells.
        QCOMPARE(store.load(), exampleSettings());
        // Root opens any folder; tst_settingsstore_unprivileged runs the refusal.
        if (::geteuid() == 0) {
            QCOMPARE(store.saveFailure(), std::nullopt);
            return;
        }
        // The folder has its permissions back by now, yet the failure stands: it goes away with a
        // later save that works, not by itself.
        QCOMPARE(store.saveFailure().value_or(QString()), "Permission denied (" + dir.path() + ")");

        // The same bytes again are not skipped: their sync failed.
        store.save(exampleSettings());
        store.waitForDisk();
        QCOMPARE(store.saveFailure(), std::nullopt);
    }

    // The constructor cannot make the folder here and does not report it by failing; the reason
    // appears with the save. The file that is in the way keeps its content.
    void settingsFolderThatIsAFileFailsEverySave()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("Lumivale"));
        writeAll(folder, "not a folder");
        SettingsStore store(folder);
        store.save(exampleSettings());
        QCOMPARE(store.saveFailure().value_or(QString()), "Not a directory (" + folder + ")");
        QCOMPARE(readAll(folder), QByteArray("not a folder"));
    }

    // A save whose bytes equal the last ones written leaves the file alone; anything else replaces it.
    void identicalSaveIsSkipped()
    {
        QTemporaryDir dir;
        SettingsStore store(dir.path());
        // The inode number tells a replaced file from one left alone, which the content cannot do
        // when the same settings are saved twice. A failed stat gives 0.
        const auto inode = [&] {
            struct stat status = {};
            return ::stat(QFile::encodeName(store.filePath()).constData(), &status) == 0 ? status.st_ino : 0;
        };
        store.save(exampleSettings());
        store.waitForDisk();
        const auto first = inode();
        store.save(exampleSettings());
        store.waitForDisk();
        QCOMPARE(inode(), first);
        store.save(oneProfile(validDecoded()));
        store.waitForDisk();
        QVERIFY(inode() != first);
        QCOMPARE(store.load(), oneProfile(validDecoded()));
    }

    // A link to a regular file is written through; the link stays.
    void savesThroughALinkToARegularFile()
    {
        // The target lies in a folder of its own, outside the settings folder, so writing through
        // the link means writing to another folder.
        QTemporaryDir dir;
        const QString elsewhere = dir.filePath(QStringLiteral("dotfiles/settings.json"));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("dotfiles"))));
        writeAll(elsewhere, exampleFile);
        const QString folder = dir.filePath(QStringLiteral("Lumivale"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::link(elsewhere, folder + QStringLiteral("/settings.json")));
        SettingsStore store(folder);
        QCOMPARE(store.load(), exampleSettings());
        store.save(oneProfile(validDecoded()));
        store.waitForDisk();
        // Replacing the name settings.json would turn the link into a regular file and leave the
        // target with its old content; these two checks rule out both.
        QVERIFY(QFileInfo(store.filePath()).isSymLink());
        QCOMPARE(SettingsStore::decode(readAll(elsewhere)), oneProfile(validDecoded()));
    }

    // A file that exists but cannot be used is kept, byte for byte, before anything replaces it; once.
    // What holds nothing to keep (no file, a FIFO) is not.
    void unusableFileIsKeptAsideOnce_data()
    {
        QTest::addColumn<std::function<void(const QString &)>>("make");
        QTest::addColumn<bool>("keptAside");
        // Makes a cell function that writes fixed bytes. The array is captured by value because it
        // runs after this _data slot has returned.
        const auto bytes = [](QByteArray content) {
            return std::function([content](const QString &path) { writeAll(path, content); });
        };
        QTest::addRow("one value of the wrong type") << bytes(
            fileWithProfile(R"("id":"k","customName":"Desk","calibration":{"points":[]},"lastBrightness":"40")"))
                                                     << true;
        QTest::addRow("not JSON") << bytes("{\"syncEnabled\":tru") << true;
        QTest::addRow("empty") << bytes({}) << true;
        // Valid JSON made too large by padding: 8388608 spaces plus the example itself are past
        // the cap. Size alone makes this file unusable, and it still has to be kept whole.
        QTest::addRow("larger than 8 MiB") << std::function([](const QString &path) {
            QByteArray padded = exampleFile;
            padded.insert(1, QByteArray(8 * 1024 * 1024, ' '));
            writeAll(path, padded);
        }) << true;
        QTest::addRow("no file") << std::function([](const QString &) {}) << false;
        QTest::addRow("a FIFO") << std::function([](const QString &path) {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        }) << false;
    }

    void unusableFileIsKeptAsideOnce()
    {
        QFETCH(std::function<void(const QString &)>, make);
        QFETCH(bool, keptAside);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("settings.json"));
        make(file);
        // A FIFO is left out, since opening one to read blocks until somebody writes to it, and
        // the test would hang here.
        const QByteArray before = QFileInfo(file).isFile() ? readAll(file) : QByteArray();
        SettingsStore store(dir.path());
        QSignalSpy told(&store, &SettingsStore::keptAsideChanged);
        // Two loads on purpose: the second meets the same unusable file and must neither keep
        // another copy nor announce it again.
        QCOMPARE(store.load(), PersistedSettings{});
        QCOMPARE(store.load(), PersistedSettings{});
        // Lets a signal that was queued rather than sent directly arrive before it is counted.
        QCoreApplication::processEvents();
        const QString aside = file + QStringLiteral(".unreadable");
        QCOMPARE(store.keptAside(), keptAside ? std::optional(aside) : std::nullopt);
        QCOMPARE(told.size(), keptAside ? 1 : 0);

        // Saving works over whatever stood under the name, the FIFO included, and is also the
        // moment the old content would be lost without the copy.
        store.save(exampleSettings());
        store.waitForDisk();
        QCOMPARE(store.load(), exampleSettings());
        QCOMPARE(QFile::exists(aside), keptAside);
        if (keptAside)
            QCOMPARE(readAll(aside), before);
        // After two loads and a save, a second copy would have this name.
        QVERIFY(!QFile::exists(aside + QStringLiteral(".2")));
    }

    // A run that saved nothing over the file it kept leaves it for the next, which keeps no second copy.
    void fileKeptInAnEarlierRunIsNotKeptAgain()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("settings.json"));
        writeAll(file, "{");
        // Two stores, one after the other, stand for two runs. Nothing is remembered between them
        // except the files, so the second has to recognise the copy on the disk, yet it still
        // reports where that copy is.
        for (int run = 0; run < 2; ++run) {
            const SettingsStore store(dir.path());
            QCOMPARE(store.load(), PersistedSettings{});
            QCOMPARE(store.keptAside(), file + QStringLiteral(".unreadable"));
        }
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files),
            QStringList({QStringLiteral("settings.json"), QStringLiteral("settings.json.unreadable")}));
    }

    // A name already taken, by an earlier file kept aside, gets a number.
    void secondUnusableFileGetsANumber()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("settings.json"));
        // The taken name holds other bytes than the file to be kept. That is the difference from
        // fileKeptInAnEarlierRunIsNotKeptAgain, where the existing copy equals the file and is
        // used again.
        writeAll(file + QStringLiteral(".unreadable"), "first");
        writeAll(file, "second");
        const SettingsStore store(dir.path());
        QCOMPARE(store.load(), PersistedSettings{});
        QCOMPARE(store.keptAside(), file + QStringLiteral(".unreadable.2"));
        QCOMPARE(readAll(file + QStringLiteral(".unreadable")), QByteArray("first"));
        QCOMPARE(readAll(file + QStringLiteral(".unreadable.2")), QByteArray("second"));
    }

    // Followed only where the link and what it leads to are the user's own; otherwise the save is
    // refused with the reason, and nothing is written anywhere.
    void linksOfAnotherUserAreNotFollowed_data()
    {
        QTest::addColumn<QString>("foreign"); // what belongs to another user: "link", "target", "folder"
        QTest::addRow("a link another user made") << QStringLiteral("link");
        QTest::addRow("a link to another user's file") << QStringLiteral("target");
        QTest::addRow("a settings folder that is another user's link") << QStringLiteral("folder");
    }

    void linksOfAnotherUserAreNotFollowed()
    {
        QFETCH(QString, foreign);
        if (::geteuid() != 0)
            QSKIP("making a file of another user needs root");
        // The usual number of the unprivileged user; the test needs no more than an owner other
        // than root, and the number need not have an account.
        constexpr uid_t nobody = 65534;
        QTemporaryDir dir;
        const QString elsewhere = dir.filePath(QStringLiteral("victim.json"));
        writeAll(elsewhere, exampleFile);
        QString folder = dir.filePath(QStringLiteral("Lumivale"));
        if (foreign == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("real"))));
            QVERIFY(QFile::link(dir.filePath(QStringLiteral("real")), folder));
            // lchown changes the link itself; chown would follow it and give away the folder
            // behind it.
            QCOMPARE(::lchown(QFile::encodeName(folder).constData(), nobody, nobody), 0);
        } else {
            QVERIFY(QDir().mkpath(folder));
            const QString link = folder + QStringLiteral("/settings.json");
            QVERIFY(QFile::link(elsewhere, link));
            // The link and its target have different owners in both rows, so a check of just one
            // of them would let one row through.
            const QString owned = foreign == QLatin1String("link") ? link : elsewhere;
            QCOMPARE(::lchown(QFile::encodeName(owned).constData(), nobody, nobody), 0);
        }
        SettingsStore store(folder);
        if (foreign != QLatin1String("folder"))
            QCOMPARE(store.load(), PersistedSettings{});
        store.save(oneProfile(validDecoded()));
        store.waitForDisk();
        QVERIFY(store.saveFailure());
        QVERIFY2(store.saveFailure()->contains(foreign == QLatin1String("folder") ? folder : store.filePath()),
            qPrintable(*store.saveFailure()));
        QCOMPARE(readAll(elsewhere), exampleFile);
        // canonicalFilePath resolves the settings folder if it is a link, so for that row the real
        // folder is listed and must be empty. In the other rows the link made above is the one
        // entry.
        QCOMPARE(QDir(QFileInfo(folder).canonicalFilePath()).entryList(QDir::Files | QDir::Hidden | QDir::System),
            foreign == QLatin1String("folder") ? QStringList{} : QStringList{QStringLiteral("settings.json")});
        // A refused link does not count as an unusable file of the user's, so what it leads to is
        // not copied into the settings folder.
        QCOMPARE(store.keptAside(), std::nullopt);
    }

    // Reader and writer share the caps (a name of 1024 characters, 1000 points, a file of 8 MiB): what
    // the writer accepts reads back, one past is refused before anything is written, with the reason.
    void capsAreTheSameForWriterAndReader_data()
    {
        QTest::addColumn<PersistedSettings>("settings");
        QTest::addColumn<QString>("failure"); // empty: it fits
        const auto named = [](qsizetype length) {
            return oneProfile({QStringLiteral("k"), QString(length, u'n'), CalibrationProfile{{{0, 20}}}, 40});
        };
        // Percentages rise in steps of 0.1, from 0 to 99.9 for 1000 points, so the points differ
        // and stay within the usual range; the 1001st is at 100.
        const auto pointed = [](qsizetype count) {
            CalibrationProfile curve;
            for (qsizetype i = 0; i < count; ++i)
                curve.points.append({double(i) / 10, 20});
            return oneProfile({QStringLiteral("k"), QStringLiteral("Desk"), curve, 40});
        };
        const QString fits;
        QTest::addRow("a name at the cap") << named(1024) << fits;
        QTest::addRow("a name one past") << named(1025)
                                         << QStringLiteral("a display's name or id is longer than 1024 characters");
        QTest::addRow("points at the cap") << pointed(1000) << fits;
        QTest::addRow("points one past") << pointed(1001)
                                         << QStringLiteral("the calibration of “Desk” has more than 1000 points");
        // The file size is the one limit in play here: settingsOfSize keeps names within 1024
        // characters and gives each profile a single point.
        QTest::addRow("a file at the cap") << settingsOfSize(8 * 1024 * 1024) << fits;
        QTest::addRow("a file one byte past")
            << settingsOfSize(8 * 1024 * 1024 + 1)
            << QStringLiteral("the settings would take 8388609 bytes, more than the 8388608 a settings file may hold");
    }

    void capsAreTheSameForWriterAndReader()
    {
        QFETCH(PersistedSettings, settings);
        QFETCH(QString, failure);
        const bool fits = failure.isEmpty();
        QTemporaryDir dir;
        SettingsStore store(dir.path());
        // Gives a refused save something to leave in place: the rows that do not fit expect these
        // settings back.
        store.save(exampleSettings());
        store.waitForDisk();
        store.save(settings);
        store.waitForDisk();
        QCOMPARE(store.saveFailure(), fits ? std::nullopt : std::optional(failure));
        QCOMPARE(store.load(), fits ? settings : exampleSettings());
        // A new store on the same folder has nothing but the file to go by, so this shows what was
        // written and not what the first store remembers.
        QCOMPARE(SettingsStore(dir.path()).load(), fits ? settings : exampleSettings());
        // The reader, given the bytes the writer refused, refuses them too.
        QTemporaryDir other;
        // encode does not apply the caps, so it yields the very bytes that save refused. Writing
        // them by hand passes the writer by and leaves the decision to the reader.
        writeAll(other.filePath(QStringLiteral("settings.json")), *SettingsStore::encode(settings));
        QCOMPARE(SettingsStore(other.path()).load(), fits ? settings : PersistedSettings{});
    }

    // What is not a regular file of a sane size reads as the defaults, at once, and is never read far.
    void loadReadsOnlyRegularFilesOfASaneSize_data()
    {
        QTest::addColumn<std::function<void(const QString &)>>("make");
        QTest::addColumn<bool>("usable");

        // Nobody writes to this FIFO, so a plain open for reading would wait without end.
        QTest::addRow("FIFO") << std::function([](const QString &path) {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        }) << false;
        // The device gives zero bytes without end, so reading to the end of the file would not
        // finish, and the link has to be judged by what it leads to.
        QTest::addRow("link to /dev/zero")
            << std::function([](const QString &path) { QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path)); })
            << false;
        QTest::addRow("larger than 8 MiB") << std::function([](const QString &path) {
            QByteArray padded = exampleFile;
            padded.insert(1, QByteArray(8 * 1024 * 1024, ' '));
            writeAll(path, padded);
        }) << false;
        // The spaces fill the file up to the cap: (8388608 - size of the example) + size of the
        // example = 8388608 bytes. It must still load, so the limit itself is allowed.
        QTest::addRow("exactly 8 MiB") << std::function([](const QString &path) {
            QByteArray padded = exampleFile;
            padded.insert(1, QByteArray(8 * 1024 * 1024 - exampleFile.size(), ' '));
            writeAll(path, padded);
        }) << true;
    }

    void loadReadsOnlyRegularFilesOfASaneSize()
    {
        QFETCH(std::function<void(const QString &)>, make);
        QFETCH(bool, usable);
        QTemporaryDir dir;
        SettingsStore store(dir.path());
        // The path is free at this point, since constructing the store makes no file; mkfifo and
        // link would fail on an existing name.
        make(store.filePath());
        QCOMPARE(store.load(), usable ? exampleSettings() : PersistedSettings{});
    }
};

// Gives the tests a QCoreApplication, which processEvents needs, without asking for a display.
QTEST_GUILESS_MAIN(tst_SettingsStore)
#include "tst_settingsstore.moc"

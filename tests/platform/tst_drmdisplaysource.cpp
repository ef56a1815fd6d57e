/*
 * Checks how connector folders in a DRM class tree become displays. The first tests map folder
 * names to 32-bit display numbers and back, including the input that each direction must refuse.
 * The later ones build a tree with SysfsFixture, point a DrmDisplaySource at its root and compare
 * onlineDisplays() and screens() with hand-written lists. The last one passes such a source to a
 * DisplayManager and checks the ids and names that come out. Each tree is local to its test, so no
 * test relies on another having run.
 */
#include "displays/DisplayManager.h"
#include "platform/linux/DrmConnector.h"
#include "platform/linux/DrmDisplaySource.h"

#include "SysfsFixture.h"
#include "calibration/SettingsStore.h"

#include <QTest>

// Qt Test runs the private slots in the order declared. It finds a slot's rows through the
// function of the same name ending in _data, then runs the slot once per row, so the two names
// must change together.
class TestDrmDisplaySource : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void connectorNames_data();
    void connectorNames();
    void rejectsOtherNames_data();
    void rejectsOtherNames();
    void rejectsNumbersNoConnectorHas_data();
    void rejectsNumbersNoConnectorHas();

    void laptopWithEdp();
    void desktopListsOnlyConnectedEnabledInOrder();
    void connectorWithoutUsableEdid_data();
    void connectorWithoutUsableEdid();
    void missingRootGivesNoDisplays();
    void namesReachDisplayManager();
};

// A display number is card << 16 | type << 8 | index. For card1-DP-3 that is 1, 0x0A and 3, giving
// 0x010A03; the digit separators in the literals mark the three fields.
void TestDrmDisplaySource::connectorNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<quint32>("number");
    QTest::addColumn<bool>("builtIn");

    // The kernel's connector type numbers: LVDS 7, DP 10, HDMI-A 11, eDP 14, DSI 16.
    QTest::addRow("eDP") << "card0-eDP-1" << quint32(0x00'0E'01) << true;
    QTest::addRow("LVDS") << "card0-LVDS-1" << quint32(0x00'07'01) << true;
    QTest::addRow("DSI") << "card0-DSI-1" << quint32(0x00'10'01) << true;
    QTest::addRow("DP on a second card") << "card1-DP-3" << quint32(0x01'0A'03) << false;
    // The type itself contains a hyphen, so the index is what follows the last one. Splitting at
    // the first hyphen after the card would give type HDMI and index A-2.
    QTest::addRow("type name with a hyphen") << "card0-HDMI-A-2" << quint32(0x00'0B'02) << false;
    QTest::addRow("DVI-D") << "card0-DVI-D-1" << quint32(0x00'03'01) << false;
    QTest::addRow("Virtual") << "card0-Virtual-1" << quint32(0x00'0F'01) << false;
    // Card and index are both at their maximum: 65535 fills the upper 16 bits and 255 the lowest
    // byte.
    QTest::addRow("largest card and index") << "card65535-USB-255" << quint32(0xFFFF'14'FF) << false;
}

void TestDrmDisplaySource::connectorNames()
{
    QFETCH(QString, name);
    QFETCH(quint32, number);
    QFETCH(bool, builtIn);

    const std::optional<DrmConnector> connector = DrmConnector::fromDirectoryName(name);
    // A failed QVERIFY returns from the test, so the optional is dereferenced below only when it
    // holds a value.
    QVERIFY(connector);
    QCOMPARE(connector->displayNumber(), number);
    QCOMPARE(connector->isBuiltIn(), builtIn);
    // The back-ends find the same folder again from the number alone.
    const std::optional<DrmConnector> decoded = DrmConnector::fromDisplayNumber(number);
    QVERIFY(decoded);
    // The exact spelling must come back. This is why a variant such as DP-01, which would share
    // its number with DP-1, has to be refused when names are parsed.
    QCOMPARE(decoded->directoryName(), name);
}

void TestDrmDisplaySource::rejectsOtherNames_data()
{
    QTest::addColumn<QString>("name");

    QTest::addRow("the card itself") << "card0";
    QTest::addRow("render node") << "renderD128";
    QTest::addRow("version file") << "version";
    QTest::addRow("unknown type") << "card0-FOO-1";
    QTest::addRow("no index") << "card0-DP";
    QTest::addRow("index 0") << "card0-DP-0";
    // 256 would carry into the type byte: 0x0A00 + 256 is 0x0B00, which reads as HDMI-A with index
    // 0.
    QTest::addRow("index beyond a byte") << "card0-DP-256";
    // 65536 << 16 does not fit in 32 bits. The card would wrap to 0 and the number would be that
    // of card0-DP-1.
    QTest::addRow("card beyond 16 bits") << "card65536-DP-1";
    QTest::addRow("leading zero") << "card0-DP-01";
    QTest::addRow("type spelled in lower case") << "card0-edp-1";
    QTest::addRow("no card number") << "card-DP-1";
    QTest::addRow("no type") << "card0--1";
    // QChar::isDigit() is true for this character, so a digit check has to be limited to 0 to 9.
    QTest::addRow("index in digits beyond ASCII") << "card0-DP-١";
    // In a regular expression, $ also matches just before a final line break, so a pattern that
    // ends in it would let this name through.
    QTest::addRow("a trailing line break") << "card0-DP-1\n";
    QTest::addRow("a sign before the index") << "card0-DP-+1";
}

void TestDrmDisplaySource::rejectsOtherNames()
{
    QFETCH(QString, name);
    QVERIFY(!DrmConnector::fromDirectoryName(name));
}

// A number can hold values that no folder name encodes to. 0x000A00 has a valid card and type but
// index 0, and 0x001501 has type 21, one past the 20 of USB.
void TestDrmDisplaySource::rejectsNumbersNoConnectorHas_data()
{
    QTest::addColumn<quint32>("number");

    QTest::addRow("zero") << quint32(0);
    QTest::addRow("index 0") << quint32(0x00'0A'00);
    QTest::addRow("type beyond the table") << quint32(0x00'15'01);
}

void TestDrmDisplaySource::rejectsNumbersNoConnectorHas()
{
    QFETCH(quint32, number);
    QVERIFY(!DrmConnector::fromDisplayNumber(number));
}

void TestDrmDisplaySource::laptopWithEdp()
{
    SysfsFixture sysfs;
    sysfs.addCard(0, QStringLiteral("0000:00:02.0"));
    const QString panel = sysfs.addConnector(
        0, QStringLiteral("card0-eDP-1"), "connected", "enabled", edidFixture(QStringLiteral("boe-laptop-panel")));
    sysfs.addBacklight(panel, QStringLiteral("intel_backlight"), QStringLiteral("raw"), 100, 50);
    sysfs.addConnector(0, QStringLiteral("card0-HDMI-A-1"), "disconnected", "disabled");

    const DrmDisplaySource source(sysfs.drmRoot());
    // The fields are display number, vendor, product, serial and the built-in flag. The empty HDMI
    // socket must add no second entry.
    const QList<OnlineDisplay> expected{{0x00'0E'01, 0x09E5, 0x05F3, 0, true}};
    QCOMPARE(source.onlineDisplays(), expected);
    // The panel's EDID has no name; its connector has one.
    QCOMPARE(source.screens(), (QList<ScreenInfo>{{0x00'0E'01, QString(), QStringLiteral("eDP-1")}}));
}

// A connector is listed only if it is both connected and enabled. DP-3 fails the second condition,
// DP-4 the first, and DP-2 and the writeback connector fail both.
void TestDrmDisplaySource::desktopListsOnlyConnectedEnabledInOrder()
{
    SysfsFixture sysfs;
    sysfs.addCard(1, QStringLiteral("0000:03:00.0"));
    sysfs.addCard(0, QStringLiteral("0000:00:02.0"));
    const QByteArray dell = edidFixture(QStringLiteral("dell-d1918h"));
    const QByteArray lg = edidFixture(QStringLiteral("lg-tv"));
    // Created out of order; DP-10 must sort after DP-2.
    sysfs.addConnector(1, QStringLiteral("card1-HDMI-A-1"), "connected", "enabled", lg);
    sysfs.addConnector(1, QStringLiteral("card1-DP-10"), "connected", "enabled", dell);
    sysfs.addConnector(1, QStringLiteral("card1-DP-2"), "connected", "enabled", lg);
    sysfs.addConnector(0, QStringLiteral("card0-DP-1"), "connected", "enabled", dell);
    sysfs.addConnector(0, QStringLiteral("card0-DP-2"), "disconnected", "disabled", QByteArray());
    sysfs.addConnector(0, QStringLiteral("card0-DP-3"), "connected", "disabled", dell); // turned off
    sysfs.addConnector(0, QStringLiteral("card0-DP-4"), "unknown", "enabled", dell);
    sysfs.addConnector(0, QStringLiteral("card0-Writeback-1"), "unknown", "disabled", std::nullopt);

    const DrmDisplaySource source(sysfs.drmRoot());
    // The order is by ascending display number: card first, then type, then index. The two Dells
    // share vendor, product and serial, as do the two LGs, so only the number tells them apart.
    const QList<OnlineDisplay> expected{
        {0x00'0A'01, 0x10AC, 0x2005, 0, false},
        {0x01'0A'02, 0x1E6D, 0x0001, 0, false},
        {0x01'0A'0A, 0x10AC, 0x2005, 0, false},
        {0x01'0B'01, 0x1E6D, 0x0001, 0, false},
    };
    QCOMPARE(source.onlineDisplays(), expected);

    // The connector label leaves out card 0 but keeps card 1, so connectors of the same type and
    // index on both cards still get different labels.
    const QList<ScreenInfo> screens{
        {0x00'0A'01, QStringLiteral("D1918H"), QStringLiteral("DP-1")},
        {0x01'0A'02, QStringLiteral("LG TV"), QStringLiteral("card1-DP-2")},
        {0x01'0A'0A, QStringLiteral("D1918H"), QStringLiteral("card1-DP-10")},
        {0x01'0B'01, QStringLiteral("LG TV"), QStringLiteral("card1-HDMI-A-1")},
    };
    QCOMPARE(source.screens(), screens);
}

// A missing or damaged EDID costs a display its identity, not its place in the list: vendor,
// product and serial become 0 and the name is empty, while number and label still come from the
// folder name.
void TestDrmDisplaySource::connectorWithoutUsableEdid_data()
{
    QTest::addColumn<std::optional<QByteArray>>("edid");

    QTest::addRow("empty edid file") << std::optional<QByteArray>(QByteArray());
    QTest::addRow("no edid file") << std::optional<QByteArray>();
    // 100 bytes fall short of the 128-byte base block. The next row has the full length and fails
    // on the header instead.
    QTest::addRow("truncated edid") << std::optional(edidFixture(QStringLiteral("dell-d1918h")).left(100));
    QTest::addRow("bad header") << std::optional(QByteArray(128, '\x55'));
}

void TestDrmDisplaySource::connectorWithoutUsableEdid()
{
    QFETCH(std::optional<QByteArray>, edid);

    SysfsFixture sysfs;
    sysfs.addCard(0, QStringLiteral("0000:00:02.0"));
    sysfs.addConnector(0, QStringLiteral("card0-HDMI-A-1"), "connected", "enabled", edid);

    const DrmDisplaySource source(sysfs.drmRoot());
    const QList<OnlineDisplay> expected{{0x00'0B'01, 0, 0, 0, false}};
    QCOMPARE(source.onlineDisplays(), expected);
    QCOMPARE(source.screens(), (QList<ScreenInfo>{{0x00'0B'01, QString(), QStringLiteral("HDMI-A-1")}}));
}

void TestDrmDisplaySource::missingRootGivesNoDisplays()
{
    const DrmDisplaySource source(QStringLiteral("/nonexistent/class/drm"));
    QCOMPARE(source.onlineDisplays(), QList<OnlineDisplay>());
    QCOMPARE(source.screens(), QList<ScreenInfo>());
}

void TestDrmDisplaySource::namesReachDisplayManager()
{
    SysfsFixture sysfs;
    sysfs.addCard(0, QStringLiteral("0000:00:02.0"));
    sysfs.addConnector(0, QStringLiteral("card0-eDP-1"), "connected", "enabled", edidFixture("boe-laptop-panel"));
    sysfs.addConnector(0, QStringLiteral("card0-DP-1"), "connected", "enabled", edidFixture("dell-d1918h"));
    sysfs.addConnector(0, QStringLiteral("card0-HDMI-A-1"), "connected", "enabled", QByteArray());
    // A name descriptor of nothing but 0x00, as some real monitors send.
    QByteArray unnamed = edidFixture("dell-d1918h");
    // The five bytes searched for open the 18-byte descriptor, and the other 13 are its text.
    // Replacing 13 bytes with 13 keeps all offsets. The checksum is not recomputed, yet vendor and
    // product must still be read, as the id of displays()[1] shows.
    const qsizetype nameText = unnamed.indexOf(QByteArray::fromHex("000000fc00")) + 5;
    unnamed.replace(nameText, 13, QByteArray(13, '\0'));
    sysfs.addConnector(0, QStringLiteral("card0-DP-2"), "connected", "enabled", unnamed);

    const QTemporaryDir settings;
    const SettingsStore store(settings.path());
    const DrmDisplaySource source(sysfs.drmRoot());
    DisplayManager manager(store, source);
    manager.refresh();

    QCOMPARE(manager.displays().size(), 4);
    QCOMPARE(manager.displays()[0].id, QStringLiteral("4268-8197-0-2561")); // 0x10AC, 0x2005, card0-DP-1 = 0x000A01
    QCOMPARE(manager.displays()[0].systemName, QStringLiteral("D1918H"));
    QCOMPARE(manager.displays()[0].connector, QStringLiteral("DP-1"));
    // This is the same model as displays()[0], so the ids differ only in the last part: 0x000A02
    // is 2562.
    QCOMPARE(manager.displays()[1].id, QStringLiteral("4268-8197-0-2562"));
    QCOMPARE(manager.displays()[1].systemName, DisplayManager::fallbackName);
    // HDMI-A-1 is 0x000B01 and the panel 0x000E01, so they come third and fourth although the
    // panel was added first.
    QCOMPARE(manager.displays()[2].systemName, DisplayManager::fallbackName);
    QCOMPARE(manager.displays()[3].systemName, DisplayManager::builtInName);
    QVERIFY(manager.displays()[3].isBuiltIn);
}

QTEST_GUILESS_MAIN(TestDrmDisplaySource)
#include "tst_drmdisplaysource.moc"

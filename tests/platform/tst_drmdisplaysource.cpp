/*
 * Builds fake sysfs trees and checks what DrmConnector and DrmDisplaySource make of them. The
 * first tests turn connector folder names into packed display numbers and back. The next ones
 * write cards, connectors and EDID files through SysfsFixture, point a source at that root and
 * compare its onlineDisplays() and screens() lists. The last two put a DisplayManager on top of
 * the source and read its displays after refresh(). The tests that write a tree finish it before
 * they construct the source.
 */
#include "displays/DisplayManager.h"
#include "platform/linux/DrmConnector.h"
#include "platform/linux/DrmDisplaySource.h"

#include "SysfsFixture.h"
#include "calibration/SettingsStore.h"

#include <QTest>

#include <cmath>

// Qt Test finds the private slots through the meta-object and runs a test once for each row added
// by the slot of the same name plus _data. A test and its _data slot must therefore be renamed
// together, or QFETCH finds no data.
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
    void luminanceReachesDisplayManager();
};

// The number is card << 16 | type << 8 | index, and the digit separators in the literals mark
// these three fields. For example card1-DP-3 gives 1 << 16 | 10 << 8 | 3 = 0x010A03.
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
    // The index follows the last hyphen. Splitting at the first hyphen after the card would give
    // the type HDMI and the index "A-2".
    QTest::addRow("type name with a hyphen") << "card0-HDMI-A-2" << quint32(0x00'0B'02) << false;
    QTest::addRow("DVI-D") << "card0-DVI-D-1" << quint32(0x00'03'01) << false;
    QTest::addRow("Virtual") << "card0-Virtual-1" << quint32(0x00'0F'01) << false;
    // Both limits at once: 65535 fills the 16 card bits and 255 fills the index byte. The result
    // needs all 32 bits, so the number has to stay unsigned.
    QTest::addRow("largest card and index") << "card65535-USB-255" << quint32(0xFFFF'14'FF) << false;
}

void TestDrmDisplaySource::connectorNames()
{
    QFETCH(QString, name);
    QFETCH(quint32, number);
    QFETCH(bool, builtIn);

    const std::optional<DrmConnector> connector = DrmConnector::fromDirectoryName(name);
    // A failed QVERIFY returns from the test, so the lines below never dereference an empty
    // optional.
    QVERIFY(connector);
    QCOMPARE(connector->displayNumber(), number);
    QCOMPARE(connector->isBuiltIn(), builtIn);
    // The back-ends find the same folder again from the number alone.
    const std::optional<DrmConnector> decoded = DrmConnector::fromDisplayNumber(number);
    QVERIFY(decoded);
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
    // 256 needs a ninth bit, which would spill into the type byte: 0x0A00 | 0x100 is 0x0B00, an
    // HDMI-A type instead of DP.
    QTest::addRow("index beyond a byte") << "card0-DP-256";
    // 65536 << 16 does not fit in 32 bits. The card would be lost and the name would pass for one
    // on card 0.
    QTest::addRow("card beyond 16 bits") << "card65536-DP-1";
    // If this were accepted as index 1, its number would decode to card0-DP-1, which is another
    // folder name.
    QTest::addRow("leading zero") << "card0-DP-01";
    QTest::addRow("type spelled in lower case") << "card0-edp-1";
    QTest::addRow("no card number") << "card-DP-1";
    QTest::addRow("no type") << "card0--1";
    // QChar::isDigit() accepts this character too, so the index has to be tested against '0' to
    // '9' and not against Unicode digits.
    QTest::addRow("index in digits beyond ASCII") << "card0-DP-١";
    // In a regular expression, $ also matches just before a final line break, so an anchor of that
    // kind would let this name through.
    QTest::addRow("a trailing line break") << "card0-DP-1\n";
    // QString's number conversions accept a leading sign, so converting the text is not a
    // sufficient check of the index.
    QTest::addRow("a sign before the index") << "card0-DP-+1";
}

void TestDrmDisplaySource::rejectsOtherNames()
{
    QFETCH(QString, name);
    QVERIFY(!DrmConnector::fromDirectoryName(name));
}

void TestDrmDisplaySource::rejectsNumbersNoConnectorHas_data()
{
    QTest::addColumn<quint32>("number");

    QTest::addRow("zero") << quint32(0);
    // The type 0x0A is valid here, so the index alone must cause the refusal, as it does for the
    // name card0-DP-0.
    QTest::addRow("index 0") << quint32(0x00'0A'00);
    // 0x15 is 21, one above the 20 (0x14) that the USB row of connectorNames_data() uses.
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
    const QString panel = sysfs.addConnector(0, QStringLiteral("card0-eDP-1"), "connected", "enabled",
        edidFixture(QStringLiteral("laptop-panel-without-name")));
    // The backlight hangs on the connector folder returned above. Neither list below is expected
    // to show it.
    sysfs.addBacklight(panel, QStringLiteral("intel_backlight"), QStringLiteral("raw"), 100, 50);
    sysfs.addConnector(0, QStringLiteral("card0-HDMI-A-1"), "disconnected", "disabled");

    const DrmDisplaySource source(sysfs.drmRoot());
    // The values are display number, vendor, product, serial and the built-in flag. Luminance is
    // left out and so stays empty.
    const QList<OnlineDisplay> expected{{0x00'0E'01, 0x31B0, 0x3003, 0, true}};
    QCOMPARE(source.onlineDisplays(), expected);
    // The panel's EDID has no name; its connector has one.
    QCOMPARE(source.screens(), (QList<ScreenInfo>{{0x00'0E'01, QString(), QStringLiteral("eDP-1")}}));
}

void TestDrmDisplaySource::desktopListsOnlyConnectedEnabledInOrder()
{
    SysfsFixture sysfs;
    sysfs.addCard(1, QStringLiteral("0000:03:00.0"));
    sysfs.addCard(0, QStringLiteral("0000:00:02.0"));
    const QByteArray monitor = edidFixture(QStringLiteral("monitor-with-extension"));
    const QByteArray tv = edidFixture(QStringLiteral("name-in-last-descriptor"));
    // Created out of order; DP-10 must sort after DP-2.
    sysfs.addConnector(1, QStringLiteral("card1-HDMI-A-1"), "connected", "enabled", tv);
    sysfs.addConnector(1, QStringLiteral("card1-DP-10"), "connected", "enabled", monitor);
    sysfs.addConnector(1, QStringLiteral("card1-DP-2"), "connected", "enabled", tv);
    sysfs.addConnector(0, QStringLiteral("card0-DP-1"), "connected", "enabled", monitor);
    sysfs.addConnector(0, QStringLiteral("card0-DP-2"), "disconnected", "disabled", QByteArray());
    sysfs.addConnector(0, QStringLiteral("card0-DP-3"), "connected", "disabled", monitor); // turned off
    // A status of "unknown" does not count as connected, even with the connector enabled and a
    // readable EDID.
    sysfs.addConnector(0, QStringLiteral("card0-DP-4"), "unknown", "enabled", monitor);
    // std::nullopt leaves the edid file out, whereas the empty array given for card0-DP-2 writes
    // an empty one.
    sysfs.addConnector(0, QStringLiteral("card0-Writeback-1"), "unknown", "disabled", std::nullopt);

    const DrmDisplaySource source(sysfs.drmRoot());
    // The order is that of the packed numbers: card first, then type, then index. 0x010A02 comes
    // before 0x010A0A, while sorting the names as text would put DP-10 before DP-2.
    const QList<OnlineDisplay> expected{
        {0x00'0A'01, 0x31B6, 0x1001, 0, false},
        {0x01'0A'02, 0x31B6, 0x2002, 0, false},
        {0x01'0A'0A, 0x31B6, 0x1001, 0, false},
        {0x01'0B'01, 0x31B6, 0x2002, 0, false},
    };
    QList<OnlineDisplay> online = source.onlineDisplays();
    // The monitor's HDR codes: frame average 85 gives 315.196 cd/m², min 26 gives 0.0416.
    for (OnlineDisplay &display : online) {
        // Product 0x1001 marks the two connectors that got the monitor fixture. The TV fixture,
        // 0x2002, carries no luminance.
        if (display.model == 0x1001) {
            QVERIFY(display.luminance && display.luminance->minNits);
            QVERIFY(std::abs(display.luminance->maxNits - 315.196) < 0.001);
            QVERIFY(std::abs(*display.luminance->minNits - 0.04158) < 0.00001);
        } else {
            QVERIFY(!display.luminance);
        }
        // The expected entries have no luminance. It was checked with a tolerance above, so it is
        // cleared here to let the rest be compared exactly.
        display.luminance.reset();
    }
    QCOMPARE(online, expected);

    // Connectors of card 0 are expected under their short name, those of card 1 under the full
    // folder name. That holds even for HDMI-A-1, which card 0 does not have in this tree.
    const QList<ScreenInfo> screens{
        {0x00'0A'01, QStringLiteral("LV DESK 24"), QStringLiteral("DP-1")},
        {0x01'0A'02, QStringLiteral("LV TV"), QStringLiteral("card1-DP-2")},
        {0x01'0A'0A, QStringLiteral("LV DESK 24"), QStringLiteral("card1-DP-10")},
        {0x01'0B'01, QStringLiteral("LV TV"), QStringLiteral("card1-HDMI-A-1")},
    };
    QCOMPARE(source.screens(), screens);
}

void TestDrmDisplaySource::connectorWithoutUsableEdid_data()
{
    QTest::addColumn<std::optional<QByteArray>>("edid");

    QTest::addRow("empty edid file") << std::optional<QByteArray>(QByteArray());
    QTest::addRow("no edid file") << std::optional<QByteArray>();
    QTest::addRow("truncated edid") << std::optional(edidFixture(QStringLiteral("monitor-with-extension")).left(100));
    // The length is that of a full block, so only the header can give these bytes away.
    QTest::addRow("bad header") << std::optional(QByteArray(128, '\x55'));
}

void TestDrmDisplaySource::connectorWithoutUsableEdid()
{
    QFETCH(std::optional<QByteArray>, edid);

    SysfsFixture sysfs;
    sysfs.addCard(0, QStringLiteral("0000:00:02.0"));
    sysfs.addConnector(0, QStringLiteral("card0-HDMI-A-1"), "connected", "enabled", edid);

    const DrmDisplaySource source(sysfs.drmRoot());
    // The display must stay in the list with vendor, product and serial 0, because a screen that
    // is on exists whether or not its EDID can be read.
    const QList<OnlineDisplay> expected{{0x00'0B'01, 0, 0, 0, false}};
    QCOMPARE(source.onlineDisplays(), expected);
    // The extra parentheses are needed because the preprocessor would otherwise split the macro's
    // arguments at the commas inside the braces.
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
    sysfs.addConnector(
        0, QStringLiteral("card0-eDP-1"), "connected", "enabled", edidFixture("laptop-panel-without-name"));
    sysfs.addConnector(0, QStringLiteral("card0-DP-1"), "connected", "enabled", edidFixture("monitor-with-extension"));
    sysfs.addConnector(0, QStringLiteral("card0-HDMI-A-1"), "connected", "enabled", QByteArray());
    // A name descriptor of nothing but 0x00, as some real monitors send.
    QByteArray unnamed = edidFixture("monitor-with-extension");
    // The five header bytes find the descriptor wherever it lies, and the text starts right after
    // them. If the fixture had no such descriptor, indexOf() would give -1 and the zeros would
    // land at offset 4, inside the EDID header.
    const qsizetype nameText = unnamed.indexOf(QByteArray::fromHex("000000fc00")) + 5;
    unnamed.replace(nameText, 13, QByteArray(13, '\0'));
    sysfs.addConnector(0, QStringLiteral("card0-DP-2"), "connected", "enabled", unnamed);

    const QTemporaryDir settings;
    // The store works on a new temporary folder, so no settings from an earlier run can influence
    // the names or curves.
    const SettingsStore store(settings.path());
    const DrmDisplaySource source(sysfs.drmRoot());
    DisplayManager manager(store, source);
    manager.refresh();

    // The displays come in number order, not in the order they were created: DP-1, DP-2, HDMI-A-1
    // and then eDP-1, whose type 14 is the highest.
    QCOMPARE(manager.displays().size(), 4);
    QCOMPARE(manager.displays()[0].id, QStringLiteral("12726-4097-0-2561")); // 0x31B6, 0x1001, card0-DP-1 = 0x000A01
    QCOMPARE(manager.displays()[0].systemName, QStringLiteral("LV DESK 24"));
    QCOMPARE(manager.displays()[0].connector, QStringLiteral("DP-1"));
    // Both monitors have the same vendor, product and serial 0. Only the display number at the
    // end, 0x000A02 = 2562, keeps their ids apart.
    QCOMPARE(manager.displays()[1].id, QStringLiteral("12726-4097-0-2562"));
    QCOMPARE(manager.displays()[1].systemName, DisplayManager::fallbackName);
    QCOMPARE(manager.displays()[2].systemName, DisplayManager::fallbackName);
    // A panel without a name gets the built-in name and not the fallback that the nameless
    // external displays get.
    QCOMPARE(manager.displays()[3].systemName, DisplayManager::builtInName);
    QVERIFY(manager.displays()[3].isBuiltIn);
}

void TestDrmDisplaySource::luminanceReachesDisplayManager()
{
    SysfsFixture sysfs;
    sysfs.addCard(0, QStringLiteral("0000:00:02.0"));
    sysfs.addConnector(0, QStringLiteral("card0-eDP-1"), "connected", "enabled", edidFixture("laptop-panel-displayid"));
    sysfs.addConnector(0, QStringLiteral("card0-DP-1"), "connected", "enabled", edidFixture("name-in-last-descriptor"));

    const QTemporaryDir settings;
    const SettingsStore store(settings.path());
    const DrmDisplaySource source(sysfs.drmRoot());
    DisplayManager manager(store, source);
    manager.refresh();

    QCOMPARE(manager.displays().size(), 2);
    // DP-1 sorts before eDP-1, so the first entry is the TV, whose EDID reports no luminance.
    QCOMPARE(manager.displays()[0].reportedLuminance, std::nullopt);
    // The panel's DisplayID: 400 cd/m² over the whole screen, 0.25 black.
    QCOMPARE(manager.displays()[1].reportedLuminance, std::optional(ReportedLuminance{400, 0.25}));
    // Reported, not applied: the curve stays the default until the user chooses.
    QCOMPARE(manager.displays()[1].profile.calibration, CalibrationProfile::defaultProfile());
}

QTEST_GUILESS_MAIN(TestDrmDisplaySource)
#include "tst_drmdisplaysource.moc"

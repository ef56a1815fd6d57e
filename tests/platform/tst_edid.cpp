/*
 * Checks what parseEdid() reads from raw EDID bytes and which input it refuses. The rows start
 * from recorded fixtures and overwrite a few bytes at fixed offsets, so that each one differs from
 * a working EDID in a single respect. Three data-driven tests cover the identity fields, the
 * rejected blocks and the rules for the name text. Patched blocks keep their old checksum, so a
 * parser that insisted on a matching one would fail these rows.
 */
#include "platform/linux/Edid.h"

#include "SysfsFixture.h"

#include <QTest>

class TestEdid : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parsesRealMonitors_data();
    void parsesRealMonitors();
    void rejectsWhatIsNoEdid_data();
    void rejectsWhatIsNoEdid();
    void readsTheName_data();
    void readsTheName();
};

namespace {

// Works on its own copy and overwrites as many bytes as the replacement has, so the length and all
// later offsets stay the same.
QByteArray patched(QByteArray bytes, qsizetype offset, const QByteArray &replacement)
{
    bytes.replace(offset, replacement.size(), replacement);
    return bytes;
}

// The last descriptor (offset 108) of the LG TV fixture holds its name.
QByteArray lgWithName(const QByteArray &payload)
{
    // The text field follows the descriptor's five leading bytes and spans 113 to 125. Shorter
    // text is padded with 0x00 and longer text cut to 13 bytes, so bytes 126 and 127, the
    // extension count and checksum, stay untouched.
    return patched(edidFixture(QStringLiteral("lg-tv")), 108 + 5, payload.leftJustified(13, '\0', true));
}

} // namespace

void TestEdid::parsesRealMonitors_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<EdidInfo>("expected");

    const QByteArray dell = edidFixture(QStringLiteral("dell-d1918h"));
    // DEL = 0x10AC, product 0x2005; the placeholder serial 0x01010101 reads as 0 as on macOS.
    QTest::addRow("Dell with extension block") << dell << EdidInfo{0x10AC, 0x2005, 0, QStringLiteral("D1918H")};
    // Cutting off the extension must change nothing, so no field may depend on it.
    QTest::addRow("base block alone") << dell.left(128) << EdidInfo{0x10AC, 0x2005, 0, QStringLiteral("D1918H")};
    QTest::addRow("LG name in the last descriptor")
        << edidFixture(QStringLiteral("lg-tv")) << EdidInfo{0x1E6D, 0x0001, 0, QStringLiteral("LG TV")};
    QTest::addRow("laptop panel without a name")
        << edidFixture(QStringLiteral("boe-laptop-panel")) << EdidInfo{0x09E5, 0x05F3, 0, QString()};
    // Bytes 12 to 15 are 78 56 34 12, lowest first, which gives 0x12345678.
    QTest::addRow("serial is little-endian") << patched(dell, 12, QByteArray::fromHex("78563412"))
                                             << EdidInfo{0x10AC, 0x2005, 0x12345678, QStringLiteral("D1918H")};
    // Bytes 8 and 9 are 4C 2D, read in that order as 0x4C2D; bytes 10 and 11 are 34 12, read in
    // reverse as 0x1234.
    QTest::addRow("product is little-endian, vendor big-endian")
        << patched(dell, 8, QByteArray::fromHex("4c2d3412")) << EdidInfo{0x4C2D, 0x1234, 0, QStringLiteral("D1918H")};
}

void TestEdid::parsesRealMonitors()
{
    QFETCH(QByteArray, bytes);
    QFETCH(EdidInfo, expected);

    const std::optional<EdidInfo> info = parseEdid(bytes);
    QVERIFY(info);
    // Comparing field by field makes a failing row report which value differs.
    QCOMPARE(info->vendor, expected.vendor);
    QCOMPARE(info->product, expected.product);
    QCOMPARE(info->serial, expected.serial);
    QCOMPARE(info->name, expected.name);
}

void TestEdid::rejectsWhatIsNoEdid_data()
{
    QTest::addColumn<QByteArray>("bytes");

    const QByteArray dell = edidFixture(QStringLiteral("dell-d1918h"));
    QTest::addRow("empty, as a connector without a monitor gives") << QByteArray();
    QTest::addRow("one byte short of a block") << dell.left(127);
    QTest::addRow("header's last byte wrong") << patched(dell, 7, QByteArray(1, '\x01'));
    QTest::addRow("header's first byte wrong") << patched(dell, 0, QByteArray(1, '\xFF'));
    // The length suffices and the first and last header bytes are rightly 0, so only a check of
    // the six 0xFF bytes between them refuses this.
    QTest::addRow("all zero") << QByteArray(256, '\0');
}

void TestEdid::rejectsWhatIsNoEdid()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(!parseEdid(bytes));
}

void TestEdid::readsTheName_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");

    QTest::addRow("full 13 characters, no line feed") << lgWithName("ABCDEFGHIJKLM") << QStringLiteral("ABCDEFGHIJKLM");
    QTest::addRow("spaces before the line feed trimmed") << lgWithName("LG TV  \n     ") << QStringLiteral("LG TV");
    QTest::addRow("spaces without a line feed trimmed") << lgWithName("LG TV        ") << QStringLiteral("LG TV");
    QTest::addRow("inner spaces kept") << lgWithName("LG  ULTRA\n") << QStringLiteral("LG  ULTRA");
    QTest::addRow("text after the line feed ignored") << lgWithName("ABC\nDEF") << QStringLiteral("ABC");
    QTest::addRow("only spaces gives no name") << lgWithName("             ") << QString();
    // Real EDIDs end or pad the name with 0x00 instead of 0x0A and spaces.
    QTest::addRow("ended by 0x00") << lgWithName(QByteArray("LG TV\0\0\0\0\0\0\0\0", 13)) << QStringLiteral("LG TV");
    QTest::addRow("0x00 after the line feed")
        << lgWithName(QByteArray("LG TV\n\0\0\0\0\0\0\0", 13)) << QStringLiteral("LG TV");
    // The explicit length is needed because a plain literal would end at its first 0x00, and DEF
    // would never reach the parser.
    QTest::addRow("text after 0x00 ignored") << lgWithName(QByteArray("ABC\0DEF", 7)) << QStringLiteral("ABC");
    QTest::addRow("all 0x00 gives no name") << lgWithName(QByteArray(13, '\0')) << QString();
    // The tab, 0x01, 0x7F and 0x85 vanish without leaving a space, so LG, T and V close up to
    // LGTV.
    QTest::addRow("control characters dropped") << lgWithName("LG\tT\x01V\x7f\x85\n") << QStringLiteral("LGTV");
    // A space is left once the control characters are gone, so trimming has to come after dropping
    // them.
    QTest::addRow("nothing printable gives no name") << lgWithName("\x01\x02 \x1b\n") << QString();

    // A detailed timing whose fourth byte happens to be 0xFC is not a name descriptor.
    QByteArray timing = edidFixture(QStringLiteral("lg-tv"));
    // Descriptors start at 54 and take 18 bytes each. The fourth byte is a type tag only if the
    // first two are 0; in a timing those hold the pixel clock.
    timing[54 + 3] = '\xFC';
    QTest::addRow("timing with 0xFC byte not taken") << timing << QStringLiteral("LG TV");

    // The first name descriptor wins.
    QByteArray twoNames = edidFixture(QStringLiteral("lg-tv"));
    // Offset 90 is the third descriptor, 54 + 2 * 18. Five tag bytes and 13 of text fill it
    // exactly, so LG TV at 108 stays intact as the second name.
    twoNames.replace(90, 18, QByteArray::fromHex("000000fc00") + QByteArray("FIRST\n       "));
    QTest::addRow("first of two names") << twoNames << QStringLiteral("FIRST");
}

void TestEdid::readsTheName()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);

    const std::optional<EdidInfo> info = parseEdid(bytes);
    QVERIFY(info);
    QCOMPARE(info->name, name);
}

QTEST_GUILESS_MAIN(TestEdid)
#include "tst_edid.moc"

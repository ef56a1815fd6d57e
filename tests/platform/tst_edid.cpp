/*
 * Checks how parseEdid() reads identity, name and luminance from EDID bytes, and how the luminance
 * then becomes one reported range and a starting curve. The input is either a fixture or a block
 * put together by the helpers, which nest: data blocks go into a CTA or DisplayID extension, and
 * the extensions go behind the TV fixture's base block. The builders compute correct checksums, so
 * a row about something broken has to damage one thing on purpose and, where needed, repair the
 * sums around it. The last two tests skip the bytes and start from ready-made luminance values.
 */
#include "platform/Edid.h"

#include "SysfsFixture.h"

#include <QTest>

#include <cmath>

// The class keeps no members, and the helpers below return new arrays, so no row can affect
// another.
class TestEdid : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parsesFixtures_data();
    void parsesFixtures();
    void rejectsWhatIsNoEdid_data();
    void rejectsWhatIsNoEdid();
    void readsTheName_data();
    void readsTheName();
    void readsLuminance_data();
    void readsLuminance();
    void choosesTheReportedRange_data();
    void choosesTheReportedRange();
    void startingCurve_data();
    void startingCurve();
};

namespace {

using Luminance = EdidLuminance;
// A luminance is not negative, so -1 cannot be mistaken for a value that was read.
constexpr double none = -1; // a value the EDID does not give, in the tables below

// The array is taken by value, so the caller's copy stays as it was. The replacement overwrites as
// many bytes as it holds, which keeps later offsets in place. Checksums are not updated. A
// replacement written as a string literal ends at its first zero byte.
QByteArray patched(QByteArray bytes, qsizetype offset, const QByteArray &replacement)
{
    bytes.replace(offset, replacement.size(), replacement);
    return bytes;
}

// The last descriptor (offset 108) of the TV fixture holds its name.
QByteArray tvWithName(const QByteArray &payload)
{
    // The text starts after the descriptor's five header bytes and is exactly 13 bytes long:
    // shorter payloads are filled with 0x00, longer ones are cut. The base block's checksum is
    // left as it was.
    return patched(
        edidFixture(QStringLiteral("name-in-last-descriptor")), 108 + 5, payload.leftJustified(13, '\0', true));
}

// 127 bytes and the checksum that makes the 128 sum to 0.
QByteArray withChecksum(QByteArray block)
{
    // Input longer than 127 bytes is cut, so an old checksum at byte 127 is dropped before the new
    // one is added.
    block = block.leftJustified(127, '\0', true);
    // The sum wraps at 256, and its negative is the missing byte. A sum of 0x70 gives the checksum
    // 0x90, and 0x70 + 0x90 = 0x100, which is 0 in a byte.
    char sum = 0;
    for (const char c : block)
        sum = char(sum + c);
    return block + char(-sum);
}

// The TV fixture's base block followed by these extension blocks, with the count set.
QByteArray withExtensions(const QList<QByteArray> &blocks)
{
    // Cutting the fixture to 127 bytes removes its checksum, which no longer fits once byte 126
    // holds the new count. The blocks are appended untouched, so rows can pass damaged ones.
    QByteArray base = edidFixture(QStringLiteral("name-in-last-descriptor")).left(127);
    base[126] = char(blocks.size());
    QByteArray edid = withChecksum(base);
    for (const QByteArray &block : blocks)
        edid += block;
    return edid;
}

// A CTA-861 revision 3 extension: the data blocks from byte 4, no detailed timings.
QByteArray cta(const QByteArray &dataBlocks)
{
    // Byte 2 is the offset where detailed timings would start, here the end of the data blocks. A
    // 7-byte HDR block gives 4 + 7 = 11.
    return withChecksum(QByteArray::fromHex("0203") + char(4 + dataBlocks.size()) + '\0' + dataBlocks);
}

// An HDR static metadata block: SDR and ST 2084 transfer, metadata type 1, then the luminance codes
// given (as many as given).
QByteArray hdr(const QByteArray &codes)
{
    // The first payload byte, 06, is the extended tag that makes this block HDR static metadata.
    const QByteArray payload = QByteArray::fromHex("060501") + codes;
    // The header byte holds tag 7 in its top three bits and the payload length in the lower five.
    // Three codes make a payload of 6 bytes and the header 0xE0 | 6 = 0xE6.
    return char(7 << 5 | payload.size()) + payload;
}

// A DisplayID 2.0 extension holding these data blocks, with its section checksum.
QByteArray displayId(const QByteArray &dataBlocks)
{
    // The section has four header bytes and starts at byte 1 of the extension, after the tag 0x70.
    // Its data blocks therefore start at byte 5 and its checksum is at 5 + dataBlocks.size(),
    // offsets the rows below rely on.
    QByteArray section = QByteArray::fromHex("20") + char(dataBlocks.size()) + QByteArray::fromHex("0000") + dataBlocks;
    char sum = 0;
    for (const char c : section)
        sum = char(sum + c);
    // The section's own sum leaves out the tag 0x70. withChecksum() then fills up the extension
    // and adds the second checksum, which covers the tag too.
    return withChecksum('\x70' + section + char(-sum));
}

// Display Parameters (0x21, 29 bytes) whose luminances are these half floats (little-endian).
QByteArray displayParameters(quint16 full, quint16 tenPercent, quint16 black)
{
    // The three luminances sit at payload offsets 21, 23 and 25. With the two bytes after them the
    // payload has 21 + 6 + 2 = 29 bytes, and the whole block 32 with its three header bytes.
    QByteArray payload(21, '\0');
    // The second byte is wrapped in a QByteArray because adding two chars would add their values
    // instead of joining them.
    for (const quint16 value : {full, tenPercent, black})
        payload += char(value & 0xFF) + QByteArray(1, char(value >> 8));
    payload += QByteArray::fromHex("0278");
    return QByteArray::fromHex("2100") + char(payload.size()) + payload;
}

// A CTA block inside DisplayID (0x81) holding these CTA data blocks.
QByteArray ctaInDisplayId(const QByteArray &ctaBlocks)
{
    return QByteArray::fromHex("8100") + char(ctaBlocks.size()) + ctaBlocks;
}

// The six values as a list, none for absent, to compare in one go.
QList<double> values(const EdidLuminance &l)
{
    // The order of the list is the order of the columns in readsLuminance_data(), so both have to
    // change together.
    QList<double> result;
    for (const std::optional<double> &v :
        {l.desiredMax, l.desiredMaxFrameAverage, l.desiredMin, l.nativeMaxFull, l.nativeMax10Percent, l.nativeMin})
        result.append(v.value_or(none));
    return result;
}

} // namespace

void TestEdid::parsesFixtures_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<EdidInfo>("expected");

    const QByteArray monitor = edidFixture(QStringLiteral("monitor-with-extension"));
    // LMV = 12, 13, 22 in 5 bits each = 0x31B6; product 0x1001; the placeholder serial 0x01010101 reads
    // as 0 as on macOS. The extension's HDR codes 96, 85, 26 give 400, 315.196 and 0.041584 cd/m².
    const EdidLuminance hdr{400, 50 * std::exp2(85 / 32.0), 400 * (26 / 255.0) * (26 / 255.0) / 100, {}, {}, {}};
    QTest::addRow("monitor with extension block")
        << monitor << EdidInfo{0x31B6, 0x1001, 0, QStringLiteral("LV DESK 24"), hdr};
    // The HDR codes are in the extension, so the same monitor cut to 128 bytes keeps its identity
    // and name but has no luminance.
    QTest::addRow("base block alone") << monitor.left(128) << EdidInfo{0x31B6, 0x1001, 0, QStringLiteral("LV DESK 24")};
    QTest::addRow("name in the last descriptor") << edidFixture(QStringLiteral("name-in-last-descriptor"))
                                                 << EdidInfo{0x31B6, 0x2002, 0, QStringLiteral("LV TV")};
    QTest::addRow("laptop panel without a name")
        << edidFixture(QStringLiteral("laptop-panel-without-name")) << EdidInfo{0x31B0, 0x3003, 0, QString()};
    QTest::addRow("laptop panel with DisplayID")
        << edidFixture(QStringLiteral("laptop-panel-displayid"))
        << EdidInfo{0x31B0, 0x3004, 0, QString(), {{}, {}, {}, 400, 500, 0.25}};
    // The checksum byte is not adjusted. The serial bytes change from a sum of 4 to one of 276,
    // which differs by 16 in a byte, and the block must still parse. The parser may therefore not
    // insist on the base block's checksum.
    QTest::addRow("serial is little-endian") << patched(monitor.left(128), 12, QByteArray::fromHex("78563412"))
                                             << EdidInfo{0x31B6, 0x1001, 0x12345678, QStringLiteral("LV DESK 24")};
    // The bytes 4c 2d read as 0x4C2D, while 34 12 read as 0x1234.
    QTest::addRow("product is little-endian, vendor big-endian") << patched(monitor.left(128), 8,
        QByteArray::fromHex("4c2d3412")) << EdidInfo{0x4C2D, 0x1234, 0, QStringLiteral("LV DESK 24")};
}

void TestEdid::parsesFixtures()
{
    QFETCH(QByteArray, bytes);
    QFETCH(EdidInfo, expected);

    const std::optional<EdidInfo> info = parseEdid(bytes);
    QVERIFY(info);
    QCOMPARE(info->vendor, expected.vendor);
    QCOMPARE(info->product, expected.product);
    QCOMPARE(info->serial, expected.serial);
    QCOMPARE(info->name, expected.name);
    // Lists are compared so that an absent value must be absent in the result too, and not merely
    // be ignored.
    QCOMPARE(values(info->luminance), values(expected.luminance));
}

void TestEdid::rejectsWhatIsNoEdid_data()
{
    QTest::addColumn<QByteArray>("bytes");

    const QByteArray monitor = edidFixture(QStringLiteral("monitor-with-extension"));
    QTest::addRow("empty, as a connector without a monitor gives") << QByteArray();
    // 127 bytes still contain a valid header, so the length must be checked separately.
    QTest::addRow("one byte short of a block") << monitor.left(127);
    QTest::addRow("header's last byte wrong") << patched(monitor, 7, QByteArray(1, '\x01'));
    QTest::addRow("header's first byte wrong") << patched(monitor, 0, QByteArray(1, '\xFF'));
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

    // With all 13 bytes used there is no room for a terminator, so the end of the field has to end
    // the name.
    QTest::addRow("full 13 characters, no line feed") << tvWithName("ABCDEFGHIJKLM") << QStringLiteral("ABCDEFGHIJKLM");
    QTest::addRow("spaces before the line feed trimmed") << tvWithName("LV TV  \n     ") << QStringLiteral("LV TV");
    QTest::addRow("leading spaces trimmed") << tvWithName("  LV TV\n") << QStringLiteral("LV TV");
    QTest::addRow("spaces without a line feed trimmed") << tvWithName("LV TV        ") << QStringLiteral("LV TV");
    QTest::addRow("inner spaces kept") << tvWithName("LV  ULTRA\n") << QStringLiteral("LV  ULTRA");
    QTest::addRow("text after the line feed ignored") << tvWithName("ABC\nDEF") << QStringLiteral("ABC");
    // Real EDIDs end or pad the name with 0x00 instead of 0x0A and spaces.
    QTest::addRow("ended by 0x00") << tvWithName(QByteArray("LV TV\0\0\0\0\0\0\0\0", 13)) << QStringLiteral("LV TV");
    // The length is given because a QByteArray made from the literal alone would stop at the zero
    // and lose the text this row is about.
    QTest::addRow("text after 0x00 ignored") << tvWithName(QByteArray("ABC\0DEF", 7)) << QStringLiteral("ABC");
    // The name is printable ASCII: any other byte ends it, as the reference decoder reads it.
    QTest::addRow("ended by a tab") << tvWithName("LV\tTV\n") << QStringLiteral("LV");
    // The hex escape ends before the T because T is no hex digit. A letter from A to F in that
    // place would become part of the escape.
    QTest::addRow("ended by DEL") << tvWithName("LV\x7fTV\n") << QStringLiteral("LV");
    QTest::addRow("ended by a Latin-1 letter") << tvWithName("CAF\xc9 TV\n") << QStringLiteral("CAF");
    QTest::addRow("ended by 0xFF") << tvWithName("LV\xffTV\n") << QStringLiteral("LV");

    // When the last descriptor's name has no text, no other descriptor has a name.
    QTest::addRow("only spaces gives no name") << tvWithName("             ") << QString();
    QTest::addRow("all 0x00 gives no name") << tvWithName(QByteArray(13, '\0')) << QString();
    // The first byte is already unprintable, so the name ends before it begins.
    QTest::addRow("binary data gives no name") << tvWithName("\x01\x02 \x1b\x85\n") << QString();

    // A detailed timing whose fourth byte happens to be 0xFC is not a name descriptor.
    QByteArray timing = edidFixture(QStringLiteral("name-in-last-descriptor"));
    // The first of the four 18-byte descriptors starts at offset 54. A timing has its pixel clock
    // in the first two bytes, and these being non-zero tells it from a name descriptor, whatever
    // byte 3 holds.
    timing[54 + 3] = '\xFC';
    QTest::addRow("timing with 0xFC byte not taken") << timing << QStringLiteral("LV TV");

    // Bytes 2 and 4 of a descriptor are reserved; a display that sets them still names itself.
    QTest::addRow("reserved byte 2 set") << patched(tvWithName("LV TV\n"), 108 + 2, "\x01") << QStringLiteral("LV TV");
    QTest::addRow("reserved byte 4 set") << patched(tvWithName("LV TV\n"), 108 + 4, "\x01") << QStringLiteral("LV TV");

    const QByteArray nameDescriptor = QByteArray::fromHex("000000fc00");
    QByteArray twoNames = edidFixture(QStringLiteral("name-in-last-descriptor"));
    // Offset 90 is the third descriptor, just before the TV's own name at 108. The five header
    // bytes and 13 characters fill its 18 bytes exactly, so the array keeps its length.
    twoNames.replace(90, 18, nameDescriptor + QByteArray("FIRST\n       "));
    QTest::addRow("first of two names") << twoNames << QStringLiteral("FIRST");
    // An empty or binary first name descriptor does not hide the name in a later one.
    QByteArray emptyFirst = twoNames;
    emptyFirst.replace(90 + 5, 13, QByteArray("\n            "));
    QTest::addRow("empty first name, later one taken") << emptyFirst << QStringLiteral("LV TV");
    QByteArray binaryFirst = twoNames;
    // The first byte, 0xFF, ends the text at once. The search must go on to the next name
    // descriptor instead of returning an empty name.
    binaryFirst.replace(90 + 5, 13, QByteArray::fromHex("ff00ff00ff00ff00ff00ff00ff"));
    QTest::addRow("binary first name, later one taken") << binaryFirst << QStringLiteral("LV TV");

    // Without a name in the base block, a CTA-861 extension's descriptors may carry one.
    QByteArray unnamed = edidFixture(QStringLiteral("name-in-last-descriptor")).left(127);
    // The changed tag removes the only name from the base block. The count in byte 126 then
    // announces the extension, and withChecksum() below makes the sum right again.
    unnamed[108 + 3] = '\x10'; // a dummy descriptor
    unnamed[126] = 1;
    // The offset byte is 04, so there are no data blocks and the descriptors start right at byte
    // 4.
    const QByteArray extensionName
        = withChecksum(QByteArray::fromHex("02030400") + nameDescriptor + QByteArray("EXT NAME\n    "));
    QTest::addRow("name in an extension's descriptors")
        << withChecksum(unnamed) + extensionName << QStringLiteral("EXT NAME");
    QTest::addRow("base block's name comes first") << withExtensions({extensionName}) << QStringLiteral("LV TV");
}

void TestEdid::readsTheName()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);

    const std::optional<EdidInfo> info = parseEdid(bytes);
    QVERIFY(info);
    QCOMPARE(info->name, name);
}

void TestEdid::readsLuminance_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // desired max, frame average, min; native full, 10 %, min; none where not given.
    QTest::addColumn<QList<double>>("expected");

    // Codes by 50 x 2^(code / 32): 96 gives 400, 128 gives 800, 64 gives 200; the minimum is
    // max x (code / 255)^2 / 100: 51 with max 400 gives 0.16, with max 50 (code 0) 0.02.
    const QList<double> noValues{none, none, none, none, none, none};
    // The codes are 0x60 = 96, 0x80 = 128 and 0x33 = 51, which give 400, 800 and 0.16. All three
    // differ, so swapped fields would show.
    const QByteArray full = hdr(QByteArray::fromHex("608033"));
    QTest::addRow("none: base block alone") << withExtensions({}) << noValues;
    QTest::addRow("CTA: all three") << withExtensions({cta(full)}) << QList<double>{400, 800, 0.16, none, none, none};
    QTest::addRow("CTA: max only") << withExtensions({cta(hdr(QByteArray::fromHex("60")))})
                                   << QList<double>{400, none, none, none, none, none};
    QTest::addRow("CTA: no codes") << withExtensions({cta(hdr({}))}) << noValues;
    QTest::addRow("CTA: zero codes are not given")
        << withExtensions({cta(hdr(QByteArray::fromHex("000000")))}) << noValues;
    // The missing maximum stays absent, yet the minimum is still computed from the 50 that code 0
    // stands for: 50 x 0.2^2 / 100 = 0.02.
    QTest::addRow("CTA: min coded against a max of code 0") << withExtensions({cta(hdr(QByteArray::fromHex("004033")))})
                                                            << QList<double>{none, 200, 0.02, none, none, none};
    // 0x41 is a block with one payload byte and 0xE2 one with two. The reader has to step over
    // them by their lengths to reach the HDR block.
    QTest::addRow("CTA: after other data blocks") << withExtensions({cta(QByteArray::fromHex("4190e20040") + full)})
                                                  << QList<double>{400, 800, 0.16, none, none, none};
    // The second block has all three codes, but nothing of it may fill the gaps that the first one
    // leaves.
    QTest::addRow("CTA: the first HDR block counts") << withExtensions({cta(hdr(QByteArray::fromHex("40")) + full)})
                                                     << QList<double>{200, none, none, none, none, none};
    // The tag is 7 as for HDR and the codes are the same, but the extended tag is 05 instead of
    // 06.
    QTest::addRow("CTA: other extended tags ignored")
        << withExtensions({cta(QByteArray::fromHex("e405") + QByteArray::fromHex("608033"))}) << noValues;

    // The timing offset says where data blocks start, not where the last one ends: some displays
    // have it run past that offset, and the reference decoder reads it whole.
    QByteArray runsPast = cta(full);
    // The HDR block covers bytes 4 to 10, while the offset now says 9, two bytes before its end.
    runsPast[2] = char(4 + full.size() - 2);
    QTest::addRow("CTA: last block running past the timing offset")
        << withExtensions({withChecksum(runsPast.left(127))}) << QList<double>{400, 800, 0.16, none, none, none};
    QByteArray startsAfter = cta(QByteArray::fromHex("4190") + full);
    // The first block takes bytes 4 and 5, so the HDR block begins exactly at offset 6, where the
    // data blocks are already over.
    startsAfter[2] = char(4 + 2);
    QTest::addRow("CTA: block starting at the timing offset")
        << withExtensions({withChecksum(startsAfter.left(127))}) << noValues;
    // The zeros read as empty one-byte blocks that lead the reader to byte 123. The five-byte HDR
    // block there would have its maximum code at byte 127, which is the checksum and no payload.
    QByteArray pastTheEnd = QByteArray::fromHex("0203") + char(127) + '\0' + QByteArray(119, '\0') + hdr("\x60");
    QTest::addRow("CTA: block running into the checksum")
        << withExtensions({withChecksum(pastTheEnd.left(127))}) << noValues;
    QByteArray badSum = cta(full);
    badSum[127] = char(badSum[127] + 1);
    QTest::addRow("CTA: wrong checksum") << withExtensions({badSum}) << noValues;
    // The HDR block is present at byte 4, but an offset of 0 says that the extension has neither
    // data blocks nor timings.
    QTest::addRow("CTA: offset 0, no data blocks")
        << withExtensions({withChecksum(QByteArray::fromHex("02030000") + full)}) << noValues;

    // In a half float, 0x5E40 has the exponent 23 and the fraction 576: 2^(23 - 15) x (1 + 576 /
    // 1024) = 256 x 1.5625 = 400. In the same way 0x5FD0 is 500 and 0x3400 is 2^-2 = 0.25.
    const QByteArray parameters = displayParameters(0x5E40, 0x5FD0, 0x3400);
    QTest::addRow("DisplayID: 400, 500 and 0.25")
        << withExtensions({displayId(parameters)}) << QList<double>{none, none, none, 400, 500, 0.25};
    // 0x8000 is "do not use", other negative values are reserved, 0x7C00 is infinity.
    QTest::addRow("DisplayID: not given")
        << withExtensions({displayId(displayParameters(0x8000, 0x0000, 0xBC00))}) << noValues;
    // Values are judged one by one: the two unusable maxima are dropped and the black of 0x3C00 =
    // 1 is kept.
    QTest::addRow("DisplayID: infinity and NaN")
        << withExtensions({displayId(displayParameters(0x7C00, 0x7E00, 0x3C00))})
        << QList<double>{none, none, none, none, none, 1};
    // 0x0001 is the smallest subnormal, 2^-24.
    QTest::addRow("DisplayID: subnormal") << withExtensions({displayId(displayParameters(0x6400, 0x6400, 0x0001))})
                                          << QList<double>{none, none, none, 1024, 1024, std::ldexp(1, -24)};
    // The length byte says 28 and the block is cut to match, so it is consistent in itself. It is
    // ignored for being a byte short, even though all three luminances lie within it.
    QTest::addRow("DisplayID: short block ignored")
        << withExtensions({displayId(patched(parameters, 2, "\x1c").left(3 + 28))}) << noValues;
    // The first block has the tag 0x20 and three payload bytes, so the parameters start six bytes
    // later.
    QTest::addRow("DisplayID: after another block")
        << withExtensions({displayId(QByteArray::fromHex("200003ba4159") + parameters)})
        << QList<double>{none, none, none, 400, 500, 0.25};
    QTest::addRow("DisplayID: HDR in its CTA block")
        << withExtensions({displayId(ctaInDisplayId(full))}) << QList<double>{400, 800, 0.16, none, none, none};
    // The CTA block fills the desired values and the parameters fill the native ones. Neither
    // source replaces the other.
    QTest::addRow("DisplayID: both kinds") << withExtensions({displayId(parameters + ctaInDisplayId(full))})
                                           << QList<double>{400, 800, 0.16, 400, 500, 0.25};
    QTest::addRow("DisplayID: the first parameters block counts")
        << withExtensions({displayId(displayParameters(0x6400, 0x6400, 0x3C00)), displayId(parameters)})
        << QList<double>{none, none, none, 1024, 1024, 1};

    QByteArray sectionSum = displayId(parameters);
    // 5 + parameters.size() = 37 is the section's checksum. Raising it by one and lowering byte
    // 127 by one leaves only the section's sum wrong.
    sectionSum[5 + parameters.size()] = char(sectionSum[5 + parameters.size()] + 1);
    sectionSum[127] = char(sectionSum[127] - 1); // the block's checksum still right
    QTest::addRow("DisplayID: wrong section checksum") << withExtensions({sectionSum}) << noValues;
    QByteArray sectionTooLong = displayId(parameters);
    // The section's data starts at byte 5, so 122 bytes would put its checksum at byte 127, which
    // belongs to the extension. The most that fits is 121.
    sectionTooLong[2] = char(122);
    QTest::addRow("DisplayID: section longer than a block")
        << withExtensions({withChecksum(sectionTooLong.left(127))}) << noValues;
    QByteArray blockTooLong = displayId(parameters);
    // The length becomes 32 instead of 29, so the block claims three bytes more than the section
    // holds. The section's checksum is lowered by the same three to keep its sum at 0.
    blockTooLong[5 + 2] = char(parameters.size());
    blockTooLong[5 + parameters.size()]
        = char(blockTooLong[5 + parameters.size()] - 3); // the section's sum still right
    QTest::addRow("DisplayID: data block past the section")
        << withExtensions({withChecksum(blockTooLong.left(127))}) << noValues;

    // Block order: the first HDR block, wherever it is.
    QTest::addRow("first HDR block in block order")
        << withExtensions({displayId(ctaInDisplayId(hdr("\x40"))), cta(full)})
        << QList<double>{200, none, none, none, none, none};
    // Both skipped extensions have correct checksums, so it is their tags 0xF0 and 0x40 that make
    // the reader pass over them.
    QTest::addRow("block map and unknown extensions skipped") << withExtensions(
        {withChecksum(QByteArray::fromHex("f002")), withChecksum(QByteArray::fromHex("4001")), cta(full)})
                                                              << QList<double>{400, 800, 0.16, none, none, none};
    // The blocks there are count, not the base block's number.
    QByteArray uncounted = withExtensions({cta(full)});
    // The count falls from 1 to 0 and the checksum rises by 1, so the base block's sum stays 0.
    uncounted[126] = 0;
    uncounted[127] = char(uncounted[127] + 1);
    QTest::addRow("extension the count leaves out") << uncounted << QList<double>{400, 800, 0.16, none, none, none};
    // One missing byte makes the extension incomplete, and it then counts as absent. The base
    // block must still parse, as it must when the extension is missing altogether.
    QTest::addRow("last block cut short") << withExtensions({cta(full)}).left(255) << noValues;
    QTest::addRow("missing block") << withExtensions({cta(full)}).left(128) << noValues;
}

void TestEdid::readsLuminance()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<double>, expected);

    const std::optional<EdidInfo> info = parseEdid(bytes);
    QVERIFY(info);
    const QList<double> actual = values(info->luminance);
    QCOMPARE(actual.size(), expected.size());
    for (qsizetype i = 0; i < actual.size(); ++i) {
        // Absent values must match exactly. Present ones get a tolerance relative to their size,
        // because a fixed one fit for 800 would let nearly anything pass for 2^-24.
        if (expected[i] == none)
            QCOMPARE(actual[i], none);
        else
            QVERIFY2(std::abs(actual[i] - expected[i]) <= 1e-9 * expected[i],
                qPrintable(QStringLiteral("value %1: %2, expected %3").arg(i).arg(actual[i]).arg(expected[i])));
    }
    // The base block's identity is the same whatever follows it.
    QCOMPARE(info->vendor, 0x31B6u);
    QCOMPARE(info->product, 0x2002u);
}

// A range is only offered with a white level of at least 1 nit, while the black level is optional.
// The values in each row stand in the order that values() uses.
void TestEdid::choosesTheReportedRange_data()
{
    QTest::addColumn<EdidLuminance>("luminance");
    QTest::addColumn<double>("max"); // none: no offer
    QTest::addColumn<double>("min");

    QTest::addRow("nothing") << Luminance{} << none << none;
    // With all six values given, the native full-screen 380 wins over the other three maxima, and
    // the native black 0.0047 over the HDR one.
    QTest::addRow("everything: full coverage and native black")
        << Luminance{616, 400, 0.005, 380, 610, 0.0047} << 380.0 << 0.0047;
    QTest::addRow("HDR only: frame average, not the peak") << Luminance{616, 400, 0.005, {}, {}, {}} << 400.0 << 0.005;
    QTest::addRow("HDR peak alone") << Luminance{644, {}, {}, {}, {}, {}} << 644.0 << none;
    // The maximum and the black are chosen independently, so a native 500 can go with the HDR
    // black of 0.2. The percent sign is doubled because addRow() takes a printf format.
    QTest::addRow("DisplayID 10 %% before the HDR peak") << Luminance{644, {}, 0.2, {}, 500, {}} << 500.0 << 0.2;
    QTest::addRow("DisplayID black before HDR black") << Luminance{{}, 300, 0.3, {}, {}, 0.25} << 300.0 << 0.25;
    QTest::addRow("black alone is no offer") << Luminance{{}, {}, 0.05, {}, {}, 0.05} << none << none;
    QTest::addRow("white under 1 nit is no offer") << Luminance{{}, {}, {}, 0.5, {}, {}} << none << none;
    // A black equal to the white is already too high. It is dropped alone, and the white level is
    // still offered.
    QTest::addRow("black not under white dropped") << Luminance{{}, {}, {}, 300, {}, 300} << 300.0 << none;
}

void TestEdid::choosesTheReportedRange()
{
    QFETCH(EdidLuminance, luminance);
    QFETCH(double, max);
    QFETCH(double, min);

    const std::optional<ReportedLuminance> reported = luminance.reported();
    // Whether there is an offer is compared first, so the early return below is reached only by
    // rows that expect none.
    QCOMPARE(reported.has_value(), max != none);
    if (!reported)
        return;
    QCOMPARE(reported->maxNits, max);
    QCOMPARE(reported->minNits.value_or(none), min);
}

void TestEdid::startingCurve_data()
{
    QTest::addColumn<ReportedLuminance>("reported");
    QTest::addColumn<QList<CalibrationPoint>>("current");
    QTest::addColumn<QList<CalibrationPoint>>("expected");

    // The first number of a point is its position from 0 to 100 and the second its luminance. This
    // curve is the current one in most rows, and its low end of 20 shows up wherever no black is
    // reported.
    const QList<CalibrationPoint> defaults{{0, 20}, {100, 350}};
    // The white level is rounded to a whole number, 315.196 to 315 here and 400.6 to 401 in the
    // next row. The black is kept as reported, since rounding would turn 0.041584 into 0.
    QTest::addRow("the monitor fixture: 315 and its black")
        << ReportedLuminance{315.196, 0.041584} << defaults << QList<CalibrationPoint>{{0, 0.041584}, {100, 315}};
    QTest::addRow("no black: the low end stays")
        << ReportedLuminance{400.6, {}} << defaults << QList<CalibrationPoint>{{0, 20}, {100, 401}};
    // The luminance of the first point, 40, is kept but moves from position 10 to 0. The point in
    // the middle is dropped, so the result has two points again.
    QTest::addRow("no black: the low end of a calibrated curve")
        << ReportedLuminance{400, {}} << QList<CalibrationPoint>{{10, 40}, {50, 150}, {100, 300}}
        << QList<CalibrationPoint>{{0, 40}, {100, 400}};
    // The old low end of 20 would lie above the new top of 12. It is lowered to 12 so that the
    // curve does not fall.
    QTest::addRow("no black, a dim display: the low end meets the top")
        << ReportedLuminance{12, {}} << defaults << QList<CalibrationPoint>{{0, 12}, {100, 12}};
}

void TestEdid::startingCurve()
{
    QFETCH(ReportedLuminance, reported);
    QFETCH(QList<CalibrationPoint>, current);
    QFETCH(QList<CalibrationPoint>, expected);

    QCOMPARE(reported.startingCurve(current).points, expected);
}

// As in the other test program, no GUI application is created, and the moc output has to be
// included for the class defined here.
QTEST_GUILESS_MAIN(TestEdid)
#include "tst_edid.moc"

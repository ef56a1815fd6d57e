// parseEdid against the reference decoder, edid-decode: on a collection of real EDIDs through the
// decodings stored beside them (reference/edids/expected.tsv in the shared folder beside the clone, not
// part of the project), and on this project's fixtures by running edid-decode itself.
#include "platform/Edid.h"

#include "SysfsFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <cmath>

class TestEdidCorpus : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void agreesWithStoredDecodings();
    void fixturesAgreeWithEdidDecode_data();
    void fixturesAgreeWithEdidDecode();
};

namespace {

// The shared folder: $LUMIVALE_SHARED, else the one beside the source tree.
QString corpusFolder()
{
    const QString shared = qEnvironmentVariable("LUMIVALE_SHARED", QStringLiteral(LUMIVALE_SHARED_DEFAULT));
    return QDir(shared).filePath(QStringLiteral("reference/edids"));
}

// The three letters packed in the vendor number (its bit 15 is reserved).
QString letters(quint32 vendor)
{
    QString result;
    for (const int shift : {10, 5, 0})
        result.append(QChar(u'@' + (vendor >> shift & 0x1F)));
    return result;
}

// Our name from edid-decode's: it keeps the spaces (we trim them) and prints an empty or binary first
// name descriptor as '' (we go on to the next).
QString expectedName(const QStringList &names)
{
    for (const QString &name : names) {
        if (!name.trimmed().isEmpty())
            return name.trimmed();
    }
    return {};
}

// A value we decode against edid-decode's text: absent where it prints nothing, "do not use",
// "reserved", or the value of a code 0 (which means not given); else within its printed precision.
QString compareValue(const char *what, const std::optional<double> &ours, const QString &printed, double codeZero)
{
    bool isNumber = false;
    const double expected = printed.toDouble(&isNumber);
    if (!ours) {
        if (!isNumber || (codeZero >= 0 && std::abs(expected - codeZero) < 0.0005))
            return {};
        return QStringLiteral("%1: none, edid-decode %2").arg(QLatin1String(what), printed);
    }
    // Printed with 3 (CTA) or 6 (DisplayID) decimals.
    const int decimals = printed.size() - printed.indexOf(u'.') - 1;
    if (isNumber && std::abs(*ours - expected) <= 0.6 * std::pow(10.0, -decimals))
        return {};
    return QStringLiteral("%1: %2, edid-decode %3").arg(QLatin1String(what)).arg(*ours, 0, 'f', 6).arg(printed);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What edid-decode prints after "<label>: ", every time it does.
QStringList printed(const QString &text, const QString &label)
{
    QStringList found;
    const QRegularExpression line(
        QStringLiteral("^ *%1: (.*)$").arg(QRegularExpression::escape(label)), QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(text); it.hasNext();)
        found.append(it.next().captured(1));
    return found;
}

// "96 (400.000 cd/m^2)" or "400.000000 cd/m^2" or "do not use": the number in cd/m², else the words.
QString nits(const QStringList &values)
{
    if (values.isEmpty())
        return {};
    static const QRegularExpression number(QStringLiteral("([0-9.]+) cd/m\\^2"));
    const QRegularExpressionMatch match = number.match(values.first());
    return match.hasMatch() ? match.captured(1) : values.first();
}

} // namespace

void TestEdidCorpus::agreesWithStoredDecodings()
{
    const QString folder = corpusFolder();
    QFile table(QDir(folder).filePath(QStringLiteral("expected.tsv")));
    if (!table.open(QIODevice::ReadOnly | QIODevice::Text))
        QSKIP(qPrintable(QStringLiteral("no EDID collection at %1 (set LUMIVALE_SHARED)").arg(folder)));

    const QStringList columns = QString::fromUtf8(table.readLine()).chopped(1).split(u'\t');
    const auto column = [&](const char *name) { return columns.indexOf(QLatin1String(name)); };
    QStringList faults;
    int rows = 0;
    int withLuminance = 0;
    int named = 0;
    while (!table.atEnd()) {
        const QStringList row = QString::fromUtf8(table.readLine()).chopped(1).split(u'\t');
        QCOMPARE(row.size(), columns.size());
        const auto cell = [&](const char *name) { return row[column(name)]; };
        const QString id = cell("id");
        const std::optional<EdidInfo> info
            = parseEdid(readAll(QDir(folder).filePath(QStringLiteral("corpus/%1.bin").arg(id))));
        ++rows;
        if (!info) {
            faults.append(id + QStringLiteral(": not decoded"));
            continue;
        }
        QStringList differences;
        if (letters(info->vendor) != cell("mfg"))
            differences.append(QStringLiteral("manufacturer %1").arg(letters(info->vendor)));
        if (QString::number(info->product) != cell("product"))
            differences.append(QStringLiteral("product %1").arg(info->product));
        // 0x01010101 reads as 0, as on macOS.
        const QString serial = cell("serial") == QStringLiteral("16843009") ? QStringLiteral("0") : cell("serial");
        if (QString::number(info->serial) != serial)
            differences.append(QStringLiteral("serial %1").arg(info->serial));
        QStringList names
            = cell("block0_names").isEmpty() ? QStringList{cell("name")} : cell("block0_names").split(u'|');
        names += cell("ext_names").split(u'|');
        if (info->name != expectedName(names))
            differences.append(QStringLiteral("name '%1', edid-decode '%2'").arg(info->name, expectedName(names)));

        const EdidLuminance &l = info->luminance;
        const double codeZeroMax = 50, codeZeroMin = 0, notCoded = -1;
        for (const QString &difference : {compareValue("max", l.desiredMax, cell("hdr_max"), codeZeroMax),
                 compareValue("frame average", l.desiredMaxFrameAverage, cell("hdr_maxfall"), codeZeroMax),
                 compareValue("min", l.desiredMin, cell("hdr_min"), codeZeroMin),
                 compareValue("full coverage", l.nativeMaxFull, cell("did_max_full"), notCoded),
                 compareValue("10 %", l.nativeMax10Percent, cell("did_max_10pct"), notCoded),
                 compareValue("native min", l.nativeMin, cell("did_min"), notCoded)}) {
            if (!difference.isEmpty())
                differences.append(difference);
        }
        if (!differences.isEmpty())
            faults.append(id + QStringLiteral(": ") + differences.join(QStringLiteral(", ")));
        withLuminance += l.reported() ? 1 : 0;
        named += info->name.isEmpty() ? 0 : 1;
    }
    qInfo("%d EDIDs, %d with luminance to offer, %d with a name", rows, withLuminance, named);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    // The collection's README: 401 EDIDs, 177 with HDR luminance and 47 with DisplayID numbers, which
    // overlap; one gives only codes of 0.
    QCOMPARE(rows, 401);
    QVERIFY(withLuminance >= 177);
}

void TestEdidCorpus::fixturesAgreeWithEdidDecode_data()
{
    QTest::addColumn<QString>("fixture");
    for (const char *name :
        {"monitor-with-extension", "name-in-last-descriptor", "laptop-panel-without-name", "laptop-panel-displayid"})
        QTest::addRow("%s", name) << QString::fromLatin1(name);
}

void TestEdidCorpus::fixturesAgreeWithEdidDecode()
{
    QFETCH(QString, fixture);
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("edid-decode"));
    if (tool.isEmpty())
        QSKIP("edid-decode is not installed (scripts/packages.txt lists it)");

    const QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("edid.bin")));
    const QByteArray bytes = edidFixture(fixture);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    file.close();
    QProcess decoder;
    decoder.start(tool, {file.fileName()});
    QVERIFY(decoder.waitForFinished(60'000));
    const QString text = QString::fromUtf8(decoder.readAllStandardOutput());
    QVERIFY2(!text.contains(QStringLiteral("should be")), "a checksum edid-decode does not accept");

    const std::optional<EdidInfo> info = parseEdid(bytes);
    QVERIFY(info);
    QCOMPARE(printed(text, QStringLiteral("Manufacturer")).value(0), letters(info->vendor));
    QCOMPARE(printed(text, QStringLiteral("Model")).value(0), QString::number(info->product));
    const QString serial = printed(text, QStringLiteral("Serial Number")).value(0, QStringLiteral("0"));
    QCOMPARE(serial == QStringLiteral("16843009") ? QStringLiteral("0") : serial, QString::number(info->serial));
    QStringList names;
    for (const QString &name : printed(text, QStringLiteral("Display Product Name")))
        names.append(name.mid(1, name.size() - 2));
    QCOMPARE(info->name, expectedName(names));

    const EdidLuminance &l = info->luminance;
    QStringList differences{
        compareValue("max", l.desiredMax, nits(printed(text, QStringLiteral("Desired content max luminance"))), 50),
        compareValue("frame average", l.desiredMaxFrameAverage,
            nits(printed(text, QStringLiteral("Desired content max frame-average luminance"))), 50),
        compareValue("min", l.desiredMin, nits(printed(text, QStringLiteral("Desired content min luminance"))), 0),
        compareValue("full coverage", l.nativeMaxFull,
            nits(printed(text, QStringLiteral("Native Maximum Luminance (Full Coverage)"))), -1),
        compareValue("10 %", l.nativeMax10Percent,
            nits(printed(text, QStringLiteral("Native Maximum Luminance (10% Rectangular Coverage)"))), -1),
        compareValue("native min", l.nativeMin, nits(printed(text, QStringLiteral("Native Minimum Luminance"))), -1)};
    differences.removeAll(QString());
    QVERIFY2(differences.isEmpty(), qPrintable(differences.join(QStringLiteral(", "))));
    // The fixtures that carry luminance show it to edid-decode too.
    QCOMPARE(text.contains(QStringLiteral("cd/m^2")), l.reported().has_value());
}

QTEST_GUILESS_MAIN(TestEdidCorpus)
#include "tst_edidcorpus.moc"

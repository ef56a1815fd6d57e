/*
 * Checks the files packaged with the program by running real tools on them and reading the results
 * back. Setup installs the desktop files under a temporary prefix, builds the macOS icon with the
 * make_icns program and splits it into its entries. The later slots only read that shared state,
 * so they do not depend on each other's order. Data slots supply the rows for the slot of the same
 * name. External programs go through one helper that returns exit code and output together, so a
 * failed check can print what the tool said.
 */
#include "DesktopFiles.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QPainter>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>
#include <QVersionNumber>
#include <QXmlStreamReader>
#include <QtEndian>

// The files installed beside the binary, checked with the validators desktops and software centres
// use, and the macOS bundle's Info.plist and icon, which can only be produced, not used, here.
class TstPackageFiles : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this slot by name before the others, and a failed check in it keeps them from
    // running, so they may rely on m_prefix and m_icns being filled.
    void initTestCase();
    void validators_data();
    void validators();
    void installedLayout();
    void symbolicIconIsSharp_data();
    void symbolicIconIsSharp();
    void infoPlist();
    void icnsEntries_data();
    void icnsEntries();
    void icnsRefusesUnreadableInput_data();
    void icnsRefusesUnreadableInput();

private:
    // Scratch folder for the built icon and for the inputs and outputs of the refusal rows;
    // removed with the test object.
    QTemporaryDir m_dir;
    QTemporaryDir m_prefix; // the desktop files, installed
    // An entry whose bytes do not decode is kept as a null image, which lets icnsEntries tell a
    // missing entry from a damaged one.
    QMap<QByteArray, QImage> m_icns; // entry type -> decoded PNG
};

namespace {

// The SVG, the desktop entry and the validation script are read from the source folder; the
// metainfo and Info.plist come from the binary folder.
const QString sourceDir = QStringLiteral(PACKAGING_SOURCE_DIR);
const QString binaryDir = QStringLiteral(PACKAGING_BINARY_DIR);

// The default of -1 means there was no normal exit. It satisfies neither the "== 0" checks nor the
// "> 0" check, so a tool that never ran cannot pass for a success or for a refusal.
struct Run {
    int exitCode = -1;
    QString output;
};

Run run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    // Error output is merged in, so the text shown by a failed check includes the tool's own
    // complaint.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // The wait has no time limit. It returns false when the program could not be started, and a
    // crash is caught by the exit status; both give the default Run with no output.
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit)
        return {};
    return {process.exitCode(), QString::fromUtf8(process.readAll())};
}

// Gives an empty path unless exactly one metainfo file exists, so none or several end as a failure
// in validators() instead of an arbitrary pick.
QString metainfoFile()
{
    const QStringList found = QDir(binaryDir).entryList({QStringLiteral("*.metainfo.xml")}, QDir::Files);
    return found.size() == 1 ? binaryDir + QLatin1Char('/') + found.first() : QString();
}

} // namespace

void TstPackageFiles::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString installFailure = installDesktopFiles(m_prefix.path());
    QVERIFY2(installFailure.isEmpty(), qPrintable(installFailure));
    const QString icns = m_dir.filePath(QStringLiteral("lumivale.icns"));
    const Run made = run(QStringLiteral(MAKE_ICNS), {sourceDir + QStringLiteral("/org.lumivale.Lumivale.svg"), icns});
    QVERIFY2(made.exitCode == 0, qPrintable(made.output));

    QFile file(icns);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();
    // The file starts with an 8-byte header: the magic, then the big-endian length of the whole
    // file, header included.
    QCOMPARE(data.left(4), QByteArray("icns"));
    QCOMPARE(qFromBigEndian<quint32>(data.constData() + 4), quint32(data.size()));
    // Each entry is a 4-byte type, a 4-byte big-endian length that counts these 8 bytes too, then
    // the data. An entry at 8 with length 108 has its 100 data bytes at 16, and the next entry
    // starts at 116.
    for (qsizetype at = 8; at < data.size();) {
        QVERIFY2(at + 8 <= data.size(), "entry header runs past the end");
        const quint32 length = qFromBigEndian<quint32>(data.constData() + at + 4);
        // The lower bound matters as much as the upper: a length of 0 would never advance the
        // loop, and one below 8 would wrap around in the unsigned "length - 8".
        QVERIFY2(length >= 8 && at + length <= quint32(data.size()), "entry length runs past the end");
        m_icns.insert(data.mid(at, 4), QImage::fromData(data.mid(at + 8, length - 8), "PNG"));
        at += length;
    }
}

void TstPackageFiles::validators_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addRow("desktop entry") << QStringLiteral("desktop-file-validate")
                                   << QStringList{sourceDir + QStringLiteral("/org.lumivale.Lumivale.desktop")};
    QTest::addRow("AppStream metainfo") << sourceDir + QStringLiteral("/validate-metainfo.sh")
                                        << QStringList{metainfoFile()};
}

void TstPackageFiles::validators()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    // A bare name is searched for in PATH, while an absolute path is itself checked for being
    // executable.
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        QSKIP(qPrintable(program + QStringLiteral(" is not installed (scripts/packages.txt lists it)")));
    // Catches the empty path from metainfoFile() before the validator is started with it.
    QVERIFY(!arguments.last().isEmpty());
    const Run checked = run(path, arguments);
    QVERIFY2(checked.exitCode == 0, qPrintable(checked.output));
}

// Where the desktop looks, as `cmake --install` lays it out: the entry named after the application id
// that the running instance owns on the session bus, started over that bus (DBusActivatable) through
// the bus service, which names the installed executable; the metadata and the icons under that id.
void TstPackageFiles::installedLayout()
{
    const QDir share(m_prefix.filePath(QStringLiteral("share")));
    for (const char *file :
        {"applications/org.lumivale.Lumivale.desktop", "metainfo/org.lumivale.Lumivale.metainfo.xml",
            "dbus-1/services/org.lumivale.Lumivale.service", "icons/hicolor/scalable/apps/org.lumivale.Lumivale.svg",
            "icons/hicolor/symbolic/apps/org.lumivale.Lumivale-symbolic.svg",
            "icons/hicolor/22x22/apps/org.lumivale.Lumivale-symbolic.svg",
            "icons/hicolor/24x24/apps/org.lumivale.Lumivale-symbolic.svg"})
        QVERIFY2(QFileInfo(share.filePath(QString::fromLatin1(file))).isFile(), file);

    // Desktop entries and bus service files are close enough to INI for QSettings to read the
    // plain keys used here.
    QSettings entry(share.filePath(QStringLiteral("applications/org.lumivale.Lumivale.desktop")), QSettings::IniFormat);
    entry.beginGroup(QStringLiteral("Desktop Entry"));
    QCOMPARE(entry.value(QStringLiteral("DBusActivatable")).toString(), QStringLiteral("true"));
    QCOMPARE(entry.value(QStringLiteral("Icon")).toString(), QStringLiteral("org.lumivale.Lumivale"));
    QSettings service(
        share.filePath(QStringLiteral("dbus-1/services/org.lumivale.Lumivale.service")), QSettings::IniFormat);
    service.beginGroup(QStringLiteral("D-BUS Service"));
    QCOMPARE(service.value(QStringLiteral("Name")).toString(), QStringLiteral("org.lumivale.Lumivale"));
    const QString exec = service.value(QStringLiteral("Exec")).toString();
    // The install prefix varies, so only the two ends are checked: an absolute path that leads to
    // bin/lumivale.
    QVERIFY2(exec.startsWith(QLatin1Char('/')) && exec.endsWith(QStringLiteral("/bin/lumivale")), qPrintable(exec));

    QFile metainfo(share.filePath(QStringLiteral("metainfo/org.lumivale.Lumivale.metainfo.xml")));
    QVERIFY(metainfo.open(QIODevice::ReadOnly));
    QMap<QString, QString> elements; // element name -> its text, the first of each of these
    const QStringList names{QStringLiteral("id"), QStringLiteral("launchable"), QStringLiteral("icon")};
    // Tokens other than a start element give an empty name, which is not in the list. A later
    // element with a name already stored is passed over, so the first in document order counts.
    // The loop also ends on malformed XML, and the comparisons below then miss whatever was not
    // reached.
    for (QXmlStreamReader xml(&metainfo); !xml.atEnd();) {
        const QString name = xml.readNext() == QXmlStreamReader::StartElement ? xml.name().toString() : QString();
        if (names.contains(name) && !elements.contains(name))
            elements.insert(name, xml.readElementText());
    }
    QCOMPARE(elements.value(QStringLiteral("id")), QStringLiteral("org.lumivale.Lumivale"));
    QCOMPARE(elements.value(QStringLiteral("launchable")), QStringLiteral("org.lumivale.Lumivale.desktop"));
    QCOMPARE(elements.value(QStringLiteral("icon")), QStringLiteral("org.lumivale.Lumivale"));
}

// Each installed drawing of the symbolic icon is sharp at the size of its folder and at whole multiples
// of it: not one pixel of an edge half covered.
void TstPackageFiles::symbolicIconIsSharp_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<int>("side");
    // Every side is the folder's nominal size times a whole number, as in 16, 32 and 48 for
    // "symbolic"; at other scales edges would fall between pixels.
    for (const auto &[folder, side] : {std::pair{"symbolic", 16}, {"symbolic", 32}, {"symbolic", 48}, {"22x22", 22},
             {"22x22", 44}, {"24x24", 24}, {"24x24", 48}})
        QTest::addRow("%s at %d px", folder, side) << QString::fromLatin1(folder) << side;
}

void TstPackageFiles::symbolicIconIsSharp()
{
    QFETCH(QString, folder);
    QFETCH(int, side);
    QSvgRenderer renderer(m_prefix.filePath(
        QStringLiteral("share/icons/hicolor/%1/apps/org.lumivale.Lumivale-symbolic.svg").arg(folder)));
    QVERIFY(renderer.isValid());
    QImage image(side, side, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, which would be counted as drawn.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    int drawn = 0;
    int partial = 0;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const int alpha = qAlpha(image.pixel(x, y));
            // Alpha 0 is untouched and 255 fully covered; anything between is an edge that covers
            // part of a pixel.
            drawn += alpha != 0;
            partial += alpha != 0 && alpha != 255;
        }
    }
    // A blank rendering would have no partial pixels either, so more than a sixth of the area must
    // be drawn: at 16 px, 256 / 6 gives 42, so at least 43 pixels.
    QVERIFY2(drawn > side * side / 6, qPrintable(QString::number(drawn)));
    QCOMPARE(partial, 0);
}

void TstPackageFiles::infoPlist()
{
    QFile file(binaryDir + QStringLiteral("/Info.plist"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    // The plist is flattened: a value belongs to the last key read before it, whatever the
    // nesting, and a repeated key keeps its last value. Values of other types, such as arrays, are
    // not recorded themselves.
    QMap<QString, QString> values; // key -> string content, or the element name for <true/> and <false/>
    QString key;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QString element = xml.name().toString();
        if (element == QStringLiteral("key")) {
            key = xml.readElementText();
        } else if (element == QStringLiteral("string")) {
            values.insert(key, xml.readElementText());
        } else if (element == QStringLiteral("true") || element == QStringLiteral("false")) {
            values.insert(key, element);
        }
    }
    // The loop ends on a parse error just as at the end of the document, so the error has to be
    // asked for separately.
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));

    QCOMPARE(values.value(QStringLiteral("LSUIElement")), QStringLiteral("true"));
    // The compiler's deployment target, at least macOS 13 (SMAppService); AppKit's application class.
    const QString minimum = values.value(QStringLiteral("LSMinimumSystemVersion"));
    QCOMPARE(minimum, QStringLiteral(MACOS_DEPLOYMENT_TARGET));
    // Versions are compared number by number; as text, "9.0" would sort after "13".
    QVERIFY2(QVersionNumber::fromString(minimum) >= QVersionNumber(13), qPrintable(minimum));
    QCOMPARE(values.value(QStringLiteral("NSPrincipalClass")), QStringLiteral("NSApplication"));
    QCOMPARE(values.value(QStringLiteral("CFBundleShortVersionString")), QStringLiteral(PROJECT_VERSION_TEXT));
    QCOMPARE(values.value(QStringLiteral("CFBundleVersion")), QStringLiteral(PROJECT_VERSION_TEXT));
    // The bundle's executable is named by OUTPUT_NAME and its icon by make_icns's output in packaging/.
    QCOMPARE(values.value(QStringLiteral("CFBundleExecutable")), QStringLiteral("Lumivale"));
    QCOMPARE(values.value(QStringLiteral("CFBundleIconFile")), QStringLiteral("lumivale.icns"));
    const QString identifier = values.value(QStringLiteral("CFBundleIdentifier"));
    // Wants a reverse-domain identifier of at least three parts, such as org.lumivale.Lumivale; an
    // @ would be the mark of an unfilled @NAME@ placeholder.
    QVERIFY2(identifier.count(QLatin1Char('.')) >= 2 && !identifier.contains(QLatin1Char('@')), qPrintable(identifier));
}

void TstPackageFiles::icnsEntries_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<int>("size");
    // The sizes 32, 256 and 512 each occur under two types, since a double-resolution entry has
    // the pixels of the next plain size; both must be present.
    for (const auto &[type, size] : {std::pair{"icp4", 16}, {"icp5", 32}, {"ic11", 32}, {"ic12", 64}, {"ic07", 128},
             {"ic13", 256}, {"ic08", 256}, {"ic14", 512}, {"ic09", 512}, {"ic10", 1024}})
        QTest::addRow("%s is %d px", type, size) << QByteArray(type) << size;
}

void TstPackageFiles::icnsEntries()
{
    QFETCH(QByteArray, type);
    QFETCH(int, size);
    QVERIFY2(m_icns.contains(type), "entry missing");
    const QImage image = m_icns.value(type);
    QVERIFY2(!image.isNull(), "entry is not a PNG");
    QCOMPARE(image.size(), QSize(size, size));
    // The sun in the middle is drawn and the rounded corners stay clear, so the SVG was really rendered.
    QCOMPARE(image.pixelColor(size / 2, size / 2).name(), QStringLiteral("#ffc83d"));
    QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
}

void TstPackageFiles::icnsRefusesUnreadableInput_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no input file at all
    QTest::addRow("missing SVG") << QByteArray();
    QTest::addRow("not an SVG") << QByteArray("lumivale\n");
    QTest::addRow("truncated SVG") << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 8 8\"><rect");
}

void TstPackageFiles::icnsRefusesUnreadableInput()
{
    QFETCH(QByteArray, content);
    const QString input = m_dir.filePath(QStringLiteral("input.svg"));
    const QString output = m_dir.filePath(QStringLiteral("refused.icns"));
    // The rows share one input path, so a file left by another row must go before the "missing
    // SVG" case can mean anything.
    QFile::remove(input);
    if (!content.isEmpty()) {
        // The inner scope closes the file, which flushes it to disk before make_icns reads it.
        QFile file(input);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // A bundle built from a broken icon must fail the build, not ship a blank icon.
    const Run made = run(QStringLiteral(MAKE_ICNS), {input, output});
    // Asks for a positive code, not merely a nonzero one: run() reports a crash or a failed start
    // as -1, and that is no orderly refusal.
    QVERIFY2(made.exitCode > 0, qPrintable(made.output));
    // No partial output may remain either, as a later build step could take it for a finished
    // icon.
    QVERIFY(!QFile::exists(output));
}

QTEST_MAIN(TstPackageFiles)
#include "tst_packagefiles.moc"

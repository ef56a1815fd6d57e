#include <QDir>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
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
    void initTestCase();
    void validators_data();
    void validators();
    void infoPlist();
    void icnsEntries_data();
    void icnsEntries();
    void icnsRefusesUnreadableInput_data();
    void icnsRefusesUnreadableInput();

private:
    QTemporaryDir m_dir;
    QMap<QByteArray, QImage> m_icns; // entry type -> decoded PNG
};

namespace {

const QString sourceDir = QStringLiteral(PACKAGING_SOURCE_DIR);
const QString binaryDir = QStringLiteral(PACKAGING_BINARY_DIR);

struct Run {
    int exitCode = -1;
    QString output;
};

Run run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit)
        return {};
    return {process.exitCode(), QString::fromUtf8(process.readAll())};
}

QString metainfoFile()
{
    const QStringList found = QDir(binaryDir).entryList({QStringLiteral("*.metainfo.xml")}, QDir::Files);
    return found.size() == 1 ? binaryDir + QLatin1Char('/') + found.first() : QString();
}

} // namespace

void TstPackageFiles::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString icns = m_dir.filePath(QStringLiteral("lumivale.icns"));
    const Run made = run(QStringLiteral(MAKE_ICNS), {sourceDir + QStringLiteral("/lumivale.svg"), icns});
    QVERIFY2(made.exitCode == 0, qPrintable(made.output));

    QFile file(icns);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();
    QCOMPARE(data.left(4), QByteArray("icns"));
    QCOMPARE(qFromBigEndian<quint32>(data.constData() + 4), quint32(data.size()));
    for (qsizetype at = 8; at < data.size();) {
        QVERIFY2(at + 8 <= data.size(), "entry header runs past the end");
        const quint32 length = qFromBigEndian<quint32>(data.constData() + at + 4);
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
                                   << QStringList{sourceDir + QStringLiteral("/lumivale.desktop")};
    QTest::addRow("AppStream metainfo") << sourceDir + QStringLiteral("/validate-metainfo.sh")
                                        << QStringList{metainfoFile()};
}

void TstPackageFiles::validators()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        QSKIP(qPrintable(program + QStringLiteral(" is not installed (scripts/packages.txt lists it)")));
    QVERIFY(!arguments.last().isEmpty());
    const Run checked = run(path, arguments);
    QVERIFY2(checked.exitCode == 0, qPrintable(checked.output));
}

void TstPackageFiles::infoPlist()
{
    QFile file(binaryDir + QStringLiteral("/Info.plist"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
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
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));

    QCOMPARE(values.value(QStringLiteral("LSUIElement")), QStringLiteral("true"));
    // The compiler's deployment target, at least macOS 13 (SMAppService); AppKit's application class.
    const QString minimum = values.value(QStringLiteral("LSMinimumSystemVersion"));
    QCOMPARE(minimum, QStringLiteral(MACOS_DEPLOYMENT_TARGET));
    QVERIFY2(QVersionNumber::fromString(minimum) >= QVersionNumber(13), qPrintable(minimum));
    QCOMPARE(values.value(QStringLiteral("NSPrincipalClass")), QStringLiteral("NSApplication"));
    QCOMPARE(values.value(QStringLiteral("CFBundleShortVersionString")), QStringLiteral(PROJECT_VERSION_TEXT));
    QCOMPARE(values.value(QStringLiteral("CFBundleVersion")), QStringLiteral(PROJECT_VERSION_TEXT));
    // The bundle's executable is named by OUTPUT_NAME and its icon by make_icns's output in packaging/.
    QCOMPARE(values.value(QStringLiteral("CFBundleExecutable")), QStringLiteral("Lumivale"));
    QCOMPARE(values.value(QStringLiteral("CFBundleIconFile")), QStringLiteral("lumivale.icns"));
    const QString identifier = values.value(QStringLiteral("CFBundleIdentifier"));
    QVERIFY2(identifier.count(QLatin1Char('.')) >= 2 && !identifier.contains(QLatin1Char('@')), qPrintable(identifier));
}

void TstPackageFiles::icnsEntries_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<int>("size");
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
    QFile::remove(input);
    if (!content.isEmpty()) {
        QFile file(input);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // A bundle built from a broken icon must fail the build, not ship a blank icon.
    const Run made = run(QStringLiteral(MAKE_ICNS), {input, output});
    QVERIFY2(made.exitCode > 0, qPrintable(made.output));
    QVERIFY(!QFile::exists(output));
}

QTEST_GUILESS_MAIN(TstPackageFiles)
#include "tst_packagefiles.moc"

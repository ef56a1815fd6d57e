/*
 * Drives DdcutilController against a fake ddcutil command and a made-up sysfs tree, and checks
 * both the exact command lines it starts and the value or error text it returns. init() rebuilds
 * the tree and the fake before each data row. A typical test then sets the fake's answers, makes a
 * controller, waits for the outcome and compares it with the recorded calls. Controllers are made
 * anew in each test because they remember the tool's version and each monitor's maximum between
 * calls. Taking the recorded calls also empties the record, so a later check sees only what was
 * started since.
 */
#include "platform/linux/DdcutilController.h"

#include "displays/ToolProcess.h"
#include "platform/linux/DrmConnector.h"

#include "FakeTool.h"
#include "FutureOutcome.h"
#include "StartErrorText.h"
#include "SysfsFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>

namespace {

// card0-DP-1, whose AUX adapter is bus 5.
constexpr quint32 dp1 = 0x00'0A'01;

// The advice the user reads for each failure that has one, word for word.
const QString missingAdvice
    = QStringLiteral("ddcutil was not found. Install it (sudo apt install ddcutil), then restart Lumivale.");
// Expected when the output holds either of two phrases, on stdout or stderr. The tests compare the
// whole text, so a change of wording in the controller has to be repeated here.
const QString noI2cAdvice = QStringLiteral(
    "No I2C devices exist, so monitors cannot be reached over DDC/CI: the i2c-dev kernel module is not loaded. "
    "Load it with \"sudo modprobe i2c-dev\"; to load it at every start, run "
    "\"echo i2c-dev | sudo tee /etc/modules-load.d/i2c-dev.conf\".");
// Expected only when the line that reports the denial names bus 5 itself; denials on other buses
// must not lead to this text.
const QString permissionAdvice
    = QStringLiteral("Permission to use the monitor's I2C bus was denied. Add yourself to the i2c group "
                     "(sudo usermod -aG i2c $USER), then log out and back in.");
// Expected from reads and writes alike when the connector leads to no bus. The controller then
// answers without starting ddcutil at all.
const QString noBusAdvice = QStringLiteral(
    "No DDC/CI bus was found for this display's connector (docks, MST hubs and some drivers do not offer one). "
    "Connect the monitor directly to the computer to control its brightness.");

// A recorded call is one string with each argument in its own brackets, so a wrongly split or
// joined argument shows up as a difference. This call comes first from a new controller, once a
// bus has been found.
const QString versionCall = QStringLiteral("[--version]");
// The form used when the version calls for no 2.x options. followsTheVersion() builds its own
// strings, because those options go between the retry counts and the command.
const QString getvcpOnBus5 = QStringLiteral("[--bus][5][--maxtries][3,3,3][getvcp][10]");

// getvcp 10's answer as ddcutil prints it: the feature's name in 30 columns, each number in 5.
QByteArray getvcpLine(int current, int maximum)
{
    // getvcpLine(60, 100) gives "current value =    60, max value =   100" after the feature's
    // name. The padding only widens: a number of five digits, such as 65535, fills its column and
    // is not cut.
    return QByteArray("VCP code 0x10 (Brightness                    ): current value = ")
        + QByteArray::number(current).rightJustified(5, ' ')
        + ", max value = " + QByteArray::number(maximum).rightJustified(5, ' ') + "\n";
}

// ddcutil 1.4.1's warning about buses other than 5 that it may not open, printed on every run.
const QByteArray otherBusDenied(
    "Device /dev/i2c-3 is not readable and writable.  Error = EACCES(13): Permission denied\n"
    "Device /dev/i2c-50 is not readable and writable.  Error = EACCES(13): Permission denied\n"
    "Devices possibly used for DDC/CI communication cannot be opened: /dev/i2c-3 /dev/i2c-50\n"
    "See https://www.ddcutil.com/i2c_permissions\n");

} // namespace

// QtTest runs the private slots as tests and feeds each one the rows of the slot with the same
// name plus _data. init() is the exception: it is run before every row.
class TestDdcutilController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();

    void findsTheFirstExecutable_data();
    void findsTheFirstExecutable();
    void withoutDdcutilEveryCallSaysHowToInstall();

    void reads_data();
    void reads();
    void findsTheBus_data();
    void findsTheBus();
    void displayWithoutConnectorHasNoBus_data();
    void displayWithoutConnectorHasNoBus();
    void writes_data();
    void writes();
    void followsTheVersion_data();
    void followsTheVersion();
    void triesAgainAfterAnExchangeErrorOn2x_data();
    void triesAgainAfterAnExchangeErrorOn2x();
    void keepsTheMaximumUntilAFailure();
    void toolThatCannotStart();
    void toolThatHangsIsStopped();

private:
    // Optional so that init() can replace it: emplace() destroys the old object before it makes
    // the new one, and no folder of one row is left for the next.
    std::optional<SysfsFixture> m_sysfs;
    // Path of the card0-DP-1 folder in the current tree. It goes stale when init() builds the next
    // tree.
    QString m_dp1;
    // Controllers hold the path of this fake, so it has to outlive them. They are locals of the
    // test functions and are gone before init() replaces it.
    std::optional<FakeDdcutil> m_tool;
};

// Builds from the outside in: the card first, then its connector, then the adapter that needs the
// connector's path. Tests that use dp1 rely on bus 5 being found this way.
void TestDdcutilController::init()
{
    m_sysfs.emplace();
    m_sysfs->addCard(0, QStringLiteral("0000:00:02.0"));
    m_dp1 = m_sysfs->addConnector(0, QStringLiteral("card0-DP-1"));
    m_sysfs->addI2cChild(m_dp1, 5);
    // A new fake has no recorded calls and none of the answers set by an earlier row. Tests that
    // set no --version answer expect calls without the 2.x options.
    m_tool.emplace();
}

void TestDdcutilController::findsTheFirstExecutable_data()
{
    // A name without a mark is never created, so it stands for a path that does not exist.
    QTest::addColumn<QStringList>("candidates"); // "x:" marks an executable file, "f:" a plain one, "d:" a folder
    QTest::addColumn<int>("found"); // index into candidates, -1 for none

    QTest::addRow("first of two") << QStringList{"x:a", "x:b"} << 0;
    QTest::addRow("missing first skipped") << QStringList{"missing", "x:b"} << 1;
    QTest::addRow("not executable skipped") << QStringList{"f:a", "x:b"} << 1;
    // The folder gets the execute permission too, so a check of that permission alone would
    // wrongly choose it.
    QTest::addRow("folder skipped") << QStringList{"d:a", "x:b"} << 1;
    QTest::addRow("none") << QStringList{"missing", "f:b"} << -1;
}

// Creates what each mark asks for, then checks that the search returns the first path that is a
// file and may be executed, in the order given.
void TestDdcutilController::findsTheFirstExecutable()
{
    QFETCH(QStringList, candidates);
    QFETCH(int, found);

    const QTemporaryDir dir;
    QStringList paths;
    for (const QString &candidate : candidates) {
        // Takes what follows the last colon: "x:a" gives "a", and "missing", which has no colon,
        // is kept whole.
        const QString path = dir.filePath(candidate.section(u':', -1));
        if (candidate.startsWith(u"d:")) {
            QDir().mkpath(path);
            // Gives the folder the same permissions as an executable file, so only its type tells
            // them apart.
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        } else if (candidate.contains(u':')) {
            // Both "x:" and "f:" files get the same content. An "f:" file keeps the permissions it
            // was created with, and its rows need these to lack the execute bit.
            SysfsFixture::write(path, "#!/bin/sh\n");
            if (candidate.startsWith(u"x:"))
                QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        // Appended even when nothing was created, so that an index into candidates is also an
        // index into paths.
        paths.append(path);
    }
    const std::optional<QString> executable = DdcutilController::findExecutable(paths);
    // Compares optionals, so that "none found" is an empty optional and differs from an empty
    // path.
    QCOMPARE(executable, found < 0 ? std::optional<QString>() : std::optional(paths[found]));
}

// The controller can be made without a tool; the advice arrives as the failure of each call, for
// reads and writes alike.
void TestDdcutilController::withoutDdcutilEveryCallSaysHowToInstall()
{
    DdcutilController controller(std::nullopt, m_sysfs->drmRoot());
    QCOMPARE(outcomeOf(controller.readBrightness(dp1)).error, missingAdvice);
    QCOMPARE(outcomeOf(controller.setBrightness(50, dp1)).error, missingAdvice);
    // Also for a display without a bus: the missing tool is what the user must fix first.
    QCOMPARE(outcomeOf(controller.readBrightness(0x00'0B'07)).error, missingAdvice);
}

// Rows give one getvcp run's output and exit status, and what the read must make of them. The
// first group exits with 0 and tests the parsing; the later ones fail and test which line or
// advice is shown.
void TestDdcutilController::reads_data()
{
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<int>("rc");
    QTest::addColumn<double>("percent"); // NaN: the read fails
    QTest::addColumn<QString>("error"); // empty: DDCError::unsupported

    // NaN marks a failing row because no successful read can yield it, while 0 is a valid
    // percentage.
    const double fails = std::numeric_limits<double>::quiet_NaN();
    const QByteArray prefix("VCP code 0x10 (Brightness                    ): ");
    QTest::addRow("value line") << getvcpLine(60, 100) << QByteArray() << 0 << 60.0 << QString();
    // The percentage is not rounded: 128 of 255 gives about 50.196, not 50.
    QTest::addRow("maximum 255") << getvcpLine(128, 255) << QByteArray() << 0 << 128 * 100.0 / 255 << QString();
    // A current value of 0 is a real reading and must not be taken for a missing one.
    QTest::addRow("current 0") << getvcpLine(0, 100) << QByteArray() << 0 << 0.0 << QString();
    QTest::addRow("current at the maximum") << getvcpLine(75, 75) << QByteArray() << 0 << 100.0 << QString();
    // 2.x's note before the value when it skipped its checks; another MCCS version's name of the feature.
    QTest::addRow("other lines around")
        << QByteArray("VCP (aka MCCS) version for display is undetected or less than 2.0. Interpretation may not be "
                      "accurate.\n")
            + getvcpLine(50, 100) + "bye\n"
        << QByteArray() << 0 << 50.0 << QString();
    // Lines are recognised by the feature code and the words around the numbers, not by the name
    // in parentheses or the column widths. Here 30 of 60 gives 50.
    QTest::addRow("another name of the feature")
        << QByteArray("VCP code 0x10 (Luminance): current value = 30, max value = 60\n") << QByteArray() << 0 << 50.0
        << QString();
    QTest::addRow("tabs and a carriage return between the words")
        << prefix + "current\tvalue =\t60,  max value = 100\r\n"
        << QByteArray() << 0 << 60.0 << QString();
    // The number must end where the line does. Reading just the digits of "100x" would give 60
    // percent from a damaged line.
    QTest::addRow("a word run into the line") << prefix + "current value = 60, max value = 100x\n"
                                              << QByteArray() << 0 << fails << QString();
    // A maximum of 0 leaves nothing to divide by, so the monitor counts as having no brightness
    // control even though ddcutil succeeded.
    QTest::addRow("maximum 0") << getvcpLine(0, 0) << QByteArray() << 0 << fails << QString();
    // Said by some monitors; shown as the maximum, not as a monitor without brightness.
    QTest::addRow("current above the maximum") << getvcpLine(101, 100) << QByteArray() << 0 << 100.0 << QString();
    // The numbers are well formed but belong to code 0x12; accepting them would show the contrast
    // as the brightness.
    QTest::addRow("another feature's line")
        << QByteArray("VCP code 0x12 (Contrast                      ): current value =    50, max value =   100\n")
        << QByteArray() << 0 << fails << QString();
    QTest::addRow("non-continuous answer") << prefix + "Standby (sl=0x01)\n" << QByteArray() << 0 << fails << QString();
    QTest::addRow("negative number") << prefix + "current value = -1, max value = 100\n"
                                     << QByteArray() << 0 << fails << QString();
    QTest::addRow("brief output") << QByteArray("VCP 10 C 60 100\n") << QByteArray() << 0 << fails << QString();
    QTest::addRow("success without output") << QByteArray() << QByteArray() << 0 << fails << QString();
    // One invalid byte discards the whole output, even though the line before it is complete and
    // would have given 60.
    QTest::addRow("invalid UTF-8 reads as nothing") << getvcpLine(60, 100) + "\xff\n"
                                                    << QByteArray() << 0 << fails << QString();

    // Each phrase of a recognised failure is enough alone.
    QTest::addRow("no i2c devices, by ddcutil's notice")
        << QByteArray() << QByteArray("No /dev/i2c devices exist.\n") << 1 << fails << noI2cAdvice;
    QTest::addRow("no i2c devices, by the module it asks for")
        << QByteArray("ddcutil requires module i2c-dev.\n") << QByteArray() << 1 << fails << noI2cAdvice;
    // Both streams say something here. The denial on stderr names bus 5 and wins over the vaguer
    // line on stdout.
    QTest::addRow("permission denied, by errno name")
        << QByteArray("No monitor detected on bus /dev/i2c-5\n")
        << QByteArray("Open failed for /dev/i2c-5: errno=EACCES(13)\n") << 1 << fails << permissionAdvice;
    QTest::addRow("permission denied, in words")
        << QByteArray() << QByteArray("Open failed for /dev/i2c-5: Permission denied\n") << 1 << fails
        << permissionAdvice;
    // Without a recognised phrase ddcutil's own words are shown, and a line on stderr is preferred
    // to one on stdout.
    QTest::addRow("ddcutil's own message from stderr")
        << QByteArray("No monitor detected on bus /dev/i2c-5\n")
        << QByteArray("Open failed for /dev/i2c-5: errno=ENXIO(6): No such device or address\n") << 1 << fails
        << QStringLiteral("Open failed for /dev/i2c-5: errno=ENXIO(6): No such device or address");
    QTest::addRow("ddcutil's own message from stdout")
        << QByteArray("No monitor detected on bus /dev/i2c-5\n") << QByteArray() << 1 << fails
        << QStringLiteral("No monitor detected on bus /dev/i2c-5");
    // The bus is gone: 1.4 on stdout, 2.x on stderr.
    QTest::addRow("no such bus, 1.4") << QByteArray("Bus /dev/i2c-5 not found\n") << QByteArray() << 1 << fails
                                      << QStringLiteral("The monitor's I2C bus /dev/i2c-5 no longer exists. Connect "
                                                        "the monitor again, then choose Refresh.");
    QTest::addRow("no such bus, 2.x") << QByteArray() << QByteArray("Bus /dev/i2c-5 does not exist.\n") << 1 << fails
                                      << QStringLiteral("The monitor's I2C bus /dev/i2c-5 no longer exists. Connect "
                                                        "the monitor again, then choose Refresh.");
    // "/dev/i2c-5" is also the start of "/dev/i2c-50", so the bus number has to be matched to its
    // end. A plain search for the text would report bus 5 as gone.
    QTest::addRow("another bus does not exist") << QByteArray() << QByteArray("Bus /dev/i2c-50 does not exist.\n") << 1
                                                << fails << QStringLiteral("Bus /dev/i2c-50 does not exist.");
    // The monitor answered that it does not offer brightness.
    QTest::addRow("unsupported feature code") << prefix + "Unsupported feature code\n"
                                              << QByteArray() << 1 << fails << QString();
    // The status names count as much as the printed sentence, and on stderr as well as on stdout.
    QTest::addRow("unsupported, as the monitor reports")
        << QByteArray() << QByteArray("Error: DDCRC_REPORTED_UNSUPPORTED\n") << 1 << fails << QString();
    QTest::addRow("unsupported, as ddcutil determines")
        << QByteArray() << QByteArray("Error: DDCRC_DETERMINED_UNSUPPORTED\n") << 1 << fails << QString();
    // The monitor did not answer, or not in a way that can be read: tried again at the next change.
    const QString noAnswer = QStringLiteral(
        "The monitor did not answer over DDC/CI. Lumivale will try again at the next change of brightness.");
    QTest::addRow("retries exhausted") << prefix + "Maximum retries exceeded\n"
                                       << QByteArray() << 1 << fails << noAnswer;
    QTest::addRow("only null replies") << prefix
            + "Invalid response. status code=DDCRC_ALL_RESPONSES_NULL(-3011), Display_Handle[i2c-5: fd=3]\n"
                                       << QByteArray() << 1 << fails << noAnswer;
    // One getvcp run is expected here, since the fake is not taken for 2.x;
    // triesAgainAfterAnExchangeErrorOn2x() covers the repeated runs.
    QTest::addRow("I/O error") << prefix + "Invalid response. status code=EIO(-5), Display_Handle[i2c-5: fd=3]\n"
                               << QByteArray() << 1 << fails << noAnswer;
    QTest::addRow("first exchanges failed") << QByteArray("DDC communication failed for monitor on bus /dev/i2c-5\n")
                                            << QByteArray() << 1 << fails << noAnswer;
    // Another case of bus 50 against bus 5: the failure is not ours, so the line is shown as it
    // stands and not turned into the advice to wait.
    QTest::addRow("first exchanges failed on another bus")
        << QByteArray("DDC communication failed for monitor on bus /dev/i2c-50\n") << QByteArray() << 1 << fails
        << QStringLiteral("DDC communication failed for monitor on bus /dev/i2c-50");
    // ddcutil warns about every bus it cannot open; only a line naming ours says why ours failed.
    QTest::addRow("permission denied on the bus among others")
        << QByteArray("No monitor detected on bus /dev/i2c-5\n")
        << "Device /dev/i2c-5 is not readable and writable.  Error = EACCES(13): Permission denied\n" + otherBusDenied
        << 1 << fails << permissionAdvice;
    // The warnings come first on stderr, so showing simply the first line would blame bus 3. They
    // are passed over to reach the line about bus 5.
    QTest::addRow("permission denied on other buses only")
        << QByteArray("No monitor detected on bus /dev/i2c-5\n")
        << otherBusDenied + "Open failed for /dev/i2c-5: errno=ENXIO(6): No such device or address\n"
        << 1 << fails << QStringLiteral("Open failed for /dev/i2c-5: errno=ENXIO(6): No such device or address");
    QTest::addRow("permission denied on bus 50, not 5")
        << QByteArray() << QByteArray("Open failed for /dev/i2c-50: Permission denied\n") << 1 << fails
        << QStringLiteral("Open failed for /dev/i2c-50: Permission denied");
    // With no number after the dash the line cannot be tied to bus 5, so it gives no permission
    // advice.
    QTest::addRow("permission denied, no bus named")
        << QByteArray() << QByteArray("Open failed for /dev/i2c-: Permission denied\n") << 1 << fails
        << QStringLiteral("Open failed for /dev/i2c-: Permission denied");
    // Once the warnings about other buses are set aside nothing is left of stderr, and the message
    // is taken from stdout.
    QTest::addRow("other buses denied, ours has no monitor")
        << QByteArray("No monitor detected on bus /dev/i2c-5\n") << otherBusDenied << 1 << fails
        << QStringLiteral("No monitor detected on bus /dev/i2c-5");
    // The warnings on stderr must not hide what the monitor answered on stdout.
    QTest::addRow("other buses denied, feature unsupported") << prefix + "Unsupported feature code\n"
                                                             << otherBusDenied << 1 << fails << QString();
    // The exit status decides before the output is parsed: a readable 60 of 100 is not accepted
    // from a run that failed.
    QTest::addRow("valid line but a failing status") << getvcpLine(60, 100) << QByteArray("Something else went wrong\n")
                                                     << 1 << fails << QStringLiteral("Something else went wrong");
    // With no text to show, the message carries the exit status, so that the user has something to
    // report.
    QTest::addRow("fails silently") << QByteArray() << QByteArray() << 3 << fails
                                    << QStringLiteral("ddcutil failed with exit status 3 and printed nothing.");
}

// Runs a single read on bus 5 for each row and sorts the expectation into success, "unsupported"
// or an exact error text.
void TestDdcutilController::reads()
{
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QFETCH(int, rc);
    QFETCH(double, percent);
    QFETCH(QString, error);

    m_tool->answer(QStringLiteral("getvcp"), out, err, rc);
    DdcutilController controller(m_tool->path(), m_sysfs->drmRoot());
    const Outcome outcome = outcomeOf(controller.readBrightness(dp1));

    // Checked ahead of the outcome: every row, failing or not, must ask the version once and run
    // getvcp once, with no second attempt.
    QCOMPARE(m_tool->takeCalls(), (QStringList{versionCall, getvcpOnBus5}));
    // NaN is unequal even to itself, so the marker has to be tested with isnan() and not by
    // comparison.
    if (!std::isnan(percent)) {
        // Leaves the function when the read failed, and must come before the next line, which
        // dereferences a value that only a successful read has.
        QVERIFY2(outcome.succeeded, qPrintable(outcome.error));
        QCOMPARE(*outcome.value, percent);
    } else if (error.isEmpty()) {
        // Unsupported is compared by kind, because the caller has to tell it from failures that
        // are worth another try. No text is demanded for it.
        QCOMPARE(outcome.kind, DDCError::Kind::unsupported);
    } else {
        QCOMPARE(outcome.error, error);
    }
}

// Connectors other than card0-DP-1 are used, since init() has already created that one with bus 5.
void TestDdcutilController::findsTheBus_data()
{
    QTest::addColumn<QString>("connector");
    QTest::addColumn<QList<int>>("children"); // i2c-N folders directly under the connector
    QTest::addColumn<int>("ddc"); // bus behind the ddc link, -1 for none
    QTest::addColumn<bool>("i2cDev"); // whether the i2c-dev module is loaded
    QTest::addColumn<QString>("bus"); // empty: no bus, no child started

    QTest::addRow("DisplayPort AUX child") << "card0-DP-2" << QList<int>{7} << -1 << false << "7";
    // Debian does not load i2c-dev by default: the adapter's own folder name still gives the bus.
    QTest::addRow("HDMI ddc link, no i2c-dev") << "card0-HDMI-A-1" << QList<int>{} << 4 << false << "4";
    QTest::addRow("HDMI ddc link, i2c-dev loaded") << "card0-HDMI-A-1" << QList<int>{} << 4 << true << "4";
    QTest::addRow("DVI ddc link") << "card0-DVI-D-1" << QList<int>{} << 11 << false << "11";
    QTest::addRow("VGA ddc link") << "card0-VGA-1" << QList<int>{} << 2 << false << "2";
    // Both sources name a bus, 8 and 3, so the result shows which one was taken.
    QTest::addRow("child preferred over the ddc link") << "card0-DP-2" << QList<int>{8} << 3 << false << "8";
    QTest::addRow("multi-digit bus") << "card1-DP-1" << QList<int>{12} << -1 << false << "12";
    QTest::addRow("neither, as behind an MST hub") << "card0-DP-2" << QList<int>{} << -1 << false << QString();
}

// Every row gets the folders with similar names, including the one that expects no bus. Each
// breaks the form "i2c-" plus plain digits in one way; "i2c-٣" ends in an Arabic-Indic digit,
// which a test for any Unicode digit would accept.
void TestDdcutilController::findsTheBus()
{
    QFETCH(QString, connector);
    QFETCH(QList<int>, children);
    QFETCH(int, ddc);
    QFETCH(bool, i2cDev);
    QFETCH(QString, bus);

    // init() creates card 0 only, and a connector needs its card to exist first.
    if (connector.startsWith(u"card1"))
        m_sysfs->addCard(1, QStringLiteral("0000:03:00.0"));
    // The card's number is the fifth character of the name: "card1-DP-1" gives 1. Rows are
    // therefore limited to cards of one digit.
    const QString path = m_sysfs->addConnector(connector.mid(4, 1).toInt(), connector);
    for (int child : children)
        m_sysfs->addI2cChild(path, child);
    if (ddc >= 0)
        m_sysfs->addDdcLink(path, ddc, i2cDev);
    // Other folders under the connector that merely look similar; by name, most come before i2c-N.
    for (const char *other : {"drm_dp_aux0", "i2c-", "i2c-1a", "i2c--2", "i2c-٣", "I2C-5", "xi2c-5"})
        QDir().mkpath(path + u'/' + QString::fromUtf8(other));

    m_tool->answer(QStringLiteral("getvcp"), getvcpLine(30, 100));
    DdcutilController controller(m_tool->path(), m_sysfs->drmRoot());
    // The display number is worked out from the folder name, so a row need not repeat it. The name
    // must be one that DrmConnector can parse, because the result is dereferenced unchecked.
    const Outcome outcome
        = outcomeOf(controller.readBrightness(DrmConnector::fromDirectoryName(connector)->displayNumber()));

    if (bus.isEmpty()) {
        QCOMPARE(outcome.error, noBusAdvice);
        // Not even the version is asked when there is no bus to use it on.
        QCOMPARE(m_tool->takeCalls(), QStringList());
    } else {
        // Compares the optional itself, so a failed read shows as a mismatch instead of
        // dereferencing an empty value.
        QCOMPARE(outcome.value, 30.0);
        QCOMPARE(m_tool->takeCalls(),
            (QStringList{versionCall, QStringLiteral("[--bus][%1][--maxtries][3,3,3][getvcp][10]").arg(bus)}));
    }
}

void TestDdcutilController::displayWithoutConnectorHasNoBus_data()
{
    QTest::addColumn<quint32>("displayID");

    QTest::addRow("number no connector encodes") << quint32(0);
    // Built like dp1, with card 0 and connector number 7, but init() creates no such connector.
    // The row above fails earlier, at the number itself.
    QTest::addRow("connector not in sysfs") << quint32(0x00'0B'07);
}

// Reads and writes must both end in the advice, and neither may start a process: with no bus known
// there is no argument to give after --bus.
void TestDdcutilController::displayWithoutConnectorHasNoBus()
{
    QFETCH(quint32, displayID);

    DdcutilController controller(m_tool->path(), m_sysfs->drmRoot());
    QCOMPARE(outcomeOf(controller.readBrightness(displayID)).error, noBusAdvice);
    QCOMPARE(outcomeOf(controller.setBrightness(50, displayID)).error, noBusAdvice);
    QCOMPARE(m_tool->takeCalls(), QStringList());
}

// Each row gives the answers to getvcp and setvcp and the calls that must follow. A write reads
// the maximum first, scales the percentage by it, and sends nothing when that read fails.
void TestDdcutilController::writes_data()
{
    QTest::addColumn<QByteArray>("getvcp");
    QTest::addColumn<int>("getvcpRc");
    QTest::addColumn<QByteArray>("setvcpErr");
    QTest::addColumn<int>("setvcpRc");
    QTest::addColumn<double>("value");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("error"); // empty: succeeds; "unsupported": DDCError::unsupported

    const QString notTaken = QStringLiteral("The monitor did not take the brightness it was sent over DDC/CI. "
                                            "Lumivale will try again at the next change of brightness.");
    // The last argument is in the monitor's own units, from 0 to its maximum, and not a
    // percentage.
    const auto setvcp
        = [](int raw) { return QStringLiteral("[--bus][5][--maxtries][3,3,3][setvcp][10][%1]").arg(raw); };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    QTest::addRow("percent of 100") << getvcpLine(10, 100) << 0 << QByteArray() << 0 << 40.0
                                    << QStringList{getvcpOnBus5, setvcp(40)} << QString();
    // 50 percent of 255 is 127.5, which must be sent as 128; cutting off the fraction would send
    // 127.
    QTest::addRow("half of 255 rounds away from zero")
        << getvcpLine(10, 255) << 0 << QByteArray() << 0 << 50.0 << QStringList{getvcpOnBus5, setvcp(128)} << QString();
    QTest::addRow("below a half rounds down")
        << getvcpLine(10, 100) << 0 << QByteArray() << 0 << 33.4 << QStringList{getvcpOnBus5, setvcp(33)} << QString();
    // 1 percent of 65535 is 655.35, sent as 655. The maximum may take all 16 bits, so the product
    // must not be computed in a type that narrow.
    QTest::addRow("wide maximum") << getvcpLine(10, 65535) << 0 << QByteArray() << 0 << 1.0
                                  << QStringList{getvcpOnBus5, setvcp(655)} << QString();
    // The percentage is limited to 100 before or while scaling; 150 percent would otherwise send
    // 383 to a monitor that ends at 255.
    QTest::addRow("above 100 writes the maximum") << getvcpLine(10, 255) << 0 << QByteArray() << 0 << 150.0
                                                  << QStringList{getvcpOnBus5, setvcp(255)} << QString();
    QTest::addRow("infinity writes the maximum")
        << getvcpLine(10, 255) << 0 << QByteArray() << 0 << inf << QStringList{getvcpOnBus5, setvcp(255)} << QString();
    QTest::addRow("below 0 writes 0") << getvcpLine(10, 255) << 0 << QByteArray() << 0 << -5.0
                                      << QStringList{getvcpOnBus5, setvcp(0)} << QString();
    // NaN fails both "below 0" and "above 100", so limiting by such comparisons alone would let it
    // through to the conversion to an integer.
    QTest::addRow("not a number writes 0")
        << getvcpLine(10, 255) << 0 << QByteArray() << 0 << nan << QStringList{getvcpOnBus5, setvcp(0)} << QString();
    // The current value plays no part in a write: one above the maximum still gives the maximum to scale by.
    QTest::addRow("odd current value ignored") << getvcpLine(300, 200) << 0 << QByteArray() << 0 << 50.0
                                               << QStringList{getvcpOnBus5, setvcp(100)} << QString();

    QTest::addRow("maximum 0: nothing set") << getvcpLine(0, 0) << 0 << QByteArray() << 0 << 50.0
                                            << QStringList{getvcpOnBus5} << QStringLiteral("unsupported");
    // The error of the read becomes the error of the write, and the list of calls shows that no
    // setvcp followed.
    QTest::addRow("unreadable maximum: nothing set")
        << QByteArray("VCP code 0x10 (Brightness                    ): Unsupported feature code\n") << 1 << QByteArray()
        << 0 << 50.0 << QStringList{getvcpOnBus5} << QStringLiteral("unsupported");
    QTest::addRow("failed read: nothing set")
        << QByteArray() << 1 << QByteArray() << 0 << 50.0 << QStringList{getvcpOnBus5}
        << QStringLiteral("ddcutil failed with exit status 1 and printed nothing.");
    // stderr starts with denials for other buses, yet the failed verification after them decides
    // the message.
    QTest::addRow("other buses denied, ours did not take the value")
        << getvcpLine(10, 100) << 0 << otherBusDenied + "Verification failed for feature 10\n"
        << 1 << 70.0 << QStringList{getvcpOnBus5, setvcp(70)} << notTaken;
    QTest::addRow("set reported unsupported")
        << getvcpLine(10, 100) << 0
        << QByteArray("Setting value failed for feature 10, rc=DDCRC_REPORTED_UNSUPPORTED(-3005): DDC reports "
                      "facility unsupported\n")
        << 1 << 70.0 << QStringList{getvcpOnBus5, setvcp(70)} << QStringLiteral("unsupported");
    QTest::addRow("monitor did not take the value")
        << getvcpLine(10, 100) << 0 << QByteArray("Verification failed for feature 10\n") << 1 << 70.0
        << QStringList{getvcpOnBus5, setvcp(70)} << notTaken;
    // Failing to answer and refusing the value have different texts; the retry status selects the
    // first, although the line also says that setting failed.
    QTest::addRow("set not answered")
        << getvcpLine(10, 100) << 0
        << QByteArray("Setting value failed for feature 10, rc=DDCRC_RETRIES(-3007): maximum retries exceeded\n"
                      "    Try errors: DDCRC_RETRIES\n")
        << 1 << 70.0 << QStringList{getvcpOnBus5, setvcp(70)}
        << QStringLiteral(
               "The monitor did not answer over DDC/CI. Lumivale will try again at the next change of brightness.");
}

// Performs one write with a new controller, so its maximum is not yet known and has to be read.
void TestDdcutilController::writes()
{
    QFETCH(QByteArray, getvcp);
    QFETCH(int, getvcpRc);
    QFETCH(QByteArray, setvcpErr);
    QFETCH(int, setvcpRc);
    QFETCH(double, value);
    QFETCH(QStringList, calls);
    QFETCH(QString, error);

    m_tool->answer(QStringLiteral("getvcp"), getvcp, {}, getvcpRc);
    // Set even for rows that expect no setvcp, so that a set sent by mistake would be recorded and
    // fail the comparison of calls.
    m_tool->answer(QStringLiteral("setvcp"), {}, setvcpErr, setvcpRc);
    DdcutilController controller(m_tool->path(), m_sysfs->drmRoot());
    const Outcome outcome = outcomeOf(controller.setBrightness(value, dp1));

    // The rows leave out the version call because all of them start with it.
    QCOMPARE(m_tool->takeCalls(), QStringList{versionCall} + calls);
    if (error.isEmpty())
        QVERIFY2(outcome.succeeded, qPrintable(outcome.error));
    else if (error == u"unsupported")
        QCOMPARE(outcome.kind, DDCError::Kind::unsupported);
    else
        QCOMPARE(outcome.error, error);
}

// The rows sit on both sides of each change in behaviour: which versions get the extra options,
// and which have the value read back after a set because their own verification is not relied on.
void TestDdcutilController::followsTheVersion_data()
{
    QTest::addColumn<QByteArray>("version"); // what `ddcutil --version` prints
    QTest::addColumn<int>("versionRc");
    // The fake gives one fixed answer, so 70 looks like a set that worked and 10 like one the
    // monitor ignored.
    QTest::addColumn<int>("current"); // the value getvcp reads, before and after the set
    QTest::addColumn<QStringList>("calls"); // after [--version]; "get"/"set" are expanded
    QTest::addColumn<bool>("fast"); // the 2.x options
    QTest::addColumn<QString>("error");

    const QString notTaken = QStringLiteral("The monitor did not take the brightness it was sent over DDC/CI. "
                                            "Lumivale will try again at the next change of brightness.");
    const QByteArray banner("\nCopyright (C) 2015-2025 Sanford Rockowitz\nLicense GPLv2\n");
    // getvcp would still say 10 here, but 1.4.1 is not read back, so its exit status alone makes
    // the write succeed.
    QTest::addRow("1.4.1 verifies itself")
        << "ddcutil 1.4.1" + banner << 0 << 10 << QStringList{"get", "set"} << false << QString();
    // The suffix "-dev" after the number must not keep the version from being recognised.
    QTest::addRow("2.2.0 taken, read back")
        << "ddcutil 2.2.0-dev" + banner << 0 << 70 << QStringList{"get", "set", "get"} << true << QString();
    QTest::addRow("2.2.0 not taken, read back")
        << "ddcutil 2.2.0-dev" + banner << 0 << 10 << QStringList{"get", "set", "get"} << true << notTaken;
    QTest::addRow("2.2.1 still read back")
        << QByteArray("ddcutil 2.2.1\n") << 0 << 10 << QStringList{"get", "set", "get"} << true << notTaken;
    // The first version without the reading back: the same fixed 10 that fails on 2.2.1 goes
    // unnoticed here, and the set counts as done.
    QTest::addRow("2.2.2 verifies itself")
        << QByteArray("ddcutil 2.2.2\n") << 0 << 10 << QStringList{"get", "set"} << true << QString();
    QTest::addRow("3.0 verifies itself") << QByteArray("ddcutil 3.0\n") << 0 << 10 << QStringList{"get", "set"} << true
                                         << QString();
    QTest::addRow("no version said") << QByteArray("ddcutil\n") << 0 << 10 << QStringList{"get", "set"} << false
                                     << QString();
    // The text names 2.2.0, but the run failed, so the version counts as unknown: no extra options
    // and no reading back.
    QTest::addRow("version fails") << QByteArray("ddcutil 2.2.0\n") << 1 << 10 << QStringList{"get", "set"} << false
                                   << QString();
}

// Sets 70 percent once and compares the complete call list, then reads once more to see that the
// version was remembered.
void TestDdcutilController::followsTheVersion()
{
    QFETCH(QByteArray, version);
    QFETCH(int, versionRc);
    QFETCH(int, current);
    QFETCH(QStringList, calls);
    QFETCH(bool, fast);
    QFETCH(QString, error);

    m_tool->answer(QStringLiteral("--version"), version, {}, versionRc);
    m_tool->answer(QStringLiteral("getvcp"), getvcpLine(current, 100));
    DdcutilController controller(m_tool->path(), m_sysfs->drmRoot());
    const Outcome outcome = outcomeOf(controller.setBrightness(70, dp1));

    const QString options
        = fast ? QStringLiteral("[--skip-ddc-checks][--disable-dynamic-sleep][--syslog][NEVER]") : QString();
    QStringList expected{versionCall};
    // Expands the short names into full command lines. The options stand before the command on
    // gets and sets alike, and 70 percent of the maximum 100 is sent as 70.
    for (const QString &call : calls)
        expected.append(QStringLiteral("[--bus][5][--maxtries][3,3,3]") + options
            + (call == u"get" ? QStringLiteral("[getvcp][10]") : QStringLiteral("[setvcp][10][70]")));
    QCOMPARE(m_tool->takeCalls(), expected);
    if (error.isEmpty())
        QVERIFY2(outcome.succeeded, qPrintable(outcome.error));
    else
        QCOMPARE(outcome.error, error);
    // The version is asked once.
    m_tool->answer(QStringLiteral("getvcp"), getvcpLine(70, 100));
    QVERIFY(outcomeOf(controller.readBrightness(dp1)).succeeded);
    // A second version call would make this 2. It holds for the row whose version call failed as
    // well, so a failure is remembered too.
    QCOMPARE(m_tool->takeCalls().size(), 1);
}

void TestDdcutilController::triesAgainAfterAnExchangeErrorOn2x_data()
{
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<QByteArray>("detail"); // of getvcp's failure
    // Number of getvcp runs in all, the first included: 3 means two further attempts.
    QTest::addColumn<int>("runs");

    QTest::addRow("2.x, I/O error") << QByteArray("ddcutil 2.2.0-dev")
                                    << QByteArray("Invalid response. status code=EIO(-5), Display_Handle[i2c-5: fd=3]")
                                    << 3;
    QTest::addRow("2.x, not acknowledged")
        << QByteArray("ddcutil 2.2.0-dev")
        << QByteArray("Invalid response. status code=ENXIO(-6), Display_Handle[i2c-5: fd=3]") << 3;
    // ddcutil tried so many times already.
    QTest::addRow("2.x, retries exhausted")
        << QByteArray("ddcutil 2.2.0-dev") << QByteArray("Maximum retries exceeded") << 1;
    // 1.4 tries again itself.
    QTest::addRow("1.4, I/O error") << QByteArray("ddcutil 1.4.1")
                                    << QByteArray("Invalid response. status code=EIO(-5), Display_Handle[i2c-5: fd=3]")
                                    << 1;
}

// The fake fails the same way each time, so the attempts are used up and the last failure is what
// the caller gets.
void TestDdcutilController::triesAgainAfterAnExchangeErrorOn2x()
{
    QFETCH(QByteArray, version);
    QFETCH(QByteArray, detail);
    QFETCH(int, runs);

    m_tool->answer(QStringLiteral("--version"), version);
    m_tool->answer(QStringLiteral("getvcp"), "VCP code 0x10 (Brightness                    ): " + detail + '\n', {}, 1);
    DdcutilController controller(m_tool->path(), m_sysfs->drmRoot());
    QCOMPARE(outcomeOf(controller.readBrightness(dp1)).error,
        QStringLiteral(
            "The monitor did not answer over DDC/CI. Lumivale will try again at the next change of brightness."));
    // The 1 is the version call: three runs of getvcp make four calls in all.
    QCOMPARE(m_tool->takeCalls().size(), 1 + runs);
}

// One controller is used throughout, since what it remembers between calls is the subject. Each
// takeCalls() closes a step, and the list for the next step starts empty.
void TestDdcutilController::keepsTheMaximumUntilAFailure()
{
    const QString setvcp40 = QStringLiteral("[--bus][5][--maxtries][3,3,3][setvcp][10][40]");
    m_tool->answer(QStringLiteral("getvcp"), getvcpLine(20, 100));
    DdcutilController controller(m_tool->path(), m_sysfs->drmRoot());

    QCOMPARE(outcomeOf(controller.readBrightness(dp1)).value, 20.0);
    QVERIFY(outcomeOf(controller.setBrightness(40, dp1)).succeeded);
    QCOMPARE(
        m_tool->takeCalls(), (QStringList{versionCall, getvcpOnBus5, setvcp40})); // the read's maximum served the write

    // The failed set itself still uses the remembered maximum, so it shows as a lone setvcp. Only
    // afterwards is the maximum forgotten.
    m_tool->answer(QStringLiteral("setvcp"), {}, "Setting value failed for feature 10\n", 1);
    QVERIFY(!outcomeOf(controller.setBrightness(40, dp1)).succeeded);
    m_tool->answer(QStringLiteral("setvcp"), {});
    QVERIFY(outcomeOf(controller.setBrightness(40, dp1)).succeeded);
    // The second write shows that the maximum is kept again: it adds a setvcp but no getvcp.
    QVERIFY(outcomeOf(controller.setBrightness(40, dp1)).succeeded);
    // After the failure the maximum is read again, then kept.
    QCOMPARE(m_tool->takeCalls(), (QStringList{setvcp40, getvcpOnBus5, setvcp40, setvcp40}));

    // A failed read must drop the maximum as well, for another monitor may be on the connector by
    // then.
    m_tool->answer(QStringLiteral("getvcp"), {}, "Display not found\n", 1);
    QCOMPARE(outcomeOf(controller.readBrightness(dp1)).error, QStringLiteral("Display not found"));
    // The new maximum tells a fresh value from a stale one: 40 percent of 200 is 80, while the old
    // 100 would give 40.
    m_tool->answer(QStringLiteral("getvcp"), getvcpLine(20, 200));
    QVERIFY(outcomeOf(controller.setBrightness(40, dp1)).succeeded);
    // The first getvcp is the failed read, the second is the write fetching the maximum again.
    QCOMPARE(m_tool->takeCalls(),
        (QStringList{getvcpOnBus5, getvcpOnBus5, QStringLiteral("[--bus][5][--maxtries][3,3,3][setvcp][10][80]")}));
}

void TestDdcutilController::toolThatCannotStart()
{
    const QTemporaryDir dir;
    // The folder "gone" is never created, so starting the program fails in the operating system
    // and no exit status exists to report.
    DdcutilController controller(dir.filePath(QStringLiteral("gone/ddcutil")), m_sysfs->drmRoot());
    const Outcome outcome = outcomeOf(controller.readBrightness(dp1));
    // The platform's reason is part of the text.
    const QString prefix = QStringLiteral("ddcutil could not be started: ");
    // The text after the prefix comes from the platform and may be worded in more than one way, so
    // it is looked up in a list of accepted texts.
    QVERIFY2(outcome.error.startsWith(prefix)
            && startErrorTexts(QStringLiteral("No such file or directory")).contains(outcome.error.mid(prefix.size())),
        qPrintable(outcome.error));
}

// Checks that a call to a tool that never ends fails at its time limit, and that the same
// controller can be used again afterwards.
void TestDdcutilController::toolThatHangsIsStopped()
{
    // exec, so that the kill reaches the sleeping process itself.
    const QTemporaryDir dir;
    const QString hanging = dir.filePath(QStringLiteral("ddcutil"));
    // The script ignores its arguments, so it hangs on the version call just as on getvcp.
    SysfsFixture::write(hanging, "#!/bin/sh\nexec sleep 600\n");
    QFile::setPermissions(hanging, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    DdcutilController controller(hanging, m_sysfs->drmRoot(), std::chrono::milliseconds(200));

    QElapsedTimer timer;
    timer.start();
    const Outcome outcome = outcomeOf(controller.readBrightness(dp1));
    // Only the lower bound is checked, since a busy machine may take any time longer. It shows
    // that the tool was given its full 200 ms, which the message gives as 0.2 seconds.
    QVERIFY(timer.elapsed() >= 200);
    QCOMPARE(outcome.error,
        QStringLiteral("ddcutil did not finish within 0.2 seconds. Check the monitor's cable and that DDC/CI is "
                       "turned on in its on-screen menu."));
    // The next call is not held up by the one that hung.
    SysfsFixture::write(hanging, "#!/bin/sh\necho 'VCP code 0x10 (Brightness): current value = 5, max value = 10'\n");
    // The script now prints this line for whatever it is asked, and 5 of 10 gives 50 percent.
    QCOMPARE(outcomeOf(controller.readBrightness(dp1)).value, 50.0);
}

// Provides main() with an event loop but no graphical session, so the tests also run without a
// display. The include below is needed because a class with Q_OBJECT is defined in a source file.
QTEST_GUILESS_MAIN(TestDdcutilController)
#include "tst_ddcutilcontroller.moc"

/*
 * Drives the controller that reads and sets a display's brightness by running a command-line tool,
 * replaced here by a fake whose answers each test sets and whose calls it reads back. A read runs
 * get and then max, and turns the two numbers into a percentage; a write runs max, scales the
 * request to it, runs set and looks for the tool's confirmation. The tests compare both the
 * outcome and the exact commands, so an extra or missing run fails too. They keep apart unusable
 * output, a failed command, a tool that cannot be launched and no tool at all, then check queuing
 * and the search for the executable.
 */
#include "displays/DDCController.h"

#include "FakeTool.h"
#include "FutureOutcome.h"
#include "StartErrorText.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <limits>
#include <memory>

namespace {

// The texts users see, word for word.
const QString unsupportedText = QStringLiteral("This display did not accept DDC/CI brightness commands.");
const QString unavailableText = QStringLiteral("找不到 m1ddc。请运行 brew install m1ddc，然后重新启动 Lumivale。");

// Builds a line of the fake tool's call log, one pair of brackets for each argument: id 3, verb
// set and value 80 give [display][id=3][set][luminance][80]. Without a value the last pair is left
// out, as for get and max.
QString call(quint32 id, const char *verb, const QString &value = {})
{
    QString line = QStringLiteral("[display][id=%1][%2][luminance]").arg(id).arg(QLatin1StringView(verb));
    if (!value.isEmpty())
        line += u'[' + value + u']';
    return line;
}

// The checks return from this helper only, so after a failure the calling test is marked as failed
// but goes on running. The kind is tested for presence first, because an error that is not a
// DDCError leaves it empty.
void verifyError(const Outcome &outcome, DDCError::Kind kind)
{
    QVERIFY2(!outcome.succeeded, "the call succeeded");
    QVERIFY2(outcome.kind.has_value(), qPrintable(outcome.error));
    QCOMPARE(outcome.kind, kind);
}

// An empty optional with its full type: a data row must match the column type exactly, and a bare
// std::nullopt has a type of its own.
const std::optional<double> unsupported;

} // namespace

class tst_DDCController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void read_data()
    {
        QTest::addColumn<QByteArray>("current");
        QTest::addColumn<QByteArray>("maximum");
        QTest::addColumn<std::optional<double>>("expected"); // nothing: unsupported

        QTest::addRow("plain numbers") << QByteArray("60") << QByteArray("100") << std::optional(60.0);
        QTest::addRow("spaces and a trailing line break")
            << QByteArray("  60 \n") << QByteArray("\t100\r\n") << std::optional(60.0);
        // 128 / 255 x 100 is 50.196..., and the full double is expected; rounding to whole per
        // cents would give 50.
        QTest::addRow("128 of 255, not rounded")
            << QByteArray("128\n") << QByteArray("255\n") << std::optional(50.19607843137255);
        // 60.5 / 121 is exactly one half, which holds only if the fraction survives the parsing:
        // cut to 60 it would give about 49.6.
        QTest::addRow("fractions") << QByteArray("60.5") << QByteArray("121") << std::optional(50.0);
        QTest::addRow("current 0") << QByteArray("0") << QByteArray("100") << std::optional(0.0);
        QTest::addRow("current equal to the maximum") << QByteArray("77") << QByteArray("77") << std::optional(100.0);
        // After the outer white space is trimmed, the whole output has to be one number. Digits
        // are not picked out of longer text, because they could belong to something else.
        QTest::addRow("a unit beside the number") << QByteArray("60 nits") << QByteArray("100") << unsupported;
        QTest::addRow("a label before the maximum") << QByteArray("60") << QByteArray("max: 100") << unsupported;
        // Trimming removes only the outer line breaks, so the inner one remains and the text is
        // not a number.
        QTest::addRow("two numbers") << QByteArray("60\n61\n") << QByteArray("100") << unsupported;
        QTest::addRow("decimal comma") << QByteArray("60,5") << QByteArray("100") << unsupported;
        QTest::addRow("empty output") << QByteArray("") << QByteArray("100") << unsupported;
        // Dividing by this maximum would give 0 / 0, so it has to be refused before the percentage
        // is worked out.
        QTest::addRow("maximum 0") << QByteArray("0") << QByteArray("0") << unsupported;
        // -5 / -10 would give a plausible 50 %, so a check of the quotient alone is not enough;
        // the maximum itself must be above 0.
        QTest::addRow("negative maximum") << QByteArray("-5") << QByteArray("-10") << unsupported;
        QTest::addRow("current above the maximum") << QByteArray("101") << QByteArray("100") << unsupported;
        QTest::addRow("current below 0") << QByteArray("-1") << QByteArray("100") << unsupported;
        // Qt's text-to-double conversion accepts nan as a number, so a successful parse does not
        // yet mean a usable value. It also compares false with both limits, which matters for how
        // the range check is written.
        QTest::addRow("current not a number") << QByteArray("nan") << QByteArray("100") << unsupported;
        // The literal is split because a hex escape takes in all the hex digits that follow:
        // written in one piece, the 0 would become part of the escape. A decoder that dropped the
        // bad byte would read a valid 60.
        QTest::addRow("current not UTF-8") << QByteArray("6\xff"
                                                         "0")
                                           << QByteArray("100") << unsupported;
        // The last byte opens a two-byte character that never ends. A decoder may keep such a byte
        // pending, so the error shows only when the end of the input is checked as well.
        QTest::addRow("current ending in half a character") << QByteArray("60\xc3") << QByteArray("100") << unsupported;
        QTest::addRow("maximum not UTF-8") << QByteArray("60") << QByteArray("\xc3(100") << unsupported;
    }

    void read()
    {
        QFETCH(QByteArray, current);
        QFETCH(QByteArray, maximum);
        QFETCH(std::optional<double>, expected);
        FakeM1ddc tool;
        tool.answer(QStringLiteral("get"), current);
        tool.answer(QStringLiteral("max"), maximum);

        DDCController controller(tool.path());
        // As a signed 32-bit number this id would appear as -1 in the tool's arguments.
        const Outcome outcome = outcomeOf(controller.readBrightness(4294967295u));

        // Every read asks for the current value, then the maximum, and nothing else.
        QCOMPARE(tool.calls(), QStringList({call(4294967295u, "get"), call(4294967295u, "max")}));
        if (expected) {
            QVERIFY2(outcome.succeeded, qPrintable(outcome.error));
            QCOMPARE(outcome.value, expected);
        } else {
            verifyError(outcome, DDCError::Kind::unsupported);
            QCOMPARE(outcome.error, unsupportedText);
        }
    }

    void write_data()
    {
        QTest::addColumn<QByteArray>("maximum");
        QTest::addColumn<double>("request");
        QTest::addColumn<QString>("raw"); // the fifth argument of the set command; empty: no set is run
        QTest::addColumn<QByteArray>("setOutput");
        QTest::addColumn<bool>("succeeds"); // otherwise unsupported

        const double nan = std::numeric_limits<double>::quiet_NaN();
        // 255 x 0.5 is 127.5, and a half goes up.
        QTest::addRow("255 x 50 %% is halfway and rounds up to 128")
            << QByteArray("255\n") << 50.0 << QStringLiteral("128") << QByteArray("Writing 128\n") << true;
        // 255 x 0.499 is 127.245, so the nearest whole number is 127.
        QTest::addRow("255 x 49.9 %% rounds down to 127")
            << QByteArray("255") << 49.9 << QStringLiteral("127") << QByteArray("Writing 127") << true;
        QTest::addRow("150 %% writes the maximum")
            << QByteArray("100") << 150.0 << QStringLiteral("100") << QByteArray("Writing 100\n") << true;
        // Requests are limited to 0 to 100 % before scaling, so the tool is never given a negative
        // value. Here 0 itself is written, with no dimmest level in its place.
        QTest::addRow("-5 %% writes 0") << QByteArray("100") << -5.0 << QStringLiteral("0") << QByteArray("Writing 0\n")
                                        << true;
        QTest::addRow("not a number writes 0")
            << QByteArray("100") << nan << QStringLiteral("0") << QByteArray("Writing 0\n") << true;
        QTest::addRow("confirmation among other lines")
            << QByteArray("100") << 80.0 << QStringLiteral("80")
            << QByteArray("Found display 1\nWriting 80 to it\ndone\n") << true;
        // Exit code 0 alone does not count as success: the output must also name the value that
        // was asked for.
        QTest::addRow("no confirmation, exit 0")
            << QByteArray("100") << 80.0 << QStringLiteral("80") << QByteArray("ok\n") << false;
        QTest::addRow("confirms another value")
            << QByteArray("100") << 80.0 << QStringLiteral("80") << QByteArray("Writing 79\n") << false;
        // "Writing 80" begins with "Writing 8", so a plain text search would accept it. The number
        // has to end where the expected one ends.
        QTest::addRow("confirms a longer number")
            << QByteArray("100") << 8.0 << QStringLiteral("8") << QByteArray("Writing 80\n") << false;
        QTest::addRow("confirmation without its space")
            << QByteArray("100") << 80.0 << QStringLiteral("80") << QByteArray("Writing80\n") << false;
        // The first line is a correct confirmation, but one invalid byte anywhere makes the whole
        // output unusable.
        QTest::addRow("confirmation not UTF-8")
            << QByteArray("100") << 80.0 << QStringLiteral("80") << QByteArray("Writing 80\n\xff") << false;
        // An empty raw column makes write() expect max as the only command: a maximum that cannot
        // be used stops the operation before anything is written to the display.
        QTest::addRow("a maximum of 0 runs no set") << QByteArray("0") << 50.0 << QString() << QByteArray() << false;
        QTest::addRow("a maximum that is not a number runs no set")
            << QByteArray("n/a") << 50.0 << QString() << QByteArray() << false;
        // Like nan, inf parses as a number, so it needs a check of its own: half of infinity is no
        // value to write.
        QTest::addRow("an infinite maximum runs no set")
            << QByteArray("inf") << 50.0 << QString() << QByteArray() << false;
        // 1e19 is above the largest signed 64-bit integer, about 9.22e18. Converting such a double
        // to that type is undefined in C++, so the range must be checked before the conversion.
        QTest::addRow("a raw target beyond 64 bits runs no set")
            << QByteArray("1e19") << 100.0 << QString() << QByteArray() << false;
        // Half of 1e18 fits in 64 bits and has to be passed as plain digits, not in the form
        // 5e+17.
        QTest::addRow("a large raw target within 64 bits")
            << QByteArray("1e18") << 50.0 << QStringLiteral("500000000000000000")
            << QByteArray("Writing 500000000000000000") << true;
    }

    void write()
    {
        QFETCH(QByteArray, maximum);
        QFETCH(double, request);
        QFETCH(QString, raw);
        QFETCH(QByteArray, setOutput);
        QFETCH(bool, succeeds);
        FakeM1ddc tool;
        tool.answer(QStringLiteral("max"), maximum);
        tool.answer(QStringLiteral("set"), setOutput);

        DDCController controller(tool.path());
        const Outcome outcome = outcomeOf(controller.setBrightness(request, 0));

        // A write always begins by asking for the maximum, since the raw value depends on it. The
        // current value is not asked for.
        QStringList expectedCalls{call(0, "max")};
        if (!raw.isEmpty())
            expectedCalls.append(call(0, "set", raw));
        QCOMPARE(tool.calls(), expectedCalls);
        if (succeeds)
            QVERIFY2(outcome.succeeded, qPrintable(outcome.error));
        else
            verifyError(outcome, DDCError::Kind::unsupported);
    }

    void commandFailure_data()
    {
        QTest::addColumn<QString>("failingVerb");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        QTest::addColumn<QByteArray>("code");
        QTest::addColumn<QString>("description");

        // Standard error wins over standard output, so "partial" is dropped, and its spaces and
        // line break are kept as printed.
        QTest::addRow("standard error, untrimmed")
            << "get" << QByteArray("partial") << QByteArray("  no such display\n") << QByteArray("1")
            << QStringLiteral("  no such display\n");
        QTest::addRow("standard output when standard error is empty")
            << "get" << QByteArray("DDC failed\n") << QByteArray() << QByteArray("2") << QStringLiteral("DDC failed\n");
        // With both streams empty the description stays empty; the controller adds no text of its
        // own.
        QTest::addRow("nothing printed") << "get" << QByteArray() << QByteArray() << QByteArray("1") << QString();
        // The bytes ff fe cannot be decoded, so the text falls back to standard output as if
        // standard error had been empty.
        QTest::addRow("standard error not UTF-8 counts as empty")
            << "get" << QByteArray("fallback") << QByteArray("\xff\xfe") << QByteArray("1")
            << QStringLiteral("fallback");
        // A process ended by a signal has no ordinary exit code, yet it must be reported like any
        // other failed run.
        QTest::addRow("killed by a signal")
            << "get" << QByteArray("dying") << QByteArray() << QByteArray("signal") << QStringLiteral("dying");
        QTest::addRow("the maximum fails")
            << "max" << QByteArray() << QByteArray("max failed") << QByteArray("3") << QStringLiteral("max failed");
    }

    // A failed run ends the operation: its own text reaches the user and no later command runs.
    void commandFailure()
    {
        QFETCH(QString, failingVerb);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        QFETCH(QByteArray, code);
        QFETCH(QString, description);

        for (const bool isWrite : {false, true}) {
            // The verb is a local copy for this row, and the write pass comes second, so changing
            // it here does not disturb the read pass.
            if (isWrite && failingVerb == u"get")
                failingVerb = QStringLiteral("max"); // a write starts with the maximum
            FakeM1ddc tool;
            tool.answer(QStringLiteral("get"), "50");
            tool.answer(QStringLiteral("max"), "100");
            // This must follow the two good answers above, because it replaces the one for the
            // failing verb.
            tool.answer(failingVerb, out, err, code);

            DDCController controller(tool.path());
            const Outcome outcome
                = isWrite ? outcomeOf(controller.setBrightness(50, 3)) : outcomeOf(controller.readBrightness(3));

            verifyError(outcome, DDCError::Kind::commandFailed);
            QCOMPARE(outcome.error, description);
            // Only a read whose second command fails gets as far as two runs. A read that fails at
            // get, and a write that fails at max, stop after one.
            QCOMPARE(tool.calls().size(), !isWrite && failingVerb == u"max" ? 2 : 1);
        }
    }

    void setCommandFails()
    {
        FakeM1ddc tool;
        tool.answer(QStringLiteral("max"), "100");
        // The output holds the right confirmation, but the exit code is 1: a failed run is an
        // error whatever it printed.
        tool.answer(QStringLiteral("set"), "Writing 40\n", "write rejected\n", "1");
        DDCController controller(tool.path());

        const Outcome outcome = outcomeOf(controller.setBrightness(40, 2));

        verifyError(outcome, DDCError::Kind::commandFailed);
        QCOMPARE(outcome.error, QStringLiteral("write rejected\n"));
    }

    void cannotLaunch_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("executable");
        QTest::addColumn<QString>("reason"); // the system's, within the platform's words (startErrorTexts)

        const QString missing = QStringLiteral("No such file or directory");
        QTest::addRow("file without execute permission")
            << "m1ddc-plain" << QByteArray("#!/bin/sh\necho 50\n") << false << QStringLiteral("Permission denied");
        // The script exists and may be run, but its interpreter does not exist. The system reports
        // this with the same words as a missing file.
        QTest::addRow("bad interpreter") << "m1ddc-badshebang" << QByteArray("#!/nonexistent/sh\necho 50\n") << true
                                         << missing;
        // An empty file name leaves cannotLaunch() with a path at which nothing has been written.
        QTest::addRow("no file at the path") << "" << QByteArray() << false << missing;
    }

    // The platform's launch error is passed on as it is, not as a DDCError.
    void cannotLaunch()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(bool, executable);
        QFETCH(QString, reason);
        FakeM1ddc tool;
        QString path = tool.filePath(QStringLiteral("missing"));
        if (!file.isEmpty()) {
            path = tool.filePath(file);
            tool.writeFile(file, content,
                executable ? QFile::ReadOwner | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther
                           : QFile::ReadOwner | QFile::WriteOwner);
        }

        DDCController controller(path);
        for (const Outcome &outcome :
            {outcomeOf(controller.readBrightness(1)), outcomeOf(controller.setBrightness(50, 1))}) {
            QVERIFY(!outcome.succeeded);
            // The missing kind is the point of this test: it tells a launch error from the
            // DDCError kinds.
            QVERIFY2(!outcome.kind, qPrintable(outcome.error));
            QVERIFY2(startErrorTexts(reason).contains(outcome.error), qPrintable(outcome.error));
        }
    }

    void noTool()
    {
        // A controller without a tool can still be built; the error comes from each call, through
        // its future.
        DDCController controller(std::nullopt);
        for (const Outcome &outcome :
            {outcomeOf(controller.readBrightness(1)), outcomeOf(controller.setBrightness(50, 1))}) {
            verifyError(outcome, DDCError::Kind::unavailable);
            QCOMPARE(outcome.error, unavailableText);
        }
    }

    // Megabytes on both streams are read in full while the tool runs, so it cannot block on a full pipe.
    void chattyTool()
    {
        FakeM1ddc tool;
        // Two mebibytes are far more than a pipe usually buffers, so a controller that waited for
        // the exit before reading would leave both processes waiting for each other.
        const QByteArray lots(2 * 1024 * 1024, 'e');
        // The number comes after all the blanks, so get succeeds only if standard output is kept
        // to its very end.
        tool.answer(QStringLiteral("get"), QByteArray(2 * 1024 * 1024, ' ') + "60\n", lots);
        tool.answer(QStringLiteral("max"), "100", lots, "1");
        DDCController controller(tool.path());

        const Outcome outcome = outcomeOf(controller.readBrightness(1));

        verifyError(outcome, DDCError::Kind::commandFailed);
        // The user sees the end of it, not two megabytes.
        QCOMPARE(outcome.error, QStringLiteral("…") + QString(499, u'e')); // 500 characters
        // The second run shows that get was understood despite its huge output on both streams;
        // the failure comes from max.
        QCOMPARE(tool.calls().size(), 2);
    }

    // A tool that never answers is killed after the time limit; the controller serves the next call.
    void hungTool()
    {
        FakeM1ddc tool;
        tool.answer(QStringLiteral("get"), "60", {}, "hang");
        tool.answer(QStringLiteral("max"), "100");
        // The short limit keeps the test quick and is a fraction of a second, so the message has
        // to show 0.3 rather than 0.
        DDCController controller(tool.path(), std::chrono::milliseconds(300));

        QElapsedTimer timer;
        timer.start();
        const Outcome hung = outcomeOf(controller.readBrightness(1));
        // Only the lower bound is checked, since how long the kill takes beyond the limit depends
        // on the machine.
        QVERIFY(timer.elapsed() >= 300);
        verifyError(hung, DDCError::Kind::commandFailed);
        QCOMPARE(hung.error, QStringLiteral("m1ddc did not answer within 0.3 seconds."));
        // The timeout ends the whole operation: max is not run after the killed get.
        QCOMPARE(tool.calls().size(), 1);

        // The same controller is used again with an answer that returns at once. If the killed run
        // still held the queue, this call would not complete.
        tool.answer(QStringLiteral("get"), "60");
        const Outcome next = outcomeOf(controller.readBrightness(1));
        QVERIFY2(next.succeeded, qPrintable(next.error));
        QCOMPARE(next.value, std::optional(60.0));
    }

    // Calls for different displays, started together, run one after another: never two tools at once,
    // and the two commands of one call next to each other.
    void callsNeverOverlap()
    {
        FakeM1ddc tool;
        tool.writeFile(QStringLiteral("serial"), {});
        tool.answer(QStringLiteral("get"), "50");
        tool.answer(QStringLiteral("max"), "100");
        tool.answer(QStringLiteral("set"), "Writing 30\n");
        DDCController controller(tool.path());

        // The futures are collected first and waited for afterwards, so all eight operations are
        // pending together and have the chance to overlap.
        QList<QFuture<double>> reads;
        QList<QFuture<void>> writes;
        for (quint32 id = 1; id <= 4; ++id) {
            reads.append(controller.readBrightness(id));
            // Reads use ids 1 to 4 and writes 11 to 14, so each id belongs to one operation and
            // the pair check below can tell the operations apart.
            writes.append(controller.setBrightness(30, id + 10));
        }
        for (auto &read : reads)
            QVERIFY(outcomeOf(read).succeeded);
        for (auto &write : writes)
            QVERIFY(outcomeOf(write).succeeded);

        QCOMPARE(tool.overlaps(), QStringList());
        const QStringList calls = tool.calls();
        // Eight operations of two commands each: get and max for a read, max and set for a write.
        QCOMPARE(calls.size(), 16);
        for (qsizetype i = 0; i < calls.size(); i += 2) {
            const QString display = calls[i].section(u']', 1, 1);
            QCOMPARE(calls[i + 1].section(u']', 1, 1), display);
        }
    }

    void findExecutable_data()
    {
        QTest::addColumn<QStringList>("candidates");
        QTest::addColumn<QString>("expected"); // empty: nothing found

        QTest::addRow("the first of two") << QStringList{"a", "b"} << "a";
        QTest::addRow("order of the list, not of the names") << QStringList{"b", "a"} << "b";
        QTest::addRow("a file without execute permission is passed over") << QStringList{"plain", "b"} << "b";
        QTest::addRow("a missing file is passed over") << QStringList{"missing", "b"} << "b";
        // Folders normally carry the execute bit too, so testing the permission alone would accept
        // one.
        QTest::addRow("a folder is passed over") << QStringList{"folder", "b"} << "b";
        QTest::addRow("nothing usable") << QStringList{"plain", "missing", "folder"} << "";
        QTest::addRow("no candidates") << QStringList{} << "";
    }

    void findExecutable()
    {
        QFETCH(QStringList, candidates);
        QFETCH(QString, expected);
        FakeM1ddc tool;
        const auto executable = QFile::ReadOwner | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
        tool.writeFile(QStringLiteral("a"), "#!/bin/sh\n", executable);
        tool.writeFile(QStringLiteral("b"), "#!/bin/sh\n", executable);
        tool.writeFile(QStringLiteral("plain"), "#!/bin/sh\n");
        QVERIFY(QDir().mkpath(tool.filePath(QStringLiteral("folder"))));

        QStringList paths;
        for (const QString &name : candidates)
            paths.append(tool.filePath(name));
        // The candidates are full paths inside the fake's folder, so a tool installed on the
        // machine cannot influence the result.
        const auto found = DDCController::findExecutable(paths);

        if (expected.isEmpty())
            QCOMPARE(found, std::nullopt);
        else
            QCOMPARE(found, std::optional(tool.filePath(expected)));
    }

    // The tool shipped in the bundle is looked for first, in the bundle it is given.
    void theBundledToolComesFirst()
    {
        FakeM1ddc tool;
        const auto executable = QFile::ReadOwner | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
        QVERIFY(QDir().mkpath(tool.filePath(QStringLiteral("Lumivale.app/Contents/Helpers"))));
        tool.writeFile(QStringLiteral("Lumivale.app/Contents/Helpers/m1ddc"), "#!/bin/sh\n", executable);
        // The std::optional argument chooses the overload that takes a bundle folder, instead of
        // the one with a list of candidates. The expected path lies inside that folder, even on a
        // machine that has the tool in one of the usual places.
        QCOMPARE(DDCController::findExecutable(std::optional(tool.filePath(QStringLiteral("Lumivale.app")))),
            std::optional(tool.filePath(QStringLiteral("Lumivale.app/Contents/Helpers/m1ddc"))));
        // Without a bundle, only the usual places, where this machine has none.
        if (!QFileInfo::exists(QStringLiteral("/opt/homebrew/bin/m1ddc"))
            && !QFileInfo::exists(QStringLiteral("/usr/local/bin/m1ddc")))
            QCOMPARE(DDCController::findExecutable(std::optional<QString>()), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(tst_DDCController)
#include "tst_ddccontroller.moc"

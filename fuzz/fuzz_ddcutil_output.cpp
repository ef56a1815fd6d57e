// Any text as ddcutil's output: the parser finds a reading or nothing, a reading gives a percentage from
// 0 to 100 or nothing, and the failure text for any run is never empty and keeps what the run reported.
#include "FuzzCheck.h"
#include "displays/ToolProcess.h"
#include "platform/linux/DdcutilOutput.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString output = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));

    const std::optional<VcpValue> value = DdcutilOutput::parseGetVcp(output);
    if (value) {
        // The reading comes from the one line that carries it.
        FUZZ_CHECK(output.contains(QStringLiteral("VCP")));
        const std::optional<double> percent = DdcutilOutput::percent(*value);
        // A current value above the maximum reads as the maximum.
        FUZZ_CHECK(percent.has_value() == (value->maximum > 0));
        if (percent)
            FUZZ_CHECK(*percent >= 0 && *percent <= 100);
    }

    for (const ToolRun::Outcome outcome :
        {ToolRun::Outcome::finished, ToolRun::Outcome::failedToStart, ToolRun::Outcome::timedOut}) {
        ToolRun run;
        run.outcome = outcome;
        run.exitCode = int(size % 256);
        run.errorString = output;
        run.standardOutput = output.left(output.size() / 2);
        run.standardError = output.mid(output.size() / 2);
        const QString text = DdcutilOutput::failureText(run, toolTimeout, QStringLiteral("5"));
        FUZZ_CHECK(!text.trimmed().isEmpty());
        switch (outcome) {
        case ToolRun::Outcome::failedToStart:
            // The platform's reason reaches the user whole.
            FUZZ_CHECK(text.endsWith(run.errorString));
            break;
        case ToolRun::Outcome::timedOut:
            FUZZ_CHECK(
                text.contains(QString::number(double(toolTimeout.count()) / 1000.0) + QStringLiteral(" seconds")));
            break;
        case ToolRun::Outcome::finished:
            // One of our own advice texts, or lines of what ddcutil said, or its exit status when it said
            // nothing.
            if (text == DdcutilOutput::noI2cDevicesText || text == DdcutilOutput::permissionText
                || text == DdcutilOutput::noAnswerText || text == DdcutilOutput::notTakenText
                || text == DdcutilOutput::missingBusText(QStringLiteral("5")))
                break;
            if (run.standardError.trimmed().isEmpty() && run.standardOutput.trimmed().isEmpty()) {
                FUZZ_CHECK(text.contains(QStringLiteral("exit status %1 ").arg(run.exitCode)));
                break;
            }
            // At most the end of it, marked where it was cut.
            FUZZ_CHECK(text.size() <= toolMessageLength);
            const QString shown = text.startsWith(QStringLiteral("…")) ? text.mid(1) : text;
            for (const QString &line : shown.split(QLatin1Char('\n')))
                FUZZ_CHECK(run.standardError.contains(line) || run.standardOutput.contains(line));
            break;
        }
    }
    return 0;
}

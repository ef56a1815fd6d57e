// Any text as ddcutil's output: the parser finds a reading or nothing, a reading gives a percentage from
// 0 to 100 or nothing, and the failure text for any run is never empty.
#include "FuzzCheck.h"
#include "displays/ToolProcess.h"
#include "platform/linux/DdcutilOutput.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString output = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));

    const std::optional<VcpValue> value = DdcutilOutput::parseBriefGetVcp(output);
    if (value) {
        // The reading comes from the one line that carries it.
        FUZZ_CHECK(output.contains(QStringLiteral("VCP")));
        const std::optional<double> percent = DdcutilOutput::percent(*value);
        FUZZ_CHECK(percent.has_value() == (value->maximum > 0 && value->current <= value->maximum));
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
        FUZZ_CHECK(!DdcutilOutput::failureText(run, toolTimeout, QStringLiteral("5")).trimmed().isEmpty());
    }
    return 0;
}

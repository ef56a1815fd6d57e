#pragma once

#include <QString>
#include <QVersionNumber>

#include <chrono>
#include <optional>

struct ToolRun;

// A continuous VCP feature's value as ddcutil reports it.
struct VcpValue {
    quint32 current = 0;
    quint32 maximum = 0;

    friend bool operator==(const VcpValue &, const VcpValue &) = default;
};

// Pure parsing of what ddcutil 1.4 and 2.x print.
namespace DdcutilOutput {

// The version of `ddcutil --version` ("ddcutil 2.2.0-dev" gives 2.2.0), or nothing.
std::optional<QVersionNumber> parseVersion(const QString &standardOutput);

// The value of `getvcp 10`: the line "VCP code 0x10 (<name>): current value = <n>, max value = <m>",
// split on runs of white space, among any other lines ddcutil prints. Nothing when no such line is there.
std::optional<VcpValue> parseGetVcp(const QString &standardOutput);

// current x 100 / maximum, a current value above the maximum counting as the maximum (some monitors
// report one); nothing when maximum is 0.
std::optional<double> percent(const VcpValue &value);

// Whether a failed run says that the monitor answered that it does not offer brightness: getvcp's
// "VCP code 0x10 (...): Unsupported feature code", or setvcp's DDCRC_REPORTED_UNSUPPORTED (or _DETERMINED_).
bool reportsUnsupported(const ToolRun &run);

// Whether a failed getvcp ended on an I/O error of the exchange itself (EIO, or ENXIO for a request the
// monitor did not acknowledge): ddcutil 2.x gives up on one at once, where 1.4 tries again.
bool reportsExchangeError(const ToolRun &run);

// The text the user sees for a ddcutil run on /dev/i2c-<bus> that did not succeed: what to do for the
// failures we recognise (no i2c-dev module, no permission on that bus, no such bus, a monitor that did
// not answer or did not take the value, a time-out after timeout), otherwise ddcutil's own message.
// ddcutil warns on every run about each bus it cannot open, so lines naming only other buses are left out.
QString failureText(const ToolRun &run, std::chrono::milliseconds timeout, const QString &bus);

// The monitor on /dev/i2c-<bus> is gone.
QString missingBusText(const QString &bus);

inline const QString missingText
    = QStringLiteral("ddcutil was not found. Install it (sudo apt install ddcutil), then restart Lumivale.");
inline const QString noI2cDevicesText = QStringLiteral(
    "No I2C devices exist, so monitors cannot be reached over DDC/CI: the i2c-dev kernel module is not loaded. "
    "Load it with \"sudo modprobe i2c-dev\"; to load it at every start, run "
    "\"echo i2c-dev | sudo tee /etc/modules-load.d/i2c-dev.conf\".");
inline const QString permissionText
    = QStringLiteral("Permission to use the monitor's I2C bus was denied. Add yourself to the i2c group "
                     "(sudo usermod -aG i2c $USER), then log out and back in.");
inline const QString noAnswerText = QStringLiteral(
    "The monitor did not answer over DDC/CI. Lumivale will try again at the next change of brightness.");
inline const QString notTakenText = QStringLiteral(
    "The monitor did not take the brightness it was sent over DDC/CI. Lumivale will try again at the next change "
    "of brightness.");
inline const QString noBusText = QStringLiteral(
    "No DDC/CI bus was found for this display's connector (docks, MST hubs and some drivers do not offer one). "
    "Connect the monitor directly to the computer to control its brightness.");

} // namespace DdcutilOutput

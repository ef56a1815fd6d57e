#pragma once

#include <QString>

#include <chrono>
#include <optional>

struct ToolRun;

// A continuous VCP feature's value as ddcutil reports it.
struct VcpValue {
    quint32 current = 0;
    quint32 maximum = 0;

    friend bool operator==(const VcpValue &, const VcpValue &) = default;
};

// Pure parsing of what ddcutil 1.4 prints.
namespace DdcutilOutput {

// The line "VCP 10 C <current> <max>" of `--brief getvcp 10`, split on runs of white space, among any
// other lines ddcutil prints. Nothing when no such line is there ("VCP 10 ERR" included).
std::optional<VcpValue> parseBriefGetVcp(const QString &standardOutput);

// current x 100 / maximum; nothing unless maximum > 0 and current <= maximum.
std::optional<double> percent(const VcpValue &value);

// Whether a failed run says that the monitor does not offer the feature or cannot read it: the line
// "VCP 10 ERR" of `--brief getvcp 10`, or setvcp's DDCRC_REPORTED_UNSUPPORTED (or _DETERMINED_).
bool reportsUnsupported(const ToolRun &run);

// The text the user sees for a ddcutil run on /dev/i2c-<bus> that did not succeed: what to do for the
// failures we recognise (no i2c-dev module, no permission on that bus, a time-out after timeout),
// otherwise ddcutil's own message. ddcutil warns on every run about each bus it cannot open, so lines
// naming only other buses are left out.
QString failureText(const ToolRun &run, std::chrono::milliseconds timeout, const QString &bus);

inline const QString missingText
    = QStringLiteral("ddcutil was not found. Install it (sudo apt install ddcutil), then restart Lumivale.");
inline const QString noI2cDevicesText = QStringLiteral(
    "No I2C devices exist, so monitors cannot be reached over DDC/CI: the i2c-dev kernel module is not loaded. "
    "Load it with \"sudo modprobe i2c-dev\"; to load it at every start, run "
    "\"echo i2c-dev | sudo tee /etc/modules-load.d/i2c-dev.conf\".");
inline const QString permissionText
    = QStringLiteral("Permission to use the monitor's I2C bus was denied. Add yourself to the i2c group "
                     "(sudo usermod -aG i2c $USER), then log out and back in.");
inline const QString noBusText = QStringLiteral(
    "No DDC/CI bus was found for this display's connector (docks, MST hubs and some drivers do not offer one). "
    "Connect the monitor directly to the computer to control its brightness.");

} // namespace DdcutilOutput

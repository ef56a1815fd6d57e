#pragma once

#include <QByteArray>
#include <QList>

// The EDIDs macOS holds for the displays it drives, read from the I/O Registry: each display
// service's information dictionary (IODisplayConnect, which Intel Macs have). Empty where the
// registry names no such service, as on Apple silicon, where no display then reports luminance.
// A display is found by the identity its EDID gives (parseEdid), which matches CoreGraphics' numbers.
class DisplayEdids {
public:
    static QList<QByteArray> read();
};

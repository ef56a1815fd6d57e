#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The identity a monitor reports in its EDID base block, as the numbers the macOS display calls give,
// so that a monitor's identity string is the same on both systems.
struct EdidInfo {
    quint32 vendor = 0; // bytes 8-9, big-endian (the packed three-letter manufacturer code)
    quint32 product = 0; // bytes 10-11, little-endian
    quint32 serial = 0; // bytes 12-15, little-endian; 0x01010101 reads as 0, as on macOS
    QString name; // the 0xFC descriptor's printable text up to 0x0A or 0x00, spaces trimmed; may be empty

    friend bool operator==(const EdidInfo &, const EdidInfo &) = default;
};

// Pure. Nothing for fewer than 128 bytes or a wrong header; extension blocks and the checksum are not
// looked at.
std::optional<EdidInfo> parseEdid(const QByteArray &bytes);

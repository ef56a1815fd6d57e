#pragma once

#include "calibration/Models.h"

#include <QByteArray>
#include <QString>

#include <optional>

// What a display says of its luminance in its EDID's extension blocks, in cd/m² (nits). Each value is
// absent where no block gives it or the block codes it as "not given" (zero, or DisplayID's "do not use").
struct EdidLuminance {
    // The first HDR static metadata block, in a CTA-861 extension or in a DisplayID extension's CTA
    // block: the content luminance the display wants at most (peak and frame average) and at least.
    std::optional<double> desiredMax;
    std::optional<double> desiredMaxFrameAverage;
    std::optional<double> desiredMin;
    // The first DisplayID Display Parameters block (tag 0x21): the panel's own white over the whole
    // screen and over a 10 % window, and its black.
    std::optional<double> nativeMaxFull;
    std::optional<double> nativeMax10Percent;
    std::optional<double> nativeMin;

    // The white the display sustains over the whole screen in everyday use (full coverage, else frame
    // average; the peak only where it gives nothing else) and its black; nothing when it reports no
    // white of at least 1 nit.
    std::optional<ReportedLuminance> reported() const;

    friend bool operator==(const EdidLuminance &, const EdidLuminance &) = default;
};

// The identity a monitor reports in its EDID base block, as the numbers the macOS display calls give,
// so that a monitor's identity string is the same on both systems, and what its extension blocks say.
struct EdidInfo {
    quint32 vendor = 0; // bytes 8-9, big-endian (the packed three-letter manufacturer code)
    quint32 product = 0; // bytes 10-11, little-endian
    quint32 serial = 0; // bytes 12-15, little-endian; 0x01010101 reads as 0, as on macOS
    // The first product name descriptor (0xFC) with text: printable ASCII up to the first other byte
    // (0x0A ends it), spaces trimmed. Block 0's descriptors first, then those of CTA-861 extensions.
    QString name;
    EdidLuminance luminance = {};

    friend bool operator==(const EdidInfo &, const EdidInfo &) = default;
};

// Pure; reads nothing past the bytes it is given. Nothing for fewer than 128 bytes or a wrong header.
// The base block's checksum is not checked (the identity must not change with it); an extension
// block, or a DisplayID section, whose checksum is wrong gives nothing. Every whole 128-byte block
// after the base block is read, whatever the base block's count says.
std::optional<EdidInfo> parseEdid(const QByteArray &bytes);

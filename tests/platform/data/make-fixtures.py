#!/usr/bin/env python3
"""Writes the EDID fixtures of this folder as hex, each byte set here by hand: the base block's fields,
CTA-861 data blocks and a DisplayID section, with their checksums. Run it again after changing a field."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def vendor(letters):
    """Three letters 'A'-'Z' packed 5 bits each, big-endian."""
    value = 0
    for c in letters:
        value = value << 5 | (ord(c) - ord('A') + 1)
    return [value >> 8, value & 0xFF]


def le16(v):
    return [v & 0xFF, v >> 8]


def le32(v):
    return [v & 0xFF, v >> 8 & 0xFF, v >> 16 & 0xFF, v >> 24]


def text_descriptor(tag, text):
    """Display descriptor: pixel clock 0, reserved 0, tag, reserved 0, 13 bytes of text ended by 0x0A
    and padded with spaces."""
    body = text.encode('ascii')
    if len(body) < 13:
        body += b'\n'
    body = body.ljust(13, b' ')
    return [0, 0, 0, tag, 0] + list(body)


def image_size(mm):
    """A detailed timing's image size in mm: low bytes, then the high nibbles."""
    return [mm[0] & 0xFF, mm[1] & 0xFF, (mm[0] >> 8) << 4 | mm[1] >> 8]


# Detailed timings: 1920x1080 at 60 Hz (148.5 MHz) and 1280x720 at 60 Hz (74.25 MHz).
def dtd_1080p(mm):
    return [0x02, 0x3A, 0x80, 0x18, 0x71, 0x38, 0x2D, 0x40, 0x58, 0x2C, 0x45, 0x00] + image_size(mm) + [0, 0, 0x1E]


def dtd_720p(mm):
    return [0x01, 0x1D, 0x00, 0x72, 0x51, 0xD0, 0x1E, 0x20, 0x6E, 0x28, 0x55, 0x00] + image_size(mm) + [0, 0, 0x1E]


MONITOR_MM, TV_MM, PANEL_MM = (527, 296), (885, 498), (309, 174)
# Range limits: 56-75 Hz vertical, 30-83 kHz horizontal, 150 MHz, limits only.
RANGE_LIMITS = [0, 0, 0, 0xFD, 0, 56, 75, 30, 83, 15, 0x01, 0x0A] + [0x20] * 6
# sRGB primaries and D65 white as 10-bit fractions.
SRGB = [0xEE, 0x91, 0xA3, 0x54, 0x4C, 0x99, 0x26, 0x0F, 0x50, 0x54]


def with_checksum(block):
    assert len(block) == 127, len(block)
    return block + [(-sum(block)) & 0xFF]


def base_block(letters, product, serial, input_byte, size_cm, descriptors, extensions):
    block = [0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00]
    block += vendor(letters) + le16(product) + le32(serial)
    block += [1, 2024 - 1990, 1, 4]  # week 1 of 2024, EDID 1.4
    block += [input_byte, size_cm[0], size_cm[1], 120, 0x0E]  # gamma 2.2; RGB, sRGB, preferred timing native
    block += SRGB
    block += [0x21, 0x08, 0x00]  # 640x480, 800x600 and 1024x768 at 60 Hz
    block += [0x01, 0x01] * 8  # no standard timings
    for d in descriptors:
        assert len(d) == 18
        block += d
    block += [extensions]
    return with_checksum(block)


def cta_extension(data_blocks, timings):
    """CTA-861 revision 3: data blocks from byte 4, then detailed timings, zero padding, checksum."""
    blocks = sum(data_blocks, [])
    block = [0x02, 0x03, 4 + len(blocks), 0x81] + blocks  # underscanned, one native timing + sum(timings, [])
    return with_checksum(block + [0] * (127 - len(block)))


def hdr_static_metadata(max_code, frame_average_code, min_code):
    """Extended tag block 6: SDR and ST 2084 transfer, static metadata type 1, the luminance codes."""
    payload = [0x06, 0x05, 0x01, max_code, frame_average_code, min_code]
    return [7 << 5 | len(payload)] + payload


def displayid_extension(data_blocks):
    """A DisplayID 2.0 section in an EDID extension: its checksum covers version to itself."""
    blocks = sum(data_blocks, [])
    section = [0x20, len(blocks), 0x00, 0x00] + blocks
    section += [(-sum(section)) & 0xFF]
    block = [0x70] + section
    return with_checksum(block + [0] * (127 - len(block)))


def display_parameters(max_full, max_10pct, minimum):
    """Tag 0x21, 29 bytes: 309.6 x 174.2 mm, 1920 x 1080, chromaticities, the three luminances as
    IEEE half floats (little-endian), 8 bpc, gamma 2.2."""
    payload = le16(3096) + le16(1742) + le16(1920) + le16(1080) + [0x00]
    payload += [0x00] * 12
    payload += le16(max_full) + le16(max_10pct) + le16(minimum)
    payload += [0x02, 120]
    assert len(payload) == 29
    return [0x21, 0x00, len(payload)] + payload


def write(name, blocks):
    data = sum(blocks, [])
    with open(os.path.join(HERE, name + '.hex'), 'w') as f:
        for i in range(0, len(data), 16):
            f.write(' '.join('%02x' % b for b in data[i:i + 16]) + '\n')


# A desktop monitor on HDMI with a CTA-861 extension (1080p native, video capabilities) that carries HDR static metadata: max code 96
# (400 cd/m²), frame average code 85 (316.2 cd/m²), min code 26 (0.0416 cd/m²); serial 0x01010101.
write('monitor-with-extension', [
    base_block('LMV', 0x1001, 0x01010101, 0x80, (53, 30),
               [dtd_1080p(MONITOR_MM), text_descriptor(0xFF, 'LV0001'), text_descriptor(0xFC, 'LV DESK 24'), RANGE_LIMITS], 1),
    cta_extension([[0x41, 0x90], [0xE2, 0x00, 0x40], hdr_static_metadata(96, 85, 26)], [dtd_720p(MONITOR_MM)]),
])

# A television's base block alone, its name in the last descriptor.
write('name-in-last-descriptor', [
    base_block('LMV', 0x2002, 0x01010101, 0x80, (89, 50),
               [dtd_1080p(TV_MM), dtd_720p(TV_MM), RANGE_LIMITS, text_descriptor(0xFC, 'LV TV')], 0),
])

# A laptop panel on eDP (digital, 6 bits a colour, DisplayPort) with no name descriptor: two text
# strings (0xFE) instead, as panels have.
PANEL = [dtd_1080p(PANEL_MM), dtd_720p(PANEL_MM), text_descriptor(0xFE, 'LMP'), text_descriptor(0xFE, 'LP140FH1')]
write('laptop-panel-without-name', [base_block('LMP', 0x3003, 0, 0x95, (31, 17), PANEL, 0)])

# The same panel with a DisplayID 2.0 extension whose Display Parameters give 400 cd/m² over the whole
# screen (0x5E40), 500 over 10 % (0x5FD0) and 0.25 black (0x3400).
write('laptop-panel-displayid', [
    base_block('LMP', 0x3004, 0, 0x95, (31, 17), PANEL, 1),
    displayid_extension([display_parameters(0x5E40, 0x5FD0, 0x3400)]),
])

// Build tool: renders the SVG icon into a macOS .icns file (PNG entries only, which macOS reads since
// 10.7), so the bundle's icon always matches the one installed on Linux.
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QSvgRenderer>
#include <QtEndian>

#include <cstdio>

namespace {

// Each row becomes one chunk of the output: main writes type as the chunk's tag and renders the
// SVG afresh into a square of size pixels. The type must have four characters, because main
// appends exactly four bytes of it.
struct Entry {
    const char *type;
    int size; // pixels per side
};

constexpr Entry entries[] = {{"icp4", 16}, {"icp5", 32}, {"ic11", 32}, {"ic12", 64}, {"ic07", 128}, {"ic13", 256},
    {"ic08", 256}, {"ic14", 512}, {"ic09", 512}, {"ic10", 1024}};

void appendBigEndian(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_icns input.svg output.icns\n");
        return 2;
    }
    QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "make_icns: %s is not a readable SVG file\n", argv[1]);
        return 1;
    }

    QByteArray body;
    for (const Entry &entry : entries) {
        QImage image(entry.size, entry.size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised pixels, so without this fill the parts the SVG leaves
        // bare would show garbage.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        painter.end();

        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        body.append(entry.type, 4);
        // The length counts the tag and itself, 4 + 4 bytes, so a 100-byte PNG is stored as 108.
        appendBigEndian(body, quint32(8 + png.size()));
        body.append(png);
    }

    QByteArray file("icns");
    // This length covers the whole file, its own 8-byte header included, so body must be complete
    // first.
    appendBigEndian(file, quint32(8 + body.size()));
    file.append(body);

    QSaveFile out(QString::fromLocal8Bit(argv[2]));
    // QSaveFile replaces the target only at commit, so a failed or short write leaves an existing
    // icon as it was.
    if (!out.open(QIODevice::WriteOnly) || out.write(file) != file.size() || !out.commit()) {
        std::fprintf(stderr, "make_icns: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}

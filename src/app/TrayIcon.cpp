#include "app/TrayIcon.h"

#include <QHash>
#include <QIconEngine>
#include <QLibraryInfo>
#include <QPainter>
#include <QPixmap>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QVersionNumber>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace {

// The grids the sun is drawn on, largest first (the resources of lumivale_app).
constexpr std::array grids{24, 22, 16};

// The grid whose whole multiple comes nearest a square of this many device pixels; of two as near,
// the larger (48 px is then 24 x 2, not 16 x 3).
int gridFor(int pixels)
{
    int best = grids.front();
    int bestError = -1;
    for (const int grid : grids) {
        const int multiple = std::max(1, int(std::lround(double(pixels) / grid)));
        const int error = std::abs(pixels - multiple * grid);
        if (bestError < 0 || error < bestError) {
            best = grid;
            bestError = error;
        }
    }
    return best;
}

class GridIconEngine final : public QIconEngine {
public:
    explicit GridIconEngine(QString name)
        : m_name(std::move(name))
    {
    }

    QIconEngine *clone() const override { return new GridIconEngine(*this); }
    QString key() const override { return QStringLiteral("LumivaleGridIcon"); }
    QString iconName() override { return m_name; }
    bool isNull() override { return false; }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        return {QSize(16, 16), QSize(22, 22), QSize(24, 24), QSize(32, 32), QSize(48, 48)};
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        const int side = std::min(size.width(), size.height());
        return QSize(side, side);
    }

    // QIcon gives the pixmap its ratio. Before Qt 6.8 it passed size in device pixels, since then in
    // logical ones with the scale (as its documentation of QIcon::pixmap says).
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode, QIcon::State, qreal scale) override
    {
        static const bool logicalSize = QLibraryInfo::version() >= QVersionNumber(6, 8);
        return drawn(logicalSize ? (QSizeF(size) * scale).toSize() : size);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode, QIcon::State) override { return drawn(size); }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode, QIcon::State) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap image = drawn((QSizeF(rect.size()) * ratio).toSize());
        image.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect.topLeft(), image);
    }

private:
    // Kept by the engine rather than in QPixmapCache, whose timer wakes the idle process to age what
    // it holds.
    QPixmap drawn(const QSize &size)
    {
        const int side = std::min(size.width(), size.height());
        if (side <= 0)
            return {};
        if (const auto made = m_drawn.constFind(side); made != m_drawn.cend())
            return *made;
        const int grid = gridFor(side);
        QSvgRenderer renderer(QStringLiteral(":/lumivale/icons/symbolic-%1.svg").arg(grid));
        QPixmap image(side, side);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter, QRectF(0, 0, side, side));
        painter.end();
        m_drawn.insert(side, image);
        return image;
    }

    QString m_name;
    QHash<int, QPixmap> m_drawn; // by side, in device pixels
};

} // namespace

QIcon TrayIcon::make()
{
    // Installed in hicolor, the theme every icon theme falls back to, the name reaches the icon in any
    // theme a host draws from. Looked for directly: Qt's theme lookup would read the themes' indexes,
    // close to 1 MB more of a process that is otherwise not much more than its tray icon.
    const QString installed = QStandardPaths::locate(
        QStandardPaths::GenericDataLocation, QStringLiteral("icons/hicolor/symbolic/apps/%1.svg").arg(themedName));
    return QIcon(new GridIconEngine(installed.isEmpty() ? QString() : themedName));
}

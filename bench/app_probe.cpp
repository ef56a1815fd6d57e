// The running application measured from inside: the real LumivaleApp, its views and AppModel over
// four displays whose back-ends answer at once, on the X server of $DISPLAY. bench/app.sh runs it.
// The views come from the library lumivale-views, loaded on their first need as the application
// loads it; this program does not link Qt Quick, so that the first open pays for loading it too, and
// reaches the scenes through the meta-object system only.
//   app_probe drag <settings folder> [settings]
//                                      the panel as a window (and the settings window open beside it);
//                                      drags a slider with mouse events and prints one line per figure
//   app_probe tray <settings folder>   the tray icon; prints "tray <x> <y> <w> <h>" once it is placed,
//                                      then "open <ms>" for each open, from the press on the icon to
//                                      the panel's first frame
#include "CountingStore.h"
#include "InstantDisplays.h"
#include "SignalCall.h"
#include "app/LumivaleApp.h"
#include "app/ViewLibrary.h"
#include "model/AppModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

// The entry point of Qt's own test library for mouse input: delivers the event synchronously, through
// QGuiApplication, as the platform plugin does.
Q_GUI_EXPORT void qt_handleMouseEvent(QWindow *window, const QPointF &local, const QPointF &global,
    Qt::MouseButtons state, Qt::MouseButton button, QEvent::Type type, Qt::KeyboardModifiers mods, int timestamp);

namespace {

using Clock = QElapsedTimer;

double quantile(QList<double> values, double q)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto at = qsizetype(std::ceil(q * double(values.size()))) - 1;
    return values.at(std::clamp<qsizetype>(at, 0, values.size() - 1));
}

void print(const char *format, auto... values)
{
    std::printf(format, values...);
    std::fflush(stdout);
}

// Runs the event loop until done() holds or the time (ms) has passed.
bool waitFor(const std::function<bool()> &done, qint64 limit = 20'000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limit)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    return done();
}

// A scene's items through their properties: "parent" is an item's parent in the scene.
QObject *parentItem(const QObject *item)
{
    return item->property("parent").value<QObject *>();
}

// An item's function that gives an item (QQuickItem *), called through the meta-object system.
QObject *itemCall(QObject *object, const char *function, QGenericArgument first, QGenericArgument second = {})
{
    QObject *item = nullptr;
    QMetaObject::invokeMethod(object, function, QGenericReturnArgument("QQuickItem*", &item), first, second);
    return item;
}

// The first item with this objectName among root and what it declares, or among the items that the
// repeaters there made (which are not QObject children of anything).
QObject *findItem(QObject *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QObject *child : root->children()) {
        if (QObject *found = findItem(child, name))
            return found;
    }
    if (root->inherits("QQuickRepeater")) {
        for (int i = 0; i < root->property("count").toInt(); ++i) {
            if (QObject *found = findItem(itemCall(root, "itemAt", Q_ARG(int, i)), name))
                return found;
        }
    }
    return nullptr;
}

// The scene's root item, which fills the window's content item.
QObject *sceneRoot(QWindow *window)
{
    auto *content = window->property("contentItem").value<QObject *>();
    return content ? itemCall(content, "childAt", Q_ARG(qreal, 1), Q_ARG(qreal, 1)) : nullptr;
}

// Where the item's centre is in its window (the scene has no transformations).
QPointF centreInScene(const QObject *item)
{
    QPointF at(item->property("width").toReal() / 2, item->property("height").toReal() / 2);
    for (const QObject *i = item; i; i = parentItem(i))
        at += QPointF(i->property("x").toReal(), i->property("y").toReal());
    return at;
}

// write_bytes and cancelled_write_bytes of this process so far.
std::pair<qint64, qint64> writtenBytes()
{
    QFile io(QStringLiteral("/proc/self/io"));
    qint64 written = -1;
    qint64 cancelled = -1;
    if (!io.open(QIODevice::ReadOnly))
        return {written, cancelled};
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("write_bytes:"))
            written = line.mid(12).trimmed().toLongLong();
        else if (line.startsWith("cancelled_write_bytes:"))
            cancelled = line.mid(22).trimmed().toLongLong();
    }
    return {written, cancelled};
}

bool allAvailable(const AppModel &model)
{
    return model.displays().size() == 4
        && std::all_of(model.displays().cbegin(), model.displays().cend(),
            [](const ConnectedDisplay &d) { return d.capability.kind() == DDCCapability::Kind::available; });
}

constexpr int moves = 250;
constexpr int moveIntervalMs = 8;
constexpr double frameMs = 1000.0 / 60;

int drag(LumivaleApp &app, CountingStore &store, bool withSettings)
{
    app.start(LumivaleApp::Presentation::window);
    if (withSettings)
        app.openWindow(LumivaleApp::settingsIdentifier);
    QWindow *panel = app.panel();
    if (!panel) {
        std::fprintf(stderr, "no panel\n");
        return 1;
    }
    Clock clock;
    clock.start();
    QList<qint64> frames; // ns since clock start, at the end of each render pass
    const auto rendered = [&] { frames.append(clock.nsecsElapsed()); };
    new SignalCall(panel, SIGNAL(afterRendering()), rendered, Qt::DirectConnection);
    if (!waitFor([&] { return allAvailable(app.model()) && panel->isExposed() && !frames.isEmpty(); })) {
        std::fprintf(stderr, "the panel or its displays did not come up\n");
        return 1;
    }
    const QString id = app.model().displays().at(1).id;
    QObject *slider
        = findItem(findItem(sceneRoot(panel), QStringLiteral("displayRow:") + id), QStringLiteral("slider"));
    auto *handle = slider ? slider->property("handle").value<QObject *>() : nullptr;
    if (!handle) {
        std::fprintf(stderr, "no slider\n");
        return 1;
    }
    waitFor([] { return false; }, 300); // let start-up's frames pass
    const QPointF start = centreInScene(handle);
    int timestamp = 1;
    auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButtons state, Qt::MouseButton button) {
        qt_handleMouseEvent(panel, at, panel->mapToGlobal(at), state, button, type, {}, timestamp += moveIntervalMs);
    };

    store.saveMs.clear();
    const auto [writtenBefore, cancelledBefore] = writtenBytes();
    const qsizetype framesBefore = frames.size();
    send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    const qint64 dragStart = clock.nsecsElapsed();
    QList<double> handling; // ms per move
    QList<std::pair<qint64, qint64>> spans; // each move's handling, ns
    int sent = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(moveIntervalMs);
    QObject::connect(&timer, &QTimer::timeout, &timer, [&] {
        // A triangle of 60 px either side of the start, 2 px a move: every move changes the value.
        const int phase = (sent * 2) % 240;
        const double dx = phase < 60 ? phase : phase < 180 ? 120 - phase : phase - 240;
        const qint64 before = clock.nsecsElapsed();
        send(QEvent::MouseMove, start + QPointF(dx, 0), Qt::LeftButton, Qt::NoButton);
        const qint64 after = clock.nsecsElapsed();
        handling.append(double(after - before) / 1e6);
        spans.append({before, after});
        if (++sent == moves)
            timer.stop();
    });
    timer.start();
    waitFor([&] { return sent == moves; }, 60'000);
    const qint64 dragEnd = clock.nsecsElapsed();
    send(QEvent::MouseButtonRelease, start, Qt::NoButton, Qt::LeftButton);
    // The last writes (90 ms later) and anything the store finishes after the drag.
    waitFor([] { return false; }, 1000);
    const auto [writtenAfter, cancelledAfter] = writtenBytes();

    QList<double> gaps; // ms between render passes during the drag
    double worstCaused = 0; // the longest late gap that holds a move's handling of more than 2 ms
    for (qsizetype i = std::max<qsizetype>(framesBefore, 1); i < frames.size(); ++i) {
        if (frames.at(i) > dragEnd)
            break;
        if (frames.at(i - 1) < dragStart)
            continue;
        const double gap = double(frames.at(i) - frames.at(i - 1)) / 1e6;
        gaps.append(gap);
        if (gap <= frameMs)
            continue;
        for (const auto &[from, to] : spans) {
            if (from >= frames.at(i - 1) && to <= frames.at(i) && double(to - from) / 1e6 > 2)
                worstCaused = std::max(worstCaused, gap);
        }
    }
    const double seconds = double(dragEnd - dragStart) / 1e9;
    const double level = app.model().displays().at(1).brightness;
    print("drag: %d moves in %.2f s, slider at %.1f %%\n", sent, seconds, level);
    print("drag: main thread per slider event: p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", quantile(handling, 0.5),
        quantile(handling, 0.99), quantile(handling, 1));
    print("drag: of which the save on the main thread: %lld saves, p50 %.2f ms, p99 %.2f ms, max %.2f ms\n",
        static_cast<long long>(store.saveMs.size()), quantile(store.saveMs, 0.5), quantile(store.saveMs, 0.99),
        quantile(store.saveMs, 1));
    print("drag: time between render passes: p50 %.1f ms, p99 %.1f ms, max %.1f ms; %lld over %.1f ms, the longest "
          "holding a slow event %.1f ms\n",
        quantile(gaps, 0.5), quantile(gaps, 0.99), quantile(gaps, 1),
        static_cast<long long>(std::count_if(gaps.cbegin(), gaps.cend(), [](double g) { return g > frameMs; })),
        frameMs, worstCaused);
    print("drag: write_bytes %lld, cancelled_write_bytes %lld\n", static_cast<long long>(writtenAfter - writtenBefore),
        static_cast<long long>(cancelledAfter - cancelledBefore));
    // The same for bench/app.sh to gather.
    print("result p50=%.3f p99=%.3f max=%.3f save50=%.3f save99=%.3f savemax=%.3f gapp99=%.2f gapmax=%.2f late=%lld "
          "caused=%.2f "
          "written=%lld seconds=%.3f\n",
        quantile(handling, 0.5), quantile(handling, 0.99), quantile(handling, 1), quantile(store.saveMs, 0.5),
        quantile(store.saveMs, 0.99), quantile(store.saveMs, 1), quantile(gaps, 0.99), quantile(gaps, 1),
        static_cast<long long>(std::count_if(gaps.cbegin(), gaps.cend(), [](double g) { return g > frameMs; })),
        worstCaused, static_cast<long long>(writtenAfter - writtenBefore), seconds);
    return 0;
}

// Times each open of the panel from the press on the tray icon (the icon's own window is the only
// widget here) to the panel's first frame after it is shown.
class OpenTimer : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress && qobject_cast<QWidget *>(watched)) {
            m_press.start();
        } else if (event->type() == QEvent::Show && watched->objectName() == u"panel") {
            auto *panel = qobject_cast<QWindow *>(watched);
            if (panel && !m_watched.contains(panel)) {
                m_watched.append(panel);
                new SignalCall(
                    panel, SIGNAL(frameSwapped()),
                    [this] {
                        if (!m_awaitingFrame)
                            return;
                        m_awaitingFrame = false;
                        print("open %.2f\n", m_press.isValid() ? double(m_press.nsecsElapsed()) / 1e6 : -1.0);
                    },
                    Qt::AutoConnection);
            }
            m_awaitingFrame = panel != nullptr;
        } else if (event->type() == QEvent::Hide && watched->objectName() == u"panel") {
            print("closed\n");
        }
        return false;
    }

private:
    QElapsedTimer m_press;
    QList<QWindow *> m_watched;
    bool m_awaitingFrame = false;
};

int tray(LumivaleApp &app)
{
    OpenTimer opens;
    qApp->installEventFilter(&opens);
    app.start(LumivaleApp::Presentation::tray);
    if (!waitFor([&] { return app.trayIcon() && !app.trayIcon()->geometry().isEmpty(); })) {
        print("tray none\n");
    } else {
        const QRect icon = app.trayIcon()->geometry();
        print("tray %d %d %d %d\n", icon.x(), icon.y(), icon.width(), icon.height());
    }
    return QApplication::exec();
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumivale"));
    QApplication::setQuitOnLastWindowClosed(false);
    const QStringList arguments = QCoreApplication::arguments();
    const bool withSettings = arguments.size() == 4 && arguments.at(3) == u"settings";
    if ((arguments.size() != 3 && !withSettings) || (arguments.at(1) != u"drag" && arguments.at(1) != u"tray")) {
        std::fprintf(stderr, "usage: %s drag <settings folder> [settings] | tray <settings folder>\n",
            qPrintable(arguments.value(0)));
        return 2;
    }
    auto store = std::make_shared<CountingStore>(arguments.at(2));
    LumivaleApp app(PlatformServices{store, instantBackend(), instantBackend(), fourDisplays(),
                        std::make_shared<ScriptedLoginItem>()},
        ViewLibrary::maker({QStringLiteral(LUMIVALE_VIEWS_FOLDER)}));
    return arguments.at(1) == u"drag" ? drag(app, *store, withSettings) : tray(app);
}

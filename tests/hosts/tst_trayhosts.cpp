#include "DdcEmulator.h"
#include "DesktopFiles.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include <xcb/xcb.h>

// The real application under the tray hosts a desktop runs: lxqt-panel and xfce4-panel (StatusNotifier
// hosts) and trayer (an XEmbed tray), each on a virtual X server of its own with openbox, a session bus of
// its own and a home of its own, and an emulated monitor behind the real ddcutil. Everything is seen as
// the user sees it: the icon's pixels on the screen, clicks and the wheel through the X server, windows
// through their X11 properties.
namespace {

constexpr int patience = 30'000; // ms; only ever a bound on waiting
const QSize screen(1280, 800);
constexpr int bus = 5; // the emulated monitor's
const QString monitorTip = QStringLiteral("LV DESK 24 50\u00a0%"); // its EDID's name, at its brightness

struct Host {
    QString program;
    bool statusNotifier = false; // else an XEmbed tray
    bool taskList = false; // shows a button per window
    QString desktop; // XDG_CURRENT_DESKTOP, as the desktop's session sets it
};
const QHash<QString, Host> hosts{
    {QStringLiteral("lxqt-panel"), {QStringLiteral("lxqt-panel"), true, true, QStringLiteral("LXQt")}},
    {QStringLiteral("xfce4-panel"), {QStringLiteral("xfce4-panel"), true, true, QStringLiteral("XFCE")}},
    {QStringLiteral("trayer"), {QStringLiteral("trayer"), false, false, {}}},
};

// A bottom panel with a task list and the tray at its right end.
const QByteArray lxqtPanel = R"([General]
__userfile__=true

[panel1]
plugins=taskbar,statusnotifier
position=Bottom
desktop=0
panelSize=32
iconSize=22

[taskbar]
type=taskbar
groupingEnabled=false

[statusnotifier]
type=statusnotifier
alignment=Right
)";

const QByteArray xfcePanel = R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=8;x=640;y=784"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="32"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
        <value type="int" value="2"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="tasklist">
      <property name="grouping" type="uint" value="0"/>
      <property name="expand" type="bool" value="true"/>
    </property>
    <property name="plugin-2" type="string" value="systray"/>
  </property>
</channel>
)";

QString xfconfd()
{
    for (const QString &lib : QDir(QStringLiteral("/usr/lib")).entryList({QStringLiteral("*-linux-*")}, QDir::Dirs)) {
        const QString path = QStringLiteral("/usr/lib/%1/xfce4/xfconf/xfconfd").arg(lib);
        if (QFile::exists(path))
            return path;
    }
    return QFile::exists(QStringLiteral("/usr/lib/xfce4/xfconf/xfconfd"))
        ? QStringLiteral("/usr/lib/xfce4/xfconf/xfconfd")
        : QString();
}

// The screen as Xvfb keeps it in its frame buffer file (XWD: a header, a colour map, then 32-bit pixels).
QImage frameOf(const QString &file)
{
    QFile xwd(file);
    if (!xwd.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = xwd.readAll();
    const auto field = [&data](int index) {
        const auto *bytes = reinterpret_cast<const uchar *>(data.constData()) + index * 4;
        return quint32(bytes[0]) << 24 | quint32(bytes[1]) << 16 | quint32(bytes[2]) << 8 | bytes[3];
    };
    if (data.size() < 100)
        return {};
    const quint32 width = field(4);
    const quint32 height = field(5);
    const quint32 bytesPerLine = field(12);
    const qsizetype pixels = qsizetype(field(0)) + qsizetype(field(19)) * 12;
    if (field(11) != 32 || pixels + qsizetype(bytesPerLine) * height > data.size())
        return {};
    return QImage(reinterpret_cast<const uchar *>(data.constData()) + pixels, int(width), int(height),
        int(bytesPerLine), QImage::Format_RGB32)
        .copy();
}

// The grey of the sun in src/app/icons/symbolic-*.svg.
const QColor sunGrey(0x76, 0x76, 0x76);

// Where the tray's sun (drawn on whole pixels in one colour, so with no tints between: our grey, or
// the colour a host gives a symbolic icon) is drawn inside area, or an empty rectangle. A match as
// large as a panel is the panel's own colour, not the icon.
QRect sunIn(const QImage &frame, const QRect &area, const QColor &sun = sunGrey)
{
    QRect found;
    int count = 0;
    const QRect inside = area & frame.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor colour = frame.pixelColor(x, y);
            const auto near = [](int channel, int wanted) { return std::abs(channel - wanted) <= 6; };
            if (near(colour.red(), sun.red()) && near(colour.green(), sun.green()) && near(colour.blue(), sun.blue())) {
                found |= QRect(x, y, 1, 1);
                ++count;
            }
        }
    }
    if (found.width() > 64 || found.height() > 64)
        return {};
    return count >= 20 ? found : QRect();
}

// How far apart two rectangles are (0 when they touch or overlap).
int gapBetween(const QRect &a, const QRect &b)
{
    const int dx = std::max({0, b.left() - a.right() - 1, a.left() - b.right() - 1});
    const int dy = std::max({0, b.top() - a.bottom() - 1, a.top() - b.bottom() - 1});
    return std::max(dx, dy);
}

QString describe(const QRect &rect)
{
    return QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

// Every string in a D-Bus value as QtDBus hands it over.
QStringList stringsIn(const QVariant &value)
{
    if (value.canConvert<QDBusVariant>())
        return stringsIn(value.value<QDBusVariant>().variant());
    if (value.metaType() == QMetaType::fromType<QString>())
        return {value.toString()};
    if (value.metaType() == QMetaType::fromType<QStringList>())
        return value.toStringList();
    if (!value.canConvert<QDBusArgument>())
        return {};
    const auto argument = value.value<QDBusArgument>();
    QStringList found;
    if (argument.currentType() == QDBusArgument::StructureType) {
        argument.beginStructure();
        while (!argument.atEnd())
            found += stringsIn(argument.asVariant());
        argument.endStructure();
    } else if (argument.currentType() == QDBusArgument::ArrayType) {
        argument.beginArray();
        while (!argument.atEnd())
            found += stringsIn(argument.asVariant());
        argument.endArray();
    }
    return found;
}

// The labels of a com.canonical.dbusmenu layout (ia{sv}av), depth first, separators left out.
QStringList labelsIn(const QDBusArgument &layout)
{
    int id = -1;
    QVariantMap properties;
    QStringList labels;
    layout.beginStructure();
    layout >> id >> properties;
    const QString label = properties.value(QStringLiteral("label")).toString().remove(u'_').remove(u'&');
    if (!label.isEmpty())
        labels.append(label);
    layout.beginArray();
    while (!layout.atEnd()) {
        QDBusVariant child;
        layout >> child;
        labels += labelsIn(child.variant().value<QDBusArgument>());
    }
    layout.endArray();
    layout.endStructure();
    return labels;
}

// One desktop session on a virtual X server: the window manager, a session bus, a home, the emulated
// monitor, and, when asked, the tray host and the application.
class Session {
public:
    explicit Session(const QString &hostName)
        : m_hostName(hostName)
        , m_host(hosts.value(hostName))
    {
        QVERIFY(QFile::setPermissions(
            m_home.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        m_xvfb.setProcessEnvironment(withoutEmulator());
        m_xvfb.start(QStringLiteral("Xvfb"),
            {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                QStringLiteral("-noreset"), QStringLiteral("-fbdir"), m_frames.path(), QStringLiteral("-screen"),
                QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height())});
        QTRY_VERIFY_WITH_TIMEOUT(m_xvfb.canReadLine() || m_xvfb.state() == QProcess::NotRunning, patience);
        m_display = QStringLiteral(":") + QString::fromLatin1(m_xvfb.readLine()).trimmed();
        QVERIFY2(m_display.size() > 1, m_xvfb.readAllStandardError().constData());
        m_x = xcb_connect(qPrintable(m_display), nullptr);
        QVERIFY(m_x && !xcb_connection_has_error(m_x));

        // A session bus of its own, with the system's service files (xfconfd is started by hand).
        m_dbus.setProcessEnvironment(withoutEmulator());
        m_dbus.start(QStringLiteral("dbus-daemon"),
            {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address"),
                QStringLiteral("--address=unix:dir=") + m_home.path()});
        QTRY_VERIFY_WITH_TIMEOUT(m_dbus.canReadLine() || m_dbus.state() == QProcess::NotRunning, patience);
        m_address = QString::fromUtf8(m_dbus.readLine()).trimmed();
        QVERIFY2(!m_address.isEmpty(), m_dbus.readAllStandardError().constData());
        m_bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(m_address, m_busName));
        QVERIFY(m_bus->isConnected());

        QDir home(m_home.path());
        QVERIFY(home.mkpath(QStringLiteral("config/lxqt")));
        QVERIFY(home.mkpath(QStringLiteral("config/xfce4/xfconf/xfce-perchannel-xml")));
        QVERIFY(writeFile(home.filePath(QStringLiteral("config/lxqt/panel.conf")), lxqtPanel));
        QVERIFY(writeFile(
            home.filePath(QStringLiteral("config/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml")), xfcePanel));

        start(m_openbox, QStringLiteral("openbox"), {});
        const QDeadlineTimer deadline(patience);
        QByteArray supporting;
        while ((supporting = rootProperty("_NET_SUPPORTING_WM_CHECK")).isEmpty()
            && m_openbox.state() == QProcess::Running && !deadline.hasExpired())
            QTest::qWait(50);
        const QString ended = QStringLiteral("openbox ended (%1): ").arg(m_openbox.exitCode());
        QVERIFY2(m_openbox.state() == QProcess::Running, qPrintable(ended + QString::fromUtf8(m_openbox.readAll())));
        QVERIFY2(!supporting.isEmpty(), "openbox did not take the screen");

        // The monitor on bus 5, at 50 of 100.
        QByteArray hex = readFile(QStringLiteral(LUMIVALE_PLATFORM_TEST_DATA "/monitor-with-extension.hex"));
        const QByteArray edid = QByteArray::fromHex(hex.simplified().replace(' ', ""));
        QCOMPARE(edid.size(), 256);
        m_emulator.addMonitor(bus, edid, 50, 100);
        // The connector's own adapter, where the application looks for the connector's bus.
        const QString drm = QString::fromLocal8Bit(qgetenv("LUMIVALE_DDCEMU_DIR"))
            + QStringLiteral("/sys/class/drm/card0-DP-%1/i2c-%1").arg(bus);
        QVERIFY(QDir().mkpath(drm));
        QVERIFY(writeFile(QString::fromLocal8Bit(qgetenv("LUMIVALE_DDCEMU_DIR")) + QStringLiteral("/trace"), {}));
        m_ready = true;
    }

    ~Session()
    {
        for (QProcess *process : {&m_app, &m_hostProcess, &m_xfconfd, &m_openbox}) {
            process->kill();
            process->waitForFinished(patience);
        }
        m_bus.reset();
        QDBusConnection::disconnectFromBus(m_busName);
        if (m_x)
            xcb_disconnect(m_x);
        m_dbus.kill();
        m_dbus.waitForFinished(patience);
        m_xvfb.kill();
        m_xvfb.waitForFinished(patience);
    }

    bool ready() const { return m_ready; }
    // Where the session's user installs (XDG_DATA_HOME), and keeps the desktop's settings.
    QString home() const { return m_home.path(); }
    QString dataHome() const { return m_home.filePath(QStringLiteral("share")); }
    QString configHome() const { return m_home.filePath(QStringLiteral("config")); }
    QString display() const { return m_display; }

    // Starts the tray host and waits until it takes icons.
    bool startHost()
    {
        if (m_hostName == u"xfce4-panel")
            start(m_xfconfd, xfconfd(), {});
        QStringList arguments;
        if (m_hostName == u"trayer")
            arguments = {QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"),
                QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                QStringLiteral("--height"), QStringLiteral("32"), QStringLiteral("--SetDockType"),
                QStringLiteral("true")};
        // lxqt-panel 2.1 now and then never registers its own host with its watcher: such a start is
        // no session to test in, and is made once more.
        for (int attempt = 0; attempt < 2; ++attempt) {
            m_hostProcess.kill();
            m_hostProcess.waitForFinished(patience);
            start(m_hostProcess, m_host.program, arguments);
            const QDeadlineTimer deadline(patience);
            while (!deadline.hasExpired() && m_hostProcess.state() == QProcess::Running) {
                // trayer shows no window while it holds no icon.
                if (m_host.statusNotifier ? !hostArea().isEmpty() && statusNotifierHost() : xembedTray())
                    return true;
                QTest::qWait(50);
            }
        }
        qWarning("%s did not come up: %s", qPrintable(m_hostName), m_hostProcess.readAll().constData());
        return false;
    }

    // Starts the application; variables: more of its environment.
    void startApp(const QHash<QString, QString> &variables = {})
    {
        QProcessEnvironment environment = sessionEnvironment();
        // The emulator's own, so that the application and its ddcutil see the emulated monitor.
        for (const char *name : {"LD_PRELOAD", "LUMIVALE_DDCEMU_DIR"})
            environment.insert(QString::fromLatin1(name), QString::fromLocal8Bit(qgetenv(name)));
        const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
        if (!asan.isEmpty())
            environment.insert(QStringLiteral("ASAN_OPTIONS"),
                asan + QStringLiteral(":verify_asan_link_order=0:strict_string_checks=0"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("app-config")));
        for (auto variable = variables.begin(); variable != variables.end(); ++variable)
            environment.insert(variable.key(), variable.value());
        m_app.setProcessEnvironment(environment);
        m_app.setProcessChannelMode(QProcess::MergedChannels);
        m_app.start(QStringLiteral(LUMIVALE_EXECUTABLE), {});
        QVERIFY(m_app.waitForStarted(patience));
    }

    QString appOutput() { return QString::fromUtf8(m_app.readAll()); }
    bool appRunning() const { return m_app.state() == QProcess::Running; }

    // The host's own window (its panel), the largest visible one of its process.
    QRect hostArea() const
    {
        const QString name = m_hostName == u"trayer" ? QStringLiteral("^trayer$") : m_hostName;
        QRect largest;
        for (const QString &window : windows({QStringLiteral("--class"), name})) {
            const QRect area = geometryOf(window);
            if (area.width() * area.height() > largest.width() * largest.height())
                largest = area;
        }
        return largest;
    }

    // The icon as drawn on the screen inside the host's window.
    QRect icon(const QColor &colour = sunGrey) const { return sunIn(frame(), hostArea(), colour); }
    QImage frame() const { return frameOf(m_frames.filePath(QStringLiteral("Xvfb_screen0"))); }

    // The visible window titled exactly so that the window manager manages (menus stand on their own),
    // or none. Read through X directly: xdotool gives up on a tree whose windows come and go.
    xcb_window_t managed(const QString &title) const
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_x)).data->root;
        QList<xcb_window_t> candidates;
        for (const xcb_window_t frame : childrenOf(root)) {
            candidates.append(frame);
            candidates += childrenOf(frame);
        }
        for (const xcb_window_t window : candidates) {
            xcb_get_window_attributes_reply_t *attributes
                = xcb_get_window_attributes_reply(m_x, xcb_get_window_attributes(m_x, window), nullptr);
            const bool shown
                = attributes && !attributes->override_redirect && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            free(attributes);
            if (shown && propertyOf(window, XCB_ATOM_WM_NAME) == title.toUtf8())
                return window;
        }
        return XCB_WINDOW_NONE;
    }
    // Its rectangle on the screen, or an empty one.
    QRect window(const QString &title) const
    {
        const xcb_window_t window = managed(title);
        if (window == XCB_WINDOW_NONE)
            return {};
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_x)).data->root;
        xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(m_x, xcb_get_geometry(m_x, window), nullptr);
        xcb_translate_coordinates_reply_t *origin
            = xcb_translate_coordinates_reply(m_x, xcb_translate_coordinates(m_x, window, root, 0, 0), nullptr);
        const QRect rect
            = geometry && origin ? QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height) : QRect();
        free(geometry);
        free(origin);
        return rect;
    }
    // The names of its _NET_WM_STATE atoms.
    QStringList state(const QString &title) const
    {
        const xcb_window_t window = managed(title);
        QStringList names;
        if (window == XCB_WINDOW_NONE)
            return names;
        xcb_get_property_reply_t *state = xcb_get_property_reply(
            m_x, xcb_get_property(m_x, false, window, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 32), nullptr);
        if (state) {
            const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(state));
            for (int a = 0; a < xcb_get_property_value_length(state) / 4; ++a)
                names.append(atomName(atoms[a]));
        }
        free(state);
        return names;
    }
    // The windows on the screen over everything, without the window manager (menus, tooltips), each
    // with its _NET_WM_WINDOW_TYPE atoms' names.
    QList<QStringList> popups() const
    {
        QList<QStringList> found;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_x)).data->root;
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(m_x, xcb_query_tree(m_x, root), nullptr);
        if (!tree)
            return found;
        const xcb_window_t *children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            xcb_get_window_attributes_reply_t *attributes
                = xcb_get_window_attributes_reply(m_x, xcb_get_window_attributes(m_x, children[i]), nullptr);
            const bool shown
                = attributes && attributes->override_redirect && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            free(attributes);
            xcb_get_geometry_reply_t *geometry
                = xcb_get_geometry_reply(m_x, xcb_get_geometry(m_x, children[i]), nullptr);
            // Not the window manager's and toolkits' helper windows, which are tiny or off the screen.
            const bool visible = geometry && geometry->width >= 20 && geometry->height >= 20
                && QRect(QPoint(0, 0), screen)
                       .intersects(QRect(geometry->x, geometry->y, geometry->width, geometry->height));
            free(geometry);
            if (!shown || !visible)
                continue;
            QStringList types;
            xcb_get_property_reply_t *type = xcb_get_property_reply(m_x,
                xcb_get_property(m_x, false, children[i], atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 0, 16), nullptr);
            if (type) {
                const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(type));
                for (int a = 0; a < xcb_get_property_value_length(type) / 4; ++a)
                    types.append(atomName(atoms[a]));
            }
            free(type);
            found.append(types);
        }
        free(tree);
        return found;
    }
    // A tooltip is shown.
    bool toolTipShown() const
    {
        const QList<QStringList> shown = popups();
        return std::any_of(shown.cbegin(), shown.cend(),
            [](const QStringList &types) { return types.contains(u"_NET_WM_WINDOW_TYPE_TOOLTIP"); });
    }
    // A menu is shown: a popup that is no tooltip (Qt 6.4 gives a QMenu of its own no menu type).
    bool menuShown() const
    {
        const QList<QStringList> shown = popups();
        return std::any_of(shown.cbegin(), shown.cend(),
            [](const QStringList &types) { return !types.contains(u"_NET_WM_WINDOW_TYPE_TOOLTIP"); });
    }

    void xdotool(const QStringList &arguments) const { x11(QStringLiteral("xdotool"), arguments); }
    void pointAt(const QPoint &point) const
    {
        xdotool({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y())});
    }

    // The value last set on the monitor, -1 for none.
    int lastSet() const
    {
        int value = -1;
        for (const DdcEmulator::SetVcp &set : m_emulator.setVcps()) {
            if (set.bus == bus && set.feature == 0x10)
                value = set.value;
        }
        return value;
    }

    // Whether a ddcutil has read the monitor and ended.
    bool monitorRead() const
    {
        const QString dir = QString::fromLocal8Bit(qgetenv("LUMIVALE_DDCEMU_DIR"));
        const QByteArray reply = QByteArray("bus ") + QByteArray::number(bus) + ": read";
        if (!readFile(dir + QStringLiteral("/trace.log")).contains(reply))
            return false;
        const QByteArray mine = "LUMIVALE_DDCEMU_DIR=" + dir.toLocal8Bit() + '\0';
        const QString app = QString::number(m_app.processId());
        for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            if (pid == app || !pid.front().isDigit())
                continue;
            if ((readFile(QStringLiteral("/proc/%1/environ").arg(pid)) + '\0').contains(mine))
                return false;
        }
        return true;
    }

    // A call to the application's StatusNotifier item, as the host makes it on this bus.
    QDBusMessage callItem(const QString &interface, const QString &method, const QVariantList &arguments,
        const std::optional<QString> &path = std::nullopt) const
    {
        const QStringList items = statusNotifierItems();
        if (items.isEmpty())
            return {};
        const QString item = items.constFirst();
        const qsizetype slash = item.indexOf(u'/');
        const QString service = slash < 0 ? item : item.left(slash);
        const QString itemPath = slash < 0 ? QStringLiteral("/StatusNotifierItem") : item.mid(slash);
        QDBusMessage call = QDBusMessage::createMethodCall(service, path.value_or(itemPath), interface, method);
        call.setArguments(arguments);
        return m_bus->call(call, QDBus::Block, patience);
    }
    QVariant itemProperty(const QString &name) const
    {
        const QDBusMessage reply = callItem(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
            {QStringLiteral("org.kde.StatusNotifierItem"), name});
        return reply.arguments().isEmpty() ? QVariant() : reply.arguments().constFirst();
    }

private:
    static bool writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }
    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // This process's environment without the emulator, which only the application and its ddcutil load.
    static QProcessEnvironment withoutEmulator()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("LD_PRELOAD"));
        environment.remove(QStringLiteral("LUMIVALE_DDCEMU_DIR"));
        return environment;
    }

    // What every process of the session sees: this display and bus, the session's home, no emulator.
    QProcessEnvironment sessionEnvironment() const
    {
        QProcessEnvironment environment = withoutEmulator();
        for (const char *name : {"WAYLAND_DISPLAY", "SESSION_MANAGER", "QT_QUICK_BACKEND", "XDG_CONFIG_DIRS",
                 "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("HOME"), m_home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.path());
        environment.insert(QStringLiteral("DISPLAY"), m_display);
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("x11"));
        environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        environment.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
        if (!m_host.desktop.isEmpty())
            environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), m_host.desktop);
        return environment;
    }

    void start(QProcess &process, const QString &program, const QStringList &arguments) const
    {
        process.setProcessEnvironment(sessionEnvironment());
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        process.waitForStarted(patience);
    }

    QByteArray x11(const QString &program, const QStringList &arguments) const
    {
        QProcess tool;
        QProcessEnvironment environment = withoutEmulator();
        environment.insert(QStringLiteral("DISPLAY"), m_display);
        tool.setProcessEnvironment(environment);
        tool.start(program, arguments);
        return tool.waitForFinished(patience) ? tool.readAllStandardOutput() : QByteArray();
    }

    QStringList windows(const QStringList &how) const
    {
        const QByteArray found = x11(
            QStringLiteral("xdotool"), QStringList{QStringLiteral("search"), QStringLiteral("--onlyvisible")} + how);
        return QString::fromLatin1(found).split(u'\n', Qt::SkipEmptyParts);
    }

    QRect geometryOf(const QString &window) const
    {
        QHash<QString, int> values;
        const QByteArray shell
            = x11(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
        for (const QByteArray &line : shell.split('\n')) {
            const QList<QByteArray> pair = line.split('=');
            if (pair.size() == 2)
                values.insert(QString::fromLatin1(pair.at(0)), pair.at(1).toInt());
        }
        return QRect(values.value("X"), values.value("Y"), values.value("WIDTH"), values.value("HEIGHT"));
    }

    QByteArray rootProperty(const char *name) const
    {
        // Set, xprop says "NAME(TYPE): value"; else "NAME:  not found." or, before anyone made the atom,
        // "NAME:  no such atom on any window.".
        const QByteArray value = x11(QStringLiteral("xprop"), {QStringLiteral("-root"), QString::fromLatin1(name)});
        return value.startsWith(QByteArray(name) + '(') ? value : QByteArray();
    }

    xcb_atom_t atom(const char *name) const
    {
        xcb_intern_atom_reply_t *reply
            = xcb_intern_atom_reply(m_x, xcb_intern_atom(m_x, false, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return atom;
    }
    QString atomName(xcb_atom_t atom) const
    {
        xcb_get_atom_name_reply_t *reply = xcb_get_atom_name_reply(m_x, xcb_get_atom_name(m_x, atom), nullptr);
        const QString name = reply
            ? QString::fromLatin1(xcb_get_atom_name_name(reply), xcb_get_atom_name_name_length(reply))
            : QString();
        free(reply);
        return name;
    }

    QList<xcb_window_t> childrenOf(xcb_window_t parent) const
    {
        QList<xcb_window_t> children;
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(m_x, xcb_query_tree(m_x, parent), nullptr);
        if (tree) {
            const xcb_window_t *list = xcb_query_tree_children(tree);
            children = QList<xcb_window_t>(list, list + xcb_query_tree_children_length(tree));
        }
        free(tree);
        return children;
    }
    QByteArray propertyOf(xcb_window_t window, xcb_atom_t property) const
    {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            m_x, xcb_get_property(m_x, false, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
        const QByteArray value = reply
            ? QByteArray(static_cast<const char *>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply))
            : QByteArray();
        free(reply);
        return value;
    }

    bool xembedTray() const
    {
        const char name[] = "_NET_SYSTEM_TRAY_S0";
        xcb_intern_atom_reply_t *atom
            = xcb_intern_atom_reply(m_x, xcb_intern_atom(m_x, false, sizeof name - 1, name), nullptr);
        if (!atom)
            return false;
        xcb_get_selection_owner_reply_t *owner
            = xcb_get_selection_owner_reply(m_x, xcb_get_selection_owner(m_x, atom->atom), nullptr);
        const bool owned = owner && owner->owner != XCB_WINDOW_NONE;
        free(owner);
        free(atom);
        return owned;
    }

    bool statusNotifierHost() const
    {
        QDBusMessage get = QDBusMessage::createMethodCall(QStringLiteral("org.kde.StatusNotifierWatcher"),
            QStringLiteral("/StatusNotifierWatcher"), QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"));
        get << QStringLiteral("org.kde.StatusNotifierWatcher") << QStringLiteral("IsStatusNotifierHostRegistered");
        const QDBusMessage reply = m_bus->call(get, QDBus::Block, patience);
        return !reply.arguments().isEmpty() && reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
    }

    QStringList statusNotifierItems() const
    {
        QDBusMessage get = QDBusMessage::createMethodCall(QStringLiteral("org.kde.StatusNotifierWatcher"),
            QStringLiteral("/StatusNotifierWatcher"), QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"));
        get << QStringLiteral("org.kde.StatusNotifierWatcher") << QStringLiteral("RegisteredStatusNotifierItems");
        const QDBusMessage reply = m_bus->call(get, QDBus::Block, patience);
        return reply.arguments().isEmpty() ? QStringList() : stringsIn(reply.arguments().constFirst());
    }

    QString m_hostName;
    Host m_host;
    QTemporaryDir m_home;
    QTemporaryDir m_frames;
    QProcess m_xvfb;
    QString m_display;
    xcb_connection_t *m_x = nullptr;
    QProcess m_dbus;
    QString m_address;
    const QString m_busName = QStringLiteral("session ") + QString::number(++sessions);
    std::unique_ptr<QDBusConnection> m_bus;
    QProcess m_openbox;
    QProcess m_xfconfd;
    QProcess m_hostProcess;
    QProcess m_app;
    DdcEmulator m_emulator;
    bool m_ready = false;
    static inline int sessions = 0;
};

// Skips a host this release does not install.
#define REQUIRE_HOST(name)                                                                                             \
    do {                                                                                                               \
        if (QStandardPaths::findExecutable(hosts.value(name).program).isEmpty())                                       \
            QSKIP(qPrintable(QStringLiteral("%1 is not installed on this release").arg(name)));                        \
        if (name == u"xfce4-panel" && xfconfd().isEmpty())                                                             \
            QSKIP("xfconfd is not installed on this release");                                                         \
    } while (false)

} // namespace

class TestTrayHosts : public QObject {
    Q_OBJECT

    // Host and application up, the icon drawn in the host; the icon's rectangle on the screen.
    static std::optional<QRect> iconOf(Session &session)
    {
        QRect icon;
        const QDeadlineTimer deadline(patience);
        while (!deadline.hasExpired() && session.appRunning()) {
            icon = session.icon();
            if (!icon.isEmpty())
                return icon;
            QTest::qWait(50);
        }
        qWarning("no icon in %s: %s", qPrintable(describe(session.hostArea())), qPrintable(session.appOutput()));
        return std::nullopt;
    }

    // Where most cases start: the host up, then the application (variables: more of its
    // environment), until the host shows its icon.
    static std::optional<QRect> startWithIcon(Session &session, const QHash<QString, QString> &variables = {})
    {
        if (!session.ready() || !session.startHost()) {
            qWarning("the session or its host did not come up");
            return std::nullopt;
        }
        session.startApp(variables);
        return iconOf(session);
    }

    static void addHosts()
    {
        QTest::addColumn<QString>("host");
        for (const char *host : {"lxqt-panel", "xfce4-panel", "trayer"})
            QTest::newRow(host) << QString::fromLatin1(host);
    }

private Q_SLOTS:
    void initTestCase()
    {
        for (const char *tool : {"Xvfb", "xdotool", "xprop", "dbus-daemon", "openbox"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed; the tray host checks did not run").arg(tool)));
        }
        if (!DdcEmulator::ddcutil())
            QSKIP("/usr/bin/ddcutil is not installed (scripts/packages.txt installs it)");
    }

    void theIconIsShownByTheHost_data() { addHosts(); }
    void theIconIsShownByTheHost()
    {
        QFETCH(QString, host);
        REQUIRE_HOST(host);
        Session session(host);
        const std::optional<QRect> icon = startWithIcon(session);
        QVERIFY(icon);
        // Drawn at a tray icon's size.
        QVERIFY2(icon->width() >= 12 && icon->width() <= 40 && icon->height() >= 12 && icon->height() <= 40,
            qPrintable(describe(*icon)));
    }

    // A click on the icon opens the panel beside it (within 15 px), at scale 1 and 2.
    void aClickOpensThePanelAtTheIcon_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("scale");
        for (const char *host : {"lxqt-panel", "xfce4-panel", "trayer"}) {
            for (const char *scale : {"1", "2"})
                QTest::addRow("%s at %sx", host, scale) << QString::fromLatin1(host) << QString::fromLatin1(scale);
        }
    }
    void aClickOpensThePanelAtTheIcon()
    {
        QFETCH(QString, host);
        QFETCH(QString, scale);
        REQUIRE_HOST(host);
        Session session(host);
        const std::optional<QRect> icon = startWithIcon(session, {{QStringLiteral("QT_SCALE_FACTOR"), scale}});
        QVERIFY(icon);
        QVERIFY(session.window(QStringLiteral("Lumivale")).isEmpty());
        session.pointAt(icon->center());
        session.xdotool({QStringLiteral("click"), QStringLiteral("1")});

        // Where it stays once laid out: the same place in two readings in a row.
        QRect panel;
        const auto settled = [&] {
            const QRect now = session.window(QStringLiteral("Lumivale"));
            const bool stays = now.height() > 100 && now == panel;
            panel = now;
            return stays;
        };
        QTRY_VERIFY_WITH_TIMEOUT(settled(), patience);
        const QString where = QStringLiteral("the panel at %1, the icon at %2").arg(describe(panel), describe(*icon));
        QVERIFY2(gapBetween(panel, *icon) <= 15, qPrintable(where));
        QVERIFY2(!panel.intersects(*icon), qPrintable(where));
        QVERIFY2(QRect(QPoint(0, 0), screen).contains(panel), qPrintable(where));
        saveShot(session, QStringLiteral("panel-%1-%2x").arg(host, scale));
    }

    // Open, the panel is no window of the task list: its state says so, and the host's task list
    // shows no button for it.
    void thePanelIsNotInTheTaskList_data() { addHosts(); }
    void thePanelIsNotInTheTaskList()
    {
        QFETCH(QString, host);
        REQUIRE_HOST(host);
        Session session(host);
        const std::optional<QRect> icon = startWithIcon(session);
        QVERIFY(icon);
        // The task list: the host's window left of the tray.
        const QRect area = session.hostArea();
        const QRect taskList(area.left(), area.top(), std::max(0, icon->left() - area.left() - 40), area.height());
        const QImage before = session.frame().copy(taskList);
        session.pointAt(icon->center());
        session.xdotool({QStringLiteral("click"), QStringLiteral("1")});
        QTRY_VERIFY_WITH_TIMEOUT(
            session.state(QStringLiteral("Lumivale")).contains(u"_NET_WM_STATE_SKIP_TASKBAR"), patience);
        QVERIFY(session.state(QStringLiteral("Lumivale")).contains(u"_NET_WM_STATE_SKIP_PAGER"));
        if (!hosts.value(host).taskList)
            return;
        // A button would have been drawn by the time the window manager set the state.
        QVERIFY2(session.frame().copy(taskList) == before, "the task list changed when the panel opened");
    }

    // Installed, the icon is the themed symbolic one, which a GTK panel draws in its own text colour
    // (here a green of the user's style sheet) instead of the grey of our own pixels.
    void theInstalledIconTakesThePanelsColour()
    {
        REQUIRE_HOST(QStringLiteral("xfce4-panel"));
        Session session(QStringLiteral("xfce4-panel"));
        QVERIFY(session.ready());
        // As the package lays them out, in the user's data folder.
        const QString failure = installDesktopFiles(session.home());
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        const QColor green(0x00, 0xa0, 0x00);
        QVERIFY(QDir().mkpath(session.configHome() + QStringLiteral("/gtk-3.0")));
        QFile css(session.configHome() + QStringLiteral("/gtk-3.0/gtk.css"));
        QVERIFY(css.open(QIODevice::WriteOnly));
        css.write("* { color: " + green.name().toLatin1() + "; }\n");
        css.close();
        QVERIFY(session.startHost());
        session.startApp();
        QTRY_VERIFY_WITH_TIMEOUT(
            stringsIn(session.itemProperty(QStringLiteral("IconName"))).contains(u"org.lumivale.Lumivale-symbolic"),
            patience);
        QTRY_VERIFY2_WITH_TIMEOUT(!session.icon(green).isEmpty(), qPrintable(session.appOutput()), patience);
        QVERIFY(session.icon().isEmpty());
        const QRect icon = session.icon(green);
        QVERIFY2(icon.width() >= 12 && icon.width() <= 40 && icon.height() >= 12 && icon.height() <= 40,
            qPrintable(describe(icon)));
    }

    // Started before the host (as at login), the application shows its panel as a window, and puts its
    // icon in the host once the host comes.
    void aHostThatComesLaterGetsTheIcon_data() { addHosts(); }
    void aHostThatComesLaterGetsTheIcon()
    {
        QFETCH(QString, host);
        REQUIRE_HOST(host);
        Session session(host);
        QVERIFY(session.ready());
        session.startApp();
        QTRY_VERIFY2_WITH_TIMEOUT(!session.window(QStringLiteral("Lumivale")).isEmpty() || !session.appRunning(),
            "without a tray the panel did not show as a window", patience);
        QVERIFY(session.startHost());
        const std::optional<QRect> icon = iconOf(session);
        QVERIFY(icon);
        // The window that stood in for the icon steps back.
        QTRY_VERIFY_WITH_TIMEOUT(session.window(QStringLiteral("Lumivale")).isEmpty(), patience);
        // And the icon acts: its first click opens the panel.
        session.pointAt(icon->center());
        session.xdotool({QStringLiteral("click"), QStringLiteral("1")});
        QTRY_VERIFY2_WITH_TIMEOUT(
            session.window(QStringLiteral("Lumivale")).height() > 100, qPrintable(session.appOutput()), patience);
    }

    // One notch of the wheel on the icon moves the monitor by the panel's page step (10).
    void theWheelOnTheIconMovesTheBrightness_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("value");
        for (const char *host : {"lxqt-panel", "xfce4-panel", "trayer"}) {
            QTest::addRow("%s, up", host) << QString::fromLatin1(host) << "4" << 60;
            QTest::addRow("%s, down", host) << QString::fromLatin1(host) << "5" << 40;
        }
    }
    void theWheelOnTheIconMovesTheBrightness()
    {
        QFETCH(QString, host);
        QFETCH(QString, button);
        QFETCH(int, value);
        REQUIRE_HOST(host);
        Session session(host);
        const std::optional<QRect> icon = startWithIcon(session);
        QVERIFY(icon);
        // The monitor read first, so that the turn moves from its value: its ddcutil has ended, and
        // where the host can say so, the tooltip shows the value.
        QTRY_VERIFY_WITH_TIMEOUT(session.monitorRead(), patience);
        QTRY_VERIFY_WITH_TIMEOUT(!hosts.value(host).statusNotifier
                || stringsIn(session.itemProperty(QStringLiteral("ToolTip"))).join(u' ').contains(monitorTip),
            patience);
        if (host == u"xfce4-panel") {
            // Its tray turns only smooth scrolling into Scroll calls, and the wheel buttons that
            // XTest presses are not smooth (nor is there an input device here that is): the call is
            // the one its systray plugin makes for a notch, GTK's scroll step, negative up.
            const int step = button == u"4" ? -1 : 1;
            const QDBusMessage reply = session.callItem(QStringLiteral("org.kde.StatusNotifierItem"),
                QStringLiteral("Scroll"), {step, QStringLiteral("vertical")});
            QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
        } else {
            session.pointAt(icon->center());
            session.xdotool({QStringLiteral("click"), button});
        }
        QTRY_COMPARE_WITH_TIMEOUT(session.lastSet(), value, patience);
    }

    // Hovering the icon shows the tooltip, which names the monitor and its brightness.
    void theTooltipNamesTheDisplays_data() { addHosts(); }
    void theTooltipNamesTheDisplays()
    {
        QFETCH(QString, host);
        REQUIRE_HOST(host);
        Session session(host);
        const std::optional<QRect> icon = startWithIcon(session);
        QVERIFY(icon);
        if (hosts.value(host).statusNotifier) {
            // What the host shows, as it reads it.
            QString tip;
            const auto named = [&] {
                tip = stringsIn(session.itemProperty(QStringLiteral("ToolTip"))).join(u' ');
                return tip.contains(monitorTip);
            };
            QTRY_VERIFY2_WITH_TIMEOUT(named(), qPrintable(tip + u'\n' + session.appOutput()), patience);
        }
        QVERIFY(!session.toolTipShown());
        session.pointAt(icon->center() + QPoint(1, 0));
        session.pointAt(icon->center());
        QTRY_VERIFY_WITH_TIMEOUT(session.toolTipShown(), patience);
    }

    // The icon's menu (a right click) has its items, and they act: Settings… opens the settings window.
    void theMenuHasItsItems_data() { addHosts(); }
    void theMenuHasItsItems()
    {
        QFETCH(QString, host);
        REQUIRE_HOST(host);
        Session session(host);
        const std::optional<QRect> icon = startWithIcon(session);
        QVERIFY(icon);
        if (hosts.value(host).statusNotifier) {
            const QVariant menu = session.itemProperty(QStringLiteral("Menu"));
            const QString path = menu.value<QDBusVariant>().variant().value<QDBusObjectPath>().path();
            QVERIFY2(!path.isEmpty(), qPrintable(session.appOutput()));
            const QDBusMessage layout = session.callItem(
                QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("GetLayout"), {0, -1, QStringList()}, path);
            QVERIFY2(layout.arguments().size() == 2, qPrintable(layout.errorMessage()));
            QCOMPARE(labelsIn(layout.arguments().at(1).value<QDBusArgument>()),
                (QStringList{QStringLiteral("Sync Brightness"), QStringLiteral("Settings…"), QStringLiteral("Quit")}));
        }
        QVERIFY(!session.menuShown());
        session.pointAt(icon->center());
        session.xdotool({QStringLiteral("click"), QStringLiteral("3")});
        QTRY_VERIFY_WITH_TIMEOUT(session.menuShown(), patience);
        // The second item, past the check item and the separator.
        session.xdotool({QStringLiteral("key"), QStringLiteral("Down")});
        session.xdotool({QStringLiteral("key"), QStringLiteral("Down")});
        session.xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        QTRY_VERIFY2_WITH_TIMEOUT(
            !session.window(QStringLiteral("Lumivale Settings")).isEmpty(), qPrintable(session.appOutput()), patience);
    }

private:
    // With LUMIVALE_HOST_SHOTS set, the screen as it is now, in that folder.
    static void saveShot(const Session &session, const QString &name)
    {
        const QString folder = qEnvironmentVariable("LUMIVALE_HOST_SHOTS");
        if (!folder.isEmpty())
            session.frame().save(QDir(folder).filePath(name + QStringLiteral(".png")));
    }
};

QTEST_GUILESS_MAIN(TestTrayHosts)
#include "tst_trayhosts.moc"

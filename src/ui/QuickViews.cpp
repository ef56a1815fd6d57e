#include "ui/QuickViews.h"

#include "ui/AccessibleSlider.h"
#include "ui/DesktopKeysView.h"
#include "ui/LaunchAtLogin.h"
#include "ui/ObservedModel.h"
#include "ui/SchemeFollower.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QScreen>
#include <QSettings>
#include <QSysInfo>

namespace {

const QUrl moduleRoot(QStringLiteral("qrc:/qt/qml/Lumivale/"));

void chooseStyle()
{
    // macOS keeps its native style; elsewhere Fusion looks like the desktop around it. A style
    // chosen already (by the environment, or by an earlier instance) stays.
    if (QQuickStyle::name().isEmpty() && QSysInfo::productType() != u"macos")
        QQuickStyle::setStyle(QStringLiteral("Fusion"));
}

void load(QQuickView &view, const QString &file, const QVariantMap &properties)
{
    view.setInitialProperties(properties);
    view.setSource(moduleRoot.resolved(QUrl(file)));
    // Qt 6.4's controls start from their style's palette, not the application's (which follows the
    // desktop's scheme), and take the application's only at its next change: the dark text of a light
    // style on a dark window. Announcing the application's palette to the loaded view settles that.
    QEvent paletteChange(QEvent::ApplicationPaletteChange);
    QCoreApplication::sendEvent(&view, &paletteChange);
}

} // namespace

QuickViews::QuickViews(const Context &context)
    : m_context(context)
    , m_observed(std::make_unique<ObservedModel>(context.model))
    , m_scheme(std::make_unique<SchemeFollower>())
{
    QAccessible::installFactory(&AccessibleSlider::factory); // a second install is ignored
}

QuickViews::~QuickViews()
{
    // Views go before the engine and the model they show.
    delete m_settings.data();
    m_panel.reset();
    m_engine.reset();
}

std::unique_ptr<LumivaleViews> QuickViews::make(const Context &context, QString &)
{
    return std::make_unique<QuickViews>(context);
}

QQmlEngine &QuickViews::engine()
{
    if (!m_engine) {
        chooseStyle();
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    }
    return *m_engine;
}

QWindow &QuickViews::panel()
{
    if (!m_panel) {
        // Escape closes the panel through its own key handling (MenuBarView).
        m_panel = std::make_unique<DesktopKeysView>(&engine(), false);
        load(*m_panel, QStringLiteral("MenuBarView.qml"),
            {{QStringLiteral("model"), QVariant::fromValue(m_observed.get())},
                {QStringLiteral("app"), QVariant::fromValue(&m_context.app)}});
        m_panel->setResizeMode(QQuickView::SizeViewToRootObject);
    }
    return *m_panel;
}

QWindow &QuickViews::settings()
{
    if (!m_settings) {
        // View-owned state (the login status and error, the editors' working lists) lives with
        // this view and ends when the window closes.
        auto *view = new DesktopKeysView(&engine(), true);
        load(*view, QStringLiteral("SettingsView.qml"),
            {{QStringLiteral("model"), QVariant::fromValue(m_observed.get())},
                {QStringLiteral("launchAtLogin"), QVariant::fromValue(new LaunchAtLogin(m_context.loginItem, view))},
                {QStringLiteral("app"), QVariant::fromValue(&m_context.app)}});
        view->setObjectName(QStringLiteral("settings"));
        view->setTitle(QCoreApplication::translate("QuickViews", "Lumivale Settings"));
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(520, 440);
        if (QQuickItem *root = view->rootObject())
            view->setMinimumSize(root->property("minimumSize").toSize());
        restoreState(*view);
        m_settings = view;
        // Closing is the only way it is hidden.
        QObject::connect(view, &QWindow::visibleChanged, view, [this, view](bool visible) {
            if (visible)
                return;
            saveState(*view);
            view->deleteLater();
        });
    }
    return *m_settings;
}

namespace {

const QString sizeKey = QStringLiteral("settingsWindow/size");
const QString screenKey = QStringLiteral("settingsWindow/screen");

std::unique_ptr<QSettings> stateAt(const QString &file)
{
    if (file.isEmpty())
        return nullptr;
    QDir().mkpath(QFileInfo(file).path());
    return std::make_unique<QSettings>(
        file, file.endsWith(QStringLiteral(".ini")) ? QSettings::IniFormat : QSettings::NativeFormat);
}

} // namespace

void QuickViews::restoreState(QWindow &window) const
{
    const std::unique_ptr<QSettings> state = stateAt(m_context.windowStateFile);
    if (!state)
        return;
    QScreen *screen = window.screen();
    const QString screenName = state->value(screenKey).toString();
    for (QScreen *candidate : QGuiApplication::screens()) {
        if (!screenName.isEmpty() && candidate->name() == screenName)
            screen = candidate;
    }
    const QSize saved = state->value(sizeKey).toSize();
    if (!saved.isValid() || !screen)
        return;
    // Never smaller than the form needs, nor larger than the screen it opens on now.
    const QRect area = screen->availableGeometry();
    const QSize size = saved.expandedTo(window.minimumSize()).boundedTo(area.size());
    if (screen != window.screen()) {
        window.setScreen(screen);
        window.setPosition(area.center() - QPoint(size.width() / 2, size.height() / 2));
    }
    window.resize(size);
}

void QuickViews::saveState(const QWindow &window) const
{
    const std::unique_ptr<QSettings> state = stateAt(m_context.windowStateFile);
    if (!state)
        return;
    state->setValue(sizeKey, window.size());
    if (window.screen())
        state->setValue(screenKey, window.screen()->name());
}

QWindow *QuickViews::settingsWindow() const
{
    return m_settings.data();
}

void QuickViews::setPanelAvailableHeight(int height)
{
    if (QQuickItem *root = m_panel ? m_panel->rootObject() : nullptr)
        root->setProperty("availableHeight", height);
}

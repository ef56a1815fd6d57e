#pragma once

#include "ListedDisplays.h"
#include "ScriptedBackend.h"
#include "ScriptedLoginItem.h"
#include "app/LumivaleApp.h"
#include "calibration/SettingsStore.h"
#include "displays/DisplayManager.h"
#include "model/AppModel.h"
#include "ui/QuickViews.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <memory>

constexpr int patience = 20'000; // ms; only ever a bound on waiting

inline const OnlineDisplay externalMonitor{2, 7789, 9030, 16843009, false};
inline const QString externalID = DisplayManager::identityString(7789, 9030, 16843009, 2);
inline const OnlineDisplay builtInPanel{1, 1552, 41240, 0, true};
inline const QString builtInID = DisplayManager::identityString(1552, 41240, 0, 1);

// The real application over a settings folder of its own, scripted back-ends and listed displays.
struct UiRig {
    explicit UiRig(QList<OnlineDisplay> online = {}, std::unique_ptr<LoginItem> loginItem = nullptr,
        LumivaleApp::Presentation presentation = LumivaleApp::Presentation::automatic,
        const QString &windowStateFile = {})
    {
        clock.start();
        source->online = std::move(online);
        source->screenList = {{2, QStringLiteral("DELL U2720Q")}};
        if (!loginItem)
            loginItem = std::make_unique<ScriptedLoginItem>();
        app = std::make_unique<LumivaleApp>(PlatformServices{std::make_shared<SettingsStore>(folder.path()), ddc,
                                                builtIn, source, std::move(loginItem)},
            &QuickViews::make);
        app->setWindowStateFile(windowStateFile);
        app->start(presentation);
    }
    ~UiRig()
    {
        app.reset();
        ScriptedBackend::letEverythingEnd({&ddc, &builtIn});
    }

    AppModel &model() const { return app->model(); }
    // The application's windows as the Qt Quick scenes they are.
    QQuickWindow *panel() const { return qobject_cast<QQuickWindow *>(app->panel()); }
    QQuickWindow *settingsWindow() const { return qobject_cast<QQuickWindow *>(app->settingsWindow()); }
    QQuickItem *panelRoot() const { return panel()->contentItem()->childItems().value(0); }

    QTemporaryDir folder;
    QElapsedTimer clock;
    std::shared_ptr<ScriptedBackend> ddc = std::make_shared<ScriptedBackend>(clock);
    std::shared_ptr<ScriptedBackend> builtIn = std::make_shared<ScriptedBackend>(clock);
    std::shared_ptr<ListedDisplays> source = std::make_shared<ListedDisplays>();
    std::unique_ptr<LumivaleApp> app;
};

// The first item under root, in the visual tree, with this objectName.
inline QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    for (QQuickItem *child : root->childItems()) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

// Every visible item under root with this objectName, in tree order.
inline QList<QQuickItem *> findVisibleItems(QQuickItem *root, const QString &name)
{
    QList<QQuickItem *> found;
    if (!root)
        return found;
    for (QQuickItem *child : root->childItems()) {
        if (!child->isVisible())
            continue;
        if (child->objectName() == name)
            found.append(child);
        found.append(findVisibleItems(child, name));
    }
    return found;
}

// The centre of item in its window's coordinates.
inline QPoint centreOf(const QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// Scrolls every flickable around item so that item shows, as a user scrolls to what they click.
inline void scrollIntoView(QQuickItem *item)
{
    for (QQuickItem *view = item->parentItem(); view; view = view->parentItem()) {
        if (!view->inherits("QQuickFlickable"))
            continue;
        const QRectF area = item->mapRectToItem(view, QRectF(0, 0, item->width(), item->height()));
        const qreal contentY = view->property("contentY").toReal();
        if (area.bottom() > view->height())
            view->setProperty("contentY", contentY + area.bottom() - view->height());
        else if (area.top() < 0)
            view->setProperty("contentY", contentY + area.top());
    }
}

// Clicks item once its window has laid out what the last change moved, scrolled into view.
inline void click(QQuickItem *item)
{
    QVERIFY(item);
    QVERIFY(QQuickTest::qWaitForPolish(item->window(), patience));
    scrollIntoView(item);
    QVERIFY(QQuickTest::qWaitForPolish(item->window(), patience));
    QTest::mouseClick(item->window(), Qt::LeftButton, {}, centreOf(item));
}

// Opens the settings window and gives its form.
inline QQuickItem *openSettings(UiRig &rig)
{
    rig.app->openWindow(LumivaleApp::settingsIdentifier);
    QQuickWindow *window = rig.settingsWindow();
    if (!window || !QTest::qWaitForWindowExposed(window))
        return nullptr;
    return window->contentItem()->childItems().value(0);
}

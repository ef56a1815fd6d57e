#pragma once

#include <QString>

#include <functional>
#include <memory>

class AppModel;
class LoginItem;
class QObject;
class QWindow;

// The application's views, the panel and the settings window, as LumivaleApp uses them. They are Qt
// Quick scenes and live in a library of their own (lumivale-views), loaded when a view is first
// needed: a tray icon alone carries neither Qt Quick nor the QML engine. Main thread only.
class LumivaleViews {
public:
    // What the views show and call: the model, the login item behind the settings form, and the
    // object whose openWindow(), terminate() and closePanel() the panel's controls call. All three
    // outlive the views.
    struct Context {
        AppModel &model;
        LoginItem &loginItem;
        QObject &app;
        // Where the settings window's size and screen are kept between runs (an INI file; a plist
        // on macOS); empty: not kept.
        QString windowStateFile = {};
    };
    // Makes the views, or gives null and the reason why it could not.
    using Maker = std::function<std::unique_ptr<LumivaleViews>(const Context &context, QString &error)>;

    virtual ~LumivaleViews() = default;

    // The panel, made on the first call and kept.
    virtual QWindow &panel() = 0;
    // The settings window, made when none is open; it deletes itself once hidden.
    virtual QWindow &settings() = 0;
    // The open settings window, or null.
    virtual QWindow *settingsWindow() const = 0;
    // The most the panel's content may take in height; its rows scroll beyond it.
    virtual void setPanelAvailableHeight(int height) = 0;

    // The library's entry points: a function returning the version it was built as (a C string),
    // and a function of type MakeFunction.
    static constexpr const char *versionEntry = "lumivale_views_version";
    static constexpr const char *makeEntry = "lumivale_make_views";
    using VersionFunction = const char *(*)();
    using MakeFunction = LumivaleViews *(*)(const Context &context);
};

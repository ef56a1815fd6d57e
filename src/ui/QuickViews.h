#pragma once

#include "ui/LumivaleViews.h"

#include <QPointer>

#include <memory>

class ObservedModel;
class SchemeFollower;
class QQmlEngine;
class QQuickView;

// The views as Qt Quick scenes of the QML module "Lumivale", on one QML engine made with the first
// of them. The library lumivale-views makes them for the executable; the tests and tools that link
// the views make them directly (make()). Needs a QApplication; main thread only.
class QuickViews final : public LumivaleViews {
public:
    explicit QuickViews(const Context &context);
    ~QuickViews() override;

    QWindow &panel() override;
    QWindow &settings() override;
    QWindow *settingsWindow() const override;
    void setPanelAvailableHeight(int height) override;

    // A Maker that never fails.
    static std::unique_ptr<LumivaleViews> make(const Context &context, QString &error);

private:
    QQmlEngine &engine();
    // The settings window's size and screen, from the last run and for the next.
    void restoreState(QWindow &window) const;
    void saveState(const QWindow &window) const;

    Context m_context;
    std::unique_ptr<ObservedModel> m_observed;
    // The palette on the desktop's colour scheme, from before the first view loads.
    std::unique_ptr<SchemeFollower> m_scheme;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickView> m_panel;
    QPointer<QQuickView> m_settings;
};

#pragma once

#include <QQuickView>

// A Qt Quick view with the keys desktop windows have. Return and keypad Enter press the focused
// button, switch or check box as Space does: Qt Quick's controls take only Space. With
// closeOnEscape, an Escape that nothing in the view took (no popup, no control) closes the window,
// which then asks about what closing would lose as any close does. Main thread only.
class DesktopKeysView : public QQuickView {
    Q_OBJECT

public:
    DesktopKeysView(QQmlEngine *engine, bool closeOnEscape);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    // Whether event is a Return or Enter that stands for Space here.
    bool pressesButton(const QKeyEvent &event) const;

    bool m_closeOnEscape;
    // A Return or Enter was pressed as Space, so its release is one too, wherever the focus went.
    int m_pressedAsSpace = 0;
};

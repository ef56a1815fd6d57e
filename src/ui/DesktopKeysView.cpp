/*
 * Passes Return and Enter on as Space while a button has the focus, and can close the window on an
 * Escape left unaccepted. The press decides by the focus and remembers its key; the release goes
 * by that memory alone, so both halves reach Qt Quick as the same key.
 */
#include "ui/DesktopKeysView.h"

#include <QKeyEvent>
#include <QQuickItem>

namespace {

bool isReturn(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

QKeyEvent asSpace(const QKeyEvent &event)
{
    return QKeyEvent(event.type(), Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), event.isAutoRepeat());
}

} // namespace

DesktopKeysView::DesktopKeysView(QQmlEngine *engine, bool closeOnEscape)
    : QQuickView(engine, nullptr)
    , m_closeOnEscape(closeOnEscape)
{
}

bool DesktopKeysView::pressesButton(const QKeyEvent &event) const
{
    // Keypad Enter comes with the keypad modifier; with any other modifier it is a shortcut.
    if (!isReturn(event.key()) || (event.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    const QQuickItem *focused = activeFocusItem();
    // Matching by class name also covers types derived from the button base.
    return focused && focused->isEnabled() && focused->inherits("QQuickAbstractButton");
}

void DesktopKeysView::keyPressEvent(QKeyEvent *event)
{
    if (pressesButton(*event)) {
        QKeyEvent space = asSpace(*event);
        QQuickView::keyPressEvent(&space);
        // The sender sees only the original event, so the answer given to the Space is copied
        // back.
        event->setAccepted(space.isAccepted());
        if (!event->isAutoRepeat())
            m_pressedAsSpace = event->key();
        return;
    }
    QQuickView::keyPressEvent(event);
    if (m_closeOnEscape && !event->isAccepted() && event->key() == Qt::Key_Escape
        && event->modifiers() == Qt::NoModifier) {
        event->accept();
        close();
    }
}

void DesktopKeysView::keyReleaseEvent(QKeyEvent *event)
{
    if (m_pressedAsSpace != 0 && event->key() == m_pressedAsSpace) {
        // A held key can send auto-repeat releases; the memory lasts until the real one.
        if (!event->isAutoRepeat())
            m_pressedAsSpace = 0;
        QKeyEvent space = asSpace(*event);
        QQuickView::keyReleaseEvent(&space);
        event->setAccepted(space.isAccepted());
        return;
    }
    QQuickView::keyReleaseEvent(event);
}

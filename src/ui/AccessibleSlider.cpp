/*
 * Stands between assistive technology and a QML slider: reads are answered live from the slider's
 * properties, and changes are passed to a function the slider declares. The factory picks out
 * sliders that have that function. Increase and Decrease both run through setCurrentValue, which
 * checks and clamps the request before it calls the function. Nothing here writes "value" itself,
 * so currentValue shows a change only once the slider's side has applied it.
 */
#include "ui/AccessibleSlider.h"

#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>

namespace {

// A QML function with an untyped parameter appears in the meta-object as taking a QVariant.
// indexOfMethod needs this exact normalized signature, and setCurrentValue calls the same function
// by name, so the two must change together.
constexpr char handler[] = "setFromAssistiveTechnology(QVariant)";
constexpr double step = 1; // one percent per Increase or Decrease

} // namespace

AccessibleSlider::AccessibleSlider(QQuickItem *slider)
    : QAccessibleObject(slider)
{
}

QAccessibleInterface *AccessibleSlider::factory(const QString &className, QObject *object)
{
    auto *item = qobject_cast<QQuickItem *>(object);
    // Qt tries the factory with each class name from the most derived upwards, so a slider
    // declared in QML is matched when its base QQuickSlider comes round. Null leaves the object to
    // other factories.
    if (className != u"QQuickSlider" || !item || item->metaObject()->indexOfMethod(handler) < 0)
        return nullptr;
    return new AccessibleSlider(item);
}

// The cast is sound because the constructor only takes a QQuickItem. The result is null once the
// slider is destroyed, and the callers here don't check for that, so they need a live slider.
QQuickItem *AccessibleSlider::item() const
{
    return static_cast<QQuickItem *>(object());
}

QObject *AccessibleSlider::attached() const
{
    // QML makes the attached object a child of the item. Its class is private to Qt Quick, so it
    // is recognised by class name.
    const QObjectList children = item()->children();
    const auto found = std::find_if(children.begin(), children.end(),
        [](const QObject *child) { return child->inherits("QQuickAccessibleAttached"); });
    return found == children.end() ? nullptr : *found;
}

QWindow *AccessibleSlider::window() const
{
    return item()->window();
}

QAccessibleInterface *AccessibleSlider::parent() const
{
    // The nearest ancestor in the accessibility tree: Qt Quick gives no interface for items that
    // are not in it, and the window stands for its content item.
    QQuickWindow *window = item()->window();
    for (QQuickItem *up = item()->parentItem(); up; up = up->parentItem()) {
        // Tested before the item's own interface, so the search ends at the window once it reaches
        // the content item.
        if (window && up == window->contentItem())
            return QAccessible::queryAccessibleInterface(window);
        if (QAccessibleInterface *interface = QAccessible::queryAccessibleInterface(up))
            return interface;
    }
    return nullptr;
}

// The slider is a leaf: child, childCount and indexOfChild have to agree on that.
QAccessibleInterface *AccessibleSlider::child(int) const
{
    return nullptr;
}

int AccessibleSlider::childCount() const
{
    return 0;
}

int AccessibleSlider::indexOfChild(const QAccessibleInterface *) const
{
    return -1;
}

QString AccessibleSlider::text(QAccessible::Text type) const
{
    QObject *texts = attached();
    if (!texts)
        return {};
    if (type == QAccessible::Name)
        return texts->property("name").toString();
    if (type == QAccessible::Description)
        return texts->property("description").toString();
    return {};
}

QRect AccessibleSlider::rect() const
{
    const QQuickItem *slider = item();
    if (!slider->window() || !slider->isVisible())
        return {};
    const QPoint topLeft = slider->window()->mapToGlobal(slider->mapToScene(QPointF(0, 0)).toPoint());
    return {topLeft, QSize(qRound(slider->width()), qRound(slider->height()))};
}

QAccessible::Role AccessibleSlider::role() const
{
    return QAccessible::Slider;
}

QAccessible::State AccessibleSlider::state() const
{
    const QQuickItem *slider = item();
    QAccessible::State state;
    state.disabled = !slider->isEnabled();
    // Read by name because the control's C++ class is private; a missing property reads as 0,
    // which is Qt::NoFocus.
    state.focusable = slider->activeFocusOnTab() || slider->property("focusPolicy").toInt() != Qt::NoFocus;
    state.focused = slider->hasActiveFocus();
    state.invisible = !slider->isVisible() || !slider->window() || !slider->window()->isVisible();
    return state;
}

// Each cast moves the pointer to the right base subobject. The caller gets a bare void pointer, so
// returning plain "this" would make it use the wrong one.
void *AccessibleSlider::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::ValueInterface)
        return static_cast<QAccessibleValueInterface *>(this);
    if (type == QAccessible::ActionInterface)
        return static_cast<QAccessibleActionInterface *>(this);
    return nullptr;
}

QVariant AccessibleSlider::currentValue() const
{
    return item()->property("value");
}

void AccessibleSlider::setCurrentValue(const QVariant &value)
{
    bool isNumber = false;
    const double requested = value.toDouble(&isNumber);
    if (!isNumber || !std::isfinite(requested) || !item()->isEnabled())
        return;
    const double low = minimumValue().toDouble();
    const double high = maximumValue().toDouble();
    // The bounds are ordered first because a slider may run from high to low, and std::clamp is
    // undefined when its low bound exceeds its high one. With from 100 and to 0, a request for 130
    // becomes 100.
    QMetaObject::invokeMethod(item(), "setFromAssistiveTechnology",
        Q_ARG(QVariant, std::clamp(requested, std::min(low, high), std::max(low, high))));
}

QVariant AccessibleSlider::maximumValue() const
{
    return item()->property("to");
}

QVariant AccessibleSlider::minimumValue() const
{
    return item()->property("from");
}

QVariant AccessibleSlider::minimumStepSize() const
{
    return step;
}

QStringList AccessibleSlider::actionNames() const
{
    return {increaseAction(), decreaseAction(), setFocusAction()};
}

void AccessibleSlider::doAction(const QString &actionName)
{
    // At 100 on a 0 to 100 slider, Increase requests 101 and the function is called with 100.
    if (actionName == increaseAction())
        setCurrentValue(currentValue().toDouble() + step);
    else if (actionName == decreaseAction())
        setCurrentValue(currentValue().toDouble() - step);
    else if (actionName == setFocusAction())
        item()->forceActiveFocus(Qt::OtherFocusReason);
}

QStringList AccessibleSlider::keyBindingsForAction(const QString &) const
{
    return {};
}

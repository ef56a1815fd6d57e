#pragma once

#include <QAccessibleInterface>
#include <QAccessibleObject>
#include <QPointer>

class QQuickItem;

// The accessibility interface of a QML Slider that declares the function
// setFromAssistiveTechnology(value). Qt 6.4's own interface reads the range from properties a
// Slider does not have (so it reports 0 to 0, step 0) and writes "value" straight into the control,
// which moves the knob without telling the view's owner. This one reports the slider's from and to
// with a step of 1, refuses changes while the slider is disabled, and hands every change from
// assistive technology (a value set, Increase, Decrease) to that function, as a drag would.
// Main thread only.
class AccessibleSlider final : public QAccessibleObject,
                               public QAccessibleValueInterface,
                               public QAccessibleActionInterface {
public:
    explicit AccessibleSlider(QQuickItem *slider);

    // For QAccessible::installFactory; adopts the sliders described above, nothing else.
    static QAccessibleInterface *factory(const QString &className, QObject *object);

    QWindow *window() const override;
    QAccessibleInterface *parent() const override;
    QAccessibleInterface *child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QString text(QAccessible::Text type) const override;
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    QVariant currentValue() const override;
    void setCurrentValue(const QVariant &value) override;
    QVariant maximumValue() const override;
    QVariant minimumValue() const override;
    QVariant minimumStepSize() const override;

    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;
    QStringList keyBindingsForAction(const QString &actionName) const override;

private:
    QQuickItem *item() const;
    // The object behind Accessible.name and Accessible.description in QML, or null.
    QObject *attached() const;
};

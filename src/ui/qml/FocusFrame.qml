import QtQuick
import QtQuick.Templates as T

// A ring around the control that has the keyboard focus: the style's own mark is a one-pixel tint
// that is easy to miss. Declare it inside the control, or make the control its parent (the panel moves
// one ring into whichever item has the focus). Buttons, switches and sliders show it for focus
// from the keyboard (Tab, arrows), text fields for any focus, as they take typing.
Rectangle {
    readonly property T.Control control: parent as T.Control
    readonly property T.TextField field: parent as T.TextField

    anchors.fill: parent
    anchors.margins: -2
    visible: control ? control.visualFocus : field ? field.activeFocus : false
    color: "transparent"
    radius: 4
    border.width: 2
    border.color: parent ? parent.palette.highlight : "transparent"
}

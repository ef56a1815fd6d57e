import QtQuick
import QtQuick.Controls

// A switch that assistive technology can toggle: Toggle and Press call accessible<Action>Action()
// (Qt 6.4 looks for them), which do what a click does, toggled() included. Named by its text.
Switch {
    Accessible.name: text

    function accessibleToggleAction() {
        toggle();
        toggled();
    }

    function accessiblePressAction() {
        accessibleToggleAction();
    }
}

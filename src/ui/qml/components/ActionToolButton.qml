import QtQuick
import QtQuick.Controls

// A tool button (an icon, no frame) that assistive technology can press, as ActionButton.
ToolButton {
    Accessible.name: text

    function accessiblePressAction() {
        clicked();
    }
}

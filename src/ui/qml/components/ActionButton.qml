import QtQuick
import QtQuick.Controls

// A push button that assistive technology can press: Press calls accessiblePressAction() (Qt 6.4
// looks for it), which does what a click does. Named by its text unless the use names it otherwise.
// Space presses it as in any Qt Quick button; Return and keypad Enter do so through the window
// (DesktopKeysView), which turns them into Space for whichever button has the focus.
Button {
    Accessible.name: text

    function accessiblePressAction() {
        clicked();
    }
}

import QtQuick

// A failure the user must act on: caption font, red, wrapping to its full height. The red is one
// that keeps a contrast of at least 4.5:1 on the window colour of a light or a dark scheme.
// An alert for assistive technology, named "Error: ...", so that a screen reader speaks it as it
// appears. A Text and not a Label: Qt 6.4 gives a Label the static-text role whatever it is told.
Text {
    readonly property bool darkScheme: palette.window.hslLightness < 0.5

    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    color: darkScheme ? "#ff8a80" : "#b3261e"
    font.pointSize: Qt.application.font.pointSize * 0.85
    Accessible.role: Accessible.AlertMessage
    Accessible.name: qsTr("Error: %1").arg(text)
}

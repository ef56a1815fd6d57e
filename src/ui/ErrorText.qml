import QtQuick
import QtQuick.Controls

// A failure the user must act on: caption font, red, wrapping to its full height. The red is one
// that keeps a contrast of at least 4.5:1 on the window colour of a light or a dark scheme.
Label {
    readonly property bool darkScheme: palette.window.hslLightness < 0.5

    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    color: darkScheme ? "#ff8a80" : "#b3261e"
    font.pointSize: Qt.application.font.pointSize * 0.85
}

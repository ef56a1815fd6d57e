import QtQuick
import QtQuick.Controls

// A hint or note under what it explains: the caption size, smaller than the body text.
Label {
    font.pointSize: Qt.application.font.pointSize * 0.85
}

import QtQuick
import QtQuick.Controls

// The title over a part of a window, in bold. Plain text, as it may be a display's name.
Label {
    textFormat: Text.PlainText
    font.bold: true
}

import QtQuick
import QtQuick.Controls

Rectangle {
    width: 360
    height: column.implicitHeight + 32
    color: palette.window

    Column {
        id: column

        x: 16
        y: 16
        width: parent.width - 32
        spacing: 14

        Label {
            text: "Display one"
        }
        Slider {
            width: parent.width
            from: 0
            to: 100
            value: 50
        }
        Label {
            text: "Display two"
        }
        Slider {
            width: parent.width
            from: 0
            to: 100
            value: 50
        }
        Label {
            text: "Display three"
        }
        Slider {
            width: parent.width
            from: 0
            to: 100
            value: 50
        }
        Switch {
            text: "Sync Brightness"
        }
        Row {
            spacing: 6

            Button {
                text: "Refresh"
            }
            Button {
                text: "Settings…"
            }
            Button {
                text: "Quit"
            }
        }
    }
}

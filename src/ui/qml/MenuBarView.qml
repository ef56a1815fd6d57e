import QtQuick
import QtQuick.Controls
import Lumivale

// The menu-bar panel: one row per display, the sync switch, the last error and the three buttons.
// Shows only the model's state and calls one model operation per action.
// Plain Text items, positioners and anchors rather than Labels and layouts: they draw the same, with
// less memory while the panel is open.
Item {
    id: root

    required property ObservedModel model
    required property QtObject app // the application: openWindow(), terminate(), closePanel()

    readonly property int margin: 16

    // The most the panel may take of its screen's height; the application sets it from the work area.
    property real availableHeight: Infinity

    objectName: "menuBarView"
    width: 360
    implicitHeight: Math.min(column.implicitHeight + 2 * margin, availableHeight)
    height: implicitHeight
    // Holds the focus when no control does, so that Escape reaches it from anywhere in the panel.
    focus: true
    Keys.onEscapePressed: root.app.closePanel()

    // One focus ring for the panel instead of one in each control, which saves memory with every row:
    // it moves into the item that has the active focus and shows there as if declared inside it, that
    // is only while that item is a control focused from the keyboard.
    FocusFrame {
        parent: root.Window.activeFocusItem ?? root
        // Above the style's background (z -1) and below its handle and content, as a ring declared
        // inside a control is: the style makes those after the control's own children.
        z: -0.5
    }

    // One palette for the background and the text: the application's, which follows the desktop's scheme.
    Rectangle {
        anchors.fill: parent
        color: root.palette.window
    }

    // A line around the panel in the palette's mid colour, so that it stands apart from a window of
    // its own colour behind it.
    Rectangle {
        objectName: "panelBorder"
        anchors.fill: parent
        z: 1
        color: "transparent"
        border.width: 1
        border.color: root.palette.mid
    }

    Column {
        id: column

        x: root.margin
        y: root.margin
        width: root.width - 2 * root.margin
        spacing: 14

        Text {
            id: title

            color: palette.windowText
            text: "Lumivale"
            font.bold: true
            font.pointSize: Qt.application.font.pointSize * 1.15
        }

        // The rows scroll when the panel would grow taller than the screen; everything below them
        // stays in view.
        Flickable {
            id: rowsView

            objectName: "rows"
            // As tall as its rows while the panel has room for them, else what is left beside the rest
            // of the panel, down to 80 pixels.
            width: column.width
            height: Math.max(Math.min(rowsColumn.implicitHeight, 80), Math.min(rowsColumn.implicitHeight, root.availableHeight - 2 * root.margin - title.height - below.height - 2 * column.spacing))
            contentWidth: width
            contentHeight: rowsColumn.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            // In the panel's right margin, so that the rows keep their width.
            ScrollBar.vertical: ScrollBar {
                objectName: "rowsScrollBar"
                parent: root
                x: root.width - width - 3
                y: column.y + rowsView.y
                height: rowsView.height
                policy: rowsView.contentHeight > rowsView.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            }

            Column {
                id: rowsColumn

                // Room for the focus rings at the sides.
                x: 2
                width: rowsView.width - 4
                spacing: 14

                Column {
                    visible: rows.count === 0
                    width: rowsColumn.width
                    spacing: 3

                    Text {
                        objectName: "noDisplays"
                        color: palette.windowText
                        text: qsTr("No displays detected.")
                        opacity: 0.6
                    }

                    Text {
                        objectName: "noDisplaysHint"
                        width: parent.width
                        color: palette.windowText
                        text: qsTr("Check that each display is connected and switched on, then press Refresh.")
                        wrapMode: Text.Wrap
                        opacity: 0.6
                        font.pointSize: Qt.application.font.pointSize * 0.85
                    }
                }

                Repeater {
                    id: rows

                    model: root.model.displays

                    delegate: DisplayRow {
                        width: rowsColumn.width
                        onChanged: value => root.model.updateBrightness(value, displayId)
                    }
                }
            }
        }

        FollowFocus {
            flickable: rowsView
        }

        // Everything below the rows, which stays in view.
        Column {
            id: below

            width: column.width
            spacing: 14

            ActionSwitch {
                id: syncToggle

                objectName: "syncToggle"
                width: Math.ceil(implicitWidth)
                leftPadding: 0
                text: qsTr("Sync Brightness")
                checked: root.model.syncEnabled
                onToggled: {
                    root.model.setSync(checked);
                    // Show what the model now holds, whatever the click did.
                    checked = Qt.binding(() => root.model.syncEnabled);
                }
            }

            ErrorText {
                objectName: "errorMessage"
                visible: root.model.hasErrorMessage
                width: below.width
                text: root.model.errorMessage
            }

            ErrorText {
                objectName: "saveFailure"
                visible: text.length > 0
                width: below.width
                text: root.model.saveFailureText
            }

            ErrorText {
                objectName: "keptAside"
                visible: text.length > 0
                width: below.width
                text: root.model.keptAsideText
            }

            Rectangle {
                width: below.width
                implicitHeight: 1
                color: root.palette.mid
            }

            // Whole pixels for each button, as a layout gives.
            Item {
                width: below.width
                implicitHeight: Math.max(refreshButton.implicitHeight, settingsButton.implicitHeight, quitButton.implicitHeight)

                ActionButton {
                    id: refreshButton

                    objectName: "refreshButton"
                    width: Math.ceil(implicitWidth)
                    text: qsTr("Refresh")
                    onClicked: root.model.refreshDisplays()
                }

                ActionButton {
                    id: settingsButton

                    objectName: "settingsButton"
                    width: Math.ceil(implicitWidth)
                    anchors.right: quitButton.left
                    anchors.rightMargin: 5
                    text: qsTr("Settings…")
                    onClicked: root.app.openWindow("settings")
                }

                ActionButton {
                    id: quitButton

                    objectName: "quitButton"
                    width: Math.ceil(implicitWidth)
                    anchors.right: parent.right
                    text: qsTr("Quit")
                    onClicked: root.app.terminate()
                }
            }
        }
    }
}

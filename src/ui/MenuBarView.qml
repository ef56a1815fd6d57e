import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumivale

// The menu-bar panel: one row per display, the sync switch, the last error and the three buttons.
// Shows only the model's state and calls one model operation per action.
// Assistive technology's Press and Toggle call each control's accessible<Action>Action()
// function (Qt 6.4 looks for it), which does what a click does.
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

    // One palette for the background and the text: the application's, which follows the desktop's scheme.
    Rectangle {
        anchors.fill: parent
        color: root.palette.window
    }

    ColumnLayout {
        id: column

        x: root.margin
        y: root.margin
        width: root.width - 2 * root.margin
        height: root.height - 2 * root.margin
        spacing: 14

        Label {
            text: "Lumivale"
            font.bold: true
            font.pointSize: Qt.application.font.pointSize * 1.15
        }

        // The rows scroll when the panel would grow taller than the screen; everything below them
        // stays in view.
        Flickable {
            id: rowsView

            objectName: "rows"
            // Always shown, and holding the texts shown without displays: in Qt 6.4 a layout that is
            // hidden when made never lays out its items once it is shown.
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: rowsColumn.implicitHeight
            Layout.minimumHeight: Math.min(rowsColumn.implicitHeight, 80)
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

            ColumnLayout {
                id: rowsColumn

                // Room for the focus rings at the sides.
                x: 2
                width: rowsView.width - 4
                spacing: 14

                Label {
                    objectName: "noDisplays"
                    visible: rows.count === 0
                    text: "No displays detected."
                    opacity: 0.6
                }

                Label {
                    objectName: "noDisplaysHint"
                    visible: rows.count === 0
                    Layout.fillWidth: true
                    Layout.topMargin: 3 - rowsColumn.spacing
                    text: "Check that each display is connected and switched on, then press Refresh."
                    wrapMode: Text.Wrap
                    opacity: 0.6
                    font.pointSize: Qt.application.font.pointSize * 0.85
                }

                Repeater {
                    id: rows

                    model: root.model.displays

                    delegate: DisplayRow {
                        Layout.fillWidth: true
                        onChanged: value => root.model.updateBrightness(value, displayId)
                    }
                }
            }
        }

        FollowFocus {
            flickable: rowsView
        }

        Switch {
            id: syncToggle

            objectName: "syncToggle"
            leftPadding: 0
            text: "Sync Brightness"
            checked: root.model.syncEnabled
            // Assistive technology's Toggle and Press do what a click does.
            Accessible.name: text
            function accessibleToggleAction() {
                toggle();
                toggled();
            }
            function accessiblePressAction() {
                accessibleToggleAction();
            }
            onToggled: {
                root.model.setSync(checked);
                // Show what the model now holds, whatever the click did.
                checked = Qt.binding(() => root.model.syncEnabled);
            }

            FocusFrame {}
        }

        ErrorText {
            objectName: "errorMessage"
            visible: root.model.hasErrorMessage
            Layout.fillWidth: true
            text: root.model.errorMessage
        }

        ErrorText {
            objectName: "saveFailure"
            visible: text.length > 0
            Layout.fillWidth: true
            text: root.model.saveFailureText
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: root.palette.mid
        }

        RowLayout {
            Layout.fillWidth: true

            Button {
                objectName: "refreshButton"
                Accessible.name: text
                function accessiblePressAction() {
                    clicked();
                }
                text: "Refresh"
                onClicked: root.model.refreshDisplays()

                FocusFrame {}
            }

            Item {
                Layout.fillWidth: true
            }

            Button {
                objectName: "settingsButton"
                Accessible.name: text
                function accessiblePressAction() {
                    clicked();
                }
                text: "Settings…"
                onClicked: root.app.openWindow("settings")

                FocusFrame {}
            }

            Button {
                objectName: "quitButton"
                Accessible.name: text
                function accessiblePressAction() {
                    clicked();
                }
                text: "Quit"
                onClicked: root.app.terminate()

                FocusFrame {}
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumivale

// One display's calibration points. Edits stay in the working list until "Save calibration" or
// "Reset to defaults" hands a profile to save.
// Assistive technology's Press and Toggle call each control's accessible<Action>Action()
// function (Qt 6.4 looks for it), which does what a click does.
ColumnLayout {
    id: editor

    // The display's stored points, sorted; taken once, when the editor is created.
    required property var initialPoints

    // The working list, as CalibrationPointList.pointList.
    readonly property alias pointList: points.pointList
    // What is odd about the curve saved last, one sentence each.
    property var notes: []
    // The working list holds edits that no save has handed over.
    readonly property bool modified: points.modified

    // profile: the CalibrationProfile to store for the display.
    signal save(var profile)

    // What "Save calibration" does.
    function saveCalibration() {
        points.saveCalibration();
    }

    // Replaces the points by the curve from the luminance the display reports, and saves it.
    function useReported(maxNits, minNits) {
        points.useReported(maxNits, minNits);
    }

    // Shows points stored from elsewhere (the calibration assistant) in place of the working list.
    function reload(stored) {
        points.reload(stored);
        notes = CalibrationCurves.notesOf(stored);
    }

    // A number field reached by the keyboard selects its text, so that typing replaces the value.
    function selectOnKeyboardFocus(field) {
        if (field.activeFocus && [Qt.TabFocusReason, Qt.BacktabFocusReason, Qt.ShortcutFocusReason].includes(field.focusReason))
            field.selectAll();
    }

    objectName: "calibrationEditor"

    CalibrationPointList {
        id: points

        objectName: "points"
        onSave: profile => {
            editor.notes = CalibrationCurves.notesOf(profile);
            editor.save(profile);
        }
    }

    Component.onCompleted: points.seed(initialPoints)

    Label {
        text: "Calibration points (estimated nits)"
        font.pointSize: Qt.application.font.pointSize * 0.85
    }

    // The columns' titles, over the fields they name.
    RowLayout {
        objectName: "columnHeaders"
        visible: points.count > 0

        Label {
            objectName: "columnHeader"
            Layout.preferredWidth: 105
            text: "Hardware %"
            opacity: 0.6
        }

        // As wide as the arrow between the fields.
        Label {
            text: "→"
            opacity: 0
        }

        Label {
            objectName: "columnHeader"
            Layout.preferredWidth: 105
            text: "Nits"
            opacity: 0.6
        }
    }

    Repeater {
        model: points

        delegate: RowLayout {
            id: pointRow

            required property int index
            required property string percentageText
            required property string nitsText

            objectName: "pointRow:" + index

            TextField {
                property bool edited: false

                objectName: "percentageField"
                Layout.preferredWidth: 105
                placeholderText: "Hardware %"
                Accessible.name: "Point " + (pointRow.index + 1) + ", hardware percent"
                text: pointRow.percentageText
                onActiveFocusChanged: editor.selectOnKeyboardFocus(this)
                onTextEdited: edited = true
                onEditingFinished: {
                    // Only typed text is stored: the shown text is rounded, the point may not be.
                    if (edited)
                        points.setPercentage(pointRow.index, text);
                    edited = false;
                    text = Qt.binding(() => pointRow.percentageText);
                }

                FocusFrame {}
            }

            Label {
                text: "→"
            }

            TextField {
                property bool edited: false

                objectName: "nitsField"
                Layout.preferredWidth: 105
                placeholderText: "Nits"
                Accessible.name: "Point " + (pointRow.index + 1) + ", nits"
                text: pointRow.nitsText
                onActiveFocusChanged: editor.selectOnKeyboardFocus(this)
                onTextEdited: edited = true
                onEditingFinished: {
                    if (edited)
                        points.setNits(pointRow.index, text);
                    edited = false;
                    text = Qt.binding(() => pointRow.nitsText);
                }

                FocusFrame {}
            }

            ToolButton {
                objectName: "removeButton"
                visible: points.count >= 3
                icon.source: "icons/minus-circle.svg"
                icon.color: "transparent"
                Accessible.name: "Remove point " + (pointRow.index + 1)
                function accessiblePressAction() {
                    clicked();
                }
                onClicked: points.remove(pointRow.index)

                FocusFrame {}
            }
        }
    }

    Repeater {
        model: editor.notes

        Label {
            required property string modelData
            objectName: "curveNote"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: modelData
            font.pointSize: Qt.application.font.pointSize * 0.85
        }
    }

    RowLayout {
        Button {
            objectName: "addPointButton"
            Accessible.name: text
            function accessiblePressAction() {
                clicked();
            }
            text: "Add point"
            onClicked: points.addPoint()

            FocusFrame {}
        }

        Button {
            objectName: "saveButton"
            Accessible.name: text
            function accessiblePressAction() {
                clicked();
            }
            text: "Save calibration"
            onClicked: points.saveCalibration()

            FocusFrame {}
        }

        Button {
            objectName: "resetButton"
            Accessible.name: text
            function accessiblePressAction() {
                clicked();
            }
            text: "Reset to defaults"
            onClicked: points.resetToDefaults()

            FocusFrame {}
        }
    }
}

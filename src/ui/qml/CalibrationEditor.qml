import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumivale

// One display's calibration points. Edits stay in the working list until "Save calibration" or
// "Reset to defaults" hands a profile to save.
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

    Caption {
        text: qsTr("Calibration points (estimated nits)")
    }

    // The columns' titles, over the fields they name.
    RowLayout {
        objectName: "columnHeaders"
        visible: points.count > 0

        Label {
            objectName: "columnHeader"
            Layout.preferredWidth: 105
            text: qsTr("Hardware %")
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
            text: qsTr("Nits")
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
                placeholderText: qsTr("Hardware %")
                Accessible.name: qsTr("Point %1, hardware percent").arg(pointRow.index + 1)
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

                FocusFrame {
                    objectName: "focusRing"
                }
            }

            Label {
                text: "→"
            }

            TextField {
                property bool edited: false

                objectName: "nitsField"
                Layout.preferredWidth: 105
                placeholderText: qsTr("Nits")
                Accessible.name: qsTr("Point %1, nits").arg(pointRow.index + 1)
                text: pointRow.nitsText
                onActiveFocusChanged: editor.selectOnKeyboardFocus(this)
                onTextEdited: edited = true
                onEditingFinished: {
                    if (edited)
                        points.setNits(pointRow.index, text);
                    edited = false;
                    text = Qt.binding(() => pointRow.nitsText);
                }

                FocusFrame {
                    objectName: "focusRing"
                }
            }

            ActionToolButton {
                objectName: "removeButton"
                visible: points.count >= 3
                icon.source: "icons/minus-circle.svg"
                icon.color: "transparent"
                Accessible.name: qsTr("Remove point %1").arg(pointRow.index + 1)
                onClicked: points.remove(pointRow.index)

                FocusFrame {
                    objectName: "focusRing"
                }
            }
        }
    }

    Repeater {
        model: editor.notes

        Caption {
            required property string modelData
            objectName: "curveNote"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: modelData
        }
    }

    RowLayout {
        ActionButton {
            objectName: "addPointButton"
            text: qsTr("Add point")
            onClicked: points.addPoint()

            FocusFrame {
                objectName: "focusRing"
            }
        }

        ActionButton {
            objectName: "saveButton"
            text: qsTr("Save calibration")
            onClicked: points.saveCalibration()

            FocusFrame {
                objectName: "focusRing"
            }
        }

        ActionButton {
            objectName: "resetButton"
            text: qsTr("Reset to defaults")
            onClicked: points.resetToDefaults()

            FocusFrame {
                objectName: "focusRing"
            }
        }
    }
}

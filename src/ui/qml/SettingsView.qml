import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumivale

// The settings window's form: "General" with launch at login, then one section per display with
// its name and its calibration editor.
Item {
    id: root

    required property ObservedModel model
    required property LaunchAtLogin launchAtLogin // owned by this window
    required property QtObject app // the application: keepRunning()

    readonly property int margin: 16
    // The widest the form grows: wider, its lines get hard to follow.
    readonly property int readableWidth: 640
    // The smallest window that shows every row of the form whole: the curve chart and an editor's
    // three buttons beside its curve are the widest.
    readonly property size minimumSize: Qt.size(520, 320)
    // Set once the user chose to drop unsaved calibration edits, so that the window may close.
    property bool discardingEdits: false

    // The sections whose calibration editor holds edits that are not saved.
    function unsavedSections() {
        const found = [];
        for (let i = 0; i < sections.count; ++i) {
            const section = sections.itemAt(i);
            if (section && section.unsavedCalibration)
                found.push(section);
        }
        return found;
    }

    // A display's curve as the chart takes it, in the colour of its place in the list.
    function chartCurve(curve, index) {
        return {
            "name": curve.name,
            "points": curve.points,
            "colourIndex": index
        };
    }

    objectName: "settingsView"

    // One palette for the background and the text: the application's, which follows the desktop's scheme.
    Rectangle {
        anchors.fill: parent
        color: root.palette.window
    }

    // The status may have changed behind our back (approved in the system's settings, say).
    Connections {
        target: root.Window.window
        function onActiveChanged() {
            if (root.Window.window.active)
                root.launchAtLogin.refresh();
        }
    }

    // Closing would drop the editors' working lists: with unsaved edits, ask first, as desktop
    // settings windows do.
    Connections {
        target: root.Window.window
        function onClosing(close) {
            if (root.discardingEdits || root.unsavedSections().length === 0)
                return;
            close.accepted = false;
            unsavedDialog.names = root.unsavedSections().map(section => section.name || section.systemName);
            unsavedDialog.open();
        }
    }

    ScrollView {
        id: scroll

        anchors.fill: parent
        contentWidth: availableWidth
        // Under the assistant, the form takes no key and no focus: Tab stays in the assistant, and
        // nothing typed there reaches a control it hides.
        enabled: !matchView.visible

        ColumnLayout {
            id: form

            // A readable width, centred in a wide window.
            x: Math.max(root.margin, (scroll.availableWidth - width) / 2)
            width: Math.min(scroll.availableWidth - 2 * root.margin, root.readableWidth)
            spacing: 8

            Item {
                implicitHeight: root.margin - parent.spacing
            }

            CurveChart {
                objectName: "curveChart"
                visible: root.model.curves.length > 0
                Layout.fillWidth: true
                curves: root.model.curves.map((c, i) => root.chartCurve(c, i))
                commonRange: root.model.commonNitsRange
            }

            SectionHeading {
                objectName: "sectionHeader"
                text: qsTr("General")
            }

            Frame {
                Layout.fillWidth: true

                ColumnLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right

                    ActionSwitch {
                        id: loginToggle

                        objectName: "launchAtLoginToggle"
                        text: qsTr("Launch at login")
                        checked: root.launchAtLogin.enabled
                        onToggled: {
                            root.launchAtLogin.setLaunchAtLogin(checked);
                            checked = Qt.binding(() => root.launchAtLogin.enabled);
                        }

                        FocusFrame {
                            objectName: "focusRing"
                        }
                    }

                    Caption {
                        objectName: "approvalHint"
                        visible: root.launchAtLogin.requiresApproval
                        Layout.fillWidth: true
                        text: qsTr("Allow Lumivale in System Settings → General → Login Items.")
                        wrapMode: Text.Wrap
                    }

                    // Say so when the entry starts a program that is no installed one.
                    Caption {
                        objectName: "loginCaution"
                        visible: root.launchAtLogin.caution.length > 0
                        Layout.fillWidth: true
                        text: root.launchAtLogin.caution
                        wrapMode: Text.Wrap
                    }

                    ErrorText {
                        objectName: "loginError"
                        visible: root.launchAtLogin.hasError
                        Layout.fillWidth: true
                        text: root.launchAtLogin.error
                    }

                    ActionSwitch {
                        objectName: "followOutsideChangesToggle"
                        text: qsTr("Follow changes made outside Lumivale")
                        checked: root.model.followOutsideChanges
                        onToggled: {
                            root.model.setFollowOutsideChanges(checked);
                            checked = Qt.binding(() => root.model.followOutsideChanges);
                        }

                        FocusFrame {
                            objectName: "focusRing"
                        }
                    }
                }
            }

            Repeater {
                id: sections

                model: root.model.displays

                delegate: ColumnLayout {
                    id: section

                    readonly property bool unsavedCalibration: editor.modified

                    function saveCalibration() {
                        editor.saveCalibration();
                    }

                    required property int index
                    required property string displayId
                    required property string name
                    required property bool controllable
                    required property string systemName
                    required property string sectionConnector
                    required property var calibrationPoints
                    required property real reportedMaxNits
                    required property real reportedMinNits

                    objectName: "displaySection:" + displayId
                    Accessible.role: Accessible.Grouping
                    Accessible.name: systemName
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    spacing: 8

                    RowLayout {
                        SectionHeading {
                            objectName: "sectionHeader"
                            text: section.systemName
                        }

                        // Set while another display has the same name.
                        Label {
                            objectName: "sectionConnector"
                            visible: section.sectionConnector !== ""
                            text: section.sectionConnector
                            textFormat: Text.PlainText
                            opacity: 0.6
                        }
                    }

                    Frame {
                        Layout.fillWidth: true

                        ColumnLayout {
                            anchors.left: parent.left
                            anchors.right: parent.right

                            RowLayout {
                                Layout.fillWidth: true

                                Label {
                                    text: qsTr("Display name")
                                }

                                TextField {
                                    objectName: "nameField"
                                    Layout.fillWidth: true
                                    placeholderText: qsTr("Display name")
                                    Accessible.name: qsTr("Display name for %1").arg(section.systemName)
                                    text: section.name
                                    onTextEdited: root.model.rename(section.displayId, text)
                                    // A long name shows from its first character while it is not
                                    // being edited: a field keeps its cursor in view, and a new text
                                    // puts the cursor at its end.
                                    onTextChanged: if (!activeFocus)
                                        cursorPosition = 0
                                    onActiveFocusChanged: if (!activeFocus)
                                        cursorPosition = 0
                                    Component.onCompleted: cursorPosition = 0

                                    FocusFrame {
                                        objectName: "focusRing"
                                    }
                                }
                            }

                            RowLayout {
                                Layout.fillWidth: true

                                ActionButton {
                                    objectName: "matchButton"
                                    visible: section.controllable && root.model.curves.filter(c => c.available).length >= 2
                                    text: qsTr("Match to another display…")
                                    onClicked: matchView.open(section.displayId, section.unsavedCalibration)

                                    FocusFrame {
                                        objectName: "focusRing"
                                    }
                                }

                                Caption {
                                    objectName: "defaultCurveHint"
                                    visible: CalibrationCurves.isDefault(section.calibrationPoints)
                                    Layout.fillWidth: true
                                    wrapMode: Text.Wrap
                                    text: qsTr("Default curve: match it to another display to calibrate.")
                                }
                            }

                            ReportedLuminanceOffer {
                                Layout.fillWidth: true
                                maxNits: section.reportedMaxNits
                                minNits: section.reportedMinNits
                                onChosen: editor.useReported(maxNits, minNits)
                            }

                            RowLayout {
                                Layout.fillWidth: true
                                spacing: 12

                                CalibrationEditor {
                                    id: editor

                                    Layout.fillWidth: true
                                    Layout.alignment: Qt.AlignTop
                                    initialPoints: section.calibrationPoints
                                    onSave: profile => root.model.setCalibration(section.displayId, profile)

                                    Connections {
                                        target: matchView.assistant
                                        function onSaved(id) {
                                            if (id === section.displayId)
                                                editor.reload(section.calibrationPoints);
                                        }
                                    }
                                }

                                // This display's curve as edited; dashed until saved.
                                CurveChart {
                                    readonly property var edited: ({
                                            "name": section.name,
                                            "points": CalibrationCurves.chartPoints(editor.pointList),
                                            "colourIndex": section.index,
                                            "dashed": !CalibrationCurves.savesAs(editor.pointList, section.calibrationPoints)
                                        })

                                    objectName: "sectionChart"
                                    compact: true
                                    Layout.preferredWidth: 120
                                    Layout.alignment: Qt.AlignTop
                                    curves: [edited]
                                }
                            }
                        }
                    }
                }
            }

            Item {
                implicitHeight: root.margin - parent.spacing
            }
        }
    }

    Dialog {
        id: unsavedDialog

        property var names: []

        objectName: "unsavedDialog"
        x: (root.width - width) / 2
        y: (root.height - height) / 2
        width: Math.min(root.width - 2 * root.margin, 420)
        modal: true
        // No title: in Qt 6.4 a title over wrapping text makes a binding loop in the dialog's height.
        standardButtons: Dialog.Save | Dialog.Discard | Dialog.Cancel

        contentItem: Label {
            objectName: "unsavedText"
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: qsTr("Save the changes to the calibration points of %1? Closing the window without saving loses them.").arg(unsavedDialog.names.join(", "))
        }

        onAccepted: {
            for (const section of root.unsavedSections())
                section.saveCalibration();
            root.Window.window.close();
        }
        onDiscarded: {
            root.discardingEdits = true;
            close();
            root.Window.window.close();
        }
        // The window stays, and so does the application if the question came from "Quit".
        onRejected: root.app.keepRunning()
    }

    // Tab into a section below the fold scrolls it into view.
    FollowFocus {
        flickable: scroll.contentItem
    }

    MatchAssistantView {
        id: matchView

        anchors.fill: parent
        model: root.model
    }
}

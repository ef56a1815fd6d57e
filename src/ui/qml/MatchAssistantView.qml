import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumivale

// The calibration assistant, over the settings form while it is open: the user picks the display to
// match against, sets the target to look as bright as it at four levels, and saves the points.
Item {
    id: view

    required property ObservedModel model
    readonly property alias assistant: assistant

    // unsavedEdits: the display's points are being edited in the form, and saving here replaces them.
    function open(targetId, unsavedEdits) {
        assistant.open(targetId, unsavedEdits);
        if (assistant.stage === MatchAssistant.Choosing)
            startButton.forceActiveFocus();
    }

    objectName: "matchAssistant"
    visible: assistant.stage !== MatchAssistant.Closed

    MatchAssistant {
        id: assistant

        model: view.model
        onStepChanged: if (stage === MatchAssistant.Matching)
            targetSlider.forceActiveFocus()
    }

    Keys.onEscapePressed: assistant.cancel()

    Rectangle {
        anchors.fill: parent
        color: view.palette.window
    }

    // Nothing under the assistant takes a click while it is open.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onWheel: wheel => wheel.accepted = true
    }

    ScrollView {
        id: scroll

        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            x: 16
            y: 16
            width: scroll.availableWidth - 32
            spacing: 10

            SectionHeading {
                objectName: "assistantTitle"
                Layout.fillWidth: true
                text: qsTr("Match “%1” to another display").arg(assistant.targetName)
                wrapMode: Text.Wrap
            }

            // After a Refresh (or a plug, or waking) both displays are read again before matching goes on.
            Label {
                objectName: "checkingText"
                visible: assistant.checking
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: qsTr("Checking the displays again; matching goes on once both answer.")
            }

            // Choosing the reference.
            ColumnLayout {
                visible: assistant.stage === MatchAssistant.Choosing
                Layout.fillWidth: true
                spacing: 10

                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: qsTr("The display you match against keeps its calibration. Lumivale sets it to 25\u00a0%, 50\u00a0%, 75\u00a0% and 100\u00a0% in turn; each time, move the slider until “%1” looks just as bright. Sync stays as it is, and both displays get their brightness back at the end.").arg(assistant.targetName)
                }

                RowLayout {
                    Label {
                        text: qsTr("Match against")
                    }

                    ComboBox {
                        objectName: "referenceChoice"
                        Layout.fillWidth: true
                        model: assistant.references
                        textRole: "name"
                        valueRole: "id"
                        currentIndex: assistant.references.findIndex(r => r.id === assistant.referenceId)
                        onActivated: assistant.referenceId = currentValue

                        FocusFrame {
                            objectName: "focusRing"
                        }
                    }
                }

                RowLayout {
                    ActionButton {
                        id: startButton

                        objectName: "startButton"
                        text: qsTr("Start")
                        enabled: !assistant.checking
                        onClicked: assistant.begin()

                        FocusFrame {
                            objectName: "focusRing"
                        }
                    }

                    ActionButton {
                        objectName: "cancelButton"
                        text: qsTr("Cancel")
                        onClicked: assistant.cancel()

                        FocusFrame {
                            objectName: "focusRing"
                        }
                    }
                }
            }

            // One step.
            ColumnLayout {
                visible: assistant.stage === MatchAssistant.Matching
                Layout.fillWidth: true
                spacing: 10

                SectionHeading {
                    objectName: "stepLabel"
                    text: qsTr("Step %1 of %2").arg(assistant.step).arg(assistant.stepCount)
                }

                Label {
                    objectName: "stepText"
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    // Every marker in one pass: arg() after arg() would also replace a "%2" inside a name.
                    text: qsTr("“%1” is now at %2\u00a0%. Move the slider until “%3” looks as bright as “%1”.").replace(/%([1-3])/g, (marker, n) => [assistant.referenceName, assistant.referenceLevel, assistant.targetName][n - 1])
                }

                RowLayout {
                    Layout.fillWidth: true

                    Label {
                        text: assistant.targetName
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        Layout.maximumWidth: 140
                    }

                    Slider {
                        id: targetSlider

                        objectName: "targetSlider"
                        Layout.fillWidth: true
                        enabled: !assistant.checking
                        from: 0
                        to: 100
                        stepSize: 1
                        value: assistant.targetLevel
                        Accessible.name: qsTr("%1 brightness").arg(assistant.targetName)
                        onMoved: {
                            assistant.moveTarget(value);
                            value = Qt.binding(() => assistant.targetLevel);
                        }
                        // A value set, Increase or Decrease from assistive technology (AccessibleSlider).
                        function setFromAssistiveTechnology(value) {
                            assistant.moveTarget(value);
                        }

                        // A step from the target's brightness, limited to 0 to 100.
                        function stepTo(target) {
                            const next = Math.max(0, Math.min(100, target));
                            if (next !== assistant.targetLevel)
                                assistant.moveTarget(next);
                        }

                        FocusFrame {
                            objectName: "focusRing"
                        }

                        // The panel's sliders' keys: one change per press.
                        Keys.onPressed: event => {
                            const forward = mirrored ? -1 : 1;
                            const steps = {
                                [Qt.Key_Right]: forward,
                                [Qt.Key_Left]: -forward,
                                [Qt.Key_Up]: 1,
                                [Qt.Key_Down]: -1,
                                [Qt.Key_PageUp]: 10,
                                [Qt.Key_PageDown]: -10,
                                [Qt.Key_Home]: -100,
                                [Qt.Key_End]: 100
                            };
                            if (steps[event.key] === undefined)
                                return;
                            stepTo(Math.round(assistant.targetLevel) + steps[event.key]);
                            event.accepted = true;
                        }

                        // One percent a notch, as in the panel.
                        WheelHandler {
                            target: null
                            onWheel: event => {
                                const delta = event.angleDelta.y !== 0 ? event.angleDelta.y : event.angleDelta.x;
                                targetSlider.stepTo(assistant.targetLevel + (event.inverted ? -delta : delta) / 120);
                            }
                        }
                    }

                    Label {
                        objectName: "targetPercentage"
                        Layout.preferredWidth: 44
                        horizontalAlignment: Text.AlignRight
                        text: Math.round(assistant.targetLevel) + "%"
                    }
                }

                RowLayout {
                    ActionButton {
                        objectName: "useMatchButton"
                        text: qsTr("Use this match")
                        enabled: !assistant.checking
                        onClicked: assistant.useMatch()

                        FocusFrame {
                            objectName: "focusRing"
                        }
                    }

                    ActionButton {
                        objectName: "skipButton"
                        text: qsTr("Skip")
                        enabled: !assistant.checking
                        onClicked: assistant.skip()

                        FocusFrame {
                            objectName: "focusRing"
                        }
                    }

                    ActionButton {
                        objectName: "cancelButton"
                        text: qsTr("Cancel")
                        onClicked: assistant.cancel()

                        FocusFrame {
                            objectName: "focusRing"
                        }
                    }
                }

                Caption {
                    objectName: "matchedSoFar"
                    visible: assistant.matches.length > 0
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    opacity: 0.7
                    text: qsTr("Matched so far: %1").arg(assistant.matches.map(p => qsTr("%1\u00a0% at %2 nits").arg(Math.round(p.x)).arg(Number(p.y).toLocaleString(Qt.locale(), "f", 0))).join(", "))
                }
            }

            // What saving stores.
            ColumnLayout {
                visible: assistant.stage === MatchAssistant.Reviewing
                Layout.fillWidth: true
                spacing: 8

                SectionHeading {
                    text: qsTr("Points to save")
                }

                // Whose curve this becomes and what becomes of the stored points, before the user saves.
                Repeater {
                    model: assistant.summary

                    Label {
                        required property string modelData
                        objectName: "summaryText"
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                        text: modelData
                    }
                }

                // What saving loses of the user's own.
                Repeater {
                    model: assistant.warnings

                    Label {
                        required property string modelData
                        objectName: "summaryWarning"
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                        font.bold: true
                        text: modelData
                    }
                }

                Repeater {
                    model: assistant.newCurve

                    // Every point that saving stores; the ones matched now say so.
                    Label {
                        required property point modelData
                        readonly property bool matched: assistant.matches.some(m => m.x === modelData.x && m.y === modelData.y)
                        objectName: "pointText"
                        text: (matched ? qsTr("%1\u00a0% → %2 nits (matched)") : qsTr("%1\u00a0% → %2 nits")).arg(Math.round(modelData.x)).arg(Number(modelData.y).toLocaleString(Qt.locale(), "f", 0))
                        font.bold: matched
                    }
                }

                CurveChart {
                    readonly property var before: ({
                            "name": qsTr("Before"),
                            "points": assistant.storedCurve,
                            "color": "#8c8c8c",
                            "dashed": true
                        })
                    readonly property var after: ({
                            "name": qsTr("After"),
                            "points": assistant.newCurve,
                            "colourIndex": 0,
                            "dashed": false
                        })

                    objectName: "reviewChart"
                    Layout.fillWidth: true
                    curves: [before, after]
                }

                Repeater {
                    model: assistant.notes

                    Label {
                        required property string modelData
                        objectName: "assistantNote"
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: modelData
                    }
                }

                Label {
                    objectName: "saveHint"
                    visible: !assistant.canSave
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: assistant.saveHint
                }

                RowLayout {
                    ActionButton {
                        objectName: "saveAssistantButton"
                        text: qsTr("Save calibration")
                        enabled: assistant.canSave
                        onClicked: assistant.save()

                        FocusFrame {
                            objectName: "focusRing"
                        }
                    }

                    ActionButton {
                        objectName: "cancelButton"
                        text: qsTr("Cancel")
                        onClicked: assistant.cancel()

                        FocusFrame {
                            objectName: "focusRing"
                        }
                    }
                }
            }

            // Ended early.
            ColumnLayout {
                visible: assistant.stage === MatchAssistant.Ended
                Layout.fillWidth: true
                spacing: 10

                Label {
                    objectName: "assistantMessage"
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: assistant.message
                }

                ActionButton {
                    objectName: "closeButton"
                    text: qsTr("Close")
                    onClicked: assistant.cancel()

                    FocusFrame {
                        objectName: "focusRing"
                    }
                }
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// One display in the panel: name and percentage, the slider, the estimated nits and the status, and
// why the display cannot be controlled when it cannot.
// The slider keeps no value of its own: it always shows the model's brightness.
ColumnLayout {
    id: row

    required property string displayId
    required property string name
    required property real brightness
    required property string percentageText
    required property string nitsText
    required property string statusText
    required property string reason
    required property bool controllable

    // Every move of the knob while it is dragged, with the new percentage.
    signal changed(real value)

    objectName: "displayRow:" + displayId
    spacing: 3

    RowLayout {
        Layout.fillWidth: true

        Label {
            objectName: "name"
            Layout.fillWidth: true
            text: row.name
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
        }

        Label {
            objectName: "percentage"
            text: row.percentageText
        }
    }

    Slider {
        objectName: "slider"
        Layout.fillWidth: true
        from: 0
        to: 100
        stepSize: 0
        enabled: row.controllable
        value: row.brightness
        Accessible.name: row.name + " brightness"
        Accessible.description: row.reason ? row.statusText + ": " + row.reason : row.statusText
        onMoved: {
            row.changed(value);
            value = Qt.binding(() => row.brightness);
        }

        // A value set, Increase or Decrease from assistive technology (AccessibleSlider), already
        // limited to the range; the same road as a drag.
        function setFromAssistiveTechnology(value) {
            if (enabled)
                row.changed(value);
        }
    }

    RowLayout {
        Layout.fillWidth: true

        Label {
            objectName: "nits"
            Layout.fillWidth: true
            text: row.nitsText
            opacity: 0.6
            font.pointSize: Qt.application.font.pointSize * 0.85
        }

        Label {
            objectName: "status"
            text: row.statusText
            opacity: 0.6
            font.pointSize: Qt.application.font.pointSize * 0.85
        }
    }

    Label {
        objectName: "reason"
        visible: row.reason !== ""
        Layout.fillWidth: true
        text: row.reason
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        opacity: 0.6
        font.pointSize: Qt.application.font.pointSize * 0.85
    }
}

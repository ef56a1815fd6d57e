import QtQuick
import QtQuick.Controls

// One display in the panel: name and percentage, the slider, the estimated nits and the status, and
// why the display cannot be controlled when it cannot.
// The slider keeps no value of its own: it always shows the model's brightness.
// Plain Text items, a Column and anchors rather than Labels and layouts: they draw the same, and the
// panel, which holds one of these per display, stays lighter in memory.
Column {
    id: row

    required property string displayId
    required property string name
    required property real brightness
    required property string percentageText
    required property string nitsText
    required property string statusText
    required property string reason
    required property bool controllable
    // Set while another display has the same name, so that the two can be told apart.
    required property string rowConnector

    // The room between the texts of a line.
    readonly property real gap: 5

    // Every move of the knob while it is dragged, with the new percentage.
    signal changed(real value)

    objectName: "displayRow:" + displayId
    spacing: 3

    Item {
        width: row.width
        implicitHeight: Math.max(nameText.implicitHeight, percentage.implicitHeight)

        Text {
            id: nameText

            objectName: "name"
            // Whole pixels, as a layout gives (a name cut by a fraction would lose its last letter): as
            // wide as the name, cut short only where the line has no more room (at least a gap before
            // the percentage, two with the connector shown).
            width: Math.max(0, Math.min(Math.ceil(implicitWidth), Math.floor(parent.width - percentage.width - 2 * row.gap - (connector.visible ? connector.width + row.gap : 0))))
            color: palette.windowText
            text: row.name
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            // A name cut short shows in full where the pointer rests on it.
            ToolTip.visible: truncated && nameHover.hovered
            ToolTip.text: row.name
            ToolTip.delay: Qt.styleHints.mousePressAndHoldInterval

            HoverHandler {
                id: nameHover
            }
        }

        Text {
            id: connector

            objectName: "connector"
            x: nameText.width + row.gap
            width: Math.ceil(implicitWidth)
            visible: row.rowConnector !== ""
            color: palette.windowText
            text: row.rowConnector
            textFormat: Text.PlainText
            opacity: 0.6
        }

        Text {
            id: percentage

            objectName: "percentage"
            x: parent.width - width
            width: Math.ceil(implicitWidth)
            color: palette.windowText
            text: row.percentageText
        }
    }

    Slider {
        id: slider

        // A step from the shown brightness, limited to 0 to 100; nothing when it would not move.
        function stepTo(target) {
            const next = Math.max(0, Math.min(100, target));
            if (next !== row.brightness)
                row.changed(next);
        }

        // A value set, Increase or Decrease from assistive technology (AccessibleSlider), already
        // limited to the range and refused while the slider is disabled; the same road as a drag.
        function setFromAssistiveTechnology(value) {
            row.changed(value);
        }

        objectName: "slider"
        width: row.width
        from: 0
        to: 100
        stepSize: 0
        enabled: row.controllable
        value: row.brightness
        Accessible.name: qsTr("%1 brightness").arg(row.name)
        Accessible.description: row.reason ? qsTr("%1: %2").arg(row.statusText).arg(row.reason) : row.statusText
        onMoved: {
            row.changed(value);
            value = Qt.binding(() => row.brightness);
        }

        // Its focus ring is the panel's (MenuBarView).

        // The slider's own keys step by a tenth of a percent with no step size; these are the
        // usual desktop steps, one change per key press.
        Keys.onPressed: event => {
            const forward = slider.mirrored ? -1 : 1;
            switch (event.key) {
            case Qt.Key_Right:
                slider.stepTo(row.brightness + forward);
                break;
            case Qt.Key_Left:
                slider.stepTo(row.brightness - forward);
                break;
            case Qt.Key_Up:
                slider.stepTo(row.brightness + 1);
                break;
            case Qt.Key_Down:
                slider.stepTo(row.brightness - 1);
                break;
            case Qt.Key_PageUp:
                slider.stepTo(row.brightness + 10);
                break;
            case Qt.Key_PageDown:
                slider.stepTo(row.brightness - 10);
                break;
            case Qt.Key_Home:
                slider.stepTo(0);
                break;
            case Qt.Key_End:
                slider.stepTo(100);
                break;
            default:
                return;
            }
            event.accepted = true;
        }

        // One percent a notch (120 eighths of a degree), in proportion for finer wheels and touchpads.
        WheelHandler {
            target: null
            enabled: slider.enabled
            onWheel: event => {
                const delta = event.angleDelta.y !== 0 ? event.angleDelta.y : event.angleDelta.x;
                slider.stepTo(row.brightness + (event.inverted ? -delta : delta) / 120);
            }
        }
    }

    Item {
        width: row.width
        implicitHeight: Math.max(nits.implicitHeight, status.implicitHeight)

        Text {
            id: nits

            objectName: "nits"
            width: Math.max(0, parent.width - status.width - row.gap)
            color: palette.windowText
            text: row.nitsText
            opacity: 0.6
            font.pointSize: Qt.application.font.pointSize * 0.85
        }

        Text {
            id: status

            objectName: "status"
            x: parent.width - width
            width: Math.ceil(implicitWidth)
            color: palette.windowText
            text: row.statusText
            opacity: 0.6
            font.pointSize: Qt.application.font.pointSize * 0.85
        }
    }

    Text {
        objectName: "reason"
        visible: row.reason !== ""
        width: row.width
        color: palette.windowText
        text: row.reason
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        opacity: 0.6
        font.pointSize: Qt.application.font.pointSize * 0.85
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumivale

// The offer to start a display's curve from the luminance its EDID reports: shown only where it
// reports one, and nothing changes until the user chooses it.
RowLayout {
    id: offer

    // The white the display sustains (0: it reports none) and its black (below 0: none).
    required property real maxNits
    required property real minNits

    signal chosen

    objectName: "reportedLuminanceOffer"
    visible: maxNits > 0

    ActionButton {
        objectName: "reportedLuminanceButton"
        text: qsTr("Use the %1 nits this display reports").arg(Math.round(offer.maxNits))
        Accessible.name: text
        Accessible.description: hint.text
        onClicked: offer.chosen()

        FocusFrame {
            objectName: "focusRing"
        }
    }

    Caption {
        id: hint

        objectName: "reportedLuminanceHint"
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        text: offer.minNits >= 0 ? qsTr("Sets 100 % to %1 nits and 0 % to %2 nits, and saves.").arg(Math.round(offer.maxNits)).arg(offer.minNits.toLocaleString(Qt.locale(), "g", 2)) : qsTr("Sets 100 % to %1 nits, and saves.").arg(Math.round(offer.maxNits))
    }
}

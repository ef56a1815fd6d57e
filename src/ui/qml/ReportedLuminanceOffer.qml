import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumivale

// The offer to start a display's curve from the luminance its EDID reports: shown only where it
// reports one, and nothing changes until the user chooses it. The hint goes under the button: beside
// it, a hint that wraps once it has its width did not make its row taller (Qt 6.4 and 6.8;
// tst_settingsview::theOfferTakesTheRoomItsHintNeeds), and the form was drawn over it.
ColumnLayout {
    id: offer

    // The white the display sustains (0: it reports none) and its black (below 0: none).
    required property real maxNits
    required property real minNits

    signal chosen

    objectName: "reportedLuminanceOffer"
    visible: maxNits > 0
    spacing: 2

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

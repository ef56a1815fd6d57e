import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The offer to start a display's curve from the luminance its EDID reports: shown only where it
// reports one, and nothing changes until the user chooses it.
// Assistive technology's Press calls accessiblePressAction() (Qt 6.4 looks for it).
RowLayout {
    id: offer

    // The white the display sustains (0: it reports none) and its black (below 0: none).
    required property real maxNits
    required property real minNits

    signal chosen

    objectName: "reportedLuminanceOffer"
    visible: maxNits > 0

    Button {
        objectName: "reportedLuminanceButton"
        text: "Use the " + Math.round(offer.maxNits) + " nits this display reports"
        Accessible.name: text
        Accessible.description: hint.text
        function accessiblePressAction() {
            clicked();
        }
        onClicked: offer.chosen()

        FocusFrame {}
    }

    Label {
        id: hint

        objectName: "reportedLuminanceHint"
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        text: offer.minNits >= 0
            ? "Sets 100 % to " + Math.round(offer.maxNits) + " nits and 0 % to " + offer.minNits.toLocaleString(Qt.locale(), "g", 2) + " nits, and saves."
            : "Sets 100 % to " + Math.round(offer.maxNits) + " nits, and saves."
        font.pointSize: Qt.application.font.pointSize * 0.85
    }
}

import QtQuick

// Keeps the item that has the keyboard focus inside flickable in view, as Tab moves into a part
// scrolled away. Declare it beside the flickable.
QtObject {
    required property Flickable flickable
    // Room left above and below the focused item, for its focus ring.
    property real margin: 6

    readonly property Item focused: flickable.Window.activeFocusItem

    onFocusedChanged: {
        let item = focused;
        while (item && item !== flickable.contentItem)
            item = item.parent;
        if (!item)
            return;
        const box = focused.mapToItem(flickable.contentItem, 0, 0, focused.width, focused.height);
        const top = box.y - margin;
        const bottom = box.y + box.height + margin;
        let y = flickable.contentY;
        if (top < y)
            y = top;
        else if (bottom > y + flickable.height)
            y = bottom - flickable.height;
        flickable.contentY = Math.max(0, Math.min(y, flickable.contentHeight - flickable.height));
    }
}

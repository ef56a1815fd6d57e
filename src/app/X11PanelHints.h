#pragma once

class QWindow;

// What the panel asks of an X11 window manager beyond Qt's window flags. Linux only.
class X11PanelHints {
public:
    // Keeps the window out of task lists, pagers and window switchers: _NET_WM_STATE_SKIP_TASKBAR
    // and _NET_WM_STATE_SKIP_PAGER, which Qt 6.4 and 6.8 set for no window flag (Qt::Tool alone
    // leaves the panel in LXQt's and Xfce's task lists). Call before every show: the window manager
    // drops a hidden window's state, and Qt merges its own (ABOVE) into what it finds when it maps
    // the window. Does nothing where the platform is not xcb.
    static void skipTaskbar(QWindow &window);
};

#pragma once

#include <QStringView>

#include <functional>

// Qt's "qt.qpa.tray" debug log, read: Qt 6.4 and 6.8 write there what a StatusNotifier host sends with
// a click (the point) and a wheel turn (Scroll), and pass it to no API. While one reader or more
// exists the category is on, each of its debug messages goes to every reader and is not printed (the
// category was off before); every other message goes on to the handler installed before the first
// reader. Readers are made and destroyed on the main thread; a reader is called on the thread that
// logs and must not log itself.
class TrayLog {
public:
    using Reader = std::function<void(QStringView message)>;

    explicit TrayLog(Reader reader);
    ~TrayLog();
    TrayLog(const TrayLog &) = delete;
    TrayLog &operator=(const TrayLog &) = delete;

private:
    Reader m_reader;
};

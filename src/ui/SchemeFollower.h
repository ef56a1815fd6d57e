#pragma once

#include <QObject>
#include <QPalette>
#include <QTimer>

#include <QDBusVariant>

// Keeps the application's palette on the desktop's colour scheme while the program runs: a scheme
// switched between light and dark, or a theme that changes its own palette, reaches every window
// without a restart. The desktop's wish comes from Qt where Qt knows it (QStyleHints, Qt 6.5 and
// later), else from the XDG desktop portal's "color-scheme" setting, which Qt 6.4 does not read at
// all and Qt 6.8 reads only in its xdgdesktopportal theme. Main thread only; one at a time.
class SchemeFollower final : public QObject {
    Q_OBJECT

public:
    enum class Preference { none, dark, light };

    // Reads the desktop's wish and sets the palette for it at once, before a view loads.
    explicit SchemeFollower(QObject *parent = nullptr);
    ~SchemeFollower() override;

    Preference preference() const;

    // The palette used when the desktop asks for dark but its theme gives a light palette.
    static QPalette darkPalette();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private Q_SLOTS:
    void portalSettingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    void readPortal();
    void apply();

    Preference m_portal = Preference::none;
    // Changes come in bursts (a theme change reaches every window): one new palette for each burst.
    QTimer m_pending;
};

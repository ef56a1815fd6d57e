#pragma once

#include "platform/LoginItem.h"

#include <QString>

// Launch at login through an XDG autostart entry, "lumivale.desktop" in an autostart folder.
// The entry is the registration: registered while the file exists and no desktop turned it off
// (Hidden=true, X-GNOME-Autostart-enabled=false).
class XdgAutostartLoginItem final : public LoginItem {
public:
    // folder: where the entry lives ($XDG_CONFIG_HOME/autostart in the application);
    // executable: the absolute path the entry starts.
    XdgAutostartLoginItem(QString folder, QString executable);

    Status status() const override;
    std::optional<QString> registerItem() override;
    std::optional<QString> unregisterItem() override;

    QString filePath() const;

    // $XDG_CONFIG_HOME/autostart, ~/.config/autostart when the variable is unset.
    static QString defaultFolder();
    // The Exec value that runs program with no arguments, or nothing when no entry can name it.
    static std::optional<QString> execValue(const QString &program);

private:
    QString m_folder;
    QString m_executable;
};

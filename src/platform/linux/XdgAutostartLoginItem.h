#pragma once

#include "platform/LoginItem.h"

#include <QString>

// Launch at login through an XDG autostart entry in an autostart folder, named after the application
// id ("org.lumivale.Lumivale.desktop"). The entry is the registration: registered while the file
// exists and no desktop turned it off (Hidden=true, X-GNOME-Autostart-enabled=false). An entry under
// the earlier name, "lumivale.desktop", counts as well; registering moves it to the new name with
// the user's own lines, so that the program never starts twice.
class XdgAutostartLoginItem final : public LoginItem {
public:
    // folder: where the entry lives ($XDG_CONFIG_HOME/autostart in the application);
    // executable: the absolute path the entry starts.
    XdgAutostartLoginItem(QString folder, QString executable);

    Status status() const override;
    std::optional<QString> registerItem() override;
    std::optional<QString> unregisterItem() override;
    // That the entry starts this program from the build folder it was built in (a folder with a
    // CMakeCache.txt, at or above the program's), while it is registered and names this program.
    QString caution() const override;

    QString filePath() const;
    // Where an entry written by earlier versions lives.
    QString earlierFilePath() const;
    // The CMake build folder at or above program's folder, or nothing for an installed program.
    static std::optional<QString> buildFolderOf(const QString &program);

    // $XDG_CONFIG_HOME/autostart, ~/.config/autostart when the variable is unset.
    static QString defaultFolder();
    // The Exec value that runs program with no arguments, or nothing when no entry can name it.
    static std::optional<QString> execValue(const QString &program);

private:
    // Removes the file at path if there is one; the failure's description otherwise.
    static std::optional<QString> removed(const QString &path);

    QString m_folder;
    QString m_executable;
    std::optional<QString> m_buildFolder;
};

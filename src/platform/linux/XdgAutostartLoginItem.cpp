#include "platform/linux/XdgAutostartLoginItem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

const QString entryName = QStringLiteral("lumivale.desktop");

// True when the entry's [Desktop Entry] group turns it off: Hidden=true makes every desktop ignore it,
// X-GNOME-Autostart-enabled=false is how GNOME's own tools switch an entry off.
bool isTurnedOff(const QByteArray &contents)
{
    bool inMainGroup = false;
    for (const QByteArray &rawLine : contents.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.startsWith('[')) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (!inMainGroup || equals < 0)
            continue;
        const QByteArray key = line.left(equals).trimmed();
        const QByteArray value = line.mid(equals + 1).trimmed();
        if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false"))
            return true;
    }
    return false;
}

} // namespace

XdgAutostartLoginItem::XdgAutostartLoginItem(QString folder, QString executable)
    : m_folder(std::move(folder))
    , m_executable(std::move(executable))
{
}

QString XdgAutostartLoginItem::filePath() const
{
    return QDir(m_folder).filePath(entryName);
}

QString XdgAutostartLoginItem::defaultFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)).filePath("autostart");
}

std::optional<QString> XdgAutostartLoginItem::execValue(const QString &program)
{
    // The program part of Exec may not hold "=", and a value is one line of the file.
    if (program.isEmpty() || program.contains(u'='))
        return std::nullopt;
    // Quoting rules of the Exec key: the path always goes in double quotes, inside which ", `, $
    // and \ take a backslash; % is a field code unless doubled.
    QString quoted = QStringLiteral("\"");
    for (const QChar c : program) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    quoted += u'"';
    // Exec is also a string value, whose own escapes are undone before the quoting is read.
    QString value;
    for (const QChar c : quoted) {
        if (c == u'\\')
            value += QStringLiteral("\\\\");
        else if (c == u'\n')
            value += QStringLiteral("\\n");
        else if (c == u'\r')
            value += QStringLiteral("\\r");
        else if (c == u'\t')
            value += QStringLiteral("\\t");
        else
            value += c;
    }
    return value;
}

LoginItem::Status XdgAutostartLoginItem::status() const
{
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly))
        return Status::notRegistered;
    return isTurnedOff(file.readAll()) ? Status::notRegistered : Status::enabled;
}

std::optional<QString> XdgAutostartLoginItem::registerItem()
{
    const std::optional<QString> exec = execValue(m_executable);
    if (!exec)
        return QCoreApplication::translate("LoginItem", "The program's location “%1” cannot be started at login.")
            .arg(m_executable);
    if (!QDir().mkpath(m_folder))
        return QCoreApplication::translate("LoginItem", "Could not create the folder “%1”.").arg(m_folder);

    QSaveFile file(filePath());
    const QByteArray contents = "[Desktop Entry]\n"
                                "Type=Application\n"
                                "Name=Lumivale\n"
                                "Exec="
        + exec->toUtf8()
        + "\n"
          "X-GNOME-Autostart-enabled=true\n";
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size() || !file.commit())
        return QCoreApplication::translate("LoginItem", "Could not write “%1”: %2").arg(filePath(), file.errorString());
    return std::nullopt;
}

std::optional<QString> XdgAutostartLoginItem::unregisterItem()
{
    QFile file(filePath());
    if (!file.exists() || file.remove())
        return std::nullopt;
    return QCoreApplication::translate("LoginItem", "Could not remove “%1”: %2").arg(filePath(), file.errorString());
}

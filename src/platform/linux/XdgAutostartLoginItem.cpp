#include "platform/linux/XdgAutostartLoginItem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>

namespace {

// Named after the application id, as its desktop entry is.
const QString entryName = QStringLiteral("org.lumivale.Lumivale.desktop");
const QString earlierEntryName = QStringLiteral("lumivale.desktop");
const QByteArray mainGroup = "[Desktop Entry]";

// The key of a "key=value" line, or nothing for a blank line, a comment or a group header.
std::optional<QByteArray> keyOf(const QByteArray &line)
{
    const QByteArray trimmed = line.trimmed();
    const qsizetype equals = trimmed.indexOf('=');
    if (trimmed.startsWith('#') || trimmed.startsWith('[') || equals < 0)
        return std::nullopt;
    return trimmed.left(equals).trimmed();
}

// The values of the entry's [Desktop Entry] group; a key given twice keeps its last value, as
// GLib's reader does.
QHash<QByteArray, QByteArray> mainGroupValues(const QByteArray &contents)
{
    QHash<QByteArray, QByteArray> values;
    bool inMainGroup = false;
    for (const QByteArray &line : contents.split('\n')) {
        if (line.trimmed().startsWith('[')) {
            inMainGroup = line.trimmed() == mainGroup;
            continue;
        }
        if (const std::optional<QByteArray> key = keyOf(line); key && inMainGroup)
            values.insert(*key, line.mid(line.indexOf('=') + 1).trimmed());
    }
    return values;
}

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Desktop Entry booleans are "true" and "false"; GLib also reads "1" and "0".
bool isTrue(const QByteArray &value)
{
    return value == "true" || value == "1";
}
bool isFalse(const QByteArray &value)
{
    return value == "false" || value == "0";
}

// The keys that decide whether, where and what the entry starts: registering writes them afresh.
// Hidden=true (KDE, Xfce, LXQt) and X-GNOME-Autostart-enabled=false (GNOME, Cinnamon) are how the
// desktops' own settings turn an entry off; the others limit it to some desktops or sessions.
bool isRewritten(const QByteArray &key)
{
    static const QSet<QByteArray> keys = {"Type", "Exec", "TryExec", "Hidden", "OnlyShowIn", "NotShowIn",
        "X-GNOME-Autostart-enabled", "X-GNOME-Autostart-Phase", "X-GNOME-HiddenUnderSystemd", "X-systemd-skip",
        "AutostartCondition", "X-KDE-autostart-condition"};
    return keys.contains(key);
}

// The entry to write: the keys above as this program needs them, followed by the rest of an
// earlier entry of the user's (its name, comment, icon, delay, translations, other groups). A file
// without a [Desktop Entry] group is no entry, and nothing of it is kept.
QByteArray entryContents(const QByteArray &previous, const QByteArray &exec)
{
    const QHash<QByteArray, QByteArray> previousValues = mainGroupValues(previous);
    QByteArray ours = "Type=Application\n";
    if (!previousValues.contains("Name"))
        ours += "Name=Lumivale\n";
    ours += "Exec=" + exec + "\nX-GNOME-Autostart-enabled=true\n";

    QList<QByteArray> lines = previous.split('\n');
    if (lines.endsWith(QByteArray()))
        lines.removeLast();
    if (!std::any_of(lines.begin(), lines.end(), [](const QByteArray &l) { return l.trimmed() == mainGroup; }))
        return mainGroup + "\n" + ours;

    // Lines GLib's reader would refuse the whole file for are dropped: a key before the first
    // group, a line that is no key, comment or group, and a group whose header is cut.
    enum class Group { none, main, other, broken };
    Group group = Group::none;
    bool seenMainGroup = false;
    QByteArray contents;
    for (const QByteArray &line : lines) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith('[')) {
            group = !trimmed.endsWith(']') ? Group::broken : trimmed == mainGroup ? Group::main : Group::other;
            if (group == Group::broken)
                continue;
            contents += line + "\n";
            if (group == Group::main && !seenMainGroup)
                contents += ours;
            seenMainGroup = seenMainGroup || group == Group::main;
            continue;
        }
        if (group == Group::broken)
            continue;
        if (trimmed.isEmpty() || trimmed.startsWith('#')) {
            contents += line + "\n";
            continue;
        }
        const std::optional<QByteArray> key = keyOf(line);
        if (group == Group::none || !key || key->isEmpty() || (group == Group::main && isRewritten(*key)))
            continue;
        contents += line + "\n";
    }
    return contents;
}

// Every byte, or false with the device's error: an unbuffered write may take only part of them.
bool writeAll(QIODevice &device, const QByteArray &bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const qint64 count = device.write(bytes.constData() + done, bytes.size() - done);
        if (count <= 0)
            return false;
        done += count;
    }
    return true;
}

} // namespace

XdgAutostartLoginItem::XdgAutostartLoginItem(QString folder, QString executable)
    : m_folder(std::move(folder))
    , m_executable(std::move(executable))
    , m_buildFolder(buildFolderOf(m_executable))
{
}

QString XdgAutostartLoginItem::filePath() const
{
    return QDir(m_folder).filePath(entryName);
}

QString XdgAutostartLoginItem::earlierFilePath() const
{
    return QDir(m_folder).filePath(earlierEntryName);
}

std::optional<QString> XdgAutostartLoginItem::buildFolderOf(const QString &program)
{
    if (program.isEmpty())
        return std::nullopt;
    // CMake keeps its cache at the top of every build folder; nothing installs one.
    for (QString folder = QDir::cleanPath(QFileInfo(program).absolutePath());;) {
        if (QFileInfo(folder + QStringLiteral("/CMakeCache.txt")).isFile())
            return folder;
        const QString parent = QFileInfo(folder).path();
        if (parent == folder)
            return std::nullopt;
        folder = parent;
    }
}

QString XdgAutostartLoginItem::caution() const
{
    if (!m_buildFolder)
        return {};
    const QHash<QByteArray, QByteArray> values = mainGroupValues(contentsOf(filePath()));
    const std::optional<QString> exec = execValue(m_executable);
    if (status() != Status::enabled || !exec || values.value("Exec") != exec->toUtf8())
        return {};
    return QCoreApplication::translate("LoginItem",
        "The entry starts Lumivale from the build folder “%1”, not an installed Lumivale: at login it runs "
        "whatever was built there last, and nothing once the folder is gone.")
        .arg(*m_buildFolder);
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
    // GLib's launcher (2.74 and 2.84 at least) looks the program of Exec up before it undoes %%, so a
    // path with % in it would make the entry invalid there; behind env the path is an argument, which
    // every launcher unescapes. theEntryStartsExactlyThisProgram shows whether this is still needed.
    if (program.contains(u'%'))
        quoted.prepend(QStringLiteral("env "));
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
    // Either entry starts the program at login, the earlier one as much as the new one.
    for (const QString &path : {filePath(), earlierFilePath()}) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QHash<QByteArray, QByteArray> values = mainGroupValues(file.readAll());
        if (!isTrue(values.value("Hidden")) && !isFalse(values.value("X-GNOME-Autostart-enabled")))
            return Status::enabled;
    }
    return Status::notRegistered;
}

std::optional<QString> XdgAutostartLoginItem::registerItem()
{
    const std::optional<QString> exec = execValue(m_executable);
    if (!exec)
        return QCoreApplication::translate("LoginItem", "The program's location “%1” cannot be started at login.")
            .arg(m_executable);
    if (!QDir().mkpath(m_folder))
        return QCoreApplication::translate("LoginItem", "Could not create the folder “%1”.").arg(m_folder);

    // The user's lines come from the entry under the new name, else from one under the earlier name.
    const QByteArray previous = contentsOf(QFileInfo::exists(filePath()) ? filePath() : earlierFilePath());
    const QByteArray contents = entryContents(previous, exec->toUtf8());
    QSaveFile file(filePath());
    // Unbuffered, so that a refused write fails here: Qt 6.4's commit renames the temporary over the
    // entry even when flushing its buffer failed, which leaves an empty or cut entry and reports success.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || !writeAll(file, contents) || !file.commit())
        return QCoreApplication::translate("LoginItem", "Could not write “%1”: %2").arg(filePath(), file.errorString());
    // Written first, so that a failure here loses nothing; left, the earlier entry would start a
    // second instance.
    return removed(earlierFilePath());
}

std::optional<QString> XdgAutostartLoginItem::unregisterItem()
{
    if (std::optional<QString> failure = removed(filePath()))
        return failure;
    return removed(earlierFilePath());
}

std::optional<QString> XdgAutostartLoginItem::removed(const QString &path)
{
    QFile file(path);
    if (!file.exists() || file.remove())
        return std::nullopt;
    return QCoreApplication::translate("LoginItem", "Could not remove “%1”: %2").arg(path, file.errorString());
}

#pragma once

#include <QString>
#include <QStringList>

// QProcess's words for a program that could not be started, around the system's reason ("No such file
// or directory"): "execvp: <reason>" on Qt 6.4, "Child process set up failed: execve: <reason>" on
// Qt 6.8. A test accepts either, and nothing else.
inline QStringList startErrorTexts(const QString &reason)
{
    return {QStringLiteral("execvp: ") + reason, QStringLiteral("Child process set up failed: execve: ") + reason};
}

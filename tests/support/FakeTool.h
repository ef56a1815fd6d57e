#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

// A stand-in for a DDC tool (m1ddc, ddcutil) in a temporary folder: a shell script that logs each
// call's arguments as "[a][b]…", then answers with the files <verb>.out, <verb>.err and <verb>.code
// that the test wrote, where the verb is the first argument that is one of the tool's verbs ("other"
// when none is). A code of "hang" makes it sleep 3 s instead, "signal" makes it kill itself. While
// the file "serial" exists, a call that starts while another runs is recorded in overlap.log.
class FakeTool {
public:
    FakeTool(const QString &name, const QStringList &verbs)
        : m_name(name)
    {
        const QByteArray script = R"(#!/bin/sh
dir=$(dirname "$0")
if [ -e "$dir/serial" ]; then
    mkdir "$dir/lock" 2>/dev/null || echo overlap >> "$dir/overlap.log"
    sleep 0.02
fi
{ for a in "$@"; do printf '[%s]' "$a"; done; printf '\n'; } >> "$dir/calls.log"
[ -e "$dir/serial" ] && rmdir "$dir/lock"
verb=other
for a in "$@"; do
    case "$a" in @VERBS@) verb=$a; break ;; esac
done
[ -f "$dir/$verb.out" ] && cat "$dir/$verb.out"
[ -f "$dir/$verb.err" ] && cat "$dir/$verb.err" >&2
code=$(cat "$dir/$verb.code" 2>/dev/null)
case "$code" in
hang) sleep 3 ;;
signal) kill -KILL $$ ;;
esac
exit "${code:-0}"
)";
        writeFile(
            name, QByteArray(script).replace("@VERBS@", verbs.join(u'|').toUtf8()), QFile::ReadOwner | QFile::ExeOwner);
    }

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.filePath(m_name); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

    // code: the exit status in decimal, or "hang" or "signal".
    void answer(const QString &verb, const QByteArray &out, const QByteArray &err = {}, const QByteArray &code = "0")
    {
        writeFile(verb + QStringLiteral(".out"), out);
        writeFile(verb + QStringLiteral(".err"), err);
        writeFile(verb + QStringLiteral(".code"), code);
    }
    void answer(const QString &verb, const QByteArray &out, const QByteArray &err, int code)
    {
        answer(verb, out, err, QByteArray::number(code));
    }

    // Every call since the last takeCalls(), one "[arg]…" line each.
    QStringList calls() const { return QString::fromUtf8(newCalls()).split(u'\n', Qt::SkipEmptyParts); }
    // The calls since the last look. The log is only ever read on, never removed: a call that logs while
    // it is looked at would be lost with the file, and half a line would count as a call.
    QStringList takeCalls()
    {
        const QByteArray logged = newCalls();
        m_taken += logged.size();
        return QString::fromUtf8(logged).split(u'\n', Qt::SkipEmptyParts);
    }
    QStringList overlaps() const { return readLines(QStringLiteral("overlap.log")); }

    void writeFile(const QString &name, const QByteArray &bytes,
        QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner)
    {
        QFile file(m_dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), bytes.size());
        file.close();
        QVERIFY(file.setPermissions(permissions));
    }

private:
    // The whole lines of calls.log after the part taken already.
    QByteArray newCalls() const
    {
        QFile file(m_dir.filePath(QStringLiteral("calls.log")));
        if (!file.open(QIODevice::ReadOnly) || !file.seek(m_taken))
            return {};
        const QByteArray bytes = file.readAll();
        return bytes.left(bytes.lastIndexOf('\n') + 1);
    }

    QStringList readLines(const QString &name) const
    {
        QFile file(m_dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir m_dir;
    QString m_name;
    qint64 m_taken = 0; // bytes of calls.log that takeCalls() returned
};

// m1ddc: "display id=N get|max|set luminance [value]".
class FakeM1ddc : public FakeTool {
public:
    FakeM1ddc()
        : FakeTool(QStringLiteral("m1ddc"), {QStringLiteral("get"), QStringLiteral("max"), QStringLiteral("set")})
    {
    }
};

// ddcutil: "--bus N … getvcp|setvcp 10 …".
class FakeDdcutil : public FakeTool {
public:
    static QStringList commands()
    {
        return {QStringLiteral("getvcp"), QStringLiteral("setvcp"), QStringLiteral("--version")};
    }

    FakeDdcutil()
        : FakeTool(QStringLiteral("ddcutil"), commands())
    {
    }
};

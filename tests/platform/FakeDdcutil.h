#pragma once

#include "SysfsFixture.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

// A stand-in for ddcutil: logs each call's arguments as "[a][b]...", then prints
// <command>.out / <command>.err and exits with <command>.rc from its folder, for command getvcp or
// setvcp. The test changes those files between calls.
class FakeDdcutil {
public:
    FakeDdcutil()
    {
        const QByteArray script = R"sh(#!/bin/sh
dir=$(dirname "$0")
for argument in "$@"; do printf '[%s]' "$argument"; done >> "$dir/calls.log"
echo >> "$dir/calls.log"
command=other
for argument in "$@"; do
  case "$argument" in getvcp|setvcp) command=$argument ;; esac
done
[ -f "$dir/$command.out" ] && cat "$dir/$command.out"
[ -f "$dir/$command.err" ] && cat "$dir/$command.err" >&2
[ -f "$dir/$command.rc" ] && exit "$(cat "$dir/$command.rc")"
exit 0
)sh";
        SysfsFixture::write(path(), script);
        QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString path() const { return m_dir.filePath(QStringLiteral("ddcutil")); }

    void answer(const QString &command, const QByteArray &out, const QByteArray &err = {}, int rc = 0)
    {
        SysfsFixture::write(m_dir.filePath(command + QStringLiteral(".out")), out);
        SysfsFixture::write(m_dir.filePath(command + QStringLiteral(".err")), err);
        SysfsFixture::write(m_dir.filePath(command + QStringLiteral(".rc")), QByteArray::number(rc));
    }

    // The calls since the last look, one "[arg]..." line each.
    QStringList takeCalls()
    {
        const QString log = m_dir.filePath(QStringLiteral("calls.log"));
        const QStringList calls = QString::fromUtf8(SysfsFixture::read(log)).split(u'\n', Qt::SkipEmptyParts);
        QFile::remove(log);
        return calls;
    }

private:
    QTemporaryDir m_dir;
};

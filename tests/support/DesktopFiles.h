#pragma once

#include <QProcess>
#include <QString>

// For a test given lumivale_uses_desktop_files() (tests/support/CMakeLists.txt).
// The files the desktop reads (entry, metadata, bus service, icons), installed from this build by
// CMake's own install step into prefix, as `cmake --install` lays them out for a user. Gives CMake's
// output when it failed, else nothing.
inline QString installDesktopFiles(const QString &prefix)
{
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(LUMIVALE_CMAKE_COMMAND),
        {QStringLiteral("--install"), QStringLiteral(LUMIVALE_BUILD_DIR), QStringLiteral("--component"),
            QStringLiteral("desktop"), QStringLiteral("--prefix"), prefix});
    if (!install.waitForFinished(60'000) || install.exitStatus() != QProcess::NormalExit || install.exitCode() != 0)
        return QStringLiteral("cmake --install failed: ") + QString::fromLocal8Bit(install.readAll());
    return {};
}

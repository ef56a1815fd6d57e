/*
 * Finds the views' shared library on disk, loads it and hands out its factory function once the
 * version strings match. maker() wraps load() in a callable, so nothing is searched or loaded
 * until that is called. A failure at any step gives a null result and leaves the reason in error.
 */
#include "app/ViewLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

QString ViewLibrary::fileName()
{
    return QStringLiteral("lumivale-views.so");
}

QStringList ViewLibrary::folders()
{
    const QDir executable(QCoreApplication::applicationDirPath());
    return {executable.path(), QDir::cleanPath(executable.filePath(QStringLiteral(LUMIVALE_VIEWS_FROM_BIN)))};
}

LumivaleViews::MakeFunction ViewLibrary::load(const QStringList &folders, QString &error)
{
    QString path;
    for (const QString &folder : folders) {
        const QString candidate = QDir(folder).filePath(fileName());
        // The first folder with such a file settles the search: if that file then fails to load or
        // has another version, later folders are not tried.
        if (QFileInfo(candidate).isFile()) {
            path = candidate;
            break;
        }
    }
    if (path.isEmpty()) {
        error = QStringLiteral("%1 is in none of %2").arg(fileName(), folders.join(QStringLiteral(", ")));
        return nullptr;
    }
    // QLibrary's destructor does not unload, so the returned function pointer outlives this local
    // object.
    QLibrary library(path);
    // Every symbol resolved now: a library of another build fails here, not at a call later.
    library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!library.load()) {
        error = library.errorString();
        return nullptr;
    }
    const auto version = reinterpret_cast<LumivaleViews::VersionFunction>(library.resolve(LumivaleViews::versionEntry));
    const auto make = reinterpret_cast<LumivaleViews::MakeFunction>(library.resolve(LumivaleViews::makeEntry));
    // The null checks come first because version() is called through the resolved pointer.
    if (!version || !make || qstrcmp(version(), LUMIVALE_VIEWS_VERSION) != 0) {
        error = QStringLiteral("%1 is of version %2, not %3")
                    .arg(path, QString::fromUtf8(version ? version() : "unknown"),
                        QStringLiteral(LUMIVALE_VIEWS_VERSION));
        // Kept loaded all the same: its start-up code has registered itself with Qt already.
        return nullptr;
    }
    return make;
}

LumivaleViews::Maker ViewLibrary::maker(QStringList folders)
{
    // The folders are captured by value, as the callable outlives this call.
    return [folders](const LumivaleViews::Context &context, QString &error) -> std::unique_ptr<LumivaleViews> {
        const LumivaleViews::MakeFunction make = load(folders, error);
        return make ? std::unique_ptr<LumivaleViews>(make(context)) : nullptr;
    };
}

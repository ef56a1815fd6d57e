#pragma once

#include "ui/LumivaleViews.h"

#include <QStringList>

// Loads the library of the views, lumivale-views, and makes the views from it. It is looked for
// only in fixed folders, never where the environment or the working folder could point.
namespace ViewLibrary {

// The library's file name.
QString fileName();

// Where the shipped executable looks, in this order: its own folder (the build tree) and the
// installed private library folder, both found from the executable's own path.
QStringList folders();

// Loads the library from the first of these folders holding it and gives its function that makes the
// views. Fails with the reason (the library is missing, cannot be loaded, or was built for another
// version); a library once loaded stays loaded.
LumivaleViews::MakeFunction load(const QStringList &folders, QString &error);

// A Maker that loads the library on its first call, as load() does.
LumivaleViews::Maker maker(QStringList folders);

} // namespace ViewLibrary

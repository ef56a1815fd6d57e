// The entry points of the library lumivale-views, which the executable loads on the first need of
// a view (ViewLibrary).
#include "ui/QuickViews.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(LumivalePlugin)

extern "C" Q_DECL_EXPORT const char *lumivale_views_version()
{
    return LUMIVALE_VIEWS_VERSION;
}

extern "C" Q_DECL_EXPORT LumivaleViews *lumivale_make_views(const LumivaleViews::Context &context)
{
    return new QuickViews(context);
}

#include "app/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace {

// The first of the locale's languages that has a file base_<language>.qm in folder, installed; null
// when none has.
std::unique_ptr<QTranslator> installed(const QLocale &locale, const QString &base, const QString &folder)
{
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(locale, base, QStringLiteral("_"), folder)
        || !QCoreApplication::installTranslator(translator.get()))
        return nullptr;
    return translator;
}

} // namespace

Translations::Translations(const QLocale &locale)
    : m_own(installed(locale, QStringLiteral("lumivale"), QStringLiteral(":/i18n")))
{
    // Qt's own texts only with ours: a dialog half in one language and half in another reads worse.
    if (m_own)
        m_qt = installed(locale, QStringLiteral("qtbase"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

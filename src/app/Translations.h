#pragma once

#include <QLocale>
#include <QTranslator>

#include <memory>

// The application's texts in the user's language, for the tray part and the views alike: QML's
// qsTr reads the same translators as C++'s tr. Lumivale's own translation (compiled into the
// resources) and Qt's (the standard buttons of a dialog), chosen by the locale; English is the
// source language and needs none. QLocale::system() takes LANGUAGE first, then LC_ALL, LC_MESSAGES
// and LANG. Installed while this lives (a QTranslator removes itself as it goes); main thread, once the application
// object exists.
class Translations {
public:
    explicit Translations(const QLocale &locale = QLocale::system());

    // Whether Lumivale's own texts are translated for the locale.
    bool translated() const { return m_own != nullptr; }

private:
    std::unique_ptr<QTranslator> m_own;
    std::unique_ptr<QTranslator> m_qt;
};

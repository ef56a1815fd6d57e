#include "UiRig.h"
#include "app/Translations.h"

#include <QFile>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(LumivalePlugin)

namespace {

QString text(QQuickItem *item)
{
    return item ? item->property("text").toString() : QStringLiteral("<missing>");
}

// What the real views show in three places while the locale's translation is installed: a QML text
// (the panel's Refresh button), a text the C++ view model makes (a monitor's status once it answered) and the settings
// window's title, set in C++.
struct Shown {
    QString refresh;
    QString status;
    QString settingsTitle;
};

Shown shownIn(const QLocale &locale, bool *translated = nullptr)
{
    const Translations translations(locale);
    if (translated)
        *translated = translations.translated();
    UiRig rig({externalMonitor});
    Shown shown;
    if (!QTest::qWaitForWindowExposed(rig.panel()))
        return shown;
    QQuickItem *row = findItem(rig.panelRoot(), "displayRow:" + externalID);
    QQuickItem *slider = findItem(row, QStringLiteral("slider"));
    if (!slider || !QTest::qWaitFor([&] { return slider->isEnabled(); }, patience))
        return shown;
    shown.refresh = text(findItem(rig.panelRoot(), "refreshButton"));
    shown.status = text(findItem(row, QStringLiteral("status")));
    rig.app->openWindow(QStringLiteral("settings"));
    if (rig.settingsWindow())
        shown.settingsTitle = rig.settingsWindow()->title();
    return shown;
}

} // namespace

class TestTranslations : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Started as a German desktop session starts it: LANG=de_DE.UTF-8 with LANGUAGE, LC_ALL and
    // LC_MESSAGES unset (CTest sets them so), and the locale Qt reads from there.
    void germanSessionShowsGerman()
    {
        QCOMPARE(QLocale::system().uiLanguages().value(0), QStringLiteral("de-DE"));
        bool translated = false;
        const Shown shown = shownIn(QLocale::system(), &translated);
        QVERIFY(translated);
        QCOMPARE(shown.refresh, QStringLiteral("Aktualisieren"));
        QCOMPARE(shown.status, QStringLiteral("DDC verfügbar"));
        QCOMPARE(shown.settingsTitle, QStringLiteral("Lumivale-Einstellungen"));
    }

    void locales_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("translated");
        QTest::addColumn<QString>("refresh");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("settingsTitle");
        // English is the source language: the texts stay as they are written, character for character.
        QTest::newRow("C") << "C" << false << "Refresh"
                           << "DDC available"
                           << "Lumivale Settings";
        QTest::newRow("en_US") << "en_US" << false << "Refresh"
                               << "DDC available"
                               << "Lumivale Settings";
        // A language with no translation falls back to English, not to the German that exists.
        QTest::newRow("fr_FR") << "fr_FR" << false << "Refresh"
                               << "DDC available"
                               << "Lumivale Settings";
        // German of another country takes the German translation.
        QTest::newRow("de_AT") << "de_AT" << true << "Aktualisieren"
                               << "DDC verfügbar"
                               << "Lumivale-Einstellungen";
        QTest::newRow("de_CH") << "de_CH" << true << "Aktualisieren"
                               << "DDC verfügbar"
                               << "Lumivale-Einstellungen";
    }

    void locales()
    {
        QFETCH(QString, locale);
        QFETCH(bool, translated);
        bool installed = !translated;
        const Shown shown = shownIn(QLocale(locale), &installed);
        QCOMPARE(installed, translated);
        QTEST(shown.refresh, "refresh");
        QTEST(shown.status, "status");
        QTEST(shown.settingsTitle, "settingsTitle");
    }

    // The German translation is complete: every text has a translation that is marked finished and
    // keeps each of the source's place markers (%1, %2...), so that no number or name goes missing.
    void germanIsComplete()
    {
        QFile file(QStringLiteral(LUMIVALE_GERMAN_TS));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&file);
        int messages = 0;
        QString source;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == u"source") {
                source = xml.readElementText();
            } else if (xml.name() == u"translation") {
                ++messages;
                QVERIFY2(xml.attributes().value(QLatin1String("type")).isEmpty(), qPrintable(source));
                const QString translation = xml.readElementText();
                QVERIFY2(!translation.isEmpty(), qPrintable(source));
                QCOMPARE(markers(translation), markers(source));
            }
        }
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QVERIFY(messages > 50);
    }

private:
    static QStringList markers(const QString &text)
    {
        static const QRegularExpression marker(QStringLiteral("%[1-9]"));
        QStringList found;
        for (const QRegularExpressionMatch &match : marker.globalMatch(text))
            found.append(match.captured());
        found.removeDuplicates();
        found.sort();
        return found;
    }
};

QTEST_MAIN(TestTranslations)
#include "tst_translations.moc"

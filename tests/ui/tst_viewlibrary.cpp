/*
 * Checks that a views library that cannot be used is refused with a readable reason. The
 * data-driven test puts one bad file at a time into a fresh temporary folder, asks
 * ViewLibrary::load for it through make, and looks for the file's path and the expected phrases in
 * the error. The second test compares whole messages while the library is missing from two folders
 * and then present in the second. No QML or window is needed, so a GUI-less main runs both.
 */
#include "app/ViewLibrary.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Each way the views library can be wrong gives no views and a reason that names what is wrong, never
// a crash or a blank panel. The libraries are real ones, built beside this test.
class TestViewLibrary : public QObject {
    Q_OBJECT

    static bool make(const QStringList &folders, QString &error)
    {
        // Only success or failure is kept of the loaded library; the reason reaches the caller
        // through error.
        return ViewLibrary::load(folders, error) != nullptr;
    }

private Q_SLOTS:
    void aWrongLibraryGivesTheReason_data()
    {
        QTest::addColumn<QString>("library"); // a built fixture, or a file's text
        QTest::addColumn<QStringList>("reasonHas");

        const QString built = QStringLiteral(LUMIVALE_FIXTURES_DIR "/");
        QTest::addRow("text in the library's place")
            << QStringLiteral("not a library\n") << QStringList{QStringLiteral("Cannot load library")};
        QTest::addRow("an empty file") << QString() << QStringList{QStringLiteral("Cannot load library")};
        QTest::addRow("a symbol nothing defines")
            << built + QStringLiteral("unresolved/lumivale-views.so")
            << QStringList{QStringLiteral("Cannot load library"), QStringLiteral("lumivale_fixture_absent")};
        QTest::addRow("a library without the entry points")
            << built + QStringLiteral("noentries/lumivale-views.so")
            << QStringList{QStringLiteral("is of version unknown, not " LUMIVALE_VIEWS_VERSION)};
        QTest::addRow("the views of another version")
            << built + QStringLiteral("oldversion/lumivale-views.so")
            << QStringList{QStringLiteral("is of version 0.0.1, not " LUMIVALE_VIEWS_VERSION)};
    }

    void aWrongLibraryGivesTheReason()
    {
        QFETCH(QString, library);
        QFETCH(QStringList, reasonHas);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("lumivale-views.so"));
        // Fixture rows hold an absolute path, so a leading slash tells them from literal file
        // text. The empty row lands in the else branch and leaves a zero-length file.
        if (library.startsWith(u'/')) {
            QVERIFY2(QFile::copy(library, path), qPrintable(library));
        } else {
            // The file closes, and so flushes, at the end of this block, before the load below
            // reads it.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(library.toUtf8());
        }

        QString error;
        QVERIFY(!make({dir.path()}, error));
        QVERIFY2(error.contains(path), qPrintable(error));
        for (const QString &part : reasonHas)
            QVERIFY2(error.contains(part), qPrintable(error));
    }

    // Looked for in the folders in their order; none holding it is said with every folder.
    void theFoldersAreSearchedInOrder()
    {
        QTemporaryDir first;
        QTemporaryDir second;
        QString error;
        QVERIFY(!make({first.path(), second.path()}, error));
        QCOMPARE(error, QStringLiteral("lumivale-views.so is in none of %1, %2").arg(first.path(), second.path()));

        // The first folder stays empty, so a message naming the second folder's file shows that
        // the search went on past the first.
        QVERIFY(QFile::copy(QStringLiteral(LUMIVALE_FIXTURES_DIR "/oldversion/lumivale-views.so"),
            second.filePath(QStringLiteral("lumivale-views.so"))));
        QVERIFY(!make({first.path(), second.path()}, error));
        QCOMPARE(error,
            second.filePath(QStringLiteral("lumivale-views.so")) + QStringLiteral(" is of version 0.0.1, not ")
                + QStringLiteral(LUMIVALE_VIEWS_VERSION));
    }
};

QTEST_GUILESS_MAIN(TestViewLibrary)
#include "tst_viewlibrary.moc"

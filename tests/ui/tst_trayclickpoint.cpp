/*
 * Checks that TrayClickPoint picks the click position out of debug messages in the qt.qpa.tray
 * category, hands it out once and lets other messages through. A recording handler is installed
 * before each test, and the test then creates its TrayClickPoint on top of it, so whatever is
 * passed on ends up in passedOn. That order matters: installed later, the recorder would replace
 * the handler under test.
 */
#include "app/TrayClickPoint.h"

#include <QLoggingCategory>
#include <QTest>

namespace {

// What reached the handler installed before TrayClickPoint.
QStringList passedOn;

void recordingHandler(QtMsgType, const QMessageLogContext &, const QString &message)
{
    passedOn.append(message);
}

// Qt's own tray category has this name; a category of the same name stands for it here.
const QLoggingCategory &tray()
{
    static const QLoggingCategory category("qt.qpa.tray");
    return category;
}

} // namespace

// addColumn() accepts only types declared to the meta-type system.
Q_DECLARE_METATYPE(std::optional<QPoint>)

// The click point that Qt 6.4 leaves only in its tray log.
class TestTrayClickPoint : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before each data row too, so no row sees messages recorded by an earlier one.
    void init()
    {
        passedOn.clear();
        qInstallMessageHandler(recordingHandler);
    }
    // Null brings back Qt's default handler.
    void cleanup() { qInstallMessageHandler(nullptr); }

    void readsThePointOfTheLatestClick_data()
    {
        QTest::addColumn<QStringList>("logged");
        QTest::addColumn<std::optional<QPoint>>("expected");
        QTest::addRow("a click") << QStringList{"12 1070"} << std::optional(QPoint(12, 1070));
        QTest::addRow("the latest of two") << QStringList{"12 1070", "1900 5"} << std::optional(QPoint(1900, 5));
        QTest::addRow("negative, left of the primary screen")
            << QStringList{"-1500 20"} << std::optional(QPoint(-1500, 20));
        // The minimum is written as -2147483647 - 1 because 2147483648 alone does not fit an int.
        QTest::addRow("the farthest points a coordinate holds")
            << QStringList{"2147483647 -2147483648"} << std::optional(QPoint(2147483647, -2147483647 - 1));
        QTest::addRow("one past them") << QStringList{"12 -2147483649"} << std::optional<QPoint>();
        QTest::addRow("a host that sends no point") << QStringList{"0 0"} << std::optional<QPoint>();
        QTest::addRow("other tray messages")
            << QStringList{"Registered StatusNotifierItem 42"} << std::optional<QPoint>();
        // One object gets all of these in turn, so a single one taken for a point fails the row.
        QTest::addRow("messages that only look like a point") << QStringList{"12", "12 1070 5", "12  1070", " 12 1070",
            "12 1070 ", "+12 1070", "12 -", "- 1070", "--12 1070", "1.5 1070", "12 1070\n", "１２ 1070",
            "2147483648 1070"} << std::optional<QPoint>();
        QTest::addRow("a click, then other messages")
            << QStringList{"-3 -4", "12 1070 5", "Registered StatusNotifierItem 42"} << std::optional(QPoint(-3, -4));
        QTest::addRow("nothing") << QStringList{} << std::optional<QPoint>();
    }
    void readsThePointOfTheLatestClick()
    {
        QFETCH(QStringList, logged);
        QFETCH(std::optional<QPoint>, expected);
        // Qt leaves debug output off by default for categories named qt.*, yet the rows with a
        // point need it on.
        TrayClickPoint clicks;
        // Without noquote() the text would arrive in quotation marks.
        for (const QString &message : logged)
            qCDebug(tray).noquote() << message;
        QCOMPARE(clicks.take(), expected);
        QCOMPARE(clicks.take(), std::optional<QPoint>()); // a point serves one click
        // Holds for the rejected texts as well.
        QVERIFY2(passedOn.isEmpty(), qPrintable(passedOn.join(u'\n'))); // the tray log stays quiet
    }

    void everyOtherMessageGoesOn()
    {
        {
            TrayClickPoint clicks;
            qWarning("a warning");
            // Same category as the clicks, but a warning, so it must get through.
            qCWarning(tray) << "a tray warning";
            QCOMPARE(passedOn, (QStringList{"a warning", "a tray warning"}));
        }
        // Gone, it leaves the previous handler in place.
        qWarning("after");
        QCOMPARE(passedOn.last(), "after");
    }
};

QTEST_GUILESS_MAIN(TestTrayClickPoint)
#include "tst_trayclickpoint.moc"

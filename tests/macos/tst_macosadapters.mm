// The macOS adapters, compiled from src/platform/macos and linked against fake CoreGraphics calls, a
// fake NSScreen list and a fake SMAppService (tests/macos/fakes), with GNUstep's Foundation for
// everything else. Run by make check-macos.

#include "fakes/MacFakes.h"
#include "platform/macos/CoreGraphicsDisplaySource.h"
#include "platform/macos/SMAppServiceLoginItem.h"

#include <CoreGraphics/CoreGraphics.h>
#import <Foundation/Foundation.h>

#include <QFile>
#include <QTest>

using MacFakes::Display;
using MacFakes::Screen;

Q_DECLARE_METATYPE(MacFakes::CoreGraphics)
Q_DECLARE_METATYPE(std::vector<MacFakes::Screen>)
Q_DECLARE_METATYPE(MacFakes::LoginOutcome)
Q_DECLARE_METATYPE(LoginItem::Status)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

const Display panel{1, 1552, 41240, 0, 1};
const Display dell{2, 4268, 16621, 808464432, 0};
const Display lg{3, 7789, 23305, 1, 0};

MacFakes::CoreGraphics listing(std::vector<Display> displays,
    std::optional<std::vector<Display>> atListCall = std::nullopt, int32_t countResult = kCGErrorSuccess,
    int32_t listResult = kCGErrorSuccess)
{
    return {std::move(displays), std::move(atListCall), countResult, listResult};
}

OnlineDisplay online(const Display &display, std::optional<ReportedLuminance> luminance = std::nullopt)
{
    return {display.id, display.vendor, display.model, display.serial, display.builtIn != 0, luminance};
}

// A hand-made EDID of tests/platform/data.
QByteArray edidFixture(const char *name)
{
    QFile file(QStringLiteral(LUMIVALE_PLATFORM_TEST_DATA "/%1.hex").arg(QLatin1String(name)));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing EDID fixture %s", name);
    return QByteArray::fromHex(file.readAll().simplified().replace(' ', ""));
}

// The panel of the DisplayID fixture: LMP 0x3004, serial 0; 400 cd/m² over the whole screen, 0.25 black.
const Display reportingPanel{4, 0x31B0, 0x3004, 0, 1};

} // namespace

class TestMacosAdapters : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void onlineDisplays_data()
    {
        QTest::addColumn<MacFakes::CoreGraphics>("coreGraphics");
        QTest::addColumn<QList<OnlineDisplay>>("expected");
        QTest::addColumn<QList<QByteArray>>("edids"); // what the I/O Registry holds

        const QList<QByteArray> panelEdid{edidFixture("laptop-panel-displayid")};
        QTest::addRow("the luminance a display's EDID reports")
            << listing({dell, reportingPanel})
            << QList{online(dell), online(reportingPanel, ReportedLuminance{400, 0.25})}
            << (panelEdid + QList<QByteArray>{edidFixture("name-in-last-descriptor"), QByteArray("not an EDID")});
        Display otherSerial = reportingPanel;
        otherSerial.serial = 7;
        QTest::addRow("an EDID of another display reports nothing")
            << listing({otherSerial}) << QList{online(otherSerial)} << panelEdid;
        QTest::addRow("none online") << listing({}) << QList<OnlineDisplay>{} << QList<QByteArray>{};
        QTest::addRow("in CoreGraphics' order, with their numbers")
            << listing({dell, panel, lg}) << QList{online(dell), online(panel), online(lg)} << QList<QByteArray>{};
        Display anyNonZero = panel;
        anyNonZero.builtIn = 2;
        QTest::addRow("any non-zero built-in answer")
            << listing({anyNonZero}) << QList{online(panel)} << QList<QByteArray>{};
        QTest::addRow("one unplugged between the calls")
            << listing({dell, lg}, std::vector{dell}) << QList{online(dell)} << QList<QByteArray>{};
        QTest::addRow("one plugged in between the calls: only as many as asked for")
            << listing({dell}, std::vector{dell, lg}) << QList{online(dell)} << QList<QByteArray>{};
        // A failed call's count and buffer are not to be trusted: no phantom displays of id 0.
        QTest::addRow("the count call fails")
            << listing({dell, lg}, std::nullopt, kCGErrorFailure) << QList<OnlineDisplay>{} << QList<QByteArray>{};
        QTest::addRow("the list call fails")
            << listing({dell, lg}, std::nullopt, kCGErrorSuccess, kCGErrorInvalidConnection) << QList<OnlineDisplay>{}
            << QList<QByteArray>{};
    }
    void onlineDisplays()
    {
        QFETCH(MacFakes::CoreGraphics, coreGraphics);
        QFETCH(QList<OnlineDisplay>, expected);
        QFETCH(QList<QByteArray>, edids);
        MacFakes::setCoreGraphics(coreGraphics);
        MacFakes::setDisplayEdids(edids);
        const bool countFails = coreGraphics.countResult != kCGErrorSuccess;

        QCOMPARE(CoreGraphicsDisplaySource().onlineDisplays(), expected);
        QVERIFY(MacFakes::firstCallAskedForCountOnly());
        QCOMPARE(MacFakes::onlineDisplayListCalls(), countFails ? 1 : 2);
    }

    void screens_data()
    {
        QTest::addColumn<std::vector<Screen>>("screens");
        QTest::addColumn<QList<ScreenInfo>>("expected");

        QTest::addRow("no screens") << std::vector<Screen>{} << QList<ScreenInfo>{};
        QTest::addRow("numbers and names, in order")
            << std::vector<Screen>{{Screen::Number::number, 2, "DELL U2720Q"},
                   {Screen::Number::number, 1, "Built-in Retina Display"}}
            << QList<ScreenInfo>{{2, "DELL U2720Q"}, {1, "Built-in Retina Display"}};
        QTest::addRow("no NSScreenNumber") << std::vector<Screen>{{Screen::Number::none, 0, "Sidecar"}}
                                           << QList<ScreenInfo>{{std::nullopt, "Sidecar"}};
        QTest::addRow("a text under NSScreenNumber") << std::vector<Screen>{{Screen::Number::text, 2, "LG HDR 4K"}}
                                                     << QList<ScreenInfo>{{std::nullopt, "LG HDR 4K"}};
        QTest::addRow("the largest display id") << std::vector<Screen>{{Screen::Number::number, 0xFFFFFFFFu, "Far"}}
                                                << QList<ScreenInfo>{{0xFFFFFFFFu, "Far"}};
        QTest::addRow("a name beyond Latin-1") << std::vector<Screen>{{Screen::Number::number, 4, "Écran 株式会社"}}
                                               << QList<ScreenInfo>{{4, "Écran 株式会社"}};
    }
    void screens()
    {
        QFETCH(std::vector<Screen>, screens);
        QFETCH(QList<ScreenInfo>, expected);
        MacFakes::setScreens(screens);
        QCOMPARE(CoreGraphicsDisplaySource().screens(), expected);
    }

    void loginStatus_data()
    {
        QTest::addColumn<long>("raw");
        QTest::addColumn<LoginItem::Status>("expected");
        QTest::addRow("not registered") << 0L << LoginItem::Status::notRegistered;
        QTest::addRow("enabled") << 1L << LoginItem::Status::enabled;
        QTest::addRow("requires approval") << 2L << LoginItem::Status::requiresApproval;
        QTest::addRow("not found reads as off") << 3L << LoginItem::Status::notRegistered;
        QTest::addRow("a status of a later system reads as off") << 7L << LoginItem::Status::notRegistered;
    }
    void loginStatus()
    {
        QFETCH(long, raw);
        QFETCH(LoginItem::Status, expected);
        MacFakes::setLoginStatus(raw);
        QCOMPARE(SMAppServiceLoginItem().status(), expected);
    }

    void loginCalls_data()
    {
        QTest::addColumn<bool>("registering");
        QTest::addColumn<MacFakes::LoginOutcome>("outcome");
        QTest::addColumn<std::optional<QString>>("expected");

        const QString denied = QStringLiteral("Operation not permitted");
        const std::optional<QString> fixed = QStringLiteral("Launch at login could not be changed.");
        for (const bool registering : {true, false}) {
            const char *call = registering ? "register" : "unregister";
            QTest::addRow("%s succeeds", call)
                << registering << MacFakes::LoginOutcome::succeed << std::optional<QString>();
            QTest::addRow("%s fails with the system's words", call)
                << registering << MacFakes::LoginOutcome::failWithError << std::optional(denied);
            QTest::addRow("%s fails with no error object", call)
                << registering << MacFakes::LoginOutcome::failWithoutError << fixed;
            QTest::addRow("%s fails with an empty description", call)
                << registering << MacFakes::LoginOutcome::failWithEmptyDescription << fixed;
        }
    }
    void loginCalls()
    {
        QFETCH(bool, registering);
        QFETCH(MacFakes::LoginOutcome, outcome);
        QFETCH(std::optional<QString>, expected);
        MacFakes::setLoginOutcome(outcome, QStringLiteral("Operation not permitted"));

        SMAppServiceLoginItem item;
        QCOMPARE(registering ? item.registerItem() : item.unregisterItem(), expected);
        QCOMPARE(MacFakes::lastLoginCall(), QString::fromLatin1(registering ? "register" : "unregister"));
        if (outcome == MacFakes::LoginOutcome::failWithError) // the adapter's own pool released it
            QVERIFY(MacFakes::lastErrorFreed());
    }
};

int main(int argc, char *argv[])
{
    // Anything autoreleased outside the adapters' own pools ends here, when the run is over.
    NSAutoreleasePool *pool = [[NSAutoreleasePool alloc] init];
    TestMacosAdapters test;
    const int failures = QTest::qExec(&test, argc, argv);
    [pool drain];
    return failures;
}

#include "tst_macosadapters.moc"

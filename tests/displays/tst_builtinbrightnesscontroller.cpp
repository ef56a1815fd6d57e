/*
 * Checks the built-in panel's brightness controller against small fake libraries loaded at run
 * time. The controller under test and the test's own hooks open the same library path, so they
 * share one copy of its globals: a test resets the answers, calls the controller, waits for the
 * future, then reads back what the library was given. A second fake without the write function and
 * a path with no file cover the loading failures. The reset must come before the call, because the
 * counts and the last level outlive each controller.
 */
#include "displays/BuiltInBrightnessController.h"

#include "FutureOutcome.h"

#include <QTest>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include <dlfcn.h>

namespace {

// The panel's own texts: the m1ddc ones would tell the user to install a tool the panel does not use.
const QString cannotLoad = QStringLiteral("The built-in display's brightness control could not be loaded.");
const QString cannotRead = QStringLiteral("The built-in display's brightness could not be read.");

// The hooks of one fake library, reached through the same loaded copy the controller uses.
struct FakeLibrary {
    // A failed dlopen gives null rather than an exception, so the object can still be built as a
    // member; the handle has to be checked before any hook is used.
    explicit FakeLibrary(const char *path)
        : handle(dlopen(path, RTLD_LAZY))
    {
    }

    // The caller names the function type, which must match the hook's extern "C" signature in the
    // fake exactly: dlsym returns a bare address, so the compiler cannot check the match.
    template <typename Function> Function hook(const char *name) const
    {
        return reinterpret_cast<Function>(dlsym(handle, name));
    }

    void reset(float level, int32_t result) const { hook<void (*)(float, int32_t)>("fakeReset")(level, result); }
    float setLevel() const { return hook<float (*)()>("fakeSetLevel")(); }
    uint32_t displayID() const { return hook<uint32_t (*)()>("fakeDisplayID")(); }
    int getCalls() const { return hook<int (*)()>("fakeGetCalls")(); }
    int setCalls() const { return hook<int (*)()>("fakeSetCalls")(); }

    void *handle;
};

constexpr float floatNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float floatInfinity = std::numeric_limits<float>::infinity();

} // namespace

class tst_BuiltInBrightnessController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // When initTestCase fails, Qt Test runs none of the other tests, so no hook is looked up
        // through a null handle.
        QVERIFY2(m_full.handle, dlerror());
        QVERIFY2(m_readonly.handle, dlerror());
    }

    void read_data()
    {
        QTest::addColumn<float>("level");
        QTest::addColumn<int>("result");
        QTest::addColumn<std::optional<double>>("expected"); // nothing: fails with unsupported

        QTest::addRow("0") << 0.0f << 0 << std::optional(0.0);
        QTest::addRow("0.5") << 0.5f << 0 << std::optional(50.0);
        QTest::addRow("1") << 1.0f << 0 << std::optional(100.0);
        // The nearest float to 0.3 is about 0.3000000119, so multiplying by 100 in double gives
        // 30.00000119. An expected value of 30 would hide a rounding step in the controller.
        QTest::addRow("a float level widened, not rounded") << 0.3f << 0 << std::optional(30.000001192092896);
        // The smallest float above 1 must already fail: the upper limit has no tolerance.
        QTest::addRow("just above 1") << std::nextafter(1.0f, 2.0f) << 0 << std::optional<double>();
        QTest::addRow("below 0") << -0.01f << 0 << std::optional<double>();
        QTest::addRow("not a number") << floatNaN << 0 << std::optional<double>();
        QTest::addRow("infinite") << floatInfinity << 0 << std::optional<double>();
        // The level here is a valid one, so the failure can come only from the result code. The
        // next row shows that the sign of the code does not matter.
        QTest::addRow("non-zero result code") << 0.5f << -1 << std::optional<double>();
        QTest::addRow("positive result code") << 0.5f << 7 << std::optional<double>();
    }

    void read()
    {
        QFETCH(float, level);
        QFETCH(int, result);
        QFETCH(std::optional<double>, expected);
        m_full.reset(level, result);

        BuiltInBrightnessController controller(QStringLiteral(FAKE_DISPLAYSERVICES));
        // The largest 32-bit id shows that the number reaches the library without being narrowed
        // or turned negative.
        const Outcome outcome = outcomeOf(controller.readBrightness(0xFFFFFFFFu));

        QCOMPARE(m_full.getCalls(), 1);
        QCOMPARE(m_full.displayID(), 0xFFFFFFFFu);
        if (expected) {
            QVERIFY2(outcome.succeeded, qPrintable(outcome.error));
            QCOMPARE(outcome.value, expected);
        } else {
            QVERIFY(outcome.kind.has_value());
            QCOMPARE(outcome.kind, DDCError::Kind::unsupported);
            QCOMPARE(outcome.error, cannotRead);
        }
    }

    void write_data()
    {
        QTest::addColumn<double>("request");
        QTest::addColumn<float>("sent");

        QTest::addRow("42 %%") << 42.0 << 0.42f;
        // 33.33... % divided by 100 is one third in double, which is then narrowed to the nearest
        // float.
        QTest::addRow("narrowed to the nearest float") << 100.0 / 3 << float(1.0 / 3);
        // Never 0, the level at which many panels turn their backlight off: 1 % is the least sent.
        QTest::addRow("0 %% sends the dimmest lit level") << 0.0 << 0.01f;
        QTest::addRow("0.5 %% sends the dimmest lit level") << 0.5 << 0.01f;
        QTest::addRow("1 %%") << 1.0 << 0.01f;
        // 1.5 % lies above the 1 % floor and goes out as 0.015, so requests are not rounded to
        // whole per cents.
        QTest::addRow("1.5 %%") << 1.5 << 0.015f;
        QTest::addRow("100 %%") << 100.0 << 1.0f;
        QTest::addRow("150 %% is limited to 1") << 150.0 << 1.0f;
        QTest::addRow("-3 %% sends the dimmest lit level") << -3.0 << 0.01f;
        // NaN compares false with both limits, so a plain clamp would let it through to the panel;
        // it has to end at the floor instead.
        QTest::addRow("not a number sends the dimmest lit level") << std::numeric_limits<double>::quiet_NaN() << 0.01f;
        QTest::addRow("infinity is limited to 1") << std::numeric_limits<double>::infinity() << 1.0f;
    }

    void write()
    {
        QFETCH(double, request);
        QFETCH(float, sent);
        m_full.reset(0.0f, 0);

        BuiltInBrightnessController controller(QStringLiteral(FAKE_DISPLAYSERVICES));
        const Outcome outcome = outcomeOf(controller.setBrightness(request, 7));

        QVERIFY2(outcome.succeeded, qPrintable(outcome.error));
        QCOMPARE(m_full.setCalls(), 1);
        QCOMPARE(m_full.getCalls(), 0); // nothing is read back
        QCOMPARE(m_full.displayID(), 7u);
        // QCOMPARE on floats accepts a tiny relative difference, so a last-bit deviation in the
        // division does not fail the row.
        QCOMPARE(m_full.setLevel(), sent);
    }

    void failedWriteIsNotRetried()
    {
        // The non-zero result makes the fake refuse the write but still count it, so a second
        // attempt would show up as a count of 2.
        m_full.reset(0.0f, 3);
        BuiltInBrightnessController controller(QStringLiteral(FAKE_DISPLAYSERVICES));
        const Outcome outcome = outcomeOf(controller.setBrightness(60, 1));

        QVERIFY(outcome.kind.has_value());
        QCOMPARE(outcome.kind, DDCError::Kind::unsupported);
        QCOMPARE(outcome.error, QStringLiteral("The built-in display did not accept the brightness."));
        QCOMPARE(m_full.setCalls(), 1);
    }

    void libraryWithoutWriteFunction()
    {
        m_readonly.reset(0.25f, 0);
        BuiltInBrightnessController controller(QStringLiteral(FAKE_DISPLAYSERVICES_READONLY));

        // Reading and writing go through the same controller: a missing write function must fail
        // the write alone and leave reads working.
        const Outcome read = outcomeOf(controller.readBrightness(1));
        QVERIFY2(read.succeeded, qPrintable(read.error));
        QCOMPARE(read.value, std::optional(25.0));

        const Outcome write = outcomeOf(controller.setBrightness(60, 1));
        QVERIFY(write.kind.has_value());
        QCOMPARE(write.kind, DDCError::Kind::unavailable);
        QCOMPARE(write.error, cannotLoad);
    }

    void noLibrary_data()
    {
        QTest::addColumn<bool>("platformDefault");
        QTest::addRow("a path that does not exist") << false;
        QTest::addRow("the platform's library, absent here") << true;
    }

    void noLibrary()
    {
        QFETCH(bool, platformDefault);
#ifdef Q_OS_MACOS
        // With the platform's real library present, the default controller would load it and the
        // write below would address a real display.
        if (platformDefault)
            QSKIP("DisplayServices exists on this platform");
#endif
        const auto controller = platformDefault
            ? std::make_unique<BuiltInBrightnessController>()
            : std::make_unique<BuiltInBrightnessController>(QStringLiteral("/nonexistent/DisplayServices"));

        const Outcome read = outcomeOf(controller->readBrightness(1));
        const Outcome write = outcomeOf(controller->setBrightness(60, 1));
        for (const Outcome &outcome : {read, write}) {
            QVERIFY(outcome.kind.has_value());
            QCOMPARE(outcome.kind, DDCError::Kind::unavailable);
            QCOMPARE(outcome.error, cannotLoad);
        }
    }

private:
    // Opening a path that is already loaded returns the same copy, which is why these hooks see
    // the calls of each controller. Holding the handles for the whole run also keeps that copy
    // loaded after a controller is gone.
    const FakeLibrary m_full{FAKE_DISPLAYSERVICES};
    const FakeLibrary m_readonly{FAKE_DISPLAYSERVICES_READONLY};
};

QTEST_GUILESS_MAIN(tst_BuiltInBrightnessController)
#include "tst_builtinbrightnesscontroller.moc"

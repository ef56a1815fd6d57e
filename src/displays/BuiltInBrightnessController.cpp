#include "displays/BuiltInBrightnessController.h"

#include "calibration/Percent.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cstdint>

#include <dlfcn.h>

namespace {

constexpr double lowestPercent = 1;

using GetBrightness = int32_t (*)(uint32_t, float *);
using SetBrightness = int32_t (*)(uint32_t, float);

void *openLibrary(const QString &path)
{
    // A failed open gives null, which the constructor does not report; the first request does,
    // through lookUp.
    return dlopen(QFile::encodeName(path).constData(), RTLD_LAZY);
}

// Looked up on every call, as the library is private and gives no promise about its symbols.
template <typename Function> Function lookUp(void *handle, const char *name)
{
    // Tested before dlsym, because a null handle can mean a search of the whole process on some
    // platforms.
    if (!handle)
        throw BuiltInBrightnessController::notLoaded();
    void *symbol = dlsym(handle, name);
    if (!symbol)
        throw BuiltInBrightnessController::notLoaded();
    // The cast is unchecked, so the aliases above must match the library's real signatures.
    return reinterpret_cast<Function>(symbol);
}

} // namespace

DDCError BuiltInBrightnessController::notLoaded()
{
    return DDCError::described(DDCError::Kind::unavailable,
        QCoreApplication::translate(
            "BuiltInBrightnessController", "The built-in display's brightness control could not be loaded."));
}

DDCError BuiltInBrightnessController::unreadable()
{
    return DDCError::described(DDCError::Kind::unsupported,
        QCoreApplication::translate(
            "BuiltInBrightnessController", "The built-in display's brightness could not be read."));
}

DDCError BuiltInBrightnessController::refused()
{
    return DDCError::described(DDCError::Kind::unsupported,
        QCoreApplication::translate(
            "BuiltInBrightnessController", "The built-in display did not accept the brightness."));
}

BuiltInBrightnessController::BuiltInBrightnessController()
    : BuiltInBrightnessController(QStringLiteral("/System/Library/PrivateFrameworks/DisplayServices.framework/"
                                                 "DisplayServices"))
{
}

BuiltInBrightnessController::BuiltInBrightnessController(const QString &libraryPath)
    : m_handle(openLibrary(libraryPath))
{
}

BuiltInBrightnessController::~BuiltInBrightnessController() = default;

QFuture<double> BuiltInBrightnessController::readBrightness(quint32 displayID)
{
    // The handle is captured by value, so the task does not reach back into this object for it.
    return m_executor.run([handle = m_handle, displayID] {
        const auto get = lookUp<GetBrightness>(handle, "DisplayServicesGetBrightness");
        float level = 0.0f;
        if (get(displayID, &level) != 0)
            throw unreadable();
        // Written as a negated range test because NaN fails both comparisons. A level of 0.5
        // passes and becomes 50.
        if (!(level >= 0.0f && level <= 1.0f)) // also not a number
            throw unreadable();
        return double(level) * 100;
    });
}

QFuture<void> BuiltInBrightnessController::setBrightness(double value, quint32 displayID)
{
    return m_executor.run([handle = m_handle, value, displayID] {
        const auto set = lookUp<SetBrightness>(handle, "DisplayServicesSetBrightness");
        // Never 0, which turns many panels' backlight off: 0 % is the dimmest lit level, 1 % of full.
        const double level = std::max(limitedToPercent(value), lowestPercent) / 100;
        if (set(displayID, static_cast<float>(level)) != 0)
            throw refused();
    });
}

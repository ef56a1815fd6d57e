#pragma once

// Controls of the fake CoreGraphics calls, NSScreen list and SMAppService, for the linked run of the
// macOS adapters (tst_macosadapters). Written for this project; Apple's behaviour is as documented.

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace MacFakes {

struct Display {
    uint32_t id = 0;
    uint32_t vendor = 0;
    uint32_t model = 0;
    uint32_t serial = 0;
    int builtIn = 0; // CGDisplayIsBuiltin's boolean_t: any non-zero value is true
};

// What CGGetOnlineDisplayList reports: displays online at the count call and, when they changed
// in between, at the list call. A failing call returns its code after writing what it was given
// (a count, a buffer left as it was), as an unreliable result would.
struct CoreGraphics {
    std::vector<Display> displays;
    std::optional<std::vector<Display>> displaysAtListCall;
    int32_t countResult = 0;
    int32_t listResult = 0;
};
void setCoreGraphics(CoreGraphics script);
// The EDIDs the I/O Registry holds (DisplayEdids::read), none at first.
void setDisplayEdids(const QList<QByteArray> &edids);
// How many times CGGetOnlineDisplayList was called, and whether the first call asked for the count
// only (capacity 0, no buffer).
int onlineDisplayListCalls();
bool firstCallAskedForCountOnly();

// One NSScreen: the value under "NSScreenNumber" in its device description, and its name.
struct Screen {
    enum class Number { none, number, text };
    Number kind = Number::number;
    uint64_t number = 0; // for number: stored as an unsigned long long
    QString name;
};
void setScreens(const std::vector<Screen> &screens);

// The main application's SMAppService: its status (raw SMAppServiceStatus) and how the next
// register or unregister call ends.
enum class LoginOutcome { succeed, failWithError, failWithoutError, failWithEmptyDescription };
void setLoginStatus(long status);
void setLoginOutcome(LoginOutcome outcome, const QString &description = {});
// The selector of the last call ("register", "unregister"), and whether the error object it gave
// had been freed by the time the adapter returned (its own autorelease pool drained).
QString lastLoginCall();
bool lastErrorFreed();

} // namespace MacFakes

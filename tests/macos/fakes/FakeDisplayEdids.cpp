// The EDIDs the fake I/O Registry holds, in place of DisplayEdids' IOKit calls.

#include "MacFakes.h"
#include "platform/macos/DisplayEdids.h"

namespace {

QList<QByteArray> held;

} // namespace

namespace MacFakes {

void setDisplayEdids(const QList<QByteArray> &edids)
{
    held = edids;
}

} // namespace MacFakes

QList<QByteArray> DisplayEdids::read()
{
    return held;
}

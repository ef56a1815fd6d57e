#pragma once

#include <algorithm>

// A brightness percentage limited to 0 to 100 where it comes in (a request, a typed point): above 100
// gives 100, below 0 or not a number gives 0.
constexpr double limitedToPercent(double value)
{
    return value >= 0 ? std::min(value, 100.0) : 0.0; // a NaN fails the comparison and gives 0
}

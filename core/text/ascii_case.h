#pragma once

#include "platform/ascii_case.h"

// The ASCII letter case lives in platform/ascii_case.h; these names remain for the partner grid's
// model until it takes them from there.
namespace tuvaro::core {

using platform::AsciiLower;
using platform::StartsWithNoCase;

}  // namespace tuvaro::core

#pragma once

#include "core/Types.h"

// The title being watched now, in "watch_state.txt" of the current user
// folder: seven text lines, replaced atomically on every save. A file that
// cannot be read as a state (fewer than five lines, binary, oversized, not a
// regular file) is kept aside as "watch_state.txt.damaged-<time>" by the
// next save.
class WatchStateStore
{
public:
    WatchStateStore() = delete;

    // The default state when the file is missing, unreadable or has fewer
    // than five lines. Lines are cut to 500 characters. Never writes.
    static WatchState load();
    // False when the file could not be replaced; the old one then stays whole.
    static bool save(const WatchState& state);
};

#pragma once

#include "core/Types.h"

// The title being watched now, in "watch_state.txt" of the current user
// folder: seven text lines, rewritten in place on every save.
class WatchStateStore
{
public:
    WatchStateStore() = delete;

    // The default state when the file is missing, unreadable or has fewer
    // than five lines.
    static WatchState load();
    // Silently keeps the old file when it cannot be opened for writing.
    static void save(const WatchState& state);
};

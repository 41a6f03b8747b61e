#pragma once

// State of the update checks that lives for the whole run and is shared by
// the update check and the build-status and report checks.
namespace UpdateCheckerState {

// Set when a build-status or report answer blocked this build; from then on
// the update check does nothing.
bool& blocked();

} // namespace UpdateCheckerState

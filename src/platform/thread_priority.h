#pragma once

namespace platform {

// Lowers the calling thread's scheduling priority below the window's, for background work that
// may use every core (backup compression): Linux nice +10 for this thread alone, macOS the
// utility class, Windows "below normal". Failures are ignored: the work runs as it would anyway.
void lower_current_thread_priority();

}  // namespace platform

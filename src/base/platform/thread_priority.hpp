#pragma once
// Giving the calling thread a background priority, so that work the player does not watch (downloads,
// unpacking, copying) takes the processor only where the window does not need it. Each system names
// this differently; this file is the only place that knows how.

namespace wrenfold {

/**
 * Lowers the calling thread's scheduling priority for background work, for good: a lowered thread
 * may not be allowed to raise itself again. Threads it starts afterwards start at the same priority.
 * Only a request: nothing fails when the system refuses it.
 */
void lower_thread_to_background();

}  // namespace wrenfold

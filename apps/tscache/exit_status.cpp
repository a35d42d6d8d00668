/*
 * Records an interrupt in a volatile sig_atomic_t, which signal handlers may set; nothing clears
 * it.
 */
#include "apps/tscache/exit_status.h"

#include <csignal>

namespace tscache {

namespace {
volatile std::sig_atomic_t interrupted = 0;
} // namespace

void NoteInterrupt() noexcept { interrupted = 1; }
bool Interrupted() noexcept { return interrupted != 0; }

} // namespace tscache

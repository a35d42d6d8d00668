#pragma once
// The exit statuses every tscache subcommand uses, and the record of a Ctrl-C.
//
//   0 success, 1 a cache error (a file that cannot be read or written), 2 bad usage,
//   130 interrupted by Ctrl-C (after the command has cleaned up, as shells report SIGINT).

namespace tscache {

enum ExitCode : int { kExitOk = 0, kExitCacheError = 1, kExitUsage = 2, kExitInterrupted = 130 };

// Called from the SIGINT handler (async-signal-safe).
void NoteInterrupt() noexcept;
// Whether Ctrl-C was pressed during this run.
bool Interrupted() noexcept;

} // namespace tscache

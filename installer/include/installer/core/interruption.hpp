#pragma once
// Interruptions of the installer process. Once they are watched, SIGINT, SIGTERM and SIGHUP no
// longer end the process: the first one is recorded, the running work notices it and stops at
// its next step (a transfer in progress stops within a moment, its partial file kept), every lock
// is released on the way out, and the entry point exits with 128 plus the signal's number. A
// second signal ends the process at once, as the signal would have. SIGPIPE is ignored, so a
// write to a closed pipe fails and is dropped instead of killing the install.
namespace pelmoric_installer::core {

// Installs the handlers; called once by the entry point before anything else.
void watch_interruptions();

// The signal that interrupted the process; 0 when none did. Safe to call from any thread.
int interruption();

}  // namespace pelmoric_installer::core

#pragma once
// The end of the run: what must not outlive the process is tidied once the event loop has
// ended. Nothing here waits: a lock that is held is skipped.

namespace kelpo::core {

struct App;

// Gives the job's drive letter back, asks every job's sync to stop (the active job only when its
// lock is free at that moment, the background jobs likewise), removes the file manager's
// submenu, and writes a main window geometry that the save pause held back.
void run_exit_handler(App& app);

}  // namespace kelpo::core

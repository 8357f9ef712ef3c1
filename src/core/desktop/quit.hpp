#pragma once
// Quitting: the tray's quit check, which ends the program at once when no job has anything left
// to upload and otherwise asks the page, and `quit_app`, which ends it now or once every job is
// quiet.

#include <chrono>
#include <cstdint>

namespace kelpo::core {

struct App;

inline constexpr std::chrono::seconds kQuitWait{600};
inline constexpr std::chrono::milliseconds kQuitPoll{500};

// Asks the shell to end the program with exit code 0; the exit handler then runs.
void request_exit(App& app);

// The tray's quit check: a fresh scan for every job, then the count of what is left; 0 ends the
// program, anything else shows "main" and sends "tray-quit" with the count to every window.
void tray_quit(App& app);
// The same as a task.
void spawn_tray_quit(App& app);

// Without waiting: ends the program and answers 0. Waiting (under the operation lock): lifts
// every pause, asks for fresh scans and checks every 0.5 s; ends the program once every job is
// quiet (0), or answers the number of error rows and problems once no job is in a pass, or the
// pending count after 600 s. A `cancel_quit` (or another quit) since it began answers 0.
std::uint64_t quit_app(App& app, bool wait);

}  // namespace kelpo::core

#pragma once
// Starts the desktop shell: one instance per user, GTK, both windows hidden, the event loop.

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "core/seam/host.hpp"
#include "shell/assets.hpp"
#include "shell/config.hpp"

namespace kelpo::shell {

inline constexpr std::string_view kStartFailed = "Kelpo Desktop başlatılamadı";
inline constexpr int kStartFailedCode = 101;
// Lets a WebDriver session drive the windows' pages (WebKitWebDriver passes it); off otherwise.
inline constexpr std::string_view kAutomationSwitch = "--automation";

struct StartOptions {
  const AssetTable* page = nullptr;  // the page files to serve
  // The context built by the caller; none: the shell builds its own.
  const ShellContext* context = nullptr;
  bool console_to_stdout = false;  // the pages' console messages on standard output
  // Runs on the main thread once both windows exist, before the event loop. A failure ends the
  // start-up with kStartFailedCode.
  std::function<Result<void>(core::Host&, const ShellContext&)> configure;
  // Runs on the main thread once the event loop has ended, while the host still exists.
  std::function<void()> on_exit;
};

// Whether arguments 1..n hold the automation switch, as a whole argument.
bool automation_requested(std::span<const std::string> args);

// Without the automation switch, takes the variables out of the environment by which WebKit
// would open a remote inspector port to the pages (WebKitWebDriver sets one for the program it
// starts). Call it before any other thread exists: it changes the environment.
void keep_automation_off_unless_requested(std::span<const std::string> args);

// From the call on, SIGTERM and SIGINT no longer end the process at once: one that comes before
// `start` hands them to its event loop is noted, and ends the program there as one that comes
// later does (the event loop ends, the program's exit path runs, code 0). The program calls it
// first of all; `start` calls it too.
void note_early_quit_signals();

// The shell's whole life; returns the process's exit code. A later launch hands its arguments
// to the running instance and returns 0 before creating anything.
int start(std::span<char* const> argv, const StartOptions& options);

}  // namespace kelpo::shell

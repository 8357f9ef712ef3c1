// The hotkey on a real X display, without the rest of the program:
//
//   kelpo-e2e-hotkey
//
// Grabs Ctrl+Alt+Y as the application does and writes one line per event on standard output:
// "grabbed" or "problem <text>" after each grab attempt, "notify <title>|<body>" for each
// notification, "press" for each press. Reads commands from standard input, one per line:
// "apply" (wanted), "off" (not wanted), "quit".

#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include "core/desktop/hotkey.hpp"
#include "shell/global_keys.hpp"

namespace {

std::mutex g_out;

void say(const std::string& line) {
  std::lock_guard g(g_out);
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

class PrintingNotifier final : public kelpo::core::Notifier {
 public:
  void notify(std::string title, std::string body) override { say("notify " + title + "|" + body); }
};

}  // namespace

int main() {
  auto keys = kelpo::shell::make_x11_global_keys();
  PrintingNotifier notifier;
  kelpo::core::hotkey::State state;
  std::string command;
  while (std::getline(std::cin, command)) {
    if (command == "quit") break;
    const bool wanted = command == "apply";
    state.apply(wanted, *keys, notifier, [] { say("press"); });
    if (!wanted)
      say("off");
    else if (const auto problem = state.problem())
      say("problem " + *problem);
    else
      say("grabbed");
  }
  state.stop();
  say("stopped");
  return 0;
}

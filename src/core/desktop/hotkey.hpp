#pragma once
// The global hotkey Ctrl+Alt+Y. A thread of its own holds the key combination and toggles the
// panel on each press; it runs exactly while set-up is complete and the user's `hotkey` setting
// is not off. When another program holds the combination, a problem text is kept, announced
// once in a notification and shown on the settings screen.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/seam/host.hpp"

namespace kelpo::core {

struct App;

namespace hotkey {

inline constexpr std::string_view kProblem =
    "Ctrl+Alt+Y kısayolu başka bir uygulama tarafından kullanılıyor; panel tepsi menüsünden açılabilir.";
inline constexpr std::string_view kProblemTitle = "Kısayol kullanılamıyor";

// The problem text and the running hotkey thread. Lock order: the thread slot, then the problem.
class State {
 public:
  State() = default;
  // Stops a running hotkey thread and waits for it.
  ~State();
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // A copy of the problem text; none while the hotkey works or is not wanted.
  std::optional<std::string> problem() const;

  // Brings the hotkey thread in line with `wanted`. Not wanted: a running thread is stopped and
  // waited for (also a press being handled on it), and the problem text is cleared. Wanted with
  // a thread running: nothing. Wanted without one: a new thread grabs the combination and this
  // call waits for its answer; on success the problem text is cleared, otherwise the thread ends
  // and the problem text is stored, announced through `notifier` only when it differs from the
  // stored one. `on_press` runs on the hotkey thread. Calls are serialised; never on the main
  // thread, whose answers a press may be waiting for.
  void apply(bool wanted, GlobalKeys& keys, Notifier& notifier, std::function<void()> on_press);

  // Stops a running hotkey thread and waits for it; the problem text stays.
  void stop();

  bool running() const;

 private:
  struct Running {
    std::thread thread;
    std::shared_ptr<KeyGrab> grab;
  };
  void stop_locked();  // with the slot lock held

  mutable std::mutex m_slot_mutex;
  std::optional<Running> m_running;
  mutable std::mutex m_problem_mutex;
  std::optional<std::string> m_problem;
};

}  // namespace hotkey

// Starts or stops the hotkey thread from the set-up state and the `hotkey` setting (on unless
// false; wanted without a data folder). Presses toggle the panel. Never fails.
void apply_hotkey(App& app);

// The problem text of the hotkey, or none.
std::optional<std::string> read_hotkey_problem(const hotkey::State& state);

}  // namespace kelpo::core

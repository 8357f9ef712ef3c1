#include "core/desktop/hotkey.hpp"

#include <cstdio>
#include <future>
#include <variant>

#include "core/desktop/windows.hpp"
#include "core/seam/app.hpp"
#include "core/settings/settings.hpp"
#include "core/settings/setup_state.hpp"

namespace kelpo::core {
namespace hotkey {
namespace {

// The one message of a new hotkey thread: its grab, or the problem text.
using Answer = std::variant<std::shared_ptr<KeyGrab>, std::string>;

void hotkey_thread(GlobalKeys& keys, std::function<void()> on_press, std::promise<Answer> sender) {
  auto grab = keys.grab_ctrl_alt_y();
  if (!grab) {
    // The page only ever shows the one text; why the desktop refused goes to standard error.
    std::fprintf(stderr, "kelpodesktop: hotkey: %s\n", grab.error().describe().c_str());
    sender.set_value(std::string(kProblem));
    return;
  }
  std::shared_ptr<KeyGrab> held = *grab;
  sender.set_value(held);
  held->wait_for_presses(on_press);
}

}  // namespace

State::~State() { stop(); }

std::optional<std::string> State::problem() const {
  std::lock_guard g(m_problem_mutex);
  return m_problem;
}

bool State::running() const {
  std::lock_guard g(m_slot_mutex);
  return m_running.has_value();
}

void State::stop() {
  std::lock_guard g(m_slot_mutex);
  stop_locked();
}

void State::stop_locked() {
  if (!m_running) return;
  m_running->grab->stop();
  if (m_running->thread.joinable()) m_running->thread.join();
  m_running.reset();
}

void State::apply(bool wanted, GlobalKeys& keys, Notifier& notifier, std::function<void()> on_press) {
  std::lock_guard slot(m_slot_mutex);
  if (!wanted) {
    stop_locked();
    std::lock_guard g(m_problem_mutex);
    m_problem.reset();
    return;
  }
  if (m_running) return;

  std::promise<Answer> promise;
  std::future<Answer> answer = promise.get_future();
  std::thread thread([&keys, on_press = std::move(on_press), promise = std::move(promise)]() mutable {
    try {
      hotkey_thread(keys, std::move(on_press), std::move(promise));
    } catch (...) {
      // The promise goes with the thread: the caller reads that as no answer.
    }
  });

  std::string text;
  try {
    Answer a = answer.get();
    if (auto* grab = std::get_if<std::shared_ptr<KeyGrab>>(&a)) {
      m_running = Running{std::move(thread), std::move(*grab)};
      std::lock_guard g(m_problem_mutex);
      m_problem.reset();
      return;
    }
    text = std::move(std::get<std::string>(a));
    thread.join();  // it ends right after its answer
  } catch (const std::future_error&) {
    // The thread ended without an answer: the problem text stands in, and the thread is left
    // to finish on its own.
    text = std::string(kProblem);
    thread.detach();
  }

  std::lock_guard g(m_problem_mutex);
  if (m_problem != text) notifier.notify(std::string(kProblemTitle), text);
  m_problem = std::move(text);
}

}  // namespace hotkey

void apply_hotkey(App& app) {
  bool wanted = false;
  if (read_setup_state(app.data, app.auth, app.workspace).complete()) wanted = read_settings(app.data).hotkey != false;
  app.hotkey.apply(wanted, app.host.global_keys(), app.host.notifier(), [&app] { toggle_panel(app); });
}

std::optional<std::string> read_hotkey_problem(const hotkey::State& state) { return state.problem(); }

}  // namespace kelpo::core

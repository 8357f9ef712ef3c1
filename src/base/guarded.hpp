#pragma once
// A value that can be reached only with its lock held.
//
// Guarded<T> keeps a T beside its mutex and hands the value out only through a Locked, which
// holds the lock for as long as it lives. Nothing else reaches the value, so a read or write
// without the lock does not compile. Keep a Locked for short copies and updates; never call
// out (to the network, the page, another component's lock) while holding one unless the lock
// order of the state says so. The order in which the program's guarded state is locked is
// written beside that state (for the job state: workspace/workspace.hpp).

#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace kelpo {

template <class T>
class Guarded {
 public:
  // The value (const for a const Guarded) with the lock held until destruction or unlock().
  template <class V>
  class BasicLocked {
   public:
    V& operator*() const { return *m_value; }
    V* operator->() const { return m_value; }
    // Gives the lock up early; the value must not be touched afterwards.
    void unlock() { m_lock.unlock(); }
    bool owns_lock() const { return m_lock.owns_lock(); }

   private:
    friend class Guarded;
    BasicLocked(std::unique_lock<std::mutex> lock, V& value) : m_lock(std::move(lock)), m_value(&value) {}
    std::unique_lock<std::mutex> m_lock;
    V* m_value;
  };
  using Locked = BasicLocked<T>;
  using ConstLocked = BasicLocked<const T>;

  Guarded() = default;
  template <class... Args>
  explicit Guarded(std::in_place_t, Args&&... args) : m_value(std::forward<Args>(args)...) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  Locked lock() { return Locked(std::unique_lock(m_mutex), m_value); }
  ConstLocked lock() const { return ConstLocked(std::unique_lock(m_mutex), m_value); }

  // The value when the lock is free at this moment; nothing otherwise.
  std::optional<Locked> try_lock() {
    std::unique_lock lock(m_mutex, std::try_to_lock);
    if (!lock) return std::nullopt;
    return Locked(std::move(lock), m_value);
  }

  // Runs f on the value under the lock and answers what f answers.
  template <class F>
  decltype(auto) with(F&& f) {
    std::lock_guard lock(m_mutex);
    return std::forward<F>(f)(m_value);
  }
  template <class F>
  decltype(auto) with(F&& f) const {
    std::lock_guard lock(m_mutex);
    return std::forward<F>(f)(std::as_const(m_value));
  }

  // A copy taken under the lock.
  T copy() const {
    std::lock_guard lock(m_mutex);
    return m_value;
  }

 private:
  mutable std::mutex m_mutex;
  T m_value{};
};

}  // namespace kelpo

/*
 * Changes the process environment and undoes it on destruction, by noting a variable's value
 * before each change. The time zone class holds such a record for TZ and calls tzset after both
 * the change and the undoing, so that the C library takes up the zone.
 */
#pragma once
// Sets or unsets environment variables for one test and restores them afterwards.

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace kelpo::test {

class ScopedEnv {
 public:
  ScopedEnv() = default;
  ~ScopedEnv() {
    // Newest first: with A=1 set to 2 and then 3, the saved values 1 and 2 are written back as 2,
    // then 1.
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
      if (it->second)
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        ::unsetenv(it->first.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  ScopedEnv& set(const std::string& name, const std::string& value) {
    save(name);
    ::setenv(name.c_str(), value.c_str(), 1);
    return *this;
  }
  ScopedEnv& unset(const std::string& name) {
    save(name);
    ::unsetenv(name.c_str());
    return *this;
  }

 private:
  void save(const std::string& name) {
    // Null means unset and is kept apart from an empty value.
    const char* v = std::getenv(name.c_str());
    m_saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// The local time zone for one test, restored afterwards.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const std::string& tz) {
    m_env.emplace().set("TZ", tz);
    ::tzset();
  }
  ~ScopedTimeZone() {
    // Reset by hand, because the member's own destructor would run only after tzset.
    m_env.reset();
    ::tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<ScopedEnv> m_env;
};

}  // namespace kelpo::test

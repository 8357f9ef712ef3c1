#pragma once
// A secret (token, password) in memory: wiped when it goes away, never printed.

#include <string>
#include <string_view>
#include <utility>

#include <string.h>

namespace kelpo {

class Secret {
 public:
  Secret() = default;
  explicit Secret(std::string value) : m_value(std::move(value)) {}
  Secret(const Secret& other) : m_value(other.m_value) {}
  Secret(Secret&& other) noexcept : m_value(std::move(other.m_value)) { other.wipe(); }
  Secret& operator=(const Secret& other) {
    if (this != &other) {
      wipe();
      m_value = other.m_value;
    }
    return *this;
  }
  Secret& operator=(Secret&& other) noexcept {
    if (this != &other) {
      wipe();
      m_value = std::move(other.m_value);
      other.wipe();
    }
    return *this;
  }
  ~Secret() { wipe(); }

  std::string_view reveal() const { return m_value; }
  // For C interfaces that take a terminated string.
  const char* c_str() const { return m_value.c_str(); }
  bool empty() const { return m_value.empty(); }
  std::size_t size() const { return m_value.size(); }

  void wipe() {
    if (!m_value.empty()) explicit_bzero(m_value.data(), m_value.size());
    // Also the spare capacity, which may hold an older, longer value.
    m_value.resize(m_value.capacity());
    explicit_bzero(m_value.data(), m_value.size());
    m_value.clear();
  }

  friend bool operator==(const Secret& a, const Secret& b) { return a.m_value == b.m_value; }

 private:
  std::string m_value;
};

}  // namespace kelpo

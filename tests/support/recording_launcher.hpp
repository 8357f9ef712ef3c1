#pragma once
// A launcher that only records the addresses and folders it was given, and can be made to fail.

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/launcher.hpp"

namespace kelpo::test {

class RecordingLauncher final : public platform::Launcher {
 public:
  Result<void> open_url(std::string_view url) override {
    std::lock_guard g(m_mutex);
    m_urls.emplace_back(url);
    if (fail) return kelpo::fail("browser", "test");
    return {};
  }

  Result<void> open_folder(const std::filesystem::path& folder) override {
    std::lock_guard g(m_mutex);
    m_folders.push_back(folder);
    if (fail) return kelpo::fail("file manager", "test");
    return {};
  }
  std::vector<std::filesystem::path> folders() const {
    std::lock_guard g(m_mutex);
    return m_folders;
  }

  std::vector<std::string> urls() const {
    std::lock_guard g(m_mutex);
    return m_urls;
  }
  // The last address, or empty.
  std::string last() const {
    std::lock_guard g(m_mutex);
    return m_urls.empty() ? std::string() : m_urls.back();
  }
  void clear() {
    std::lock_guard g(m_mutex);
    m_urls.clear();
    m_folders.clear();
  }

  std::atomic<bool> fail = false;

 private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_urls;
  std::vector<std::filesystem::path> m_folders;
};

}  // namespace kelpo::test

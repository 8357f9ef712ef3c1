#pragma once
// A tmpfs of its own at a folder, when this process may mount one (as root); unmounted when it
// goes. Tests of file work across file systems take one.

#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace kelpo::test {

class Tmpfs {
 public:
  Tmpfs(const std::filesystem::path& at, std::string_view size) : m_at(at) {
    std::filesystem::create_directories(at);
    const std::string options = "size=" + std::string(size);
    m_mounted = ::geteuid() == 0 && ::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~Tmpfs() {
    if (m_mounted) ::umount2(m_at.c_str(), MNT_DETACH);
  }
  Tmpfs(const Tmpfs&) = delete;
  Tmpfs& operator=(const Tmpfs&) = delete;

  bool mounted() const { return m_mounted; }

 private:
  std::filesystem::path m_at;
  bool m_mounted = false;
};

}  // namespace kelpo::test

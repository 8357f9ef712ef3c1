#pragma once
// One running instance per user. The first launch listens on a Unix socket in a private folder
// of the user's runtime directory; a later launch connects, hands over its whole argument list,
// waits for the receipt and ends without creating anything.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

typedef struct _GMainContext GMainContext;

namespace kelpo::shell {

inline constexpr std::string_view kInstanceFailed = "the single-instance guard failed";

// The hand-over message: a header line, the argument count and each argument with its length
// (32-bit, big-endian). The receiver refuses anything larger than these limits.
std::string encode_handover(std::span<const std::string> args);

class HandoverDecoder {
 public:
  static constexpr std::size_t kMaxArgs = 4096;
  static constexpr std::size_t kMaxBytes = 1 << 20;

  enum class State { incomplete, complete, invalid };
  State feed(std::string_view bytes);
  State state() const { return m_state; }
  const std::vector<std::string>& args() const { return m_args; }

 private:
  void parse();
  std::string m_buffer;
  std::vector<std::string> m_args;
  State m_state = State::incomplete;
};

// The private folder that holds the socket: <runtime dir>/kelpodesktop, created 0700.
std::filesystem::path default_instance_dir();

// The listening socket of the running instance. Removes its socket file when it goes away.
class InstanceListener {
 public:
  InstanceListener(int fd, std::filesystem::path socket_path, std::uint64_t device, std::uint64_t inode);
  ~InstanceListener();
  InstanceListener(InstanceListener&& other) noexcept;
  InstanceListener& operator=(InstanceListener&&) = delete;
  InstanceListener(const InstanceListener&) = delete;

  int fd() const { return m_fd; }

 private:
  int m_fd = -1;
  std::filesystem::path m_path;
  std::uint64_t m_device = 0;
  std::uint64_t m_inode = 0;
};

// Claims the instance in the folder (created 0700 when missing; refused when another user owns
// it). None: a running instance has taken the arguments, and this process should end.
Result<std::optional<InstanceListener>> claim_instance(const std::filesystem::path& dir,
                                                       std::span<const std::string> args);

// Serves later launches on a GLib main context (the default one when null): checks that each
// peer runs as this user, reads its arguments without blocking, confirms receipt and calls the
// handler with them on that context's thread.
class InstanceServer {
 public:
  using Handler = std::function<void(std::vector<std::string>)>;
  InstanceServer(InstanceListener listener, Handler handler, GMainContext* context = nullptr);
  ~InstanceServer();
  InstanceServer(const InstanceServer&) = delete;
  InstanceServer& operator=(const InstanceServer&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace kelpo::shell

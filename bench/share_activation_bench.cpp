// An activation's work on a network share (workspace::prepare_network_job: the share connected, the
// customers folder, the job folder found and made with its working subfolders, the letter
// connected to it) against `gio mount` and one `gio mkdir -p` of the same folders, on the same
// share of the same server in the same run. The server is a private smbd on loopback
// (tests/support/smb_server.hpp, as root); GVfs runs in the session bus it is started in
// (bench/run share_activation starts a private one). Every round begins with nothing mounted and
// a new order, so each side mounts the share and makes every folder; which side goes first
// alternates from round to round.
//
// Where the program's time goes: its calls of the share connection (connecting, asking where a
// remote name lies, cancelling) are timed and counted on their way through; the rest is its own
// work on the mount's folder (the folders, the marker, the index).
//
//   kelpo_bench_share_activation [--rounds=7]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "places/share_root.hpp"
#include "platform/data_folder.hpp"
#include "platform/desktop_files.hpp"
#include "platform/drives.hpp"
#include "platform/gvfs_shares.hpp"
#include "runtime/clock.hpp"
#include "runtime/user_platform.hpp"
#include "support/gvfs.hpp"
#include "support/memory_credentials.hpp"
#include "support/run_program.hpp"
#include "support/smb_server.hpp"
#include "support/temp_dir.hpp"
#include "workspace/folder_index.hpp"
#include "workspace/job_folder.hpp"
#include "workspace/network_job.hpp"

namespace {
namespace fs = std::filesystem;
using namespace kelpo;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The share connection, each call timed and counted on its way through.
class TimedShares final : public platform::NetworkShares {
 public:
  explicit TimedShares(platform::NetworkShares& inner) : m_inner(inner) {}

  struct Tally {
    int calls = 0;
    double seconds = 0;
  };
  Tally connects, locals, cancels;

  platform::ShareConnection add_connection(const std::optional<std::string>& letter, std::string_view remote,
                                           const std::optional<std::string>& user,
                                           const std::optional<Secret>& password) override {
    return timed(connects, [&] { return m_inner.add_connection(letter, remote, user, password); });
  }
  std::uint32_t cancel_connection(std::string_view letter, bool force) override {
    return timed(cancels, [&] { return m_inner.cancel_connection(letter, force); });
  }
  std::optional<std::string> connection(std::string_view letter) override { return m_inner.connection(letter); }
  std::optional<fs::path> local_path(std::string_view remote) override {
    return timed(locals, [&] { return m_inner.local_path(remote); });
  }

 private:
  template <typename F>
  std::invoke_result_t<F&> timed(Tally& tally, F&& call) {
    const auto start = Clock::now();
    auto answer = call();
    tally.seconds += seconds_since(start);
    ++tally.calls;
    return answer;
  }

  platform::NetworkShares& m_inner;
};

bool gio(std::vector<std::string> args, std::string_view input) {
  args.insert(args.begin(), "/usr/bin/gio");
  return test::run_program(std::move(args), input) == 0;
}

double median(std::vector<double> v) {
  std::ranges::sort(v);
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 7;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.starts_with("--rounds=")) rounds = std::max(1, std::stoi(a.substr(9)));
  }
  try {
    test::SmbServer server;
    test::TempDir dir;
    const platform::DataFolder data = platform::DataFolder::at(dir.path() / "data");
    fs::create_directories(dir.path() / "data");
    const platform::DesktopFiles desktop =
        platform::DesktopFiles::at({dir.path() / "home" / ".config", dir.path() / "home" / ".local" / "share"});
    auto drives = platform::make_file_drive_table(dir.path() / "drives");
    auto gvfs = platform::make_gvfs_shares(*drives);
    TimedShares shares(*gvfs);
    test::MemoryCredentialStore credentials;
    const runtime::UserPlatform computer{data, desktop, credentials, *drives, shares, runtime::real_clock()};
    workspace::CleanupKeys cleanup_keys;
    const std::string user(test::SmbServer::kUser);
    const std::string password(test::SmbServer::kPassword);
    const std::string share_uri = "smb://" + server.address() + "/isler";

    std::vector<double> program, program_connects, program_locals, baseline, baseline_mount, baseline_mkdir;
    int connect_calls = 0, local_calls = 0;
    for (int round = 0; round < rounds; ++round) {
      const auto run_program_side = [&] {
        shares.connects = shares.locals = shares.cancels = {};
        workspace::NetworkJobInput input{.query = {.order_year = 2026,
                                                   .tenant_id = "5d0c8a52-3f6e-4b8e-9a71-2c4f6b1d9e30",
                                                   .job_id = fmt::format("00000000-0000-4000-8000-{:012}", round),
                                                   .order_number = fmt::format("SP-2026-{:04}", round),
                                                   .customer_code = fmt::format("Deniz-{:02}", round),
                                                   .previous_customer_codes = {},
                                                   .previous_order_numbers = {},
                                                   .confirm_folder = std::nullopt,
                                                   .current_year = 2026},
                                         .root = places::normalize_network_root(server.root()).value(),
                                         .user = user,
                                         .password = Secret(password),
                                         .letter = 'Y'};
        const auto start = Clock::now();
        auto ready = workspace::prepare_network_job({computer, cleanup_keys}, std::move(input));
        const double took = seconds_since(start);
        if (!ready) throw std::runtime_error("the activation failed: " + ready.error().error.describe());
        if (!ready->drive) throw std::runtime_error("the letter was not connected: " + ready->drive.error().describe());
        program.push_back(took);
        program_connects.push_back(shares.connects.seconds);
        program_locals.push_back(shares.locals.seconds);
        connect_calls = shares.connects.calls;
        local_calls = shares.locals.calls;
        (void)gvfs->cancel_connection("Y:", true);
        test::unmount_all(server.address());
      };
      const auto run_baseline = [&] {
        std::vector<std::string> mkdir{"mkdir", "-p"};
        for (const std::string_view sub : workspace::kWorkingSubfolders)
          mkdir.push_back(
              fmt::format("{}/Müşteriler/Gio-{:02}/2026/SP-2026-{:04}/{}", share_uri, round, 5000 + round, sub));
        const auto start = Clock::now();
        // gio asks for the user name, the domain (the server's own, as given) and the password.
        if (!gio({"mount", share_uri}, user + "\n\n" + password + "\n")) throw std::runtime_error("gio mount failed");
        const double mounted = seconds_since(start);
        if (!gio(mkdir, "")) throw std::runtime_error("gio mkdir -p failed");
        const double took = seconds_since(start);
        baseline.push_back(took);
        baseline_mount.push_back(mounted);
        baseline_mkdir.push_back(took - mounted);
        for (const std::string_view sub : workspace::kWorkingSubfolders)
          if (!fs::is_directory(server.folder() / "Müşteriler" / fmt::format("Gio-{:02}", round) / "2026" /
                                fmt::format("SP-2026-{:04}", 5000 + round) / sub))
            throw std::runtime_error("gio made other folders");
        test::unmount_all(server.address());
      };
      test::unmount_all(server.address());
      if (round % 2 == 0) {
        run_program_side();
        run_baseline();
      } else {
        run_baseline();
        run_program_side();
      }
      std::printf(
          "round %d: the program %.3f s (connecting %.3f s, locating %.3f s), gio %.3f s (mount %.3f s, "
          "mkdir %.3f s)\n",
          round + 1, program.back(), program_connects.back(), program_locals.back(), baseline.back(),
          baseline_mount.back(), baseline_mkdir.back());
    }

    const double p = median(program), b = median(baseline);
    const double pc = median(program_connects), pl = median(program_locals);
    std::printf("An activation on \\\\%s\\isler against gio mount + gio mkdir -p, median of %d rounds\n",
                server.address().c_str(), rounds);
    std::printf(
        "  the program: %.3f s   (the share connection asked %d times: %.3f s; where a name lies asked %d "
        "times: %.3f s; the rest, its own work on the mount's folder: %.3f s)\n",
        p, connect_calls, pc, local_calls, pl, p - pc - pl);
    std::printf("  gio:         %.3f s   (mount %.3f s, mkdir -p %.3f s)\n", b, median(baseline_mount),
                median(baseline_mkdir));
    std::printf("  ratio the program / gio: %.2f (below 1: the program is faster)\n", p / b);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kelpo_bench_share_activation: %s\n", e.what());
    return 1;
  }
}

// The connection diagnosis's 8 MiB write and read on a network share, through the program (GVfs's
// mount and its FUSE folder, as the program reaches a share), against smbclient's put and get of
// an 8 MiB file on the same share of the same server in the same run. The server is a private
// smbd on loopback (tests/support/smb_server.hpp, as root); GVfs runs in the session bus it is
// started in (bench/run share starts a private one).
//
//   kelpo_bench_share [--rounds=5]

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/fileio.hpp"
#include "places/network_diag.hpp"
#include "platform/drives.hpp"
#include "platform/gvfs_shares.hpp"
#include "platform/random.hpp"
#include "runtime/clock.hpp"
#include "support/run_program.hpp"
#include "support/smb_server.hpp"
#include "support/temp_dir.hpp"

namespace {
namespace fs = std::filesystem;
using namespace kelpo;

constexpr double kMiB = 1024.0 * 1024.0;

// Runs smbclient with the arguments and answers what it printed.
std::string smbclient(const std::vector<std::string>& args, const fs::path& log) {
  std::vector<std::string> all{"/usr/bin/smbclient"};
  all.insert(all.end(), args.begin(), args.end());
  fs::remove(log);
  const int status = test::run_program(std::move(all), "", log);
  const std::string out = test::read_text(log);
  if (status != 0) throw std::runtime_error("smbclient failed:\n" + out);
  return out;
}

// smbclient's own rate of a transfer, in KiB/s ("(52512.8 kb/s)", "(52178.3 KiloBytes/sec)"): the
// transfer alone, without starting the program and setting the session up.
double rate(const std::string& out, const std::string& verb) {
  const std::regex line(verb + R"( file .*\(([0-9.]+) (kb/s|KiloBytes/sec)\))");
  std::smatch m;
  if (!std::regex_search(out, m, line)) throw std::runtime_error("no " + verb + " rate in:\n" + out);
  return std::stod(m[1].str()) * 1024.0;
}

double median(std::vector<double> v) {
  std::ranges::sort(v);
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.starts_with("--rounds=")) rounds = std::max(1, std::stoi(a.substr(9)));
  }
  try {
    test::SmbServer server;
    test::TempDir dir;
    auto drives = platform::make_file_drive_table(dir.path() / "drives");
    auto shares = platform::make_gvfs_shares(*drives);
    const std::uint32_t code = shares
                                   ->add_connection(std::nullopt, server.root(), std::string(test::SmbServer::kUser),
                                                    Secret(std::string(test::SmbServer::kPassword)))
                                   .code;
    if (code != 0) throw std::runtime_error(fmt::format("the share could not be connected (code {})", code));
    const fs::path job = *shares->local_path(server.root()) / "bench";
    fs::create_directories(job);

    // smbclient's credentials in a file of its own, never on its command line.
    const fs::path auth = dir.path() / "auth";
    if (!fileio::replace_file(
            auth, fmt::format("username = {}\npassword = {}\n", test::SmbServer::kUser, test::SmbServer::kPassword),
            fileio::Flush::no))
      throw std::runtime_error("cannot write smbclient's credentials");
    ::chmod(auth.c_str(), 0600);
    const fs::path client_conf = dir.path() / "client.conf";
    (void)fileio::replace_file(client_conf, "[global]\n  client min protocol = SMB2\n", fileio::Flush::no);
    std::string payload(static_cast<std::size_t>(places::kPayloadBytes), '\0');
    if (!platform::fill_random(std::span(reinterpret_cast<unsigned char*>(payload.data()), payload.size())))
      throw std::runtime_error("no random payload");
    const fs::path local = dir.path() / "payload.bin";
    (void)fileio::replace_file(local, payload, fileio::Flush::yes);

    std::vector<double> program_write, program_read, client_put, client_get;
    std::atomic<bool> running{false};
    for (int round = 0; round < rounds; ++round) {
      auto measured = places::diagnose_job_folder(job, false, true, running, runtime::real_clock());
      if (!measured) throw std::runtime_error("the diagnosis failed: " + measured.error());
      program_write.push_back(*measured->write_bytes_per_second);
      program_read.push_back(*measured->read_bytes_per_second);

      const std::string out = smbclient({"//" + server.address() + "/isler", "--configfile=" + client_conf.string(),
                                         "--authentication-file=" + auth.string(), "-c",
                                         "put " + local.string() + " bench\\smbclient.bin; get bench\\smbclient.bin " +
                                             (dir.path() / "back.bin").string() + "; rm bench\\smbclient.bin"},
                                        dir.path() / "smbclient.log");
      client_put.push_back(rate(out, "putting"));
      client_get.push_back(rate(out, "getting"));
      if (test::read_text(dir.path() / "back.bin") != payload)
        throw std::runtime_error("smbclient read back other bytes");
    }

    const double pw = median(program_write), pr = median(program_read);
    const double cp = median(client_put), cg = median(client_get);
    std::printf("8 MiB on \\\\%s\\isler, median of %d rounds\n", server.address().c_str(), rounds);
    std::printf("  write: the program (diagnosis, through GVfs) %8.1f MiB/s   smbclient put %8.1f MiB/s   ratio %.2f\n",
                pw / kMiB, cp / kMiB, pw / cp);
    std::printf("  read:  the program (diagnosis, through GVfs) %8.1f MiB/s   smbclient get %8.1f MiB/s   ratio %.2f\n",
                pr / kMiB, cg / kMiB, pr / cg);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kelpo_bench_share: %s\n", e.what());
    return 1;
  }
}

// The object-store client's transfers against the dev service on loopback, compared in the same
// run with curl on the same URLs: a download of a large object and an upload of a large file.
// Each transfer runs in a child process (the client through this program, curl as itself) so
// that wall time, CPU time and peak resident memory are measured the same way for both.
//
//   kelpo_bench_transfer [--download-mib=512] [--upload-mib=256] [--rounds=3] [--dir=PATH]

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "account/tolvu.hpp"
#include "base/encoding.hpp"
#include "base/fileio.hpp"
#include "support/dev_service.hpp"
#include "support/service_client.hpp"
#include "support/temp_dir.hpp"

// A parent process starts the dev service, stores the objects to download and then runs the
// transfers one after another through run(), while measure() keeps the fastest round of each kind.
// Started with --child, the same program makes a single transfer and exits, so the client's
// figures come from a process of its own. The certificate, token and header files must exist
// before the first transfer, as both sides read them from disk. Because nothing overlaps, the CPU
// time the service gains during a round belongs to that round. A failed step in the parent's
// measuring work throws, and main turns that into exit code 1.
extern char** environ;

namespace {
namespace fs = std::filesystem;
using namespace kelpo;

// Sizes are in MiB and become bytes in main by a shift of 20 bits. An empty `dir` selects the
// temporary folder.
struct Options {
  std::uint64_t download_mib = 512;
  std::uint64_t upload_mib = 256;
  int rounds = 3;
  fs::path dir;
};

struct Usage {
  double wall = 0;  // seconds
  double cpu = 0;   // user + system seconds
  long max_rss_kib = 0;
};

// Runs a program to its end and measures it. Its output goes to `log`.
Usage run(const std::vector<std::string>& args, const fs::path& log) {
  // These pointers borrow the strings in `args`, which must stay unchanged until the spawn call
  // returns. The list ends with a null pointer, as the exec family requires.
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Appending lets every round share one log. Standard output has to be opened before the next
  // action copies it to standard error.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = -1;
  // The clock starts before the spawn, so process start counts as wall time; the one-byte
  // transfers measure that same cost.
  const auto start = std::chrono::steady_clock::now();
  // A name without a slash, such as curl, is searched for in PATH, while this program's own full
  // path is used as it is. The error comes back as the return value, not through errno.
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
  int status = 0;
  rusage ru{};
  // wait4 reports the usage of this one child. The totals getrusage gives for all children would
  // carry the highest peak memory of earlier rounds into later ones.
  if (::wait4(pid, &status, 0, &ru) != pid) throw std::runtime_error("wait4 failed");
  const auto end = std::chrono::steady_clock::now();
  // A child ended by a signal counts as failed too. The log's text goes into the message because
  // the temporary folder object is already destroyed when main prints it.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(args[0] + " failed; see " + log.string() + ":\n" + test::read_text(log));
  Usage u;
  u.wall = std::chrono::duration<double>(end - start).count();
  // Whole seconds and microseconds are summed apart: 1 s 700000 us of user time and 0 s 600000 us
  // of system time give 1 + 1.3 = 2.3 s.
  u.cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
          static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  u.max_rss_kib = ru.ru_maxrss;
  return u;
}

// CPU seconds a running process has used so far.
double process_cpu(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The program name stands in parentheses and may itself hold spaces or a closing parenthesis, so
  // the last one marks its end. Skipping two characters makes the process state, field 3, the
  // first entry of `fields`.
  const auto close = line.rfind(')');
  std::vector<std::string> fields;
  std::string field;
  for (char c : line.substr(close + 2)) {
    if (c == ' ') {
      fields.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
  const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
  // Index 11 is field 14, since three fields lie before index 0. With 100 ticks per second, 250
  // user and 50 system ticks give 3 seconds. Differences between two calls are therefore no finer
  // than one tick.
  return (std::stod(fields.at(11)) + std::stod(fields.at(12))) / ticks;
}

// The fixed start value gives the same pseudo-random bytes on each call, and they do not compress
// well as zeros would. The generator's state must not be zero, or it would stay zero.
void make_file(const fs::path& path, std::uint64_t bytes) {
  std::string block(1 << 20, '\0');
  std::uint64_t x = 0x9e3779b97f4a7c15ULL;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // Whole blocks are generated but the last write is cut to what is left: for a one-byte file, 1
  // MiB is filled and one byte written. Zero bytes leave an empty file.
  for (std::uint64_t done = 0; done < bytes; done += block.size()) {
    for (std::size_t i = 0; i + 8 <= block.size(); i += 8) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      std::memcpy(block.data() + i, &x, 8);
    }
    out.write(block.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(block.size(), bytes - done)));
  }
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The child: one transfer through the object-store client, as the sync engine makes it.
//   --child download|upload BASE_URL CA_FILE TOKEN_FILE TENANT KEY FILE
int child(int argc, char** argv) {
  // Nine counts the program name, --child, the mode and the six values after it. Each failing step
  // has its own exit code, from 2 to 7, and run() treats any of them as a failure.
  if (argc != 9) return 2;
  const std::string mode = argv[2];
  auto ca = fileio::read_file(argv[4]);
  auto token = fileio::read_file(argv[5]);
  if (!ca || !token) return 3;
  account::http::HttpClient::Settings settings;
  settings.trust_pem = *ca;
  auto http = account::http::HttpClient::create(std::move(settings));
  if (!http) return 4;
  auto store = std::make_shared<test::FakeTokenStore>();
  auto session = std::make_shared<account::SessionClient>(argv[3], std::move(*http), store);
  {
    // The session is filled from the token file, so the child does not sign in itself. The lock
    // ends with this block, before the transfer starts.
    auto lock = session->lock();
    if (!account::store_session(*session, lock, {Secret(*token), 900, Secret("unused")})) return 5;
  }
  account::TolvuStore tolvu({session, argv[6]});
  std::uint64_t progress = 0;
  if (mode == "download") {
    // The download callback assigns the number it is given, while the upload callback below adds
    // its numbers up; both leave the total in `progress`.
    auto etag = tolvu.download_remote_object(argv[7], argv[8], [&](std::uint64_t n) { progress = n; }, {});
    if (!etag) {
      std::fprintf(stderr, "download: %s\n", etag.error().detail().c_str());
      return 6;
    }
  } else {
    auto etag = tolvu.upload_remote_object(argv[7], argv[8], std::nullopt, [&](std::uint64_t n) { progress += n; }, {});
    if (!etag) {
      std::fprintf(stderr, "upload: %s\n", etag.error().detail().c_str());
      return 7;
    }
  }
  std::printf("%llu bytes\n", static_cast<unsigned long long>(progress));
  return 0;
}

// Both members come from the same round, so `service_cpu` is not necessarily the lowest value
// seen.
struct Measured {
  Usage best;  // the round with the shortest wall time
  double service_cpu = 0;
};

template <class F>
Measured measure(int rounds, pid_t service, F&& once) {
  Measured r;
  // Larger than any real time, so the first round always replaces it. At least one round is needed
  // for a meaningful result.
  r.best.wall = 1e300;
  for (int i = 0; i < rounds; ++i) {
    const double before = process_cpu(service);
    const Usage u = once(i);
    // The difference spans all that `once` does, so for uploads it also takes in the listing and
    // deletion after the transfer.
    const double used = process_cpu(service) - before;
    if (u.wall < r.best.wall) {
      r.best = u;
      r.service_cpu = used;
    }
  }
  return r;
}

// `start` is a one-byte transfer of the same kind: process start, TLS handshake and request,
// without the bytes. The net figures take it away from both sides.
void print(const char* name, std::uint64_t bytes, const Measured& client, const Measured& curl,
           const Measured& client_start, const Measured& curl_start) {
  const double mib = static_cast<double>(bytes) / (1 << 20);
  auto line = [&](const char* who, const Measured& m, const Measured& start) {
    std::printf(
        "  %-6s %6.2f s %7.1f MiB/s  cpu %5.2f s  peak rss %4ld MiB  service cpu %5.2f s  "
        "(1-byte transfer %4.2f s, cpu %4.2f s)\n",
        who, m.best.wall, mib / m.best.wall, m.best.cpu, m.best.max_rss_kib / 1024, m.service_cpu, start.best.wall,
        start.best.cpu);
  };
  std::printf("%s of %.0f MiB\n", name, mib);
  line("client", client, client_start);
  line("curl", curl, curl_start);
  const double net_client_wall = client.best.wall - client_start.best.wall;
  const double net_curl_wall = curl.best.wall - curl_start.best.wall;
  const double net_client_cpu = client.best.cpu - client_start.best.cpu;
  const double net_curl_cpu = curl.best.cpu - curl_start.best.cpu;
  // Both sides move the same bytes, so throughput is the inverse ratio of wall times: 2.0 s for
  // the client and 2.5 s for curl give 1.25x. Above 1 the client is faster, but for CPU above 1
  // means it uses more.
  std::printf(
      "  client/curl: throughput %.2fx (net of the 1-byte transfer %.2fx), cpu %.2fx (net %.2fx); "
      "client peak rss %ld MiB\n",
      curl.best.wall / client.best.wall, net_curl_wall / net_client_wall, client.best.cpu / curl.best.cpu,
      net_client_cpu / net_curl_cpu, client.best.max_rss_kib / 1024);
}

}  // namespace

int main(int argc, char** argv) {
  // This must come before the options are parsed, which would reject the child's arguments with
  // the usage text.
  if (argc > 1 && std::string_view(argv[1]) == "--child") return child(argc, argv);
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    auto value = [&](std::string_view name) { return std::string(a.substr(name.size())); };
    if (a.starts_with("--download-mib="))
      o.download_mib = std::stoull(value("--download-mib="));
    else if (a.starts_with("--upload-mib="))
      o.upload_mib = std::stoull(value("--upload-mib="));
    else if (a.starts_with("--rounds="))
      o.rounds = std::stoi(value("--rounds="));
    else if (a.starts_with("--dir="))
      o.dir = value("--dir=");
    else {
      std::fprintf(stderr, "usage: %s [--download-mib=N] [--upload-mib=N] [--rounds=N] [--dir=PATH]\n", argv[0]);
      return 2;
    }
  }

  try {
    // Declared first, so it is destroyed after the service and the clients that follow.
    test::TempDir temp;
    const fs::path work = o.dir.empty() ? temp.path() : o.dir;
    fs::create_directories(work);
    test::DevServiceProcess service;
    test::SignedInClient demo = test::signed_in_client(service);
    const std::string tenant(test::kDemoCompany);
    // The resolved path starts the same executable whatever name or folder this process was
    // started from.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const fs::path log = work / "transfers.log";

    // What both sides need: the CA, the access token (a file, never an argument) and curl's headers.
    const fs::path ca = work / "ca.pem";
    const fs::path token_file = work / "token";
    const fs::path headers = work / "headers";
    // Taken once and shared by all runs, so it has to stay valid until the last round ends.
    std::string token(account::valid_access_token(*demo.client).value().reveal());
    fileio::replace_file(ca, service.ca_pem(), fileio::Flush::no).value();
    fileio::replace_file(token_file, token, fileio::Flush::no).value();
    fileio::replace_file(headers, "Authorization: Bearer " + token + "\nx-tenant-id: " + tenant + "\n",
                         fileio::Flush::no)
        .value();
    ::chmod(token_file.c_str(), 0600);
    ::chmod(headers.c_str(), 0600);

    // Keys hold slashes and letters outside ASCII, so they must be encoded to stand in a query.
    auto url = [&](std::string_view key) {
      return service.base_url() + "/api/desktop/workspace/object?" +
             encoding::form_encode({{"path", std::string(key)}});
    };

    // The object to download, stored once through the client.
    const std::uint64_t down_bytes = o.download_mib << 20;
    const std::uint64_t up_bytes = o.upload_mib << 20;
    const fs::path down_source = work / "download-source.bin";
    const fs::path up_source = work / "upload-source.bin";
    make_file(down_source, down_bytes);
    make_file(up_source, up_bytes);
    const std::string big_key = "Bench/büyük.bin";
    account::TolvuStore store(demo.tenant(tenant));
    if (auto put = store.upload_remote_object(big_key, down_source, std::nullopt, {}, {}); !put)
      throw std::runtime_error("seeding the object failed: " + put.error().detail());
    fs::remove(down_source);

    // A one-byte object and file: what a transfer costs before its bytes.
    const std::string tiny_key = "Bench/küçük.bin";
    const fs::path tiny_source = work / "tiny.bin";
    make_file(tiny_source, 1);
    if (auto put = store.upload_remote_object(tiny_key, tiny_source, std::nullopt, {}, {}); !put)
      throw std::runtime_error("seeding the small object failed: " + put.error().detail());

    // Both sides write to this path, so the size is checked after each side's large downloads,
    // before the other overwrites the file.
    const fs::path target = work / "download.part";
    // Gives a function for measure(). The key is copied into it, while the other captures refer to
    // locals of main that outlive it. The round number is unused, as a download leaves no object
    // behind.
    auto client_download = [&](const std::string& key) {
      return [&, key](int) {
        return run({self, "--child", "download", service.base_url(), ca.string(), token_file.string(), tenant, key,
                    target.string()},
                   log);
      };
    };
    auto curl_download = [&](const std::string& key) {
      return [&, key](int) {
        // --fail turns an HTTP error status into a non-zero exit, which run() reports; without it
        // an error page would count as a finished download.
        return run({"curl", "-sS", "--fail", "--cacert", ca.string(), "-H", "@" + headers.string(), "-o",
                    target.string(), url(key)},
                   log);
      };
    };
    // Each upload makes a new object; it is deleted again afterwards (not timed) so the
    // company's quota holds any number of rounds.
    auto remove_object = [&](const std::string& key) {
      // Deletion needs the object's etag, which run() does not return, so it is looked up here.
      // The exact comparison keeps a different listed object from being deleted.
      auto page = store.list_page(key, 1, std::nullopt, {});
      if (!page || page->items.empty() || page->items[0].path != key)
        throw std::runtime_error("the uploaded object " + key + " is not listed");
      if (!store.delete_remote_object(key, page->items[0].etag, {})) throw std::runtime_error("cannot delete " + key);
    };
    auto client_upload = [&](const fs::path& source) {
      return [&, source](int round) {
        // The large and the one-byte uploads reuse the same names, which works because each round
        // removes its object before the next begins.
        const std::string key = fmt::format("Bench/client-{}.bin", round);
        const Usage u = run({self, "--child", "upload", service.base_url(), ca.string(), token_file.string(), tenant,
                             key, source.string()},
                            log);
        remove_object(key);
        return u;
      };
    };
    auto curl_upload = [&](const fs::path& source) {
      return [&, source](int round) {
        const std::string key = fmt::format("Bench/curl-{}.bin", round);
        // If-None-Match with a star lets the PUT only create an object, so a leftover one would
        // make the round fail. -X is needed because -F alone would send a POST.
        const Usage u = run({"curl", "-sS", "--fail", "-o", "/dev/null", "--cacert", ca.string(), "-H",
                             "@" + headers.string(), "-H", "If-None-Match: *", "-X", "PUT", "-F",
                             "file=@" + source.string() + ";type=application/octet-stream", url(key)},
                            log);
        remove_object(key);
        return u;
      };
    };

    // Warm the page cache and the service once.
    client_download(big_key)(0);
    const Measured cd = measure(o.rounds, service.pid(), client_download(big_key));
    if (fs::file_size(target) != down_bytes) throw std::runtime_error("the client's download has the wrong size");
    const Measured kd = measure(o.rounds, service.pid(), curl_download(big_key));
    if (fs::file_size(target) != down_bytes) throw std::runtime_error("curl's download has the wrong size");
    fs::remove(target);
    // These rounds give the start-up cost that print() subtracts, measured with the same number of
    // rounds as the large transfers.
    const Measured cd1 = measure(o.rounds, service.pid(), client_download(tiny_key));
    const Measured kd1 = measure(o.rounds, service.pid(), curl_download(tiny_key));
    const Measured cu = measure(o.rounds, service.pid(), client_upload(up_source));
    const Measured ku = measure(o.rounds, service.pid(), curl_upload(up_source));
    const Measured cu1 = measure(o.rounds, service.pid(), client_upload(tiny_source));
    const Measured ku1 = measure(o.rounds, service.pid(), curl_upload(tiny_source));

    std::printf("Transfers on loopback against kelpo-devservice, best of %d rounds each\n", o.rounds);
    // The four results share one type, so a swapped order would still compile: client, curl, then
    // their one-byte runs in the same order.
    print("download", down_bytes, cd, kd, cd1, kd1);
    print("upload", up_bytes, cu, ku, cu1, ku1);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kelpo_bench_transfer: %s\n", e.what());
    return 1;
  }
}

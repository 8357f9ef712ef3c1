// How long a second fingerprint pass over an unchanged job folder takes, compared in the same run
// with sha256sum over the same files and with a walk that only reads metadata.
//
//   kelpo_bench_fingerprint [--files=N] [--size=BYTES] [--iterations=N] [--dir=PATH] [benchmark flags]

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/files.hpp"
#include "sync/fingerprint.hpp"

// Builds a tree of pseudo-random files, then times several passes over it in one process and
// prints how they compare. The main function strips its own flags, writes the tree, waits, and
// fills a shared digest cache before registering the benchmarks. The timed functions take their
// inputs from global options, the global file list and that cache, so all of this setup has to be
// finished before the benchmarks run. A custom reporter gathers mean times as they are reported,
// and the ratios and exit code come from what it gathered.
extern char** environ;

namespace {
namespace fs = std::filesystem;

struct Options {
  std::size_t files = 10'000;
  std::size_t size = 16'384;
  int iterations = 5;
  fs::path dir;
};

Options g_options;
// Filled by make_tree. It supplies the sha256sum arguments and the count that the second pass must
// reach.
std::vector<fs::path> g_files;

// Job folders hold a few levels of folders; 100 files per folder.
void make_tree(const fs::path& root) {
  std::string content(g_options.size, '\0');
  std::uint64_t x = 88172645463325252ULL;
  for (std::size_t i = 0; i < g_options.files; ++i) {
    // File 1234 goes to klasör-1/alt-2: 1234 / 1000 is 1, and 1234 / 100 is 12, whose last digit
    // is 2.
    const fs::path folder = root / ("klasör-" + std::to_string(i / 1000)) / ("alt-" + std::to_string(i / 100 % 10));
    // Each multiple of 100 is the first index of a new folder, so creating it there covers the
    // next 99 files too.
    if (i % 100 == 0) fs::create_directories(folder);
    for (auto& c : content) {
      // The generator state carries over from file to file, so contents differ between files yet
      // repeat from run to run. It must start nonzero, because xor and shifts would keep a zero at
      // zero.
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      c = static_cast<char>(x);
    }
    const fs::path file = folder / ("dosya-" + std::to_string(i) + ".bin");
    std::ofstream(file, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
    g_files.push_back(file);
  }
}

template <class F>
std::size_t walk(const fs::path& root, F&& on_file) {
  std::size_t n = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // The symlink test is needed because is_regular_file follows links and would accept a link to
    // a file.
    if (entry.is_symlink() || !entry.is_regular_file()) continue;
    on_file(entry.path());
    ++n;
  }
  return n;
}

// A function-local static, so the warm-up in main and the timed second pass share one cache.
kelpo::sync::DigestCache& warm_cache() {
  static kelpo::sync::DigestCache cache;
  return cache;
}

void BM_SecondFingerprintPass(benchmark::State& state) {
  auto& cache = warm_cache();
  const auto read_before = cache.files_read();
  for (auto _ : state) {
    std::size_t ok = 0;
    walk(g_options.dir, [&](const fs::path& p) { ok += kelpo::sync::file_fingerprint(p, &cache).has_value(); });
    // The walk must find exactly the files make_tree recorded. Extra files already present under a
    // --dir folder would change the count and turn the run into an error.
    if (ok != g_files.size()) state.SkipWithError("a file had no fingerprint");
  }
  // The difference covers all iterations together and leaves out reads made during the warm-up.
  state.counters["files_read"] = static_cast<double>(cache.files_read() - read_before);
}

void BM_FirstFingerprintPass(benchmark::State& state) {
  for (auto _ : state) {
    // Built inside the loop so that every iteration starts with an empty cache.
    kelpo::sync::DigestCache cache;
    walk(g_options.dir, [&](const fs::path& p) { benchmark::DoNotOptimize(kelpo::sync::file_fingerprint(p, &cache)); });
  }
}

void BM_MetadataWalk(benchmark::State& state) {
  for (auto _ : state) {
    walk(g_options.dir, [](const fs::path& p) {
      struct stat st {};
      benchmark::DoNotOptimize(::lstat(p.c_str(), &st));
    });
  }
}

bool run_sha256sum(const std::vector<fs::path>& files) {
  // Splits the list to keep each command line bounded: 4,500 files become runs of 2,000, 2,000 and
  // 500.
  constexpr std::size_t kBatch = 2'000;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Discards the digests in the child; its error output still shows.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  bool ok = true;
  for (std::size_t start = 0; start < files.size() && ok; start += kBatch) {
    std::vector<std::string> args = {"sha256sum", "--"};
    for (std::size_t i = start; i < std::min(files.size(), start + kBatch); ++i) args.push_back(files[i].string());
    std::vector<char*> argv;
    // Pointers are taken only once args is complete, since a later push_back could reallocate and
    // leave them dangling.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "sha256sum", &actions, nullptr, argv.data(), environ) != 0) {
      ok = false;
      break;
    }
    int status = 0;
    // Waiting here runs the batches one after another, and a failed batch ends the loop through
    // ok.
    ok = ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  posix_spawn_file_actions_destroy(&actions);
  return ok;
}

void BM_Sha256sum(benchmark::State& state) {
  for (auto _ : state)
    if (!run_sha256sum(g_files)) state.SkipWithError("sha256sum failed");
}

// Keeps each run's mean real time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs)
      if (!run.error_occurred && run.iterations > 0)
        seconds[run.run_name.function_name] = run.real_accumulated_time / static_cast<double>(run.iterations);
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds;
};

bool take_flag(std::string_view arg, std::string_view name, std::string& value) {
  // Requires an equals sign right after the name, so "--files=10" yields "10", while "--files"
  // alone or "--filesystem=1" is left for the benchmark library.
  if (!arg.starts_with(name) || arg.size() <= name.size() || arg[name.size()] != '=') return false;
  value = std::string(arg.substr(name.size() + 1));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    std::string value;
    if (take_flag(argv[i], "--files", value))
      g_options.files = std::stoul(value);
    else if (take_flag(argv[i], "--size", value))
      g_options.size = std::stoul(value);
    else if (take_flag(argv[i], "--iterations", value))
      g_options.iterations = std::stoi(value);
    else if (take_flag(argv[i], "--dir", value))
      g_options.dir = value;
    else
      rest.push_back(argv[i]);
  }
  int rest_count = static_cast<int>(rest.size());
  benchmark::Initialize(&rest_count, rest.data());

  fs::path own_dir;
  if (g_options.dir.empty()) {
    std::string tmpl = (fs::temp_directory_path() / "kelpo-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return 1;
    // own_dir is set only for a temporary folder created here, which is what limits the removal at
    // the end to that folder.
    g_options.dir = own_dir = tmpl;
  }
  const fs::path root = g_options.dir / "Müşteriler" / "ACME" / "2026" / "1234";
  fs::create_directories(root);
  make_tree(root);
  // From here on the benchmarks walk only the generated subtree, not the whole base folder.
  g_options.dir = root;
  std::printf("tree: %zu files of %zu bytes\n", g_options.files, g_options.size);

  // The cache trusts only versions whose change time lies safely in the past; a tree written a
  // moment ago is read every time until then.
  std::this_thread::sleep_for(std::chrono::milliseconds(2'200));
  // Untimed pass that fills the shared cache, so the benchmark registered next measures a repeat
  // pass.
  walk(root, [](const fs::path& p) { kelpo::sync::file_fingerprint(p, &warm_cache()); });

  benchmark::RegisterBenchmark("second_fingerprint_pass", BM_SecondFingerprintPass)
      ->Iterations(g_options.iterations)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("metadata_walk", BM_MetadataWalk)
      ->Iterations(g_options.iterations)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("sha256sum", BM_Sha256sum)
      ->Iterations(g_options.iterations)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("first_fingerprint_pass", BM_FirstFingerprintPass)
      ->Iterations(g_options.iterations)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const auto& s = reporter.seconds;
  const auto ratio = [&](const char* a, const char* b) {
    // Skips a ratio when a benchmark was filtered out or failed, and avoids dividing by zero.
    if (!s.contains(a) || !s.contains(b) || s.at(b) <= 0) return;
    std::printf("%-24s / %-16s = %.3f\n", a, b, s.at(a) / s.at(b));
  };
  std::printf("\nratios (same run, same files):\n");
  ratio("second_fingerprint_pass", "sha256sum");
  ratio("second_fingerprint_pass", "metadata_walk");
  ratio("first_fingerprint_pass", "sha256sum");

  if (!own_dir.empty()) (void)kelpo::platform::remove_tree(own_dir);
  // The first pass is not required for success, but filtering out any of these three makes the
  // exit code 1.
  const bool complete = s.contains("second_fingerprint_pass") && s.contains("sha256sum") && s.contains("metadata_walk");
  return complete ? 0 : 1;
}

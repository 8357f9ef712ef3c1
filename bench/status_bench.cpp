// What the status of a job with many waiting files costs while a pass uploads them: each finished
// file shown in the status at once, and the copies the status readers take (the page's poll, the
// tray) meanwhile, compared in the same run with one copy of the list of waiting paths (what it
// would cost to show each finished file by writing the list anew).
//
//   kelpo_bench_status [--files=N] [--iterations=N] [benchmark flags]

#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "sync/status.hpp"

namespace {

struct Options {
  std::size_t files = 100'000;
  int iterations = 5;
};

Options g_options;
// The waiting files as a pass lists them: in the walk's order.
std::vector<std::string> g_paths;

void make_paths() {
  for (std::size_t i = 0; i < g_options.files; ++i)
    g_paths.push_back(fmt::format("Çizimler {:03}/Kat {}/parça {:06}.dwg", i / 1000, i / 100 % 10, i));
}

std::shared_ptr<kelpo::sync::SyncShared> waiting_job() {
  auto shared = kelpo::sync::make_sync_shared();
  auto status = shared->status.lock();
  status->pending = g_paths;
  status->local_count = g_paths.size();
  return shared;
}

// Baseline: one copy of the list of waiting paths.
void BM_PendingListCopy(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<std::string> copy = g_paths;
    benchmark::DoNotOptimize(copy.data());
  }
}

// A whole first upload's worth of finished files, each shown in the status as it ends; the time
// per file is this divided by the files.
void BM_EveryFileFinished(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto shared = waiting_job();
    state.ResumeTiming();
    for (const std::string& path : g_paths)
      kelpo::sync::show_finished_transfer(*shared, {.path = path, .matched = true, .new_remote = true});
    benchmark::DoNotOptimize(shared->status.lock()->matched);
    state.PauseTiming();
    shared.reset();
    state.ResumeTiming();
  }
}

// A reader's copy of the status half way through the upload.
void BM_StatusCopy(benchmark::State& state) {
  auto shared = waiting_job();
  for (std::size_t i = 0; i < g_paths.size(); i += 2)
    kelpo::sync::show_finished_transfer(*shared, {.path = g_paths[i], .matched = true});
  for (auto _ : state) {
    kelpo::sync::SyncStatus copy = kelpo::sync::clone_sync_status(*shared);
    benchmark::DoNotOptimize(copy.pending.size());
  }
}

// The page's poll half way through the upload: the copy and the reply's JSON.
void BM_StatusReply(benchmark::State& state) {
  auto shared = waiting_job();
  for (std::size_t i = 0; i < g_paths.size(); i += 2)
    kelpo::sync::show_finished_transfer(*shared, {.path = g_paths[i], .matched = true});
  for (auto _ : state) {
    const kelpo::json::Json reply = kelpo::sync::sync_status_json(kelpo::sync::clone_sync_status(*shared));
    benchmark::DoNotOptimize(reply.size());
  }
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
    else if (take_flag(argv[i], "--iterations", value))
      g_options.iterations = std::stoi(value);
    else
      rest.push_back(argv[i]);
  }
  int rest_count = static_cast<int>(rest.size());
  benchmark::Initialize(&rest_count, rest.data());
  make_paths();
  std::printf("waiting files: %zu\n", g_paths.size());

  const auto add = [](const char* name, void (*body)(benchmark::State&)) {
    benchmark::RegisterBenchmark(name, body)
        ->Iterations(g_options.iterations)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
  };
  add("pending_list_copy", BM_PendingListCopy);
  add("every_file_finished", BM_EveryFileFinished);
  add("status_copy", BM_StatusCopy);
  add("status_reply", BM_StatusReply);

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const auto& s = reporter.seconds;
  const bool complete = s.contains("pending_list_copy") && s.contains("every_file_finished") &&
                        s.contains("status_copy") && s.contains("status_reply") && s.at("pending_list_copy") > 0;
  if (!complete) return 1;
  const double copy = s.at("pending_list_copy");
  const double per_file = s.at("every_file_finished") / static_cast<double>(g_paths.size());
  std::printf("\nratios (same run, same paths), against one copy of the %zu waiting paths (%.1f us):\n", g_paths.size(),
              copy * 1e6);
  std::printf("%-32s = %.6f (%.3f us per file)\n", "one finished file shown", per_file / copy, per_file * 1e6);
  std::printf("%-32s = %.3f\n", "a reader's copy of the status", s.at("status_copy") / copy);
  std::printf("%-32s = %.3f\n", "the page's poll (copy and JSON)", s.at("status_reply") / copy);
  return 0;
}

#pragma once
// The connection diagnosis of a job folder on a network share: how long the folder takes to
// answer and, when asked, how fast 8 MiB are written to it and read back. It touches nothing
// but the job folder and one test folder of its own inside it, which it removes again. One
// diagnosis runs at a time, and none writes on the live file server.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.hpp"
#include "base/json.hpp"
#include "runtime/clock.hpp"

namespace kelpo::places {

// The company's live file server, where the write test is never run.
inline constexpr std::string_view kLiveServerAddress = "192.168.1.50";

inline constexpr std::uint64_t kPayloadBytes = 8 * 1024 * 1024;
inline constexpr std::string_view kTestFolderPrefix = ".kelpo-hiz-testi-";
inline constexpr std::string_view kPayloadName = "payload.tmp";

inline constexpr std::string_view kWriteTestOnLiveServer =
    "Bu canlı sunucuda yazma testi kapalıdır. Hız testi için ayarlardan geçici/test paylaşımında bir iş açın; "
    "erişim süresi dosya yazmadan ölçülebilir.";
inline constexpr std::string_view kDiagnosisRunning = "Bağlantı tanısı zaten sürüyor; tamamlanmasını bekleyin.";
inline constexpr std::string_view kDiagnosisUnfinished = "Bağlantı tanısı tamamlanamadı.";
inline constexpr std::string_view kJobFolderUnreachable = "Ağdaki aktif iş klasörüne erişilemiyor.";
inline constexpr std::string_view kJobFolderMissing = "Aktif iş klasörü bulunamadı.";
inline constexpr std::string_view kTestFolderNotCreated =
    "Geçici test klasörü oluşturulamadı; yazma iznini kontrol edin.";
inline constexpr std::string_view kTestFileNotCreated = "Test dosyası oluşturulamadı.";
inline constexpr std::string_view kWriteTestFailed = "Yazma testi tamamlanamadı.";
inline constexpr std::string_view kReadTestNotStarted = "Okuma testi başlatılamadı.";
inline constexpr std::string_view kReadTestFailed = "Okuma testi tamamlanamadı.";
inline constexpr std::string_view kReadDataDiffer = "Okunan test verisi yazılanla eşleşmiyor.";
inline constexpr std::string_view kTestLeftovers =
    "Test kalıntısı temizlenemedi: {}. Yalnız bu geçici test klasörünü kontrol edin.";

struct DiagnosticsResult {
  double access_ms = 0;
  std::optional<double> write_bytes_per_second;
  std::optional<double> read_bytes_per_second;
  std::uint64_t bytes = 0;
  std::string checked_at;  // UTC, RFC 3339 with "+00:00"
};
json::Json diagnostics_json(const DiagnosticsResult& result);

// Whether the folder lies on the live file server: its UNC host part (also after "\\?\UNC\",
// with '/' or '\') is that address. A folder on a drive letter never is.
bool is_live_server(const std::filesystem::path& folder);

// The process's one running diagnosis. Taken by a compare-and-swap of the flag; the flag is
// cleared when the claim ends, however the work that carries it ends.
class DiagnosisClaim {
 public:
  static std::optional<DiagnosisClaim> take(std::atomic<bool>& running);
  ~DiagnosisClaim();
  DiagnosisClaim(DiagnosisClaim&& other) noexcept : m_running(std::exchange(other.m_running, nullptr)) {}
  DiagnosisClaim& operator=(DiagnosisClaim&&) = delete;
  DiagnosisClaim(const DiagnosisClaim&) = delete;

 private:
  explicit DiagnosisClaim(std::atomic<bool>& running) : m_running(&running) {}
  std::atomic<bool>* m_running;
};

// A test's window into a running diagnosis: called once the payload has been written and the
// file closed, before it is read back.
struct SpeedTestHooks {
  std::function<void(const std::filesystem::path& test_folder)> after_write;
};

// Measures the job folder: the median of three timed metadata reads, and with `write` the
// write and read speed of 8 MiB of random bytes, compared after reading back. The test folder
// is removed in every outcome; the claim ends when this returns. A folder on a share is named in
// the texts by `shown_folder`, its remote name as the user typed it; empty: by its path.
Result<DiagnosticsResult, std::string> run_speed_test(const std::filesystem::path& folder, bool write,
                                                      DiagnosisClaim claim, runtime::Clock& clock,
                                                      const SpeedTestHooks& hooks = {},
                                                      std::string_view shown_folder = {});

// The diagnosis of an active job's folder once the job has been checked: the write test is
// refused when the folder lies on the live server (`on_live_server`, see is_live_server) before
// the flag is touched, a second diagnosis while one runs is refused, and the measurement runs
// with the claim.
Result<DiagnosticsResult, std::string> diagnose_job_folder(const std::filesystem::path& folder, bool on_live_server,
                                                           bool write, std::atomic<bool>& running,
                                                           runtime::Clock& clock, const SpeedTestHooks& hooks = {},
                                                           std::string_view shown_folder = {});

}  // namespace kelpo::places

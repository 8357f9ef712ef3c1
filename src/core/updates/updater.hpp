#pragma once
// The updater: reads the service's update manifest, downloads the package it names, checks the
// package's Minisign signature against the update key built into the program, and starts the
// package as the installer before the process ends.
//
// The manifest (GET of the configured endpoint) is a JSON object:
//   {"version": "<semantic version>", "notes": "<text>" | null, "pub_date": "<RFC 3339>",
//    "platforms": {"linux-x86_64": {"url": "https://…", "signature": "<Base64 of the whole
//    Minisign signature file>"}, …}}
// A release is offered only when its version is higher than the running one.
//
// On this system the package is a self-contained installer program: an ELF executable or a
// script with a "#!" line. It is started detached with "--passive" and the program's own
// arguments, and the process then ends with code 0 at once.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/updates/semver.hpp"

namespace kelpo::account::http {
class HttpClient;
}

namespace kelpo::core::updates {

// The manifest's name for this system's entry.
std::string_view platform_name();

// A release found by the updater; the program reads its version and notes, the updater the rest.
struct Release {
  std::string version;
  std::optional<std::string> notes;
  std::string package_url;
  std::string signature;  // Base64 of the signature file, as the manifest gives it
  friend bool operator==(const Release&, const Release&) = default;
};

// Limits of the package download. The installation holds the operation lock across it, so a
// download that stalls must fail rather than block job changes and quitting for ever.
struct DownloadLimits {
  std::chrono::milliseconds connect_timeout = std::chrono::seconds(30);
  std::uint32_t low_speed_bytes_per_second = 1024;
  std::chrono::seconds low_speed_period = std::chrono::seconds(60);
  std::chrono::milliseconds total = std::chrono::hours(2);
  std::uint64_t max_package_bytes = std::uint64_t{512} << 20;
};

// Ends the process with the code. The program's own never returns; tests give one that records.
using EndProcess = std::function<void(int code)>;

// Flushes the standard streams and ends the process at once: no exit handler, no destructors.
[[noreturn]] void end_process_now(int code);

// How this program reaches its updates; fixed for the run.
struct UpdaterConfig {
  std::string endpoint;                   // the manifest's address
  std::string pubkey;                     // Base64 of the two-line Minisign public key text
  std::string install_mode;               // "passive"
  std::string current_version;            // the running program's
  std::string trust_pem;                  // the client's trust anchors; empty: the service client's
  std::vector<std::string> program_args;  // handed on to the installer (without the program's path)
  std::filesystem::path temp_dir;         // where the package's private folder goes; empty: the system's
  DownloadLimits limits;
  EndProcess end_process;  // empty: end_process_now
};

// One updater per check or installation; failures carry a technical text, never shown.
class Updater {
 public:
  // Fails when the endpoint is no https address, the running version is no semantic version or
  // the web client cannot be made.
  static std::expected<Updater, std::string> build(const UpdaterConfig& config);

  // Fetches the manifest: no release when it offers nothing newer.
  std::expected<std::optional<Release>, std::string> check(std::stop_token stop = {}) const;

  // The package in memory, after its signature has been checked.
  std::expected<std::string, std::string> download(const Release& release, std::stop_token stop = {}) const;

  // Checks the signature again, writes the package to a private folder, starts it and ends the
  // process. Returns only on failure, or when the configured end of the process returns.
  std::expected<void, std::string> install(const Release& release, std::string_view package) const;

 private:
  Updater(UpdaterConfig config, SemanticVersion current, std::shared_ptr<account::http::HttpClient> client);

  UpdaterConfig m_config;
  SemanticVersion m_current;
  std::shared_ptr<account::http::HttpClient> m_client;
};

// The manifest's release when its version is higher than `current`; a failure when the text is
// not a manifest, or when a newer release has no usable entry for `platform`.
std::expected<std::optional<Release>, std::string> read_manifest(std::string_view body, const SemanticVersion& current,
                                                                 std::string_view platform);

// Checks a package against the Base64 key setting and the Base64 signature file.
std::expected<void, std::string> verify_package(std::string_view pubkey_setting, std::string_view signature_base64,
                                                std::string_view package);

}  // namespace kelpo::core::updates

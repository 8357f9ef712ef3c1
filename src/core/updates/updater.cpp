/*
 * Finds, fetches and starts a newer package of the program. An updater is built from a
 * configuration whose endpoint and version have been checked; its check reads the manifest and
 * answers a release only if it is newer than the running version. The download gathers the package
 * in memory and returns it only after its signature was verified. The install verifies once more,
 * writes the package to a new folder, starts it detached and ends this process. Failures travel as
 * English texts.
 */
#include "core/updates/updater.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <unistd.h>

#include <fmt/format.h>

#include "account/http.hpp"
#include "account/trust_roots.hpp"
#include "base/fileio.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "base/time.hpp"
#include "core/updates/minisign.hpp"

extern char** environ;

namespace kelpo::core::updates {
namespace {

namespace http = account::http;

// 1,048,576 bytes. This is the body limit set on the client; a package is counted against its own
// limit in the download.
constexpr std::size_t kMaxManifestBytes = std::size_t{1} << 20;
constexpr std::string_view kInstallerName = "kelpodesktop-installer";

std::unexpected<std::string> failed(std::string why) { return std::unexpected(std::move(why)); }

bool is_success(std::uint16_t status) { return status >= 200 && status <= 299; }

// A text member that must be there.
std::expected<std::string, std::string> required_text(const json::Json& object, std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return failed(fmt::format("\"{}\" is missing or not a text", key));
  return it->get<std::string>();
}

// Fills in only the address and the signature; the caller adds the version and the notes, which
// the manifest holds outside the platform entries.
std::expected<Release, std::string> platform_entry(const json::Json& platforms, std::string_view platform) {
  const auto entry = platforms.find(platform);
  if (entry == platforms.end()) return failed(fmt::format("no entry for {}", platform));
  if (!entry->is_object()) return failed(fmt::format("the entry for {} is not an object", platform));
  Release release;
  auto url = required_text(*entry, "url");
  if (!url) return failed(url.error());
  auto signature = required_text(*entry, "signature");
  if (!signature) return failed(signature.error());
  // Built only to have the address checked; nothing is sent here.
  if (http::Request(http::Method::get, *url).in_error()) return failed("the package address is no https address");
  if (signature->empty()) return failed("the signature is empty");
  release.package_url = std::move(*url);
  release.signature = std::move(*signature);
  return release;
}

// Starts the installer in a session of its own, with nothing of ours open in it but the null
// device, so it outlives this process and holds none of its files or sockets.
std::expected<void, std::string> start_detached(const std::filesystem::path& program,
                                                const std::vector<std::string>& args) {
  std::vector<std::string> argv_text;
  argv_text.push_back(program.string());
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  // The pointers are taken once all texts are in place: adding another text could move the strings
  // and leave earlier pointers dangling. The list has to end with a null pointer.
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  // Descriptors 0 to 2 are opened on the null device rather than left closed, as otherwise the
  // first files the installer opens would take their numbers and receive its output.
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
  // Closes everything from descriptor 3 upwards in the child, including descriptors that were
  // opened without the close-on-exec flag.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  // The program is given by its path, so PATH is not searched. The error comes back as the return
  // value, not in errno, which is why the message is made from `rc`.
  const int rc = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return failed(fmt::format("starting the installer failed: {}", std::strerror(rc)));
  return {};
}

std::expected<std::filesystem::path, std::string> write_package(const std::filesystem::path& temp_root,
                                                                std::string_view package) {
  std::error_code ec;
  // An empty setting means the system's temporary folder. Only that lookup can set `ec`, so the
  // check below never fails for a configured folder.
  const std::filesystem::path root = temp_root.empty() ? std::filesystem::temp_directory_path(ec) : temp_root;
  if (ec) return failed("no temporary folder: " + ec.message());
  // mkdtemp makes the folder for this user only (0700) under a name nobody could guess.
  std::string folder = (root / "kelpodesktop-update-XXXXXX").string();
  // Replaces the six X characters in place, so `folder` holds the real name afterwards.
  if (!::mkdtemp(folder.data())) return failed(fmt::format("mkdtemp failed: {}", std::strerror(errno)));
  const std::filesystem::path path = std::filesystem::path(folder) / kInstallerName;
  // O_EXCL insists on a new file and O_NOFOLLOW refuses a symbolic link in its place. Mode 0700
  // carries the execute bit the start needs.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (fd < 0) return failed(fmt::format("creating the package file failed: {}", std::strerror(errno)));
  // The sync runs only after a complete write, so an error of either step is the last one in
  // errno.
  const bool written = fileio::write_all(fd, package) && ::fsync(fd) == 0;
  // Saved before close can overwrite it. Close stands first in the condition below, so the
  // descriptor is closed after a failed write too; its own error is reported only when the write
  // succeeded.
  const int saved = errno;
  // Closed before it is started: a program still open for writing cannot be run.
  if (::close(fd) != 0 || !written)
    return failed(fmt::format("writing the package failed: {}", std::strerror(written ? errno : saved)));
  return path;
}

}  // namespace

// The name looked up among the manifest's platforms, so these texts must match its keys exactly.
// It is fixed when the program is compiled, not taken from the running machine.
std::string_view platform_name() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#else
  return "linux-unknown";
#endif
}

// _exit runs no exit handlers or static destructors and does not flush the standard streams, so
// the two output streams are flushed by hand first.
void end_process_now(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(code);
}

// Checks the general form of the manifest before comparing versions, so a malformed one is an
// error even when it offers nothing new. The platform's entry is looked up only for a newer
// version; a missing entry therefore does not disturb a program that is up to date.
std::expected<std::optional<Release>, std::string> read_manifest(std::string_view body, const SemanticVersion& current,
                                                                 std::string_view platform) {
  auto parsed = json::parse_object(body);
  if (!parsed) return failed("the manifest is no JSON object: " + parsed.error().describe());
  const json::Json& manifest = *parsed;

  auto version_text = required_text(manifest, "version");
  if (!version_text) return failed(version_text.error());
  const auto version = parse_semantic_version(*version_text);
  if (!version) return failed("the version is no semantic version");

  std::optional<std::string> notes;
  // Notes may be absent or null, which both mean none; any other value that is not a text is an
  // error.
  if (const auto it = manifest.find("notes"); it != manifest.end() && !it->is_null()) {
    if (!it->is_string()) return failed("\"notes\" is neither a text nor null");
    notes = it->get<std::string>();
  }
  auto pub_date = required_text(manifest, "pub_date");
  if (!pub_date) return failed(pub_date.error());
  // The date must be there and well formed, but it takes no part in the choice of the release.
  if (!timefmt::parse_rfc3339(*pub_date)) return failed("\"pub_date\" is no RFC 3339 time");
  const auto platforms = manifest.find("platforms");
  if (platforms == manifest.end() || !platforms->is_object()) return failed("\"platforms\" is missing");

  // An equal or older version is a success without a release. Running 1.4.0, a manifest with 1.4.0
  // or 1.4.0-rc.1 gives none, while 1.4.1 goes on to the platform entry.
  if (*version <= current) return std::optional<Release>();
  auto release = platform_entry(*platforms, platform);
  if (!release) return failed(release.error());
  release->version = std::move(*version_text);
  release->notes = std::move(notes);
  return std::optional<Release>(std::move(*release));
}

// Base64 is undone twice: here around each whole minisign text, and again by the parser for the
// lines inside it. White space around the configured key is trimmed, but around the signature it
// makes the decoding fail.
std::expected<void, std::string> verify_package(std::string_view pubkey_setting, std::string_view signature_base64,
                                                std::string_view package) {
  const auto key_text = minisign::decode_base64(text::trim_unicode_space(pubkey_setting));
  if (!key_text) return failed(std::string(minisign::describe(minisign::Failure::malformed_key)));
  const auto signature_text = minisign::decode_base64(signature_base64);
  if (!signature_text) return failed(std::string(minisign::describe(minisign::Failure::malformed_signature)));
  if (auto verified = minisign::verify(*key_text, *signature_text, package); !verified)
    return failed(std::string(minisign::describe(verified.error())));
  return {};
}

Updater::Updater(UpdaterConfig config, SemanticVersion current, std::shared_ptr<http::HttpClient> client)
    : m_config(std::move(config)), m_current(std::move(current)), m_client(std::move(client)) {}

std::expected<Updater, std::string> Updater::build(const UpdaterConfig& config) {
  // A trial request, so that an unusable endpoint shows when the updater is built and not at the
  // first check.
  if (http::Request request(http::Method::get, config.endpoint); request.in_error())
    return failed("the update endpoint is unusable: " + request.error());
  auto current = parse_semantic_version(config.current_version);
  if (!current) return failed("the running version is no semantic version");
  http::HttpClient::Settings settings;
  // Configured trust anchors replace the built-in ones; they are not added to them.
  settings.trust_pem = config.trust_pem.empty() ? account::service_trust_anchors() : config.trust_pem;
  settings.max_body = kMaxManifestBytes;
  auto client = http::HttpClient::create(std::move(settings));
  if (!client) return failed(client.error().describe());
  return Updater(config, std::move(*current), std::move(*client));
}

std::expected<std::optional<Release>, std::string> Updater::check(std::stop_token stop) const {
  http::Request request(http::Method::get, m_config.endpoint);
  request.header("Accept", "application/json").connect_timeout(m_config.limits.connect_timeout);
  auto reply = m_client->send(request, stop);
  if (!reply) return failed("the manifest request failed: " + reply.error().detail);
  if (!is_success(reply->status)) return failed(fmt::format("the manifest request answered {}", reply->status));
  // A cut-off body is reported as such here instead of as broken JSON by the parser.
  if (!reply->body_complete()) return failed("the manifest broke off: " + reply->detail);
  return read_manifest(reply->body.reveal(), m_current, platform_name());
}

std::expected<std::string, std::string> Updater::download(const Release& release, std::stop_token stop) const {
  const DownloadLimits& limits = m_config.limits;
  http::Request request(http::Method::get, release.package_url);
  request.header("Accept", "application/octet-stream")
      .connect_timeout(limits.connect_timeout)
      .low_speed_limit(limits.low_speed_bytes_per_second, limits.low_speed_period)
      .timeout(limits.total);

  std::string package;
  bool too_large = false;
  // Called with the head of the response to pick where its body goes. The sink keeps references to
  // the locals above, which outlive the send.
  const http::SinkChooser choose = [&](const http::Response& head) -> http::BodySink {
    // Accepting and dropping the body of an error answer lets the transfer finish, so the status
    // can be reported below.
    if (!is_success(head.status)) return [](std::string_view) { return true; };  // dropped unread
    return [&](std::string_view piece) {
      // Counted before the piece is added, so the buffer never exceeds the limit: with a limit of
      // 100 and 90 bytes held, a piece of 10 still fits and one of 11 stops the transfer.
      if (package.size() + piece.size() > limits.max_package_bytes) {
        too_large = true;
        return false;
      }
      package.append(piece);
      return true;
    };
  };
  auto reply = m_client->send(request, choose, stop);
  if (!reply) return failed("the package request failed: " + reply.error().detail);
  if (!is_success(reply->status)) return failed(fmt::format("the package request answered {}", reply->status));
  // Asked before the completeness check, so that a package refused for its size is not reported as
  // a broken-off download.
  if (too_large) return failed("the package is larger than allowed");
  if (!reply->body_complete()) return failed("the package download broke off: " + reply->detail);
  if (auto verified = verify_package(m_config.pubkey, release.signature, package); !verified)
    return failed(verified.error());
  return package;
}

std::expected<void, std::string> Updater::install(const Release& release, std::string_view package) const {
  // Repeated although the download has verified already: release and package are handed in by the
  // caller, and these exact bytes are about to be run.
  if (auto verified = verify_package(m_config.pubkey, release.signature, package); !verified)
    return failed(verified.error());
  // Only an ELF program or a script with an interpreter line can be started directly. The literal
  // is split because the E would otherwise be read as another hex digit of the escape.
  if (!package.starts_with("\x7f"
                           "ELF") &&
      !package.starts_with("#!"))
    return failed("a package of another kind");
  auto path = write_package(m_config.temp_dir, package);
  if (!path) return failed(path.error());
  std::vector<std::string> args;
  // The mode is configured without its dashes and comes first; the program's own arguments follow
  // in their order.
  args.push_back("--" + m_config.install_mode);
  args.insert(args.end(), m_config.program_args.begin(), m_config.program_args.end());
  if (auto started = start_detached(*path, args); !started) return failed(started.error());
  // Reached only once the installer has started, so a failure in any earlier step leaves this
  // program running. A configured function takes the place of the immediate exit.
  if (m_config.end_process)
    m_config.end_process(0);
  else
    end_process_now(0);
  // Only a configured function that returns leads here; the built-in exit does not come back.
  return {};
}

}  // namespace kelpo::core::updates

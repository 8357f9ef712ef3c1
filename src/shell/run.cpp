#include "shell/run.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "account/http.hpp"
#include "account/session.hpp"
#include "account/token_store.hpp"
#include "base/crypto_library.hpp"
#include "base/text.hpp"
#include "core/life/application.hpp"
#include "core/life/cleanup.hpp"
#include "core/life/startup.hpp"
#include "core/seam/context.hpp"
#include "platform/memory.hpp"
#include "shell/config.hpp"
#include "shell/start.hpp"

namespace kelpo {
namespace {

constexpr std::size_t kStartupStackBytes = 8 * 1024 * 1024;

int startup_failed(std::string_view line) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  return shell::kStartFailedCode;
}

// Builds the shell context on a thread of its own with an 8 MiB stack, and waits for it.
Result<shell::ShellContext> build_context_on_startup_thread() {
  struct Work {
    std::optional<shell::ShellContext> context;
    std::string error;
  } work;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return fail("start-up thread", "attributes");
  pthread_attr_setstacksize(&attr, kStartupStackBytes);
  pthread_t thread;
  const int rc = pthread_create(
      &thread, &attr,
      +[](void* p) -> void* {
        auto& w = *static_cast<Work*>(p);
        try {
          w.context = shell::build_context();
        } catch (const std::exception& e) {
          w.error = e.what();
        }
        return nullptr;
      },
      &work);
  pthread_attr_destroy(&attr);
  if (rc != 0) return fail("the start-up thread could not be created", std::strerror(rc));
  pthread_join(thread, nullptr);
  if (!work.context) return fail("the shell context could not be built", work.error);
  return std::move(*work.context);
}

// Updates are on exactly when the updater settings carry a public key that is not blank.
bool updates_switched_on(const shell::ShellContext& context) {
  const json::Json plugins = context.config.plugin_settings();
  const auto updater = plugins.find("updater");
  if (updater == plugins.end() || !updater->is_object()) return false;
  const auto key = updater->find("pubkey");
  return key != updater->end() && key->is_string() && !text::is_blank(key->get_ref<const std::string&>());
}

// The updater's settings from the shell configuration, and the arguments the program was started
// with, which the installer hands to the program it starts again.
core::updates::UpdaterConfig updater_config(const shell::ShellContext& context,
                                            std::span<const std::string_view> args) {
  core::updates::UpdaterConfig config;
  const shell::UpdaterSettings& settings = context.config.updater;
  if (!settings.endpoints.empty()) config.endpoint = settings.endpoints.front();
  config.pubkey = settings.pubkey;
  config.install_mode = settings.install_mode;
  config.current_version = context.package.version;
  for (std::size_t i = 1; i < args.size(); ++i) config.program_args.emplace_back(args[i]);
  return config;
}

// The application with the build's session client, or with one for the service the hooks name.
Result<std::unique_ptr<core::Application>> build_application(core::ApplicationOptions options, const RunHooks& hooks) {
  core::Context context = core::user_context();
  if (!hooks.service) return core::Application::create(std::move(context), std::move(options));
  account::http::HttpClient::Settings settings;
  settings.trust_pem = hooks.service->trust_pem;
  auto http = TRY(account::http::HttpClient::create(std::move(settings)));
  auto client = std::make_shared<account::SessionClient>(
      hooks.service->base_url, std::move(http), std::make_shared<account::CredentialTokenStore>(*context.credentials));
  return std::make_unique<core::Application>(std::move(context), std::move(client), std::move(options));
}

}  // namespace

int run_with_page(int argc, char** argv, const shell::AssetTable& page, bool console_to_stdout, const RunHooks& hooks) {
  // Before any other thread allocates: heaps made earlier would stay.
  platform::use_one_heap();
  // The process ends with its tasks still running: OpenSSL stays up for them until it is gone.
  keep_crypto_library_to_the_end();
  const std::vector<std::string_view> args(argv, argv + argc);
  // First: no other thread may read the environment while it changes.
  shell::keep_automation_off_unless_requested(std::vector<std::string>(args.begin(), args.end()));
  const core::Switches switches = core::read_switches(args);
  if (switches.cleanup_delete_files) {
    core::Context context = core::user_context();
    core::uninstall_cleanup(context, *switches.cleanup_delete_files);
    shell::remove_application_icon(context.desktop.folders);
    return 0;
  }
  // A quit asked for while the program starts ends it as one at any later moment does, not at once
  // with whatever it had begun left half done.
  shell::note_early_quit_signals();

  auto context = build_context_on_startup_thread();
  if (!context) return startup_failed(context.error().describe());
  // The icon the autostart entry names, for the desktop's list of start-up programs.
  shell::install_application_icon(platform::DesktopFolders::from_environment());
  if (hooks.service) {
    context->config.updater.endpoints = {hooks.service->base_url + std::string(shell::kUpdateManifestPath)};
    context->config.updater.pubkey = hooks.service->update_pubkey;
  }
  const core::updates::Enabled updates{updates_switched_on(*context)};
  core::updates::UpdaterConfig updater = updater_config(*context, args);
  if (hooks.service) updater.trust_pem = hooks.service->trust_pem;

  auto built = build_application({.updates = updates,
                                  .updater = std::move(updater),
                                  .autostart_launch = switches.autostart,
                                  .clock = hooks.clock,
                                  .check_order = hooks.check_order},
                                 hooks);
  if (!built) return startup_failed(built.error().describe());
  // Never released: tasks may still use the application while the process ends.
  static core::Application* const application = built->release();

  shell::StartOptions options;
  options.page = &page;
  options.console_to_stdout = console_to_stdout;
  options.context = &*context;
  std::vector<std::string> program_args;
  for (std::size_t i = 1; i < args.size(); ++i) program_args.emplace_back(args[i]);
  options.configure = [program_args = std::move(program_args), &hooks](core::Host& host,
                                                                       const shell::ShellContext&) -> Result<void> {
    application->start(host);
    TRY(application->setup(program_args));
    if (hooks.started) hooks.started(*application, host);
    return {};
  };
  options.on_exit = [] { application->stop(); };
  return shell::start(std::span<char* const>(argv, static_cast<std::size_t>(argc)), options);
}

}  // namespace kelpo

// The product as the WebDriver tests drive it: its own page and commands, talking to the test's
// dev service instead of the build's. Never part of a release build.
//
//   kelpodesktop-webdriver --dev-service URL DATA_DIR [the program's arguments...]
//
// URL is the service's base URL; DATA_DIR is its data folder, whose ca.pem its certificate is
// checked against and whose update-key.pub is the update key. The pair is taken out of the
// arguments before the program reads them. A start by the desktop itself (its autostart entry
// names the program with the product's own arguments only) takes the pair from the session's
// environment instead, KELPO_WD_SERVICE_URL and KELPO_WD_SERVICE_DATA, which the test sets.
// Without either the program does not start, so a test never reaches a service other than its
// own.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/fileio.hpp"
#include "base/text.hpp"
#include "shell/run.hpp"

namespace kelpo::shell {
const AssetTable& embedded_page();
}

int main(int argc, char** argv) {
  std::vector<char*> args{argv[0]};
  kelpo::RunHooks hooks;
  const auto use_service = [&hooks](const char* url, const char* data_dir) {
    const std::filesystem::path data = data_dir;
    auto ca = kelpo::fileio::read_file(data / "ca.pem");
    auto key = kelpo::fileio::read_file(data / "update-key.pub");
    if (!ca || !key) {
      std::fprintf(stderr, "kelpodesktop-webdriver: cannot read the dev service's files in %s\n", data_dir);
      return false;
    }
    hooks.service = kelpo::RunHooks::Service{url, std::move(*ca), std::string(kelpo::text::trim_unicode_space(*key))};
    return true;
  };
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--dev-service" && i + 2 < argc) {
      if (!use_service(argv[i + 1], argv[i + 2])) return 2;
      i += 2;
    } else {
      args.push_back(argv[i]);
    }
  }
  const char* url = std::getenv("KELPO_WD_SERVICE_URL");
  const char* data_dir = std::getenv("KELPO_WD_SERVICE_DATA");
  if (!hooks.service && url && *url && data_dir && *data_dir && !use_service(url, data_dir)) return 2;
  if (!hooks.service) {
    std::fputs("usage: kelpodesktop-webdriver --dev-service URL DATA_DIR [ARGS...]\n", stderr);
    return 2;
  }
  const int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  return kelpo::run_with_page(count, args.data(), kelpo::shell::embedded_page(), /*console_to_stdout=*/true, hooks);
}

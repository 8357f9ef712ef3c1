// The layer rule, read from the #include lines of the tree: a folder includes only its own layer
// and the ones below it, and the folders of src/ never include each other in a cycle. The order
// is the one docs/ARCHITECTURE.md explains; a new folder must be given its place here.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace kelpo {
namespace {

namespace fs = std::filesystem;

// Lowest first. Each domain folder sits above those it calls: the sync engine knows only its own
// object-store interface, the service client implements it, the workspace runs jobs with both,
// and the core routes the page's commands to all of them.
const std::vector<std::string> kLayers = {"base",    "platform",  "runtime", "sync",
                                          "account", "workspace", "core",    "shell"};

// Folders outside src/ and the highest layer each may include.
const std::map<std::string, std::string> kTools = {
    {"tools/embed", "base"},          // runs at build time to make the shell's page table
    {"tools/devservice", "base"},     // stands in for the remote service; shares no program code
    {"tools/command_table", "core"},  // writes the command table
};

struct Include {
  fs::path file;
  int line = 0;
  std::string folder;  // the included path's first component
};

// The includes of the form "folder/..." in one file.
std::vector<Include> includes_of(const fs::path& file) {
  static const std::regex kLine(R"re(^\s*#\s*include\s*"([A-Za-z0-9_]+)/[^"]*")re");
  std::vector<Include> out;
  std::ifstream in(file);
  std::string text;
  for (int n = 1; std::getline(in, text); ++n) {
    std::smatch m;
    if (std::regex_search(text, m, kLine)) out.push_back({file, n, m[1]});
  }
  return out;
}

std::vector<fs::path> sources_under(const fs::path& root) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const auto ext = entry.path().extension();
    if (entry.is_regular_file() && (ext == ".cpp" || ext == ".hpp" || ext == ".h")) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::optional<std::size_t> layer_of(const std::string& folder) {
  const auto it = std::find(kLayers.begin(), kLayers.end(), folder);
  if (it == kLayers.end()) return std::nullopt;
  return static_cast<std::size_t>(it - kLayers.begin());
}

// Every way the tree under `root` breaks the rule, one line each.
std::vector<std::string> layer_faults(const fs::path& root) {
  std::vector<std::string> faults;
  std::map<std::string, std::set<std::string>> graph;  // src folder -> src folders it includes
  const fs::path src = root / "src";
  for (const auto& file : sources_under(src)) {
    const fs::path relative = fs::relative(file, src);
    // Files directly in src/ (the entry point) stand above every layer.
    const bool top = std::distance(relative.begin(), relative.end()) == 1;
    const std::string folder = top ? std::string() : relative.begin()->string();
    const auto own = top ? std::optional<std::size_t>(kLayers.size()) : layer_of(folder);
    if (!own) {
      faults.push_back("src/" + folder + " has no place in the layer table");
      continue;
    }
    for (const auto& inc : includes_of(file)) {
      const auto target = layer_of(inc.folder);
      if (!target) {
        faults.push_back(fs::relative(file, root).string() + ":" + std::to_string(inc.line) + " includes " +
                         inc.folder + "/, which is no layer");
        continue;
      }
      if (!top && inc.folder != folder) graph[folder].insert(inc.folder);
      if (*target > *own)
        faults.push_back(fs::relative(file, root).string() + ":" + std::to_string(inc.line) + " includes " +
                         inc.folder + "/ from the lower layer " + folder + "/");
    }
  }

  // Cycles between folders, found by a depth-first walk.
  std::map<std::string, int> state;  // 1: on the path, 2: done
  std::vector<std::string> path;
  std::function<void(const std::string&)> visit = [&](const std::string& f) {
    state[f] = 1;
    path.push_back(f);
    for (const auto& next : graph[f]) {
      if (state[next] == 1) {
        std::string cycle;
        for (auto it = std::find(path.begin(), path.end(), next); it != path.end(); ++it) cycle += *it + " -> ";
        faults.push_back("folders include each other: " + cycle + next);
      } else if (state[next] == 0) {
        visit(next);
      }
    }
    path.pop_back();
    state[f] = 2;
  };
  for (const auto& [folder, _] : graph)
    if (state[folder] == 0) visit(folder);

  for (const auto& [tool, highest] : kTools) {
    if (!fs::exists(root / tool)) continue;
    for (const auto& file : sources_under(root / tool))
      for (const auto& inc : includes_of(file)) {
        const auto target = layer_of(inc.folder);
        if (target && *target > *layer_of(highest))
          faults.push_back(fs::relative(file, root).string() + ":" + std::to_string(inc.line) + " includes " +
                           inc.folder + "/ from " + tool + ", which may include up to " + highest + "/");
      }
  }
  return faults;
}

TEST(Layers, TheTreeKeepsTheLayerOrder) {
  const auto faults = layer_faults(KELPO_SOURCE_DIR);
  std::string all;
  for (const auto& f : faults) all += f + "\n";
  EXPECT_TRUE(faults.empty()) << all;
}

// A copy of a small tree with faults put in: each is found.
TEST(Layers, WrongWayIncludesAndCyclesAreFound) {
  test::TempDir dir;
  const fs::path root = dir.path();
  auto write = [&](const fs::path& relative, const std::string& text) {
    fs::create_directories((root / relative).parent_path());
    std::ofstream(root / relative) << text;
  };
  write("src/base/a.hpp", "#pragma once\n");
  write("src/sync/engine.cpp", "#include \"base/a.hpp\"\n#include \"sync/x.hpp\"\n");
  write("src/account/client.cpp", "#include \"sync/engine.hpp\"\n");
  EXPECT_TRUE(layer_faults(root).empty());

  write("src/sync/bad.cpp", "#include <vector>\n  #  include \"account/client.hpp\"\n");
  write("src/extra/x.cpp", "#include \"base/a.hpp\"\n");
  write("tools/embed/embed.cpp", "#include \"shell/assets.hpp\"\n");
  const auto faults = layer_faults(root);
  const std::vector<std::string> expected = {
      "src/extra has no place in the layer table",
      "src/sync/bad.cpp:2 includes account/ from the lower layer sync/",
      "folders include each other: account -> sync -> account",
      "tools/embed/embed.cpp:1 includes shell/ from tools/embed, which may include up to base/",
  };
  EXPECT_EQ(faults, expected);
}

}  // namespace
}  // namespace kelpo

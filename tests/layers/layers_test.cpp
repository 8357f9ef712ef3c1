// The layer rule, read from the #include lines of the tree: a folder includes only its own layer
// and the ones below it, and the folders of src/ never include each other in a cycle. Inside
// core/, the same holds for its rooms. The orders are the ones docs/ARCHITECTURE.md explains; a
// new folder or room must be given its place here.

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
// object-store interface, the places a job's files are reached in (drive letters, the share, the
// Downloads mover) stand beside the engine without it knowing them, the service client implements
// the interface, the workspace runs jobs with all of them, and the core routes the page's
// commands to all of them.
const std::vector<std::string> kLayers = {"base",    "platform",  "runtime", "sync", "places",
                                          "account", "workspace", "core",    "shell"};

// The rooms of core/, lowest first: a file in a room includes only its own room and the ones
// below it. The handle and the command seam at the bottom, the application's life at the top.
const std::vector<std::string> kCoreRooms = {"seam",    "updates", "settings", "desktop",
                                             "storage", "panel",   "commands", "life"};

// Folders outside src/ and the highest layer each may include.
const std::map<std::string, std::string> kTools = {
    {"tools/embed", "base"},          // runs at build time to make the shell's page table
    {"tools/devservice", "base"},     // stands in for the remote service; shares no program code
    {"tools/command_table", "core"},  // writes the command table
};

struct Include {
  fs::path file;
  int line = 0;
  std::string folder;  // the included path's first component after `within`
};

// The includes of the form "<within>folder/..." in one file: "folder/..." by default,
// "core/room/..." with `within` "core/".
std::vector<Include> includes_of(const fs::path& file, const std::string& within = "") {
  const std::regex kLine(R"re(^\s*#\s*include\s*")re" + within + R"re(([A-Za-z0-9_]+)/[^"]*")re");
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

std::optional<std::size_t> place_in(const std::vector<std::string>& order, const std::string& folder) {
  const auto it = std::find(order.begin(), order.end(), folder);
  if (it == order.end()) return std::nullopt;
  return static_cast<std::size_t>(it - order.begin());
}

std::optional<std::size_t> layer_of(const std::string& folder) { return place_in(kLayers, folder); }

// Every way the files under src/core/ break the order of its rooms, one line each. The rooms are
// strictly ordered, so keeping the order also keeps them out of a cycle.
void core_room_faults(const fs::path& root, std::vector<std::string>& faults) {
  const fs::path core = root / "src" / "core";
  if (!fs::exists(core)) return;
  for (const auto& file : sources_under(core)) {
    const fs::path relative = fs::relative(file, core);
    const std::string name = fs::relative(file, root).string();
    if (std::distance(relative.begin(), relative.end()) == 1) {
      faults.push_back(name + " is in no room of src/core");
      continue;
    }
    const std::string room = relative.begin()->string();
    const auto own = place_in(kCoreRooms, room);
    if (!own) {
      faults.push_back("src/core/" + room + " has no place among the rooms of core");
      continue;
    }
    for (const auto& inc : includes_of(file, "core/")) {
      const auto target = place_in(kCoreRooms, inc.folder);
      if (!target)
        faults.push_back(name + ":" + std::to_string(inc.line) + " includes core/" + inc.folder +
                         "/, which is no room");
      else if (*target > *own)
        faults.push_back(name + ":" + std::to_string(inc.line) + " includes core/" + inc.folder +
                         "/ from the lower room core/" + room + "/");
    }
  }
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

  core_room_faults(root, faults);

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

// The places stand above the engine: an engine file that includes one of them is found, while
// the places including the engine and the workspace including the places are not.
TEST(Layers, TheEngineDoesNotReachThePlaces) {
  test::TempDir dir;
  const fs::path root = dir.path();
  auto write = [&](const fs::path& relative, const std::string& text) {
    fs::create_directories((root / relative).parent_path());
    std::ofstream(root / relative) << text;
  };
  write("src/sync/names.hpp", "#pragma once\n");
  write("src/places/share.cpp", "#include \"sync/names.hpp\"\n#include \"places/share.hpp\"\n");
  write("src/workspace/network_job.cpp", "#include \"places/share.hpp\"\n");
  EXPECT_TRUE(layer_faults(root).empty());

  write("src/sync/engine.cpp", "#include \"sync/names.hpp\"\n#include \"places/drives.hpp\"\n");
  const std::vector<std::string> expected = {
      "src/sync/engine.cpp:2 includes places/ from the lower layer sync/",
      "folders include each other: places -> sync -> places",
  };
  EXPECT_EQ(layer_faults(root), expected);
}

// The same for the rooms of core/: a wrong-way include, a room missing from the order, a file
// outside every room and an include of a room that does not exist are each found.
TEST(Layers, CoreRoomsKeepTheirOrder) {
  test::TempDir dir;
  const fs::path root = dir.path();
  auto write = [&](const fs::path& relative, const std::string& text) {
    fs::create_directories((root / relative).parent_path());
    std::ofstream(root / relative) << text;
  };
  write("src/base/a.hpp", "#pragma once\n");
  write("src/core/seam/app.hpp", "#include \"base/a.hpp\"\n#include \"core/seam/host.hpp\"\n");
  write("src/core/desktop/tray.cpp", "#include \"core/seam/app.hpp\"\n#include \"core/desktop/tray.hpp\"\n");
  write("src/core/life/application.cpp", "#include \"core/desktop/tray.hpp\"\n#include \"core/seam/app.hpp\"\n");
  EXPECT_TRUE(layer_faults(root).empty());

  write("src/core/seam/bad.cpp", "#include <vector>\n  #  include \"core/panel/panel_state.hpp\"\n");
  write("src/core/desktop/odd.cpp", "#include \"core/nowhere/x.hpp\"\n");
  write("src/core/extra/y.cpp", "#include \"core/seam/app.hpp\"\n");
  write("src/core/loose.cpp", "#include \"core/seam/app.hpp\"\n");
  const auto faults = layer_faults(root);
  const std::vector<std::string> expected = {
      "src/core/desktop/odd.cpp:1 includes core/nowhere/, which is no room",
      "src/core/extra has no place among the rooms of core",
      "src/core/loose.cpp is in no room of src/core",
      "src/core/seam/bad.cpp:2 includes core/panel/ from the lower room core/seam/",
  };
  EXPECT_EQ(faults, expected);
}

}  // namespace
}  // namespace kelpo

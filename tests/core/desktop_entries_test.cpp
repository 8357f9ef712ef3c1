// The files through which the desktop starts the program: the autostart entry and the "Kelpo"
// submenu of GNOME Files, Dolphin and Nemo, on a temporary home with real files. Each command
// line is read back the way the desktop reads it (GLib's desktop entry launcher for autostart,
// the key file and shell rules with each file manager's own codes) and run: the program it names
// is a recording program at a path with blanks, quotes, '$', '%', backslashes and Turkish
// letters, which writes down the arguments it got.

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/desktop/autostart.hpp"
#include "core/desktop/shell_actions.hpp"
#include "core/settings/settings.hpp"
#include "platform/desktop_entry.hpp"
#include "support/desktop.hpp"
#include "support/temp_dir.hpp"

namespace kelpo::core {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::write_text;

// Folder names a program may be installed under.
const std::vector<std::string> kHostileFolders{
    "Kelpo Desktop",                // blank
    "a\"b'c",                       // both quotes
    "$HOME $(id) ${x}",             // what a shell would expand
    "a\\b\\\\c",                    // backslashes
    "Çalışma Ğüşö İı",              // Turkish letters
    "100%F %U %% %",                // field codes of the desktop and of Nemo
    "`id`;&|<>*?#~ [x] (y) {z} =",  // the rest of what a shell reads as more than letters
};

// The recording program at `path`: it writes its own path and its arguments, each ended by a
// NUL byte, to the file named by KELPO_RECORD.
void install_recorder(const fs::path& path) {
  fs::create_directories(path.parent_path());
  write_text(path, "#!/bin/sh\nprintf '%s\\0' \"$0\" \"$@\" >\"$KELPO_RECORD\"\n");
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

std::vector<std::string> recorded(const fs::path& record) {
  std::vector<std::string> words;
  const std::string bytes = read_text(record);
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t end = bytes.find('\0', at);
    words.push_back(bytes.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

// Runs argv as a file manager does (no shell between), with KELPO_RECORD set, and waits for it.
std::vector<std::string> run(const std::vector<std::string>& argv, const fs::path& record) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  gchar** env = g_environ_setenv(g_get_environ(), "KELPO_RECORD", record.c_str(), TRUE);
  GError* error = nullptr;
  gint status = 0;
  fs::remove(record);
  const bool ran =
      g_spawn_sync(nullptr, args.data(), env, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, nullptr, &status, &error);
  g_strfreev(env);
  if (!ran) {
    ADD_FAILURE() << "cannot run " << argv[0] << ": " << error->message;
    g_error_free(error);
    return {};
  }
  EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << argv[0];
  return recorded(record);
}

// The words of a command line as GLib's shell parser splits it (used by GLib's launcher and by
// Nemo); none when it refuses the line.
std::optional<std::vector<std::string>> shell_parse(const std::string& line) {
  gchar** argv = nullptr;
  if (!g_shell_parse_argv(line.c_str(), nullptr, &argv, nullptr)) return std::nullopt;
  std::vector<std::string> words;
  for (gchar** a = argv; *a; ++a) words.emplace_back(*a);
  g_strfreev(argv);
  return words;
}

// A key of a group as GLib's key file reader gives it (escapes undone).
std::optional<std::string> key(const fs::path& file, const char* group, const char* name) {
  GKeyFile* kf = g_key_file_new();
  std::optional<std::string> value;
  if (g_key_file_load_from_file(kf, file.c_str(), G_KEY_FILE_NONE, nullptr)) {
    if (gchar* v = g_key_file_get_string(kf, group, name, nullptr)) {
      value = v;
      g_free(v);
    }
  }
  g_key_file_free(kf);
  return value;
}

std::vector<std::string> list(const fs::path& file, const char* group, const char* name) {
  GKeyFile* kf = g_key_file_new();
  std::vector<std::string> out;
  if (g_key_file_load_from_file(kf, file.c_str(), G_KEY_FILE_NONE, nullptr)) {
    if (gchar** items = g_key_file_get_string_list(kf, group, name, nullptr, nullptr)) {
      for (gchar** i = items; *i; ++i) out.emplace_back(*i);
      g_strfreev(items);
    }
  }
  g_key_file_free(kf);
  return out;
}

// A desktop entry's Exec as the format's field codes leave it: "%%" is '%'; any other code would
// be replaced by the file manager, which the program's lines never ask for.
std::optional<std::string> without_field_codes(const std::string& exec) {
  std::string out;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    if (exec[i] != '%') {
      out.push_back(exec[i]);
      continue;
    }
    if (i + 1 == exec.size() || exec[i + 1] != '%') return std::nullopt;
    out.push_back('%');
    ++i;
  }
  return out;
}

// Nemo replaces its codes ("%F", "%U", ...) from the first '%' on, as long as each '%' it meets
// begins one; a line of the program must give it none to replace.
bool free_of_nemo_codes(const std::string& exec) {
  const std::size_t at = exec.find('%');
  if (at == std::string::npos) return true;
  const std::string codes = "UFPRfpDe%XN";
  return at + 1 == exec.size() || codes.find(exec[at + 1]) == std::string::npos;
}

bool executable(const fs::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 && (st.st_mode & S_IXUSR) != 0;
}

struct MenuEntryCase {
  std::string key;
  std::string label;
  std::string action;
};
const std::vector<MenuEntryCase> kEntries{{"1open-drive", "Aktif işi aç (Y:)", "open-drive"},
                                          {"2select-job", "İş seç", "select-job"},
                                          {"3move-downloads", "İndirilenleri aktif işe taşı", "move-downloads"},
                                          {"4toggle-pause", "Eşitlemeyi duraklat/devam et", "toggle-pause"}};

class Desktop : public ::testing::Test {
 protected:
  test::TempDir dir;
  fs::path home = dir.path() / "home";
  platform::DesktopFolders desktop = test::desktop_under(home);
  fs::path record = dir.path() / "record";
  fs::path data = home / ".local" / "share" / "KelpoDesktop";
  platform::DataFolder data_folder = platform::DataFolder::at(data);

  fs::path autostart_file() const { return home / ".config" / "autostart" / "com.kelpo.desktop.desktop"; }

  void set_autostart(std::optional<bool> on) {
    Settings s;
    s.autostart = on;
    ASSERT_TRUE(save_settings(data, s).has_value());
  }

  // The autostart entry started as a desktop session starts it, through GLib's launcher.
  std::vector<std::string> start_session() {
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(autostart_file().c_str());
    if (!info) {
      ADD_FAILURE() << "the desktop does not take the entry: " << read_text(autostart_file());
      return {};
    }
    GAppLaunchContext* context = g_app_launch_context_new();
    g_app_launch_context_setenv(context, "KELPO_RECORD", record.c_str());
    GPid pid = 0;
    GError* error = nullptr;
    fs::remove(record);
    const bool launched = g_desktop_app_info_launch_uris_as_manager(
        info, nullptr, context, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
        [](GDesktopAppInfo*, GPid child, gpointer out) { *static_cast<GPid*>(out) = child; }, &pid, &error);
    g_object_unref(context);
    g_object_unref(info);
    if (!launched) {
      ADD_FAILURE() << error->message;
      g_error_free(error);
      return {};
    }
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    g_spawn_close_pid(pid);
    return recorded(record);
  }
};

TEST_F(Desktop, AutostartEntryIsWrittenReadBackAndClearedForEveryKindOfPath) {
  for (const std::string& folder : kHostileFolders) {
    SCOPED_TRACE(folder);
    const fs::path program = dir.path() / "opt" / folder / "kelpodesktop";
    install_recorder(program);
    fs::remove(data / "settings.json");  // no setting: autostart is on

    apply_autostart(desktop, data_folder, program);
    EXPECT_TRUE(autostart_active(desktop, program));
    EXPECT_FALSE(autostart_active(desktop, dir.path() / "elsewhere" / "kelpodesktop"));
    const std::vector<std::string> expected{program.string(), "--kelpo-autostart"};
    // As the format reads it (the session managers that follow it, KDE's and systemd's).
    EXPECT_EQ(key(autostart_file(), "Desktop Entry", "Type"), "Application");
    const auto exec = key(autostart_file(), "Desktop Entry", "Exec");
    ASSERT_TRUE(exec.has_value());
    const auto line = without_field_codes(*exec);
    ASSERT_TRUE(line.has_value()) << *exec;
    const auto argv = shell_parse(*line);
    ASSERT_TRUE(argv.has_value()) << *line;
    EXPECT_EQ(run(*argv, record), expected);
    // As GNOME's session starts it, through GLib's launcher, which takes the program's name from
    // the line before it reads "%%" as '%' and so finds no program whose path holds a '%'.
    if (folder.find('%') == std::string::npos) {
      EXPECT_EQ(start_session(), expected);
    }

    set_autostart(false);
    apply_autostart(desktop, data_folder, program);
    EXPECT_FALSE(fs::exists(autostart_file()));
    EXPECT_FALSE(autostart_active(desktop, program));
  }
}

// A desktop's list of start-up programs shows the entry by its name, comment and icon, as GLib
// reads them; an entry an earlier version wrote without the last two is the program's own, still
// starts the program, and is brought up to date at the next start.
TEST_F(Desktop, TheEntryCarriesItsCommentAndIconAndAnEarlierEntryIsBroughtUpToDate) {
  const fs::path program = dir.path() / "opt" / "kelpodesktop";
  install_recorder(program);
  const auto shown = [&] {
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(autostart_file().c_str());
    if (!info) return std::vector<std::string>{};
    const char* comment = g_app_info_get_description(G_APP_INFO(info));
    GIcon* icon = g_app_info_get_icon(G_APP_INFO(info));
    gchar* icon_name = icon ? g_icon_to_string(icon) : nullptr;
    std::vector<std::string> out{g_app_info_get_name(G_APP_INFO(info)), comment ? comment : "",
                                 icon_name ? icon_name : ""};
    g_free(icon_name);
    g_object_unref(info);
    return out;
  };
  const std::vector<std::string> expected{"Kelpo Desktop", "Oturum açılışında başlat (tepside, panel açılmadan)",
                                          "com.kelpo.desktop"};

  apply_autostart(desktop, data_folder, program);
  EXPECT_EQ(shown(), expected);

  const std::string earlier = "[Desktop Entry]\nType=Application\nName=Kelpo Desktop\nExec=" +
                              platform::entry_value(platform::exec_argument(program.string()) + " --kelpo-autostart") +
                              "\nTerminal=false\n";
  write_text(autostart_file(), earlier);
  EXPECT_TRUE(autostart_active(desktop, program));
  EXPECT_EQ(start_session(), (std::vector<std::string>{program.string(), "--kelpo-autostart"}));
  apply_autostart(desktop, data_folder, program);
  EXPECT_EQ(read_text(autostart_file()), autostart_entry(program.string()));
  EXPECT_EQ(shown(), expected);
  // Switched off, the earlier form goes as the current one does.
  write_text(autostart_file(), earlier);
  set_autostart(false);
  apply_autostart(desktop, data_folder, program);
  EXPECT_FALSE(fs::exists(autostart_file()));
}

TEST_F(Desktop, AMovedProgramGetsItsEntryRewrittenAtTheNextStart) {
  const fs::path old_place = dir.path() / "old" / "kelpodesktop";
  const fs::path new_place = dir.path() / "new place" / "kelpodesktop";
  install_recorder(new_place);
  apply_autostart(desktop, data_folder, old_place);
  EXPECT_FALSE(autostart_active(desktop, new_place));
  apply_autostart(desktop, data_folder, new_place);
  EXPECT_TRUE(autostart_active(desktop, new_place));
  EXPECT_EQ(start_session(), (std::vector<std::string>{new_place.string(), "--kelpo-autostart"}));
}

TEST_F(Desktop, AnEntryChangedBySomeoneElseReadsAsOffAndIsNeverTouched) {
  const fs::path program = dir.path() / "opt" / "kelpodesktop";
  apply_autostart(desktop, data_folder, program);
  const std::string own = read_text(autostart_file());
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"hidden", own + "Hidden=true\n"},
      {"switched off in GNOME", own + "X-GNOME-Autostart-enabled=false\n"},
      {"another command", autostart_entry(program.string()).replace(own.find("--kelpo-autostart"), 17, "--other")},
      {"another program's entry", "[Desktop Entry]\nType=Application\nName=Başka\nExec=/usr/bin/baska\n"},
      {"not an entry at all", "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::optional<bool> setting : {std::optional<bool>(true), std::optional<bool>(false)}) {
      write_text(autostart_file(), c.bytes);
      set_autostart(setting);
      apply_autostart(desktop, data_folder, program);
      EXPECT_EQ(read_text(autostart_file()), c.bytes);
      EXPECT_FALSE(autostart_active(desktop, program));
      remove_autostart_entry(desktop);
      EXPECT_EQ(read_text(autostart_file()), c.bytes);
    }
  }
  // A link at the entry's name is someone else's too.
  fs::remove(autostart_file());
  write_text(dir.path() / "target.desktop", own);
  fs::create_symlink(dir.path() / "target.desktop", autostart_file());
  set_autostart(true);
  apply_autostart(desktop, data_folder, dir.path() / "elsewhere" / "kelpodesktop");
  EXPECT_TRUE(fs::is_symlink(autostart_file()));
  EXPECT_EQ(read_text(dir.path() / "target.desktop"), own);
}

TEST_F(Desktop, WithoutADataFolderDesktopOrPathTheEntryStaysAsItIs) {
  const fs::path program = dir.path() / "opt" / "kelpodesktop";
  apply_autostart(desktop, data_folder, program);
  const std::string own = read_text(autostart_file());
  set_autostart(false);
  apply_autostart(desktop, platform::DataFolder::none(), program);
  apply_autostart(std::nullopt, data_folder, program);
  apply_autostart(desktop, data_folder, std::nullopt);
  EXPECT_EQ(read_text(autostart_file()), own);
  EXPECT_FALSE(autostart_active(desktop, std::nullopt));
}

// ---------------------------------------------------------------------------------------------
// The file managers' submenu

TEST_F(Desktop, EachFileManagersEntriesStartTheProgramWithTheirActionForEveryKindOfPath) {
  for (const std::string& folder : kHostileFolders) {
    SCOPED_TRACE(folder);
    const fs::path program = dir.path() / "opt" / folder / "kelpodesktop";
    install_recorder(program);
    write_explorer_menu(desktop, program);

    // GNOME Files: a "Kelpo" folder in its scripts, one executable per entry, named by its label
    // (a '/' cannot be in a name: the division slash stands in). It runs a script with the
    // selected files as arguments.
    const fs::path scripts = home / ".local" / "share" / "nautilus" / "scripts" / "Kelpo";
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(scripts)) names.push_back(e.path().filename().string());
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string>{"Aktif işi aç (Y:)", "Eşitlemeyi duraklat\u2215devam et",
                                               "İndirilenleri aktif işe taşı", "İş seç"}));
    for (const auto& e : kEntries) {
      std::string name = e.label;
      if (const auto slash = name.find('/'); slash != std::string::npos) name.replace(slash, 1, "\u2215");
      const fs::path script = scripts / name;
      EXPECT_TRUE(executable(script)) << name;
      EXPECT_EQ(run({script.string(), (home / "seçili dosya.txt").string()}, record),
                (std::vector<std::string>{program.string(), "--kelpo-action=" + e.action}))
          << name;
    }

    // Dolphin: a service menu for folders (a folder and its empty space), a "Kelpo" submenu with
    // the entries in order.
    const fs::path service = home / ".local" / "share" / "kio" / "servicemenus" / "kelpo.desktop";
    EXPECT_TRUE(executable(service));  // Dolphin loads a user's service menu only then
    EXPECT_EQ(key(service, "Desktop Entry", "Type"), "Service");
    EXPECT_EQ(list(service, "Desktop Entry", "MimeType"), (std::vector<std::string>{"inode/directory"}));
    EXPECT_EQ(key(service, "Desktop Entry", "X-KDE-Submenu"), "Kelpo");
    std::vector<std::string> keys;
    for (const auto& e : kEntries) keys.push_back(e.key);
    EXPECT_EQ(list(service, "Desktop Entry", "Actions"), keys);
    for (const auto& e : kEntries) {
      const std::string group = "Desktop Action " + e.key;
      EXPECT_EQ(key(service, group.c_str(), "Name"), e.label);
      const auto exec = key(service, group.c_str(), "Exec");
      ASSERT_TRUE(exec.has_value());
      const auto line = without_field_codes(*exec);
      ASSERT_TRUE(line.has_value()) << *exec;
      const auto argv = shell_parse(*line);
      ASSERT_TRUE(argv.has_value()) << *line;
      EXPECT_EQ(run(*argv, record), (std::vector<std::string>{program.string(), "--kelpo-action=" + e.action}));
    }

    // Nemo: one action per entry on a folder's empty space, in the order of their names.
    const fs::path actions = home / ".local" / "share" / "nemo" / "actions";
    for (const auto& e : kEntries) {
      const fs::path file = actions / ("kelpo-" + e.key + ".nemo_action");
      EXPECT_EQ(key(file, "Nemo Action", "Name"), e.label);
      EXPECT_EQ(key(file, "Nemo Action", "Selection"), "None");
      EXPECT_EQ(list(file, "Nemo Action", "Extensions"), (std::vector<std::string>{"any"}));
      const auto exec = key(file, "Nemo Action", "Exec");
      ASSERT_TRUE(exec.has_value());
      EXPECT_TRUE(free_of_nemo_codes(*exec)) << *exec;
      const auto argv = shell_parse(*exec);
      ASSERT_TRUE(argv.has_value()) << *exec;
      EXPECT_EQ(run(*argv, record), (std::vector<std::string>{program.string(), "--kelpo-action=" + e.action}));
    }

    delete_explorer_menu(desktop);
    EXPECT_TRUE(test::folder_menu_absent(desktop));
  }
}

TEST_F(Desktop, TheSubmenuFollowsAMovedProgramAndLeavesFilesItDidNotWrite) {
  const fs::path first = dir.path() / "first" / "kelpodesktop";
  const fs::path moved = dir.path() / "moved" / "kelpodesktop";
  install_recorder(moved);
  write_explorer_menu(desktop, first);
  ASSERT_TRUE(test::folder_menu_present(desktop));

  // The user's own script beside ours, an action of ours the user changed, and another
  // program's service menu of the same name.
  const fs::path scripts = desktop.nautilus_scripts() / "Kelpo";
  const fs::path own_script = scripts / "Benim betiğim";
  write_text(own_script, "#!/bin/sh\necho benim\n");
  const fs::path changed = desktop.nemo_actions() / "kelpo-2select-job.nemo_action";
  const std::string changed_bytes = read_text(changed) + "Dependencies=baska;\n";
  write_text(changed, changed_bytes);
  const fs::path service = desktop.dolphin_service_menus() / "kelpo.desktop";
  const std::string other_service = "[Desktop Entry]\nType=Service\nActions=x;\n";
  write_text(service, other_service);

  write_explorer_menu(desktop, moved);
  EXPECT_EQ(read_text(changed), changed_bytes);
  EXPECT_EQ(read_text(service), other_service);
  EXPECT_EQ(read_text(own_script), "#!/bin/sh\necho benim\n");
  // What is ours now starts the moved program.
  EXPECT_EQ(run({(scripts / "İş seç").string()}, record),
            (std::vector<std::string>{moved.string(), "--kelpo-action=select-job"}));
  const auto exec = key(desktop.nemo_actions() / "kelpo-3move-downloads.nemo_action", "Nemo Action", "Exec");
  ASSERT_TRUE(exec.has_value());
  EXPECT_EQ(run(*shell_parse(*exec), record),
            (std::vector<std::string>{moved.string(), "--kelpo-action=move-downloads"}));

  delete_explorer_menu(desktop);
  EXPECT_EQ(read_text(changed), changed_bytes);
  EXPECT_EQ(read_text(service), other_service);
  EXPECT_EQ(read_text(own_script), "#!/bin/sh\necho benim\n");
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(scripts)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, (std::vector<std::string>{"Benim betiğim"}));
  EXPECT_FALSE(fs::exists(desktop.nemo_actions() / "kelpo-1open-drive.nemo_action"));
}

TEST_F(Desktop, AFailedWriteLeavesNoHalfMenu) {
  // Nemo's folder cannot be made: a file stands where it would be.
  write_text(desktop.data / "nemo", "not a folder");
  write_explorer_menu(desktop, dir.path() / "opt" / "kelpodesktop");
  EXPECT_TRUE(test::folder_menu_absent(desktop));
  EXPECT_EQ(read_text(desktop.data / "nemo"), "not a folder");
}

TEST_F(Desktop, NoDesktopOrNoPathWritesAndRemovesNothing) {
  install_recorder(dir.path() / "opt" / "kelpodesktop");
  write_explorer_menu(desktop, dir.path() / "opt" / "kelpodesktop");
  write_explorer_menu(std::nullopt, dir.path() / "other" / "kelpodesktop");
  write_explorer_menu(desktop, std::nullopt);
  delete_explorer_menu(std::nullopt);
  EXPECT_TRUE(test::folder_menu_present(desktop));
  EXPECT_EQ(run({(desktop.nautilus_scripts() / "Kelpo" / "İş seç").string()}, record).at(0),
            (dir.path() / "opt" / "kelpodesktop").string());
}

TEST_F(Desktop, APathThatIsNotUtf8IsWrittenInItsLossyForm) {
  write_explorer_menu(desktop, fs::path("/opt/Kelpo\xff/kelpodesktop"));
  const auto exec = key(desktop.dolphin_service_menus() / "kelpo.desktop", "Desktop Action 2select-job", "Exec");
  ASSERT_TRUE(exec.has_value());
  EXPECT_EQ(shell_parse(*without_field_codes(*exec)),
            (std::vector<std::string>{"/opt/Kelpo\uFFFD/kelpodesktop", "--kelpo-action=select-job"}));
}

}  // namespace
}  // namespace kelpo::core

#pragma once
// The tray icon as an app indicator. Created hidden on first use; without a tray host the
// indicator simply shows nowhere.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "core/host.hpp"
#include "shell/main_thread.hpp"

typedef struct _AppIndicator AppIndicator;

namespace kelpo::shell {

class IndicatorTray final : public core::Tray {
 public:
  // Pictures are written as PNG files into picture_dir (a private folder), as the indicator
  // takes its icon from a file.
  IndicatorTray(MainThread& main, std::string id, std::filesystem::path picture_dir);
  ~IndicatorTray() override;
  // On the main thread once its loop has ended: the icon and its picture go. The object stays
  // usable: what is asked of it afterwards goes to the ended loop and fails.
  void remove();

  Result<void> set_menu(std::vector<core::MenuEntry> entries) override;
  Result<void> set_icon(const core::Image& image) override;
  Result<void> set_tooltip(std::string text) override;
  Result<void> set_visible(bool visible) override;
  void set_menu_handler(std::function<void(std::string_view id)> handler) override;
  core::Image base_picture() const override;

 private:
  AppIndicator* indicator();  // main thread

  MainThread& m_main;
  std::string m_id;
  std::filesystem::path m_picture_dir;
  std::filesystem::path m_picture;
  std::uint64_t m_picture_count = 0;
  AppIndicator* m_indicator = nullptr;
  std::function<void(std::string_view)> m_menu_handler;  // main thread
};

}  // namespace kelpo::shell

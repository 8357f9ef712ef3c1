# The core's rooms, lowest first; a room includes only itself and the rooms below it.
target_sources(kelpo_app PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/seam/command.cpp
  ${CMAKE_CURRENT_LIST_DIR}/seam/command_args.cpp
  ${CMAKE_CURRENT_LIST_DIR}/seam/context.cpp
  ${CMAKE_CURRENT_LIST_DIR}/seam/reply.cpp
  ${CMAKE_CURRENT_LIST_DIR}/updates/minisign.cpp
  ${CMAKE_CURRENT_LIST_DIR}/updates/semver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/updates/updater.cpp
  ${CMAKE_CURRENT_LIST_DIR}/updates/updates.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings/settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings/setup_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/desktop/autostart.cpp
  ${CMAKE_CURRENT_LIST_DIR}/desktop/hotkey.cpp
  ${CMAKE_CURRENT_LIST_DIR}/desktop/quit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/desktop/shell_actions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/desktop/tray.cpp
  ${CMAKE_CURRENT_LIST_DIR}/desktop/window_geometry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/desktop/windows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/storage/storage_settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/storage/storage_switch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/panel/downloads_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/panel/order_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/panel/panel_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/panel/panel_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/panel/startup_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/commands/commands_account.cpp
  ${CMAKE_CURRENT_LIST_DIR}/commands/commands_core.cpp
  ${CMAKE_CURRENT_LIST_DIR}/commands/commands_sync.cpp
  ${CMAKE_CURRENT_LIST_DIR}/commands/commands_workspace.cpp
  ${CMAKE_CURRENT_LIST_DIR}/commands/reply_shapes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/commands/router.cpp
  ${CMAKE_CURRENT_LIST_DIR}/commands/small_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/life/application.cpp
  ${CMAKE_CURRENT_LIST_DIR}/life/cleanup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/life/exit_handler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/life/startup.cpp)
# Update signatures (Ed25519, BLAKE2b).
target_link_libraries(kelpo_app PRIVATE PkgConfig::SODIUM)

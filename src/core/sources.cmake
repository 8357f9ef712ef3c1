target_sources(kelpo_app PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/application.cpp
  ${CMAKE_CURRENT_LIST_DIR}/autostart.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cleanup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/command.cpp
  ${CMAKE_CURRENT_LIST_DIR}/command_args.cpp
  ${CMAKE_CURRENT_LIST_DIR}/commands_account.cpp
  ${CMAKE_CURRENT_LIST_DIR}/commands_core.cpp
  ${CMAKE_CURRENT_LIST_DIR}/commands_sync.cpp
  ${CMAKE_CURRENT_LIST_DIR}/commands_workspace.cpp
  ${CMAKE_CURRENT_LIST_DIR}/context.cpp
  ${CMAKE_CURRENT_LIST_DIR}/downloads_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/exit_handler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hotkey.cpp
  ${CMAKE_CURRENT_LIST_DIR}/minisign.cpp
  ${CMAKE_CURRENT_LIST_DIR}/order_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/panel_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/panel_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reply.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reply_shapes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/quit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/router.cpp
  ${CMAKE_CURRENT_LIST_DIR}/semver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/setup_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell_actions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/small_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/startup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/storage_settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/storage_switch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tray.cpp
  ${CMAKE_CURRENT_LIST_DIR}/startup_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/updater.cpp
  ${CMAKE_CURRENT_LIST_DIR}/updates.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_geometry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/windows.cpp)
# Update signatures (Ed25519, BLAKE2b).
target_link_libraries(kelpo_app PRIVATE PkgConfig::SODIUM)

target_sources(kelpo_app PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/sync_error.cpp
  ${CMAKE_CURRENT_LIST_DIR}/status.cpp
  ${CMAKE_CURRENT_LIST_DIR}/storage_mode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/object_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/names.cpp
  ${CMAKE_CURRENT_LIST_DIR}/local_time.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fingerprint.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_identity.cpp
  ${CMAKE_CURRENT_LIST_DIR}/state_records.cpp
  ${CMAKE_CURRENT_LIST_DIR}/state_format.cpp
  ${CMAKE_CURRENT_LIST_DIR}/state_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/state_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/conflict.cpp
  ${CMAKE_CURRENT_LIST_DIR}/context.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transfer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/local_walk.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pass_remote.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pass_local.cpp
  ${CMAKE_CURRENT_LIST_DIR}/loop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine.cpp)
target_link_libraries(kelpo_app PRIVATE PkgConfig::UTF8PROC)

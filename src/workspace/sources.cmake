target_sources(kelpo_app PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/activation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/archive_open.cpp
  ${CMAKE_CURRENT_LIST_DIR}/archive_records.cpp
  ${CMAKE_CURRENT_LIST_DIR}/archive_takeover.cpp
  ${CMAKE_CURRENT_LIST_DIR}/damaged_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/explorer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/folder_index.cpp
  ${CMAKE_CURRENT_LIST_DIR}/folder_names.cpp
  ${CMAKE_CURRENT_LIST_DIR}/folder_search.cpp
  ${CMAKE_CURRENT_LIST_DIR}/job_drive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/job_folder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/marker_cleanup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/network_job.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resume.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stop_jobs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sync_control.cpp
  ${CMAKE_CURRENT_LIST_DIR}/workspace.cpp)

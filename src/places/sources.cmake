target_sources(kelpo_app PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/drives.cpp
  ${CMAKE_CURRENT_LIST_DIR}/share_root.cpp
  ${CMAKE_CURRENT_LIST_DIR}/share.cpp
  ${CMAKE_CURRENT_LIST_DIR}/network_diag.cpp
  ${CMAKE_CURRENT_LIST_DIR}/downloads.cpp)

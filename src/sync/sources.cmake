target_sources(kelpo_app PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/drives.cpp
  ${CMAKE_CURRENT_LIST_DIR}/share_root.cpp)

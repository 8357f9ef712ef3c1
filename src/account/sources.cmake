target_sources(kelpo_app PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/token_store.cpp)

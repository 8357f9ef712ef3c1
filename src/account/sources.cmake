include(${PROJECT_SOURCE_DIR}/cmake/TrustRoots.cmake)

target_sources(kelpo_app PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/endpoints.cpp
  ${CMAKE_CURRENT_LIST_DIR}/auth.cpp
  ${CMAKE_CURRENT_LIST_DIR}/companies.cpp
  ${CMAKE_CURRENT_LIST_DIR}/http.cpp
  ${CMAKE_CURRENT_LIST_DIR}/listing_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/multipart.cpp
  ${CMAKE_CURRENT_LIST_DIR}/order_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/order_lookup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/order_summary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/product_link.cpp
  ${CMAKE_CURRENT_LIST_DIR}/records.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reply_fields.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shared_records.cpp
  ${CMAKE_CURRENT_LIST_DIR}/token_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tokens.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tolvu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/trust_roots.cpp)
kelpo_embed_trust_roots(kelpo_app)
target_link_libraries(kelpo_app PRIVATE CURL::libcurl OpenSSL::Crypto simdjson::simdjson)

if(KELPO_EXTRA_CA_FILE)
  set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/trust_roots.cpp APPEND PROPERTY
    COMPILE_DEFINITIONS "KELPO_EXTRA_CA_FILE=\"${KELPO_EXTRA_CA_FILE}\"")
endif()

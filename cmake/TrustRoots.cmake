# The public root certificates the service client trusts, embedded at build time from the
# Mozilla list of the system's ca-certificates (see EmbedTrustRoots.cmake), and the dev
# build's extra CA.
#
# kelpo_embed_trust_roots(<target>): adds the generated source to <target>.

set(KELPO_TRUST_BUNDLE "/etc/ssl/certs/ca-certificates.crt" CACHE FILEPATH
  "PEM bundle built by ca-certificates")
set(KELPO_TRUST_MOZILLA_DIR "/usr/share/ca-certificates/mozilla" CACHE PATH
  "Folder of the Mozilla root list's certificates")

function(kelpo_embed_trust_roots target)
  set(output ${CMAKE_BINARY_DIR}/generated/account/trust_roots_data.cpp)
  file(GLOB mozilla_files CONFIGURE_DEPENDS "${KELPO_TRUST_MOZILLA_DIR}/*.crt")
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DBUNDLE=${KELPO_TRUST_BUNDLE} -DMOZILLA_DIR=${KELPO_TRUST_MOZILLA_DIR}
            -DOUTPUT=${output} -P ${PROJECT_SOURCE_DIR}/cmake/EmbedTrustRoots.cmake
    DEPENDS ${KELPO_TRUST_BUNDLE} ${mozilla_files} ${PROJECT_SOURCE_DIR}/cmake/EmbedTrustRoots.cmake
    COMMENT "Embedding the trusted root certificates"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()

# The extra CA file is a development aid only: a release build trusts the embedded roots alone.
if(KELPO_EXTRA_CA_FILE AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  message(FATAL_ERROR "KELPO_EXTRA_CA_FILE must be empty in a ${CMAKE_BUILD_TYPE} build")
endif()

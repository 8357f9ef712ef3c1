# Run as a script at build time (cmake -P): writes a C++ source holding the public root
# certificates the service client trusts.
#
#   -DBUNDLE=<PEM bundle of the system, as ca-certificates built it>
#   -DMOZILLA_DIR=<folder of the Mozilla list's certificates, one .crt each>
#   -DOUTPUT=<generated .cpp>
#
# Only certificates that are both in the bundle and in the Mozilla list are kept: the bundle
# also carries whatever the local administrator added (company or proxy CAs), and those must
# never become trusted by the product; the list alone would ignore certificates the
# administrator switched off.

cmake_minimum_required(VERSION 3.25)

foreach(var BUNDLE MOZILLA_DIR OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "EmbedTrustRoots: ${var} is not set")
  endif()
endforeach()
if(NOT EXISTS "${BUNDLE}")
  message(FATAL_ERROR "EmbedTrustRoots: ${BUNDLE} is missing (install ca-certificates)")
endif()

set(begin_marker "-----BEGIN CERTIFICATE-----")
set(end_marker "-----END CERTIFICATE-----")

# The base64 body of every certificate in a PEM text, white space removed, as a list.
function(pem_bodies text out_var)
  set(bodies "")
  string(REPLACE "\r" "" text "${text}")
  while(TRUE)
    string(FIND "${text}" "${begin_marker}" start)
    if(start EQUAL -1)
      break()
    endif()
    string(LENGTH "${begin_marker}" begin_length)
    math(EXPR body_start "${start} + ${begin_length}")
    string(SUBSTRING "${text}" ${body_start} -1 text)
    string(FIND "${text}" "${end_marker}" stop)
    if(stop EQUAL -1)
      message(FATAL_ERROR "EmbedTrustRoots: a certificate without its end line")
    endif()
    string(SUBSTRING "${text}" 0 ${stop} body)
    string(REGEX REPLACE "[ \t\n]" "" body "${body}")
    if(NOT body MATCHES "^[A-Za-z0-9+/=]+$")
      message(FATAL_ERROR "EmbedTrustRoots: a certificate that is not base64")
    endif()
    list(APPEND bodies "${body}")
    string(LENGTH "${end_marker}" end_length)
    math(EXPR rest "${stop} + ${end_length}")
    string(SUBSTRING "${text}" ${rest} -1 text)
  endwhile()
  set(${out_var} "${bodies}" PARENT_SCOPE)
endfunction()

file(GLOB mozilla_files "${MOZILLA_DIR}/*.crt")
if(NOT mozilla_files)
  message(FATAL_ERROR "EmbedTrustRoots: no certificates in ${MOZILLA_DIR} (install ca-certificates)")
endif()
set(mozilla "")
foreach(f IN LISTS mozilla_files)
  file(READ "${f}" text)
  pem_bodies("${text}" bodies)
  list(APPEND mozilla ${bodies})
endforeach()

file(READ "${BUNDLE}" bundle_text)
pem_bodies("${bundle_text}" bundle)

set(literals "")
set(count 0)
set(seen "")
foreach(body IN LISTS bundle)
  list(FIND mozilla "${body}" found)
  list(FIND seen "${body}" again)
  if(found EQUAL -1 OR NOT again EQUAL -1)
    continue()
  endif()
  list(APPEND seen "${body}")
  # PEM lines of 64 characters, as OpenSSL writes them.
  string(LENGTH "${body}" length)
  set(pem "${begin_marker}\n")
  set(pos 0)
  while(pos LESS length)
    string(SUBSTRING "${body}" ${pos} 64 line)
    string(APPEND pem "${line}\n")
    math(EXPR pos "${pos} + 64")
  endwhile()
  string(APPEND pem "${end_marker}\n")
  string(APPEND literals "    R\"PEM(${pem})PEM\"\n")
  math(EXPR count "${count} + 1")
endforeach()

if(count EQUAL 0)
  message(FATAL_ERROR "EmbedTrustRoots: no certificate of the Mozilla list is in ${BUNDLE}")
endif()

set(source "// Generated at build time from the system's Mozilla root list; do not edit.
#include \"account/trust_roots.hpp\"

namespace kelpo::account {
namespace {
constexpr char kRoots[] =
${literals};
}  // namespace

std::string_view embedded_trust_roots() { return {kRoots, sizeof(kRoots) - 1}; }
std::size_t embedded_trust_root_count() { return ${count}; }

}  // namespace kelpo::account
")

file(WRITE "${OUTPUT}" "${source}")

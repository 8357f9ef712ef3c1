# Warning and sanitizer flags shared by every target of ours.
add_library(kelpo_options INTERFACE)
target_compile_options(kelpo_options INTERFACE
  -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wcast-align -Woverloaded-virtual
  -Wimplicit-fallthrough -Wformat=2)
if(KELPO_WERROR)
  target_compile_options(kelpo_options INTERFACE -Werror)
endif()
# g++ 12 with optimisation takes `"x" + std::string` for an overlapping copy (a false -Wrestrict,
# mended in g++ 13), which stopped the optimised builds at whichever file used it next.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(kelpo_options INTERFACE $<$<NOT:$<CONFIG:Debug>>:-Wno-restrict>)
endif()
if(KELPO_SANITIZE)
  target_compile_options(kelpo_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
  target_link_options(kelpo_options INTERFACE -fsanitize=address,undefined)
endif()
if(KELPO_FUZZ)
  # Coverage for libFuzzer in every library; only the fuzz targets link its main.
  target_compile_options(kelpo_options INTERFACE -fsanitize=fuzzer-no-link)
  target_link_options(kelpo_options INTERFACE -fsanitize=fuzzer-no-link)
endif()

# The linker: lld when g++ can use it. Every program of ours links the whole application with its
# debug information (the sanitizer build's test, fuzz and end-to-end programs are many); GNU ld
# took several times as long for each, and links are never cached.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-fuse-ld=lld" KELPO_HAVE_LLD)
  if(KELPO_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# Build-time embedding of page files (kelpo-embed, built in tools/embed).
#
# kelpo_embed_assets(<library> DIR <folder> SYMBOL <function> [SCRIPT <file>]
#                    [AFTER <target> [STAMP <file>]])
#   A static library defining `const kelpo::shell::AssetTable& kelpo::shell::<function>()` with
#   every file below <folder>, Brotli-compressed. SCRIPT names the shell's own inline script,
#   whose hash the content security policy allows. With AFTER, the folder is the output of
#   that target, whose files are unknown when CMake runs: the table is made again whenever
#   STAMP (touched by each build of the folder) changes, or on every build without a STAMP
#   (and recompiled only when it changed).
#
# kelpo_embed_text(<output.cpp> IN <file> SYMBOL <function>)
#   A source defining `std::string_view kelpo::shell::<function>()` with the file's text.

function(kelpo_embed_assets library)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DIR;SYMBOL;SCRIPT;AFTER;STAMP" "")
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${library}.cpp)
  set(command $<TARGET_FILE:kelpo-embed> assets --dir ${arg_DIR} --symbol ${arg_SYMBOL} --out ${out})
  set(depends kelpo-embed)
  if(arg_SCRIPT)
    list(APPEND command --script-hash-of ${arg_SCRIPT})
    list(APPEND depends ${arg_SCRIPT})
  endif()
  if(arg_AFTER AND arg_STAMP)
    add_custom_command(OUTPUT ${out}
      COMMAND ${command}
      DEPENDS ${depends} ${arg_STAMP}
      COMMENT "Embedding ${arg_DIR}"
      VERBATIM)
    add_custom_target(${library}_generate DEPENDS ${out})
    add_dependencies(${library}_generate ${arg_AFTER})
  elseif(arg_AFTER)
    add_custom_target(${library}_generate
      COMMAND ${command}
      BYPRODUCTS ${out}
      DEPENDS ${depends}
      COMMENT "Embedding ${arg_DIR}"
      VERBATIM)
    add_dependencies(${library}_generate ${arg_AFTER})
  else()
    file(GLOB_RECURSE files CONFIGURE_DEPENDS ${arg_DIR}/*)
    add_custom_command(OUTPUT ${out}
      COMMAND ${command}
      DEPENDS ${depends} ${files}
      COMMENT "Embedding ${arg_DIR}"
      VERBATIM)
  endif()
  add_library(${library} STATIC ${out})
  target_include_directories(${library} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${library} PRIVATE kelpo_options)
  if(arg_AFTER)
    add_dependencies(${library} ${library}_generate)
  endif()
endfunction()

function(kelpo_embed_text out)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "IN;SYMBOL" "")
  add_custom_command(OUTPUT ${out}
    COMMAND $<TARGET_FILE:kelpo-embed> text --in ${arg_IN} --symbol ${arg_SYMBOL} --out ${out}
    DEPENDS kelpo-embed ${arg_IN}
    COMMENT "Embedding ${arg_IN}"
    VERBATIM)
endfunction()

# Turns text files into a C++ source that holds them as string constants, so
# the program never reads them from disk at run time.
#
# embed_text_files(OUTPUT <file.cpp> NAMESPACE <ns> FILES <name>=<path> ...)
# declares `extern const std::string_view <name>;` in <ns> for each entry.
function(embed_text_files)
  cmake_parse_arguments(EMBED "" "OUTPUT;NAMESPACE" "FILES" ${ARGN})
  set(deps)
  set(args)
  foreach(entry ${EMBED_FILES})
    string(REPLACE "=" ";" parts "${entry}")
    list(GET parts 1 path)
    list(APPEND deps ${path})
    list(APPEND args "${entry}")
  endforeach()
  string(REPLACE ";" "|" joined "${args}")
  add_custom_command(
    OUTPUT ${EMBED_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${EMBED_OUTPUT} -DNAMESPACE=${EMBED_NAMESPACE}
            "-DFILES=${joined}" -P ${CMAKE_SOURCE_DIR}/cmake/embed_run.cmake
    DEPENDS ${deps} ${CMAKE_SOURCE_DIR}/cmake/embed_run.cmake
    VERBATIM)
endfunction()

# Writes OUT, one source that compiles the test sources SOURCES (a list) as
# one unit: GoogleTest's templates and the library's inline code are then
# compiled once per folder instead of once per source, which was most of the
# tests' build.  Every source's #include lines come first, so that each header
# is read at file scope; then each source is included inside a namespace of
# its own, where the headers' guards leave its includes empty and where its
# anonymous namespace stays apart from the others' (two sources may each have
# a helper named Row).  A block from "#pragma GCC diagnostic push" to its
# "pop" comes first whole, as the source has it, so that the warnings it
# silences in a header stay silenced there.  Run at build time, so that an
# include added to a source is seen at once.  The file is rewritten only when
# it changes.
set(head "")
set(body "")
set(i 0)
foreach(src ${SOURCES})
  get_filename_component(dir ${src} DIRECTORY)
  file(STRINGS ${src} directives REGEX "^[ \t]*#")
  set(in_block FALSE)
  foreach(line ${directives})
    if(line MATCHES "^[ \t]*#[ \t]*pragma[ \t]+GCC[ \t]+diagnostic[ \t]+push")
      set(in_block TRUE)
    endif()
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*[<\"]")
      # A header found from the source's folder is named by its full path here.
      if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
        set(header ${CMAKE_MATCH_1})
        if(EXISTS ${dir}/${header})
          set(line "#include \"${dir}/${header}\"")
        endif()
      endif()
      string(APPEND head "${line}\n")
    elseif(in_block)
      string(APPEND head "${line}\n")
    endif()
    if(line MATCHES "^[ \t]*#[ \t]*pragma[ \t]+GCC[ \t]+diagnostic[ \t]+pop")
      set(in_block FALSE)
    endif()
  endforeach()
  string(APPEND body "namespace tessaro_test_unit_${i} {\n#include \"${src}\"\n}  // namespace tessaro_test_unit_${i}\n")
  math(EXPR i "${i} + 1")
endforeach()
set(text "// Generated from the test sources of one folder; edit those.\n${head}${body}")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE ${OUT} "${text}")

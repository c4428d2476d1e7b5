# Shared build settings and helpers. Sources are collected by directory so that a new file
# needs no edit of a shared list.

set(IVRA_WARNINGS -Wall -Wextra -Wno-unused-parameter)
set(IVRA_FLAGS -ffp-contract=off)
if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo" OR CMAKE_BUILD_TYPE STREQUAL "Release")
  list(APPEND IVRA_FLAGS -O2)
endif()

if(IVRA_SANITIZE)
  string(REPLACE "," ";" _san_list "${IVRA_SANITIZE}")
  set(_san_flags -fno-omit-frame-pointer -fno-sanitize-recover=all)
  foreach(s ${_san_list})
    list(APPEND _san_flags -fsanitize=${s})
  endforeach()
  add_compile_options(${_san_flags})
  add_link_options(${_san_flags})
endif()

# ivra_add_library(NAME DIRS dir... [EXCLUDE regex] [DEPS lib...] [PUBLIC_DEPS lib...])
# One static library from every .cpp/.c below the given directories.
function(ivra_add_library name)
  cmake_parse_arguments(A "" "EXCLUDE" "DIRS;DEPS" ${ARGN})
  set(srcs)
  foreach(d ${A_DIRS})
    file(GLOB_RECURSE s CONFIGURE_DEPENDS
         ${PROJECT_SOURCE_DIR}/${d}/*.cpp ${PROJECT_SOURCE_DIR}/${d}/*.c)
    list(APPEND srcs ${s})
  endforeach()
  if(A_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${A_EXCLUDE}")
  endif()
  if(NOT srcs)
    set(stub ${CMAKE_BINARY_DIR}/stubs/${name}.cpp)
    if(NOT EXISTS ${stub})
      file(WRITE ${stub} "// empty library\n")
    endif()
    set(srcs ${stub})
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${IVRA_WARNINGS} ${IVRA_FLAGS})
  target_link_libraries(${name} PUBLIC ${A_DEPS} Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY IVRA_LIBRARIES ${name})
  set_property(GLOBAL PROPERTY IVRA_LIBRARY_DIRS_${name} ${A_DIRS})
endfunction()

# ivra_shared_object_name(var library)
# Sets var to the shared-object name (SONAME) of the library file, for a library the code opens
# on first use (platform/posix/LibraryOnDemand.h) instead of linking it.
function(ivra_shared_object_name var library)
  execute_process(COMMAND objdump -p ${library} OUTPUT_VARIABLE dynamic ERROR_QUIET)
  string(REGEX MATCH "SONAME +([^\n ]+)" soname_line "${dynamic}")
  if(NOT CMAKE_MATCH_1)
    message(FATAL_ERROR "cannot read the shared-object name of ${library}")
  endif()
  set(${var} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

# ivra_write_layer_map(file)
# Writes every library made by ivra_add_library with its folders and the libraries it links
# directly, one line each: "name|dir;dir|dep;dep" (the include-layer test reads it).
function(ivra_write_layer_map file)
  get_property(libs GLOBAL PROPERTY IVRA_LIBRARIES)
  set(text "")
  foreach(lib ${libs})
    get_property(dirs GLOBAL PROPERTY IVRA_LIBRARY_DIRS_${lib})
    get_target_property(deps ${lib} LINK_LIBRARIES)
    set(own "")
    foreach(dep ${deps})
      if(dep IN_LIST libs)
        list(APPEND own ${dep})
      endif()
    endforeach()
    string(APPEND text "${lib}|${dirs}|${own}\n")
  endforeach()
  file(WRITE ${file} "${text}")
endfunction()

# ivra_check_acyclic()
# Fails the configuration when the libraries made by ivra_add_library link in a cycle; call it
# once every library is declared.
function(ivra_check_acyclic)
  get_property(libs GLOBAL PROPERTY IVRA_LIBRARIES)
  foreach(lib ${libs})
    _ivra_visit(${lib} "")
  endforeach()
endfunction()

function(_ivra_visit lib path)
  get_property(state GLOBAL PROPERTY _IVRA_VISITED_${lib})
  if(state STREQUAL "done")
    return()
  elseif(state STREQUAL "open")
    message(FATAL_ERROR "Libraries link in a cycle: ${path}${lib}")
  endif()
  set_property(GLOBAL PROPERTY _IVRA_VISITED_${lib} open)
  get_property(libs GLOBAL PROPERTY IVRA_LIBRARIES)
  get_target_property(deps ${lib} LINK_LIBRARIES)
  foreach(dep ${deps})
    if(dep IN_LIST libs)
      _ivra_visit(${dep} "${path}${lib} -> ")
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY _IVRA_VISITED_${lib} done)
endfunction()

# Files the build gathers from the folders (ivra_write_codec_registry) are written here.
set(IVRA_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)

# ivra_add_display_strings(dir)
# The folder's DisplayStrings.inc (resource number and text, one entry a line) joins the
# built-in display strings.
function(ivra_add_display_strings dir)
  if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${dir}/DisplayStrings.inc)
    message(FATAL_ERROR "${dir} has no DisplayStrings.inc")
  endif()
  set_property(GLOBAL APPEND PROPERTY IVRA_DISPLAY_STRING_DIRS ${dir})
endfunction()

# ivra_add_codec(NAME name CLASS class HEADER header [MAKE function RELEASE function] [DEPS lib...])
# Called by the codec.cmake of a codec's folder. One static library ivra_codec_<name> from the
# folder, over the framework and the codec's own third-party libraries; the folder's display
# strings join the built-in ones; the codec tables make it as CLASS (declared in the folder's
# HEADER), or through the folder's MAKE function (and RELEASE before it goes) when it needs
# arguments. The codec joins IVRA_CODEC_LIBRARIES (which the codec tables link); tests/<dir>,
# when it exists, becomes the test executable test_codec_<name> (tests/CMakeLists.txt),
# tests/codecs/common/<name>/ConformanceRows.inc joins the conformance table (its fixture paths
# are relative to tests/codecs/common), and fuzz/fuzz_<name>.cpp (one IVRA_FUZZ_TARGET line) a
# fuzz target over this library alone.
function(ivra_add_codec)
  cmake_parse_arguments(A "" "NAME;DIR;CLASS;HEADER;MAKE;RELEASE" "DEPS" ${ARGN})
  if(NOT A_NAME OR NOT A_CLASS OR NOT A_HEADER)
    message(FATAL_ERROR "ivra_add_codec needs NAME, CLASS and HEADER")
  endif()
  if(NOT A_DIR)
    file(RELATIVE_PATH A_DIR ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_LIST_DIR})
  endif()
  ivra_add_library(ivra_codec_${A_NAME} DIRS ${A_DIR} DEPS ivra_framework ${A_DEPS})
  ivra_add_display_strings(${A_DIR})
  set_property(GLOBAL APPEND PROPERTY IVRA_CODECS ${A_NAME})
  set_property(GLOBAL APPEND PROPERTY IVRA_CODEC_LIBRARIES ivra_codec_${A_NAME})
  set_property(GLOBAL PROPERTY IVRA_CODEC_DIR_${A_NAME} ${A_DIR})
  set_property(GLOBAL PROPERTY IVRA_CODEC_CLASS_${A_NAME} ${A_CLASS})
  set_property(GLOBAL PROPERTY IVRA_CODEC_HEADER_${A_NAME} ${A_DIR}/${A_HEADER})
  set_property(GLOBAL PROPERTY IVRA_CODEC_MAKE_${A_NAME} "${A_MAKE}")
  set_property(GLOBAL PROPERTY IVRA_CODEC_RELEASE_${A_NAME} "${A_RELEASE}")
endfunction()

# Writes file with text, touching it only when the text changed.
function(_ivra_write_if_changed file text)
  file(WRITE ${file}.new "${text}")
  configure_file(${file}.new ${file} COPYONLY)
  file(REMOVE ${file}.new)
endfunction()

# ivra_write_codec_registry()
# Writes what the build gathers from the folders, once every codec is declared:
# ivra_generated/DisplayStrings.inc (every folder's display strings), CodecHeaders.inc and
# CodecMakers.inc (every codec's header and maker, for the codec tables) and ConformanceRows.inc (every codec's
# conformance rows, for the conformance test).
function(ivra_write_codec_registry)
  set(out ${IVRA_GENERATED_DIR}/ivra_generated)
  file(MAKE_DIRECTORY ${out})
  get_property(dirs GLOBAL PROPERTY IVRA_DISPLAY_STRING_DIRS)
  set(strings "// Gathered by the build: every folder's display strings.\n")
  foreach(dir ${dirs})
    string(APPEND strings "#include \"${dir}/DisplayStrings.inc\"\n")
  endforeach()
  _ivra_write_if_changed(${out}/DisplayStrings.inc "${strings}")

  get_property(codecs GLOBAL PROPERTY IVRA_CODECS)
  set(headers "// Gathered by the build: every codec's header.\n")
  set(makers "// Gathered by the build: every codec's maker (its header in CodecHeaders.inc).\n")
  set(rows "// Gathered by the build: every codec's conformance rows.\n")
  foreach(codec ${codecs})
    get_property(header GLOBAL PROPERTY IVRA_CODEC_HEADER_${codec})
    get_property(class GLOBAL PROPERTY IVRA_CODEC_CLASS_${codec})
    get_property(make GLOBAL PROPERTY IVRA_CODEC_MAKE_${codec})
    get_property(release GLOBAL PROPERTY IVRA_CODEC_RELEASE_${codec})
    get_property(dir GLOBAL PROPERTY IVRA_CODEC_DIR_${codec})
    string(APPEND headers "#include \"${header}\"\n")
    if(make)
      string(APPEND makers "IVRA_CODEC_MADE_BY(${codec}, ${make}, ${release})\n")
    else()
      string(APPEND makers "IVRA_CODEC(${codec}, ${class})\n")
    endif()
    if(EXISTS ${PROJECT_SOURCE_DIR}/tests/codecs/common/${codec}/ConformanceRows.inc)
      string(APPEND rows "#include \"tests/codecs/common/${codec}/ConformanceRows.inc\"\n")
    endif()
  endforeach()
  _ivra_write_if_changed(${out}/CodecHeaders.inc "${headers}")
  _ivra_write_if_changed(${out}/CodecMakers.inc "${makers}")
  _ivra_write_if_changed(${out}/ConformanceRows.inc "${rows}")
endfunction()

# ivra_add_test(NAME DIRS dir... [FLAT] [DEPS lib...])
# One GoogleTest executable from every .cpp below the given test directories (FLAT: only the
# .cpp files directly in them).
function(ivra_add_test name)
  cmake_parse_arguments(A "FLAT" "" "DIRS;DEPS" ${ARGN})
  set(glob GLOB_RECURSE)
  if(A_FLAT)
    set(glob GLOB)
  endif()
  set(srcs)
  foreach(d ${A_DIRS})
    file(${glob} s CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${d}/*.cpp)
    list(APPEND srcs ${s})
  endforeach()
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_compile_options(${name} PRIVATE ${IVRA_WARNINGS} ${IVRA_FLAGS})
  # GCC 12 takes a vector::insert at the end of a short vector built in place for a write out of
  # bounds (a known false positive of its inlined memcpy); later versions do not.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${name} PRIVATE -Wno-array-bounds -Wno-stringop-overread)
  endif()
  target_compile_definitions(${name} PRIVATE IVRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Each build tree gets its own temporary folder (::testing::TempDir()), so test runs of two
  # checkouts at once never share file names.
  set(test_tmp ${CMAKE_BINARY_DIR}/testtmp)
  file(MAKE_DIRECTORY ${test_tmp})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
                       WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                       PROPERTIES ENVIRONMENT "IVRA_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
                                  ENVIRONMENT_MODIFICATION "TEST_TMPDIR=set:${test_tmp}")
endfunction()

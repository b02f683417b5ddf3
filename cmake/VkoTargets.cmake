# Shared compile settings and the helpers that declare the project's libraries.
# Results are specified to the last bit: contraction into FMA and fast-math are off.
add_library(vko_flags INTERFACE)
target_compile_options(vko_flags INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-O2 -ffp-contract=off -fno-fast-math -Wall -Wextra -Wno-unused-parameter>
  $<$<COMPILE_LANGUAGE:C>:-O2 -ffp-contract=off>)
# clang before 16 leaves sized operator delete off unless asked (gcc has it on).
target_compile_options(vko_flags INTERFACE $<$<CXX_COMPILER_ID:Clang>:-fsized-deallocation>)
target_include_directories(vko_flags INTERFACE ${PROJECT_SOURCE_DIR}/src)

# vko_core_library(<name> DIR <dir> [DEPS <targets...>])
# A static library from every .cpp below DIR (not recursing into folders that
# hold libraries of their own). A library without sources yet is an INTERFACE
# target, so later work only adds files.
function(vko_core_library name)
  cmake_parse_arguments(ARG "" "DIR" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp)
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "^${ARG_DIR}/${ex}/")
  endforeach()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_link_libraries(${name} PUBLIC vko_flags ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE vko_flags ${ARG_DEPS})
  endif()
endfunction()

# vko_core_tests(<name> DIR <dir> DEPS <targets...>): one GoogleTest binary per folder.
function(vko_core_tests name)
  cmake_parse_arguments(ARG "" "DIR" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST)
endfunction()

# BLAKE3: the official C implementation. Prefer the distribution's library;
# otherwise compile the official sources that the distribution installs
# (Debian 12 ships them with librust-blake3-dev). Never vendored.
find_path(BLAKE3_INCLUDE_DIR blake3.h PATHS /usr/include /usr/local/include NO_DEFAULT_PATH)
find_library(BLAKE3_LIBRARY blake3)
if(BLAKE3_INCLUDE_DIR AND BLAKE3_LIBRARY)
  add_library(vko_blake3 INTERFACE)
  target_include_directories(vko_blake3 SYSTEM INTERFACE ${BLAKE3_INCLUDE_DIR})
  target_link_libraries(vko_blake3 INTERFACE ${BLAKE3_LIBRARY})
  message(STATUS "BLAKE3: system library ${BLAKE3_LIBRARY}")
  return()
endif()

file(GLOB _blake3_dirs /usr/share/cargo/registry/blake3-*/c)
list(SORT _blake3_dirs COMPARE NATURAL ORDER DESCENDING)
list(GET _blake3_dirs 0 BLAKE3_SOURCE_DIR)
if(NOT BLAKE3_SOURCE_DIR OR NOT EXISTS ${BLAKE3_SOURCE_DIR}/blake3.c)
  message(FATAL_ERROR "BLAKE3 not found: install libblake3-dev or librust-blake3-dev")
endif()
message(STATUS "BLAKE3: official C sources in ${BLAKE3_SOURCE_DIR}")

set(_b3 ${BLAKE3_SOURCE_DIR})
set(_b3_srcs ${_b3}/blake3.c ${_b3}/blake3_dispatch.c ${_b3}/blake3_portable.c)
set(_b3_defs)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|amd64")
  enable_language(ASM)
  list(APPEND _b3_srcs
    ${_b3}/blake3_sse2_x86-64_unix.S ${_b3}/blake3_sse41_x86-64_unix.S
    ${_b3}/blake3_avx2_x86-64_unix.S ${_b3}/blake3_avx512_x86-64_unix.S)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "aarch64|arm64")
  list(APPEND _b3_srcs ${_b3}/blake3_neon.c)
  list(APPEND _b3_defs BLAKE3_USE_NEON=1)
else()
  list(APPEND _b3_defs BLAKE3_NO_SSE2 BLAKE3_NO_SSE41 BLAKE3_NO_AVX2 BLAKE3_NO_AVX512)
endif()
add_library(vko_blake3 STATIC ${_b3_srcs})
target_include_directories(vko_blake3 SYSTEM PUBLIC ${_b3})
target_compile_definitions(vko_blake3 PRIVATE ${_b3_defs})
# The level the build type gave it before the project's flags took that over.
target_compile_options(vko_blake3 PRIVATE $<$<COMPILE_LANGUAGE:C>:-O3>)
set_target_properties(vko_blake3 PROPERTIES C_VISIBILITY_PRESET hidden POSITION_INDEPENDENT_CODE ON)

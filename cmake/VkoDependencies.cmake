# Third-party libraries, all from the distribution (scripts/install-deps.sh).
find_package(tsl-ordered-map REQUIRED)
find_package(TBB REQUIRED)
find_package(Threads REQUIRED)

find_path(XXHASH_INCLUDE_DIR xxhash.h REQUIRED)
add_library(vko_xxhash INTERFACE)
target_include_directories(vko_xxhash SYSTEM INTERFACE ${XXHASH_INCLUDE_DIR})
# Header-only use: the hash functions are inlined.
target_compile_definitions(vko_xxhash INTERFACE XXH_INLINE_ALL)

include(VkoBlake3)

if(VKO_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

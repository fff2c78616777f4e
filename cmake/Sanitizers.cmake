# AddressSanitizer and UndefinedBehaviorSanitizer over everything built here. Every report stops the process
# with a failing exit code, so a test run or a fuzz run cannot pass over one.
set(_pellix_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)

# Only line tables: stack traces stay readable while compile and link time stay low. The preset's Debug build
# type leaves the tests unoptimised; the project's libraries add -O1 (PellixTargets.cmake).
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(_pellix_debug_info -gline-tables-only)
else()
    set(_pellix_debug_info -g1)
endif()
add_compile_options(${_pellix_sanitizers} ${_pellix_debug_info})
add_link_options(${_pellix_sanitizers})

# libFuzzer comes with clang only. Coverage hooks go into every library so the fuzz targets see the branches of
# the code under test; the sanitizer runtime answers them in the other programs.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_compile_options(-fsanitize=fuzzer-no-link)
    set(PELLIX_FUZZ ON)
else()
    message(STATUS "Fuzz targets need clang; building the sanitizer suite without them")
endif()

# Run-time defaults compiled into every program, so a test binary run by hand behaves as under CTest.
add_library(pellix_sanitizer_options OBJECT ${CMAKE_CURRENT_LIST_DIR}/SanitizerOptions.cpp)
link_libraries(pellix_sanitizer_options)

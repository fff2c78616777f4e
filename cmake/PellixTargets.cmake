# One static library per source folder; every .cpp in the folder belongs to it.
function(pellix_library name)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    if(NOT sources MATCHES "\\.cpp")
        return() # a folder whose code has not arrived yet
    endif()
    add_library(pellix_${name} STATIC ${sources})
    target_include_directories(pellix_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(pellix_${name} PUBLIC ${ARG_DEPS})
    if(PELLIX_SANITIZE)
        # The code under test runs optimised so the fuzz targets go fast; the tests themselves stay at -O0,
        # which roughly halves their compile time under the sanitizers.
        target_compile_options(pellix_${name} PRIVATE -O1)
    endif()
endfunction()

# One test program per test folder, every .cpp in the folder, run through CTest.
function(pellix_tests name)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    if(NOT sources MATCHES "\\.cpp")
        return()
    endif()
    add_executable(${name}_tests ${sources})
    target_link_libraries(${name}_tests PRIVATE pellix_test_support ${ARG_DEPS})
    gtest_discover_tests(${name}_tests
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;PELLIX_SAMPLES_DIR=${PELLIX_SAMPLES_DIR}"
        DISCOVERY_TIMEOUT 60)
endfunction()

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
# GUI marks a program whose tests build widgets: its main makes a QApplication instead of a QCoreApplication.
# VIEWS marks one that also renders the kit's views and reads what they draw.
function(pellix_tests name)
    cmake_parse_arguments(ARG "GUI;VIEWS" "" "DEPS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    if(NOT sources MATCHES "\\.cpp")
        return()
    endif()
    if(ARG_GUI)
        # The shared widget-test helpers (main, view-model fixtures) are compiled into each such program.
        file(GLOB gui_support CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/support/gui/*.cpp
             ${PROJECT_SOURCE_DIR}/tests/support/gui/*.h)
        list(APPEND sources ${gui_support})
        if(ARG_VIEWS)
            file(GLOB views_support CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/support/views/*.cpp
                 ${PROJECT_SOURCE_DIR}/tests/support/views/*.h)
            list(APPEND sources ${views_support})
        endif()
        list(APPEND ARG_DEPS pellix_viewmodel Qt6::Widgets)
    endif()
    add_executable(${name}_tests ${sources})
    target_link_libraries(${name}_tests PRIVATE pellix_test_support ${ARG_DEPS})
    if(ARG_GUI AND COMMAND pellix_place_bundle)
        # Widget tests build an AppState, which registers the fonts of the resource bundle beside the program.
        pellix_place_bundle(${name}_tests)
    endif()
    gtest_discover_tests(${name}_tests
        # The samples folder is compiled in; PELLIX_SAMPLES_DIR in the caller's environment still names another.
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
        DISCOVERY_TIMEOUT 60)
endfunction()

# Compiler settings shared by every target of the project.

# The toolkits' headers come in as system headers through their imported
# targets, so the warnings are about our own code. They are errors only when
# asked (make test and CI do): a user's or a distribution's build with another
# compiler must not fail on a warning that compiler adds.
add_compile_options(-Wall -Wextra)
if(MOVLARK_WERROR)
    add_compile_options(-Werror)
endif()

if(MOVLARK_SANITIZE)
    set(MOVLARK_SANITIZER_FLAGS
        -fsanitize=address,undefined -fno-sanitize-recover=undefined
        -fno-omit-frame-pointer)
    add_compile_options(${MOVLARK_SANITIZER_FLAGS} -O1)
    add_link_options(${MOVLARK_SANITIZER_FLAGS})
endif()

# Environment every test runs in: the offscreen window system, and the leak
# checker told about the toolkits' own start-up allocations.
set(MOVLARK_TEST_ENV
    "QT_QPA_PLATFORM=offscreen"
    "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/lsan.supp:print_suppressions=0"
    "ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0:strict_string_checks=1"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
    "GST_DEBUG=0"
    "MOVLARK_SOURCE_DIR=${CMAKE_SOURCE_DIR}")

include(GoogleTest)

# movlark_add_gtest(NAME [OWN_MAIN] [TIMEOUT s] SOURCES... LIBS ...) builds one
# GoogleTest program and registers its cases with CTest, each with the test
# environment. OWN_MAIN: the sources bring main() (for a QApplication).
function(movlark_add_gtest name)
    cmake_parse_arguments(ARG "OWN_MAIN" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock)
    if(NOT ARG_OWN_MAIN)
        target_link_libraries(${name} PRIVATE GTest::gtest_main)
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    # The environment goes in front of the program as a launcher, so that the
    # listing of the cases runs in it too.
    set_target_properties(${name} PROPERTIES
        CROSSCOMPILING_EMULATOR "${CMAKE_COMMAND};-E;env;${MOVLARK_TEST_ENV}")
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT ${ARG_TIMEOUT})
endfunction()

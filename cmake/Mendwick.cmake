# Project-wide compile settings and the helpers every folder uses.

add_compile_options(-Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
add_compile_definitions(QT_NO_KEYWORDS QT_USE_QSTRINGBUILDER QT_NO_CAST_FROM_BYTEARRAY
                        QT_NO_URL_CAST_FROM_STRING)

if(MDWK_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(MDWK_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()

# mold links the many test programs in a fraction of the time the default linker takes. Each
# segment starts on a page of its own: with packed segments this mold (1.10) can end the read-only
# part after relocation a few bytes into an unmapped page (a one-byte thread-local block at a
# page's end), and the loader then refuses the program ("cannot apply additional memory
# protection after relocation").
find_program(MDWK_MOLD mold)
if(MDWK_MOLD AND NOT MDWK_FUZZ)
    add_link_options(-fuse-ld=mold -Wl,-z,separate-loadable-segments)
endif()

if(MDWK_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()

# mdwk_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>] [GUI])
# One test program per unit. The program runs under a QCoreApplication (QApplication with GUI,
# offscreen) from testkit's main, and is registered with CTest as one test. LABELS "services"
# marks tests that need the test services that scripts/test starts (D-Bus, Avahi, keyring, PAM
# users); they are skipped with a message when the services are absent.
function(mdwk_add_test name)
    if(NOT MDWK_TESTS OR MDWK_FUZZ)
        return()
    endif()
    cmake_parse_arguments(T "GUI" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    if(T_GUI)
        target_link_libraries(${name} PRIVATE testkit_main_gui)
    else()
        target_link_libraries(${name} PRIVATE testkit_main)
    endif()
    target_link_libraries(${name} PRIVATE ${T_LIBS} testkit GTest::gtest GTest::gmock)
    add_test(NAME ${name} COMMAND ${name})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    if(T_LABELS)
        set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
    endif()
endfunction()

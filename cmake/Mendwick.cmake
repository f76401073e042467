# Project-wide compile settings and the helpers every folder uses.

add_compile_options(-Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
add_compile_definitions(QT_NO_KEYWORDS QT_USE_QSTRINGBUILDER QT_NO_CAST_FROM_BYTEARRAY
                        QT_NO_URL_CAST_FROM_STRING)

# Undefined behaviour is checked beside AddressSanitizer, but for misaligned and null pointers:
# AddressSanitizer reports a null dereference itself, a misaligned access is no fault on the
# machines this runs on, and the two checks at every dereference cost a fifth of the test build.
if(MDWK_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-sanitize=alignment,null -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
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

# mdwk_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>] [GUI] [AGENTS])
# One test program per unit. The program runs under a QCoreApplication (QApplication with GUI,
# offscreen) from testkit's main, and is registered with CTest as one test. LABELS "services"
# marks tests that need the test services that scripts/test starts (D-Bus, Avahi, keyring, PAM
# users); they are skipped with a message when the services are absent.
# Every test program runs alone among the machine's processes (testkit/run-alone: a process-id
# namespace of its own, as root), so that what it finds by name or path is its own, and with
# local connection names of its own (testkit's main). AGENTS marks a program that runs agents: it
# gets a session bus of its own too (agents tell every agent of their bus to quit), so that such
# programs run side by side.
function(mdwk_add_test name)
    if(NOT MDWK_TESTS OR MDWK_FUZZ)
        return()
    endif()
    cmake_parse_arguments(T "GUI;AGENTS" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    if(T_GUI)
        target_link_libraries(${name} PRIVATE testkit_main_gui)
    else()
        target_link_libraries(${name} PRIVATE testkit_main)
    endif()
    target_link_libraries(${name} PRIVATE ${T_LIBS} testkit GTest::gtest GTest::gmock)
    add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/testkit/run-alone $<TARGET_FILE:${name}>)
    # The time-out only catches a hang: on a machine whose every core runs other tests a program
    # takes up to three times as long as alone, and the longest take about five minutes alone.
    if(NOT T_TIMEOUT OR T_TIMEOUT LESS 900)
        set(T_TIMEOUT 900)
    endif()
    set(environment "QT_QPA_PLATFORM=offscreen")
    if(T_AGENTS)
        list(APPEND environment "MDWK_TEST_OWN_SESSION_BUS=1")
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${environment}")
    if(T_LABELS)
        set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
    endif()
endfunction()

# mdwk_add_compile_fail_tests(<name> SOURCE <file> LIBS <targets...> FAILURES <regex...>)
# A contract that the compiler holds: <file> is compiled once per case with SHAPE_CASE set to the
# case's number. Case 0 holds the forms that are right and must compile; case i (1, 2, ...) holds
# one wrong form and must fail with a diagnostic that matches the i-th regex of FAILURES, so that
# a typo cannot pass for the contract. Each case is an object library outside the default build,
# built by its own test (one at a time: they share the build tree).
function(mdwk_add_compile_fail_tests name)
    if(NOT MDWK_TESTS OR MDWK_FUZZ)
        return()
    endif()
    cmake_parse_arguments(T "" "SOURCE" "LIBS;FAILURES" ${ARGN})
    list(LENGTH T_FAILURES count)
    foreach(case RANGE ${count})
        set(target ${name}_${case})
        add_library(${target} OBJECT EXCLUDE_FROM_ALL ${T_SOURCE})
        target_link_libraries(${target} PRIVATE ${T_LIBS})
        target_compile_definitions(${target} PRIVATE SHAPE_CASE=${case})
        add_test(NAME ${target} COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target ${target})
        set_tests_properties(${target} PROPERTIES RESOURCE_LOCK mdwk_build_tree TIMEOUT 300)
        if(NOT case EQUAL 0)
            math(EXPR at "${case} - 1")
            list(GET T_FAILURES ${at} expected)
            set_tests_properties(${target} PROPERTIES PASS_REGULAR_EXPRESSION "${expected}")
        endif()
    endforeach()
endfunction()

# Precompiled headers. Most of a translation unit's parse is the same Qt, standard library and
# GoogleTest headers; they are compiled once per build into one header that every C++ target
# reuses (two: the test code's adds GoogleTest, whose flags only the tests have). Targets whose
# flags cannot take it (the compiler warns, -Winvalid-pch) compile as before.
# Both are on by default.
option(MDWK_PCH "Precompile the common headers once for every target" ON)
# Unity builds: the sources of each library and program are compiled a few at a time as one
# translation unit, which parses the headers and emits the inline code they share once.
# Helpers of one file must then not clash with another's of the same target: two
# anonymous-namespace functions or constants of one name do. A fixture in an anonymous namespace
# is no fault where its file is only ever included once, which GCC cannot tell in a batch
# (-Wsubobject-linkage).
option(MDWK_UNITY "Compile each target's sources in batches" ON)
set(MDWK_PCH_HEADERS
    <algorithm> <atomic> <chrono> <functional> <map> <memory> <mutex> <optional> <string>
    <thread> <utility> <vector>
    <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QElapsedTimer> <QFile> <QFileInfo>
    <QHash> <QList> <QMap> <QObject> <QPointer> <QSet> <QString> <QStringList> <QThread>
    <QTimer> <QVariant> <QVariantMap>)

# True in <out> when <target> links <wanted>, directly or through the libraries it links.
function(_mdwk_links target wanted out)
    set(seen)
    set(queue ${target})
    while(queue)
        list(POP_FRONT queue t)
        if(t STREQUAL wanted)
            set(${out} TRUE PARENT_SCOPE)
            return()
        endif()
        if(NOT TARGET ${t} OR t IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${t})
        get_target_property(type ${t} TYPE)
        set(props INTERFACE_LINK_LIBRARIES)
        if(NOT type STREQUAL "INTERFACE_LIBRARY")
            get_target_property(imported ${t} IMPORTED)
            if(NOT imported)
                list(APPEND props LINK_LIBRARIES)
            endif()
        endif()
        foreach(prop IN LISTS props)
            get_target_property(libs ${t} ${prop})
            foreach(lib IN LISTS libs)
                # $<LINK_ONLY:x> and the like: the name inside.
                string(REGEX REPLACE "^\\$<[A-Z_]+:([^>]*)>$" "\\1" lib "${lib}")
                if(lib AND NOT lib MATCHES "^\\$<" AND TARGET ${lib})
                    get_target_property(aliased ${lib} ALIASED_TARGET)
                    if(aliased)
                        set(lib ${aliased})
                    endif()
                    list(APPEND queue ${lib})
                endif()
            endforeach()
        endforeach()
    endwhile()
    set(${out} FALSE PARENT_SCOPE)
endfunction()

function(_mdwk_targets dir out)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS subdirs)
        _mdwk_targets(${sub} more)
        list(APPEND targets ${more})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Called once, after every folder: gives each C++ target that links Qt Core the shared header,
# and the listed libraries a unity build.
function(mdwk_precompile_headers)
    if(MDWK_UNITY)
        _mdwk_targets(${PROJECT_SOURCE_DIR} targets)
        foreach(t IN LISTS targets)
            get_target_property(type ${t} TYPE)
            if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|EXECUTABLE)$")
                set_target_properties(${t} PROPERTIES UNITY_BUILD ON)
                if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
                    target_compile_options(${t} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
                endif()
            endif()
        endforeach()
    endif()
    if(NOT MDWK_PCH)
        return()
    endif()
    set(donors mdwk_pch)
    add_library(mdwk_pch STATIC ${PROJECT_SOURCE_DIR}/cmake/pch.cpp)
    target_link_libraries(mdwk_pch PRIVATE Qt6::Core)
    target_precompile_headers(mdwk_pch PRIVATE ${MDWK_PCH_HEADERS})
    set_target_properties(mdwk_pch PROPERTIES AUTOMOC OFF)
    if(TARGET GTest::gtest)
        list(APPEND donors mdwk_pch_test)
        add_library(mdwk_pch_test STATIC ${PROJECT_SOURCE_DIR}/cmake/pch.cpp)
        target_link_libraries(mdwk_pch_test PRIVATE Qt6::Core GTest::gtest)
        target_precompile_headers(mdwk_pch_test PRIVATE ${MDWK_PCH_HEADERS} <gtest/gtest.h>)
        set_target_properties(mdwk_pch_test PROPERTIES AUTOMOC OFF)
    endif()
    _mdwk_targets(${PROJECT_SOURCE_DIR} targets)
    foreach(t IN LISTS targets)
        get_target_property(type ${t} TYPE)
        if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$"
           OR t IN_LIST donors)
            continue()
        endif()
        get_target_property(sources ${t} SOURCES)
        list(FILTER sources INCLUDE REGEX "\\.cpp$")
        get_target_property(own ${t} PRECOMPILE_HEADERS)
        get_target_property(reused ${t} PRECOMPILE_HEADERS_REUSE_FROM)
        if(NOT sources OR own OR reused)
            continue()
        endif()
        _mdwk_links(${t} Qt6::Core with_qt)
        if(NOT with_qt)
            continue()
        endif()
        _mdwk_links(${t} GTest::gtest with_gtest)
        if(with_gtest AND TARGET mdwk_pch_test)
            target_precompile_headers(${t} REUSE_FROM mdwk_pch_test)
        else()
            target_precompile_headers(${t} REUSE_FROM mdwk_pch)
        endif()
        # Most targets' moc output is included by their sources, which leaves the collected file
        # empty; loading the shared header would be nearly all of its compile time.
        get_target_property(automoc ${t} AUTOMOC)
        if(automoc)
            get_target_property(binary ${t} BINARY_DIR)
            set_source_files_properties(${binary}/${t}_autogen/mocs_compilation.cpp TARGET_DIRECTORY ${t}
                                        PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        endif()
    endforeach()
endfunction()

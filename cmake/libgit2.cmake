# libgit2 for the history: built once by scripts/build-libgit2 into
# QUOR_DEPS_DIR (static, position-independent, no networking) and shared by
# every build of the tree (tests, wheel, sanitizers, fuzz, benchmarks), then
# linked into whatever records history (quor_git2.so, or the core itself in a
# build that links its libraries in). Of its two remaining dependencies,
# http-parser (which libgit2 1.5 cannot leave out, though we never use its
# transports) is linked in too, and zlib is the system's, which every
# manylinux system has: the wheel carries neither.
set(QUOR_DEPS_DIR "${CMAKE_CURRENT_SOURCE_DIR}/build-deps" CACHE PATH
    "Where libraries built for quor (libgit2) are kept between builds")
set(QUOR_LIBGIT2_DIR "${QUOR_DEPS_DIR}/libgit2")

if(NOT EXISTS "${QUOR_LIBGIT2_DIR}/.done" OR NOT EXISTS "${QUOR_LIBGIT2_DIR}/sha1dc/sha1.c")
  message(STATUS "Building libgit2 into ${QUOR_LIBGIT2_DIR} (once)")
  execute_process(COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/scripts/build-libgit2" "${QUOR_DEPS_DIR}"
                  RESULT_VARIABLE quor_libgit2_status)
  if(NOT quor_libgit2_status EQUAL 0)
    message(FATAL_ERROR "scripts/build-libgit2 failed (${quor_libgit2_status})")
  endif()
endif()

find_package(ZLIB REQUIRED)
find_library(QUOR_HTTP_PARSER_STATIC NAMES libhttp_parser.a REQUIRED)
add_library(quor_libgit2 INTERFACE)
target_link_libraries(quor_libgit2 INTERFACE "${QUOR_LIBGIT2_DIR}/lib/libgit2.a"
                      ${QUOR_HTTP_PARSER_STATIC} ZLIB::ZLIB Threads::Threads)

# libgit2's headers, for the sources that name its types: only they are
# compiled with them, so the rest of the core's command lines (and ccache's
# entries for them) do not change with where the library was built.
function(quor_uses_libgit2)
  set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS -isystem "${QUOR_LIBGIT2_DIR}/include")
  set_property(SOURCE ${ARGN} APPEND PROPERTY OBJECT_DEPENDS "${QUOR_LIBGIT2_DIR}/.done")
endfunction()
file(GLOB QUOR_HISTORY_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/core/src/history/*.cpp)
quor_uses_libgit2(${QUOR_HISTORY_SOURCES}
                  ${CMAKE_CURRENT_SOURCE_DIR}/core/src/libs/git2_calls.cpp
                  ${CMAKE_CURRENT_SOURCE_DIR}/core/src/libs/git2_loader.cpp
                  ${CMAKE_CURRENT_SOURCE_DIR}/tests/core/history_recording_test.cpp
                  ${CMAKE_CURRENT_SOURCE_DIR}/tests/core/history_index_test.cpp
                  ${CMAKE_CURRENT_SOURCE_DIR}/tests/core/history_plain_test.cpp)

# sha1dc (the collision-detecting SHA-1 libgit2 ships), compiled into the core
# under names of its own: a file's id is hashed without loading libgit2.
# Third-party code: its own warnings are not ours to fix.
set_property(SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/core/src/history/sha1dc.cpp
                    ${CMAKE_CURRENT_SOURCE_DIR}/core/src/history/blob_hash.cpp
             APPEND PROPERTY COMPILE_OPTIONS -iquote "${QUOR_LIBGIT2_DIR}/sha1dc")
set_property(SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/core/src/history/sha1dc.cpp
             APPEND PROPERTY COMPILE_OPTIONS -w)

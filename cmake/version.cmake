# Build-time values behind version(): the package version (read from
# pyproject.toml by package_version.cmake), branch, commit, timestamp.
find_package(Git QUIET)
set(QUOR_GIT_BRANCH "unknown")
set(QUOR_GIT_COMMIT "0000000000000000000000000000000000000000")
if(GIT_FOUND AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/.git)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --abbrev-ref HEAD
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} OUTPUT_VARIABLE branch
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE rc)
  if(rc EQUAL 0 AND branch)
    set(QUOR_GIT_BRANCH "${branch}")
  endif()
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse HEAD
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} OUTPUT_VARIABLE commit
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE rc)
  if(rc EQUAL 0 AND commit MATCHES "^[0-9a-f]+$")
    set(QUOR_GIT_COMMIT "${commit}")
  endif()
endif()
string(TIMESTAMP QUOR_BUILD_TIMESTAMP "%Y-%m-%dT%H:%M:%S.000000000Z" UTC)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/version_info.cpp.in
               ${CMAKE_CURRENT_BINARY_DIR}/generated/version_info.cpp @ONLY)

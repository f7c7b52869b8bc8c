# The package version has one home, pyproject.toml's [project] version; the
# build reads it from there (QUOR_PACKAGE_VERSION, as version() shows it) and
# gives CMake's project() its numeric part.
set(QUOR_PYPROJECT ${CMAKE_CURRENT_LIST_DIR}/../pyproject.toml)
file(STRINGS ${QUOR_PYPROJECT} QUOR_VERSION_LINE REGEX "^version = \"[^\"]+\"$")
list(LENGTH QUOR_VERSION_LINE QUOR_VERSION_LINES)
if(NOT QUOR_VERSION_LINES EQUAL 1)
  message(FATAL_ERROR "pyproject.toml: expected one line `version = \"...\"`, found ${QUOR_VERSION_LINES}")
endif()
string(REGEX REPLACE "^version = \"([^\"]+)\"$" "\\1" QUOR_PACKAGE_VERSION "${QUOR_VERSION_LINE}")
string(REGEX MATCH "^[0-9]+(\\.[0-9]+)*" QUOR_NUMERIC_VERSION "${QUOR_PACKAGE_VERSION}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QUOR_PYPROJECT})

# vantly-next: the same objects as vantly, reporting the next patch version,
# for the update test (built only when asked for: --target vantly-next).
# Its own app_version() definition is linked before the core library, so the
# core's app_version.o is never taken from the archive; the version stays the
# configuration's, with the patch number raised by one. The new version is
# written beside the executables for the test to read.
file(READ "${VANTLY_CONFIG}" config_text)
string(JSON current_version GET "${config_text}" version)
if(NOT current_version MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)")
  message(FATAL_ERROR "config ${VANTLY_CONFIG}: version ${current_version} is not major.minor.patch")
endif()
math(EXPR next_patch "${CMAKE_MATCH_3} + 1")
set(next_version "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${next_patch}")
file(CONFIGURE OUTPUT "${GEN_DIR}/app_version_next.cpp" CONTENT
  "// Generated: the update test's newer build.\n#include \"config/app_version.h\"\n\nnamespace vantly {\n\nstd::string_view app_version() { return \"${next_version}\"; }\n\n}  // namespace vantly\n")
file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/vantly-next.version" CONTENT "${next_version}\n")
add_executable(vantly-next EXCLUDE_FROM_ALL native/main.cpp "${GEN_DIR}/app_version_next.cpp")
target_link_libraries(vantly-next PRIVATE shell)
set_target_properties(vantly-next PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")

# The check of the includes against the layers (cmake/check_layers.cmake),
# made whenever a source of the product changes; the builds make their
# libraries depend on the target check_layers.
file(GLOB_RECURSE layer_sources CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/text/*.h ${PROJECT_SOURCE_DIR}/text/*.cpp
  ${PROJECT_SOURCE_DIR}/handles/*.h ${PROJECT_SOURCE_DIR}/handles/*.cpp
  ${PROJECT_SOURCE_DIR}/base/*.h ${PROJECT_SOURCE_DIR}/base/*.cpp
  ${PROJECT_SOURCE_DIR}/paths/*.h ${PROJECT_SOURCE_DIR}/paths/*.cpp
  ${PROJECT_SOURCE_DIR}/threads/*.h ${PROJECT_SOURCE_DIR}/threads/*.cpp
  ${PROJECT_SOURCE_DIR}/attached/*.h ${PROJECT_SOURCE_DIR}/attached/*.cpp
  ${PROJECT_SOURCE_DIR}/child/*.h ${PROJECT_SOURCE_DIR}/child/*.cpp
  ${PROJECT_SOURCE_DIR}/splash/*.h ${PROJECT_SOURCE_DIR}/splash/*.cpp
  ${PROJECT_SOURCE_DIR}/sweep/*.h ${PROJECT_SOURCE_DIR}/sweep/*.cpp
  ${PROJECT_SOURCE_DIR}/cache/*.h ${PROJECT_SOURCE_DIR}/cache/*.cpp
  ${PROJECT_SOURCE_DIR}/launcher/*.h ${PROJECT_SOURCE_DIR}/launcher/*.cpp
  ${PROJECT_SOURCE_DIR}/packer/*.h ${PROJECT_SOURCE_DIR}/packer/*.cpp)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/layers.checked
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DSTAMP=${CMAKE_BINARY_DIR}/layers.checked
    -P ${PROJECT_SOURCE_DIR}/cmake/check_layers.cmake
  DEPENDS ${layer_sources} ${PROJECT_SOURCE_DIR}/cmake/check_layers.cmake
  COMMENT "Checking the includes against the layers")
add_custom_target(check_layers ALL DEPENDS ${CMAKE_BINARY_DIR}/layers.checked)

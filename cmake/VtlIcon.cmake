# The product icon is drawn at build time from our own vector source into one
# .ico of six 32-bit images (16 to 256 pixels); both deliverables embed it.
find_program(VTL_CONVERT convert HINTS /usr/bin NO_DEFAULT_PATH)
find_program(VTL_CONVERT convert REQUIRED)
set(VTL_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
set(VTL_ICON_SOURCE "${CMAKE_SOURCE_DIR}/app/res/vantorel.mvg")
set(VTL_ICON_FILE "${VTL_GENERATED_DIR}/vantorel.ico")
add_custom_command(
  OUTPUT "${VTL_ICON_FILE}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${VTL_GENERATED_DIR}"
  COMMAND "${VTL_CONVERT}" -background none "mvg:${VTL_ICON_SOURCE}" -depth 8
          -define icon:auto-resize=256,128,64,48,32,16 "${VTL_ICON_FILE}"
  DEPENDS "${VTL_ICON_SOURCE}"
  COMMENT "Drawing the product icon")
add_custom_target(vtl_icon DEPENDS "${VTL_ICON_FILE}")

# vtl_use_icon(<target> <rc file>): the .rc finds "vantorel.ico" by name.
function(vtl_use_icon target rc)
  add_dependencies(${target} vtl_icon)
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${VTL_ICON_FILE}")
  target_include_directories(${target} PRIVATE "${VTL_GENERATED_DIR}")
endfunction()

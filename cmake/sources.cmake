# unit_sources(VAR DIR): the units of DIR (every DIR/*.cpp) with the platform
# files of this build only (name_posix.cpp or name_windows.cpp).
function(unit_sources var dir)
  file(GLOB all CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER all EXCLUDE REGEX "_(posix|windows)\\.cpp$")
  file(GLOB platform CONFIGURE_DEPENDS ${dir}/*_${PLATFORM_SUFFIX}.cpp)
  set(${var} ${all} ${platform} PARENT_SCOPE)
endfunction()

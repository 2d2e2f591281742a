# version_resource(TARGET DESCRIPTION): on Windows, the program gets a
# version resource with the project's version and DESCRIPTION.
function(version_resource target description)
  if(NOT WIN32)
    return()
  endif()
  set(VR_NAME ${target})
  set(VR_DESCRIPTION ${description})
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()

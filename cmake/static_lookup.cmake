# glibc's linker prints a note for every fully static program that calls
# getaddrinfo: the machine's shared look-up modules would have to come from
# the glibc the program was built with. The companion keeps them out
# (telnetdoor/static/files_dns_lookup.cpp); GoogleTest calls getaddrinfo
# only to stream results to a server, which the tests never ask for. For
# these programs the note says nothing, so their links are quiet.
function(quiet_static_lookup_note target)
  if(VANTREL_STATIC)
    target_link_options(${target} PRIVATE -Wl,--no-warnings)
  endif()
endfunction()

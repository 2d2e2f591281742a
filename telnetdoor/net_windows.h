// Windows only: the system calls behind the companion's waits, lookups and
// sockets, which tests replace to show what older Windows does and Wine
// does not (a failed connect that WSAPoll never reports, a lookup that
// fails with no network adapter, a socket flag that Windows 7 refuses).
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

namespace telnetdoor {

struct netCalls {
  decltype(&WSAPoll) poll = WSAPoll;
  decltype(&getaddrinfo) lookup = getaddrinfo;
  decltype(&WSASocketW) makeSocket = WSASocketW;
};

// The calls in use; tests set them and put the defaults back after.
netCalls& systemNetCalls();

}  // namespace telnetdoor

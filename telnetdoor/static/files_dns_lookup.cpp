// Linked into the fully static Linux companion only. A static program has
// glibc's own "files" and "dns" host look-up built in; any other source
// named in the machine's /etc/nsswitch.conf (mdns, ldap, ...) would be a
// shared module of the machine's glibc, loaded into a program built against
// another. Host names are looked up in /etc/hosts and then DNS, always.
#include <nss.h>

namespace {

struct FilesThenDns {
  FilesThenDns() { __nss_configure_lookup("hosts", "files dns"); }
};

const FilesThenDns filesThenDns;

}  // namespace

// The floor of the service's memory: the libraries it runs on (Qt Core and libsqlite3 with what
// they bring, and the libmicrohttpd it links in) loaded and started, and nothing else. Says
// "ready" once they are, then waits to be ended.
#include <QtGlobal>

#include <microhttpd.h>
#include <sqlite3.h>

#include <unistd.h>

#include <cstdio>

int main()
{
    // One call into each, so that each is loaded and none is dropped at the link.
    std::printf("ready %s %s %s\n", qVersion(), sqlite3_libversion(), MHD_get_version());
    std::fflush(stdout);
    pause();
    return 0;
}

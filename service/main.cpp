// norvela-service: Norvela without a window, for a server and for Prometheus.
#include "service/HeadlessService.h"
#include "service/ServiceCommandLine.h"

#include <cstdio>

int main(int argc, char **argv)
{
    TServiceSettings settings;
    if (const auto status = ParseServiceCommandLine(argc, argv, settings, stdout, stderr))
        return *status;
    // Before any thread: every thread the service starts leaves the signals to Run.
    BlockServiceSignals();
    THeadlessService service(std::move(settings));
    if (const QString error = service.Start(); !error.isEmpty()) {
        std::fprintf(stderr, "norvela-service: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    return service.Run();
}

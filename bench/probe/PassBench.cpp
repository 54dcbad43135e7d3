// Probe pass through the real window (offscreen) against a bare loop of the same echoes through
// the same echo service, in one run. Prints ratios, and what a host that never answers costs over
// its time-out.
//
// Runs as root only: it moves itself into a network namespace of its own with nothing but
// loopback (the window loads its own configuration first, which may name other hosts), allows
// unprivileged ICMP sockets there, and makes loopback silent for the last figure.
#include "app/MainForm.h"
#include "config/Konfig.h"
#include "config/ListaElementow.h"
#include "platform/core/CodePage.h"
#include "probe/Ping.h"
#include "tests/PrivateNetwork.h"

#include <QApplication>
#include <QEventLoop>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

bool WriteProc(const char *path, const char *value)
{
    std::ofstream f(path);
    f << value;
    f.close();
    return bool(f);
}

ino_t NetNamespace(const char *pid)
{
    struct stat st{};
    return stat((std::string("/proc/") + pid + "/ns/net").c_str(), &st) == 0 ? st.st_ino : 0;
}

bool IsolateNetwork()
{
    if (geteuid() != 0)
        return false;
    const ino_t before = NetNamespace("self");
    tests::EnterPrivateNetwork();
    const ino_t now = NetNamespace("self"), machine = NetNamespace("1");
    // Moved just now, or started inside a namespace of its own already.
    const bool isolated = now != 0 && (now != before || (machine != 0 && machine != now));
    return isolated && WriteProc("/proc/sys/net/ipv4/ping_group_range", "0 2147483647");
}

class BenchForm : public TMainForm {
public:
    BenchForm()
    {
        const auto terminate = QBTH_Ping->OnTerminate;
        QBTH_Ping->OnTerminate = [this, terminate](QObject *s) {
            terminate(s);
            FLoop.quit();
        };
    }
    ~BenchForm() override
    {
        delete QBTH_Ping;
        QBTH_Ping = nullptr;
    }
    using TMainForm::OdswiezListe;

    // Seconds for one pass, from its start until the window has heard of its end.
    double TimedPass()
    {
        const auto t = Clock::now();
        QBTH_Ping->Execute();
        FLoop.exec();
        return std::chrono::duration<double>(Clock::now() - t).count();
    }

private:
    QEventLoop FLoop;
};

// Ten ranges of 257 addresses from 127.0.0.1 on.
void LoopbackRanges()
{
    Konfig.Hosts().clear();
    Konfig.HostNames().clear();
    uint32_t first = 0x7F000001;
    for (int r = 0; r < 10; ++r, first += 257) {
        const uint32_t last = first + 256;
        Konfig.Hosts().push_back(
            std::make_unique<TKonfigHost_IPRange>(FormatIPv4(first) + QLatin1Char('-') + FormatIPv4(last)));
    }
}

double BareLoop()
{
    std::vector<QByteArray> hosts;
    for (const auto &e : ListaElementow)
        if (const auto *h = dynamic_cast<const TElement_Host *>(e.get()))
            hosts.push_back(platform::ToAnsi(h->Host));
    const quint32 timeOut = Konfig.Params().TimeOut;
    const auto t = Clock::now();
    int answered = 0;
    for (const QByteArray &h : hosts)
        answered += Ping(h, timeOut);
    const double s = std::chrono::duration<double>(Clock::now() - t).count();
    if (answered != int(hosts.size()))
        std::printf("warning: %d of %zu loopback addresses answered\n", answered, hosts.size());
    return s;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (!IsolateNetwork()) {
        std::printf("skipped: needs root for a network namespace of its own\n");
        return 0;
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;

    BenchForm form;
    form.DoCreate();
    form.show();
    QCoreApplication::processEvents();
    form.QBTH_Ping->WaitFor(); // the pass over the window's own configuration

    Konfig.Params().TimeOut = 1000;
    LoopbackRanges();
    ListaElementow.UtworzZKonfig(Konfig);
    form.OdswiezListe();
    std::printf("%zu loopback addresses, %d rounds\n", ListaElementow.size(), rounds);

    std::vector<double> bare, first, steady;
    for (int r = 0; r < rounds; ++r) {
        bare.push_back(BareLoop());
        ListaElementow.UtworzZKonfig(Konfig); // every status back to "not probed yet"
        form.OdswiezListe();
        first.push_back(form.TimedPass());
        steady.push_back(form.TimedPass());
    }
    const double b = Median(bare);
    std::printf("bare loop            1.00  (reference)\n");
    std::printf("steady pass          %.2f x bare loop  (goal <= 2)\n", Median(steady) / b);
    std::printf("first pass           %.2f x bare loop  (goal <= 3)\n", Median(first) / b);

    // A host that never answers: loopback made silent in this namespace.
    WriteProc("/proc/sys/net/ipv4/icmp_echo_ignore_all", "1");
    const quint32 timeOut = 200;
    Konfig.Params().TimeOut = timeOut;
    Konfig.Hosts().clear();
    Konfig.Hosts().push_back(std::make_unique<TKonfigHost_Host>(QStringLiteral("127.0.0.1"), QString()));
    ListaElementow.UtworzZKonfig(Konfig);
    form.OdswiezListe();
    std::vector<double> silent, bareSilent;
    for (int r = 0; r < rounds; ++r) {
        const auto t = Clock::now();
        Ping("127.0.0.1", timeOut);
        bareSilent.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count() - timeOut);
        silent.push_back(form.TimedPass() * 1000.0 - timeOut);
    }
    std::printf("silent host, bare   time-out + %.2f ms\n", Median(bareSilent));
    std::printf("silent host          time-out + %.2f ms  (goal <= 5 ms; worst %.2f ms)\n", Median(silent),
                *std::max_element(silent.begin(), silent.end()));
    return 0;
}

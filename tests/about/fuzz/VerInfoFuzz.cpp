// Arbitrary bytes as an executable file for the version reader, and the same bytes as the
// version block inside an ELF file, so that both the container walk and the block walk get them.
#include "about/VerInfo.h"
#include "platform/core/VersionInfo.h"
#include "tests/platform/core/ExecutableImages.h"

#include <QFile>

#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace {

QString ScratchFile()
{
    // tmpfs keeps the per-input write cheap.
    static const QString path = QStringLiteral("/dev/shm/norvela-verinfo-fuzz-%1").arg(getpid());
    return path;
}

void WriteFile(const QByteArray &bytes)
{
    QFile f(ScratchFile());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        std::abort();
}

void Read()
{
    TWersjaPliku w;
    const bool ok = PodajWersjePliku(ScratchFile(), w);
    if (ok && w.FileVersion.count(QLatin1Char('.')) != 3)
        std::abort();
    try {
        TVerInfoRes r(ScratchFile());
        r.GetUserDefKeyString(QStringLiteral("PrivateBuild"));
        r.GetUserDefKeyString(QStringLiteral("x\\y"));
        r.FileOS();
        r.ProductVersion();
    } catch (const std::runtime_error &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));

    WriteFile(input);
    Read();

    // The bytes as a block: the size query must agree with the block's own length.
    WriteFile(testimg::Elf(input, true, false));
    uint32_t handle = 0;
    const uint32_t n = platform::GetFileVersionInfoSize(ScratchFile(), &handle);
    if (n > uint32_t(size))
        std::abort();
    Read();
    return 0;
}

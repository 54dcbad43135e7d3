// Arbitrary bytes as an executable file for the version reader, and the same bytes as the
// version block inside an ELF file, so that both the container walk and the block walk get them.
#include "about/VerInfo.h"
#include "platform/core/VersionInfo.h"
#include "tests/platform/core/ExecutableImages.h"

#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// The bytes under test live in an anonymous file in memory, named by its /proc path: cheap to
// rewrite for every input, and gone with the process however it ends.
int ScratchFd()
{
    static const int fd = memfd_create("norvela-verinfo-fuzz", 0);
    return fd;
}

QString ScratchFile()
{
    static const QString path = QStringLiteral("/proc/self/fd/%1").arg(ScratchFd());
    return path;
}

void WriteFile(const QByteArray &bytes)
{
    const int fd = ScratchFd();
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, bytes.constData(), size_t(bytes.size()), 0) != bytes.size())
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

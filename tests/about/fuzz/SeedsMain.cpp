// Writes a starting corpus for the version reader's fuzz target: good executables of each kind.
#include "tests/platform/core/ExecutableImages.h"

#include <QDir>
#include <QFile>

#include <cstdio>

// Takes one folder, made with its parents if missing, and writes a seed per container plus the
// bare block. A wrong argument count exits with 2. The number printed at the end counts only files
// that were opened and written.
int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    dir.mkpath(".");
    platform::VS_FIXEDFILEINFO fixed;
    fixed.dwFileVersionMS = platform::VersionMS(1, 0);
    fixed.dwFileVersionLS = platform::VersionLS(0, 2);
    fixed.dwFileFlagsMask = 0x3F;
    fixed.dwFileFlags = 0x03;
    fixed.dwFileOS = 0x00040004;
    // PrivateBuild is included because the fuzz target asks for that key by name.
    const QByteArray block = testimg::Block(
        fixed, {{0x0415, 0x04E2, {{u"CompanyName", u"Firma"}, {u"PrivateBuild", u"x"}}}, {0x0409, 0x04B0, {{u"Comments", u"c"}}}},
        {0x04E20415, 0x04B00409});
    using testimg::Container;
    int n = 0;
    for (Container c : {Container::Pe32, Container::Pe64, Container::Elf32, Container::Elf64, Container::Elf64BigEndian}) {
        QFile f(dir.filePath(QStringLiteral("seed-%1").arg(testimg::ContainerName(c))));
        if (f.open(QIODevice::WriteOnly) && f.write(testimg::Executable(c, block)) > 0)
            ++n;
    }
    // The fuzz target also wraps its input in an ELF file as the version block, and this seed
    // gives that half a valid start.
    QFile raw(dir.filePath(QStringLiteral("seed-block")));
    if (raw.open(QIODevice::WriteOnly) && raw.write(block) > 0)
        ++n;
    std::printf("%d seeds in %s\n", n, argv[1]);
    return 0;
}

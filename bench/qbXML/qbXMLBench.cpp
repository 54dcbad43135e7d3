// Loads and saves the same generated settings-like document (about 20 MB as UTF-16) with our
// XML library and with two reference libraries, and prints our time and tree memory as ratios
// against theirs. We read the UTF-16 text with its mark; they read the same text in UTF-8.
//
// Memory is counted by wrapping the C allocator in this executable, so every block that Qt, the
// standard library and the two shared libraries take is seen; "tree" is what the document holds
// once loaded (the input buffer excluded, any copy a library keeps of it included), "peak" is the
// most held at once during the load.
#include "qbXML/qbXML.h"

#include <QBuffer>
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include "platform/core/CodePage.h"

#include <pugixml.hpp>
#include <tinyxml2.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

// ---------------------------------------------------------------------------------------------
// Allocation accounting

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void __libc_free(void *);
void *__libc_memalign(size_t, size_t);
}

namespace {
std::atomic<long long> g_current{0};
std::atomic<long long> g_peak{0};

void Took(void *p)
{
    if (!p)
        return;
    const long long now = g_current += (long long)malloc_usable_size(p);
    long long peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
}
void Gave(void *p)
{
    if (p)
        g_current -= (long long)malloc_usable_size(p);
}
} // namespace

extern "C" {
void *malloc(size_t n)
{
    void *p = __libc_malloc(n);
    Took(p);
    return p;
}
void *calloc(size_t n, size_t s)
{
    void *p = __libc_calloc(n, s);
    Took(p);
    return p;
}
void *realloc(void *old, size_t n)
{
    Gave(old);
    void *p = __libc_realloc(old, n);
    Took(p ? p : (n ? nullptr : nullptr));
    if (!p && n && old)
        Took(old); // failed: the old block stays
    return p;
}
void free(void *p)
{
    Gave(p);
    __libc_free(p);
}
void *memalign(size_t a, size_t n)
{
    void *p = __libc_memalign(a, n);
    Took(p);
    return p;
}
void *aligned_alloc(size_t a, size_t n)
{
    return memalign(a, n);
}
int posix_memalign(void **out, size_t a, size_t n)
{
    void *p = memalign(a, n);
    if (!p)
        return 12;
    *out = p;
    return 0;
}
}

namespace {

// ---------------------------------------------------------------------------------------------
// The document: a settings file that has grown: sections of window and user settings with
// attributes, text, entities, a comment now and then, nested a few levels.

QString Generate(qsizetype targetChars)
{
    QString s;
    s.reserve(targetChars + 4096);
    s += "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<Settings>\r\n";
    const char *kinds[] = {"int", "string", "bool", "float"};
    int section = 0;
    while (s.size() < targetChars) {
        s += QString("\t<Section Name=\"Form%1\" Class=\"TMainForm\" Version=\"3\">\r\n").arg(section);
        if (section % 10 == 0)
            s += "\t\t<!-- okno główne: położenie & rozmiar -->\r\n";
        s += QString("\t\t<FormPos Left=\"%1\" Top=\"%2\" Width=\"1024\" Height=\"768\" State=\"wsNormal\"/>\r\n")
                 .arg(section * 7 % 1900)
                 .arg(section * 13 % 1000);
        for (int g = 0; g < 3; ++g) {
            s += QString("\t\t<Group Name=\"G%1\">\r\n").arg(g);
            for (int i = 0; i < 5; ++i) {
                const int k = (section + g + i) % 4;
                s += QString("\t\t\t<Item Name=\"Key%1_%2\" Type=\"%3\">").arg(g).arg(i).arg(kinds[k]);
                switch (k) {
                case 0: s += QString::number(section * 31 + i); break;
                case 1: s += QString("Zażółć &amp; gęślą &lt;jaźń&gt; nr %1").arg(i); break;
                case 2: s += (i % 2) ? "T" : "F"; break;
                default: s += QString::number(section + i / 8.0); break;
                }
                s += "</Item>\r\n";
            }
            s += "\t\t</Group>\r\n";
        }
        s += QString("\t\t<UserData><Var Name=\"Path\" Value=\"C:\\Dane\\Plik%1.txt\"/><Var Name=\"Flag\" "
                     "Value=\"&quot;tak&quot;\"/></UserData>\r\n")
                 .arg(section);
        s += "\t</Section>\r\n";
        ++section;
    }
    s += "</Settings>\r\n";
    return s;
}

// One timed run: a fresh object is made first and destroyed after the clock has stopped, and the
// allocator is then tidied, so only the work itself is timed and no run pays for the frees of
// the one before it.
//
// The clock is the thread's CPU time (user and system, page faults included): on a machine that
// is shared with other work, the time spent waiting for a processor is not ours to count.
double CpuNow()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

template <typename T, typename Work>
double Timed(Work work)
{
    auto object = std::make_unique<T>();
    const double t0 = CpuNow();
    work(*object);
    const double s = CpuNow() - t0;
    object.reset();
    malloc_trim(0);
    return s;
}

struct Result {
    double load = 0, save = 0, file = 0, file8 = 0;
    long long tree = 0, peak = 0;
    size_t outSize = 0;
};

// Tree memory and peak of one load into a document that the caller keeps.
template <typename Load>
void Measure(Result &r, Load load)
{
    const long long before = g_current.load();
    g_peak.store(before);
    load();
    r.tree = g_current.load() - before;
    r.peak = g_peak.load() - before;
}

struct StringWriter : pugi::xml_writer {
    std::string out;
    void write(const void *data, size_t size) override { out.append(static_cast<const char *>(data), size); }
};

bool WriteFile(const std::string &path, const QByteArray &bytes)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    const bool ok = f && std::fwrite(bytes.constData(), 1, size_t(bytes.size()), f) == size_t(bytes.size());
    if (f)
        std::fclose(f);
    return ok;
}

} // namespace

// bench_qbxml [rounds]          measure (best of rounds, default 10)
// bench_qbxml --write <file>    write the UTF-16 document, for profiling or a look
int main(int argc, char **argv)
{
    const QString text = Generate(10 * 1000 * 1000);
    QByteArray utf16("\xFF\xFE", 2);
    utf16.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    if (argc > 2 && std::string(argv[1]) == "--write")
        return WriteFile(argv[2], utf16) ? 0 : 1;
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const QByteArray utf8 = text.toUtf8();
    std::printf("document: %.1f MB as UTF-16 with mark, %.1f MB as UTF-8\n", utf16.size() / 1e6, utf8.size() / 1e6);

    // The same document in files: UTF-16 as the program writes its own, and UTF-8, which the
    // references read and which we read too when the 8-bit code page is UTF-8.
    QTemporaryDir dir;
    const std::string file16 = dir.filePath(QStringLiteral("doc16.xml")).toStdString();
    const std::string file8 = dir.filePath(QStringLiteral("doc8.xml")).toStdString();
    if (!dir.isValid() || !WriteFile(file16, utf16) || !WriteFile(file8, utf8)) {
        std::printf("cannot write the document's files\n");
        return 1;
    }
    platform::SetAnsiCodePage("UTF-8");

    Result ours, tiny, pugi;
    QBuffer in;
    in.setData(utf16);
    TqbXML ourDoc;
    tinyxml2::XMLDocument tinyDoc;
    pugi::xml_document pugiDoc;

    // Tree memory first, one load each.
    Measure(ours, [&] {
        in.open(QIODevice::ReadOnly);
        if (!ourDoc.LoadFromStream(&in))
            std::printf("our load failed\n");
        in.close();
    });
    Measure(tiny, [&] {
        if (tinyDoc.Parse(utf8.constData(), size_t(utf8.size())) != tinyxml2::XML_SUCCESS)
            std::printf("tinyxml2 load failed\n");
    });
    Measure(pugi, [&] {
        if (!pugiDoc.load_buffer(utf8.constData(), size_t(utf8.size())))
            std::printf("pugixml load failed\n");
    });

    // Then the times, the three libraries taking turns in every round so that a busy moment
    // on the machine hits them alike; the best round of each counts.
    ours.load = ours.save = tiny.load = tiny.save = pugi.load = pugi.save = 1e99;
    ours.file = ours.file8 = tiny.file = pugi.file = 1e99;
    for (int round = 0; round < runs; ++round) {
        ours.load = std::min(ours.load, Timed<TqbXML>([&](TqbXML &doc) {
            in.open(QIODevice::ReadOnly);
            doc.LoadFromStream(&in);
            in.close();
        }));
        tiny.load = std::min(tiny.load, Timed<tinyxml2::XMLDocument>([&](tinyxml2::XMLDocument &doc) {
            doc.Parse(utf8.constData(), size_t(utf8.size()));
        }));
        pugi.load = std::min(pugi.load, Timed<pugi::xml_document>([&](pugi::xml_document &doc) {
            doc.load_buffer(utf8.constData(), size_t(utf8.size()));
        }));
        ours.file = std::min(ours.file, Timed<TqbXML>([&](TqbXML &doc) {
            doc.LoadFromFile(QString::fromStdString(file16));
        }));
        ours.file8 = std::min(ours.file8, Timed<TqbXML>([&](TqbXML &doc) {
            doc.LoadFromFile(QString::fromStdString(file8));
        }));
        tiny.file = std::min(tiny.file, Timed<tinyxml2::XMLDocument>([&](tinyxml2::XMLDocument &doc) {
            doc.LoadFile(file8.c_str());
        }));
        pugi.file = std::min(pugi.file, Timed<pugi::xml_document>([&](pugi::xml_document &doc) {
            doc.load_file(file8.c_str());
        }));
        ours.save = std::min(ours.save, Timed<QBuffer>([&](QBuffer &out) {
            out.open(QIODevice::WriteOnly);
            ourDoc.SaveToStream(&out);
            ours.outSize = size_t(out.data().size());
        }));
        tiny.save = std::min(tiny.save, Timed<tinyxml2::XMLPrinter>([&](tinyxml2::XMLPrinter &printer) {
            tinyDoc.Print(&printer);
            tiny.outSize = size_t(printer.CStrSize());
        }));
        pugi.save = std::min(pugi.save, Timed<StringWriter>([&](StringWriter &w) {
            pugiDoc.save(w);
            pugi.outSize = w.out.size();
        }));
    }

    std::printf("output: ours %.1f MB (UTF-16), tinyxml2 %.1f MB, pugixml %.1f MB (UTF-8)\n", ours.outSize / 1e6,
                tiny.outSize / 1e6, pugi.outSize / 1e6);
    std::printf("tree memory: ours %.1f MB, tinyxml2 %.1f MB, pugixml %.1f MB\n", ours.tree / 1e6, tiny.tree / 1e6,
                pugi.tree / 1e6);
    std::printf("%-26s %12s %12s\n", "ours / reference", "tinyxml2", "pugixml");
    std::printf("%-26s %12.2f %12.2f   (goal vs tinyxml2: <= 1.0)\n", "load time", ours.load / tiny.load,
                ours.load / pugi.load);
    std::printf("%-26s %12.2f %12.2f   (goal vs tinyxml2: <= 1.0)\n", "load from file (UTF-16)",
                ours.file / tiny.file, ours.file / pugi.file);
    std::printf("%-26s %12.2f %12.2f   (goal vs tinyxml2: <= 1.0)\n", "load from file (UTF-8)",
                ours.file8 / tiny.file, ours.file8 / pugi.file);
    std::printf("%-26s %12.2f %12.2f   (goal vs tinyxml2: <= 1.0)\n", "save time", ours.save / tiny.save,
                ours.save / pugi.save);
    std::printf("%-26s %12.2f %12.2f   (goal vs tinyxml2: <= 2.0)\n", "tree memory", double(ours.tree) / tiny.tree,
                double(ours.tree) / pugi.tree);
    std::printf("%-26s %12.2f %12.2f\n", "peak memory during load", double(ours.peak) / tiny.peak,
                double(ours.peak) / pugi.peak);
    return 0;
}

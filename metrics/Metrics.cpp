/*
 * Keeps the counters of each probed address and of the program, and writes them as Prometheus
 * text. Record finds the row of a result in the current host table and updates its atomics under
 * FLock; SetHosts builds a new table aside, carries the counters over and swaps it in under the
 * same lock. Scrape takes a share of the current table, writes the program's figures at once and
 * leaves the host families to a reader that forms them piece by piece. Scrapes read the counters
 * without the lock, so recording goes on while a text is being read.
 */
#include "metrics/Metrics.h"

#include "watch/BoundedText.h"
#include "watch/HostPlaces.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#ifndef NORVELA_VERSION
// Has to be a string literal, because Scrape joins it to its neighbours at compile time.
#define NORVELA_VERSION "unknown"
#endif

namespace {

// Relaxed order is enough because each figure is read for itself. The table they live in is handed
// over under FLock.
constexpr auto kRelaxed = std::memory_order_relaxed;

// The counters of one address. A reload carries them to the new table under the lock that Record
// takes, so that no result is lost.
struct THostSeries {
    std::atomic<uint64_t> Requests{0};
    std::atomic<uint64_t> Failures{0};
    // This sum and the buckets grow only when the histogram option is on.
    std::atomic<uint64_t> RoundTripSumMicros{0};
    // Means something only once Answered is true, as 0 can also be a measured value.
    std::atomic<uint32_t> LastRoundTripMicros{0};
    std::atomic<uint8_t> Told{uint8_t(THostFigures::TTold::Unknown)};
    // Stays true through later failures, so the last round trip goes on being reported.
    std::atomic<bool> Answered{false};
    // Each slot counts its own range; the scrape adds them up. The extra slot at the end takes
    // whatever is above the largest bound.
    std::array<std::atomic<uint32_t>, TMetrics::kBuckets + 1> Buckets{};

    THostSeries() = default;
    // Atomics cannot be copied, and the rows of a vector must be. The fields are copied one by
    // one, so a caller that needs them to agree has to keep Record out with the lock.
    THostSeries(const THostSeries &o) { *this = o; }
    THostSeries &operator=(const THostSeries &o)
    {
        const auto copy = [](auto &to, const auto &from) { to.store(from.load(kRelaxed), kRelaxed); };
        copy(Requests, o.Requests);
        copy(Failures, o.Failures);
        copy(RoundTripSumMicros, o.RoundTripSumMicros);
        copy(LastRoundTripMicros, o.LastRoundTripMicros);
        copy(Told, o.Told);
        copy(Answered, o.Answered);
        for (size_t i = 0; i < Buckets.size(); ++i)
            copy(Buckets[i], o.Buckets[i]);
        return *this;
    }
};

// Only Record writes, under the lock: a plain add suffices, the atomics are for the scrape.
template <typename T> void Bump(std::atomic<T> &counter, T by = 1)
{
    counter.store(counter.load(kRelaxed) + by, kRelaxed);
}

void AppendNumber(std::string &out, uint64_t value)
{
    // The largest 64-bit value has 20 digits.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

// The shortest text that reads back as the same double, spelt as Prometheus's own clients spell
// it (an exponent only below 1e-4 or from 1e21 on), so that bucket bounds match theirs.
void AppendNumber(std::string &out, double value)
{
    char buf[400];
    // The scientific form is written first to learn the exponent, then overwritten by the fixed
    // form where that applies. 0.0001 has exponent -4 and becomes 0.0001; 0.00005 has -5 and stays
    // 5e-05.
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const char *e = std::find(buf, r.ptr, 'e');
    int exponent = 0;
    // from_chars accepts a minus sign but no plus, so the plus of an exponent such as e+21 is
    // stepped over.
    if (e != r.ptr)
        std::from_chars(e + 1 + (e[1] == '+'), r.ptr, exponent);
    if (value != 0 && exponent >= -4 && exponent < 21)
        r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    out.append(buf, r.ptr);
}

void AppendMicrosAsSeconds(std::string &out, uint64_t micros)
{
    AppendNumber(out, double(micros) / 1e6);
}

// The bound doubles with each bucket: from 50 us, bucket 0 gives 5e-05 and bucket 5 gives 1600 us,
// written 0.0016.
std::string BucketBound(int bucket)
{
    std::string text;
    AppendNumber(text, double(TMetrics::kFirstBucketMicros << bucket) / 1e6);
    return text;
}

const std::array<std::string, TMetrics::kBuckets> &BucketBounds()
{
    // Built at the first call, which the language guards against concurrent callers, and reused by
    // later scrapes.
    static const std::array<std::string, TMetrics::kBuckets> bounds = [] {
        std::array<std::string, TMetrics::kBuckets> b;
        for (int i = 0; i < TMetrics::kBuckets; ++i)
            b[size_t(i)] = BucketBound(i);
        return b;
    }();
    return bounds;
}

// Appends name="value" to the labels that begin at `start` in labels.
void AppendLabel(std::string &labels, size_t start, const char *name, const QString &value)
{
    // An empty value is the same as no label at all.
    if (value.isEmpty())
        return;
    // The string already holds the labels of earlier rows, so only its growth past start tells
    // whether this row has a pair before this one.
    if (labels.size() > start)
        labels += ',';
    labels += name;
    // The value is cut before it is escaped; the other way round the cut could fall between a
    // backslash and the character it belongs to.
    labels += "=\"";
    // A name of megabytes would be written on every line of its host at every scrape.
    labels += EscapeLabelValue(BoundedText(value, kShownTextChars));
    labels += '"';
}

// Name and help are copied as they stand, so neither may contain a line break. The header has to
// come before the samples of its family.
void AppendHeader(std::string &out, const char *name, const char *type, const char *help)
{
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

// A family of one sample without labels.
template <typename T> void AppendFamily(std::string &out, const char *name, const char *type, const char *help, T value)
{
    // The type of value picks the AppendNumber overload, which is why callers cast a bool or a
    // size to uint64_t first.
    AppendHeader(out, name, type, help);
    out += name;
    out += ' ';
    AppendNumber(out, value);
    out += '\n';
}

} // namespace

// The hosts of one configuration. Once SetHosts has published a table, only the Series in its rows
// change; a reload replaces the table as a whole, and a scrape may still hold the old one.
struct TMetrics::THostTable {
    struct TRow {
        QString Key;
        // Its name="value" pairs in the table's Labels, without braces.
        size_t LabelsAt = 0;
        // A position and a size instead of a view, because Labels can move in memory while rows
        // are being added.
        uint32_t LabelsSize = 0;
        // Written by Record through the shared table; a scrape reads it as it stands.
        mutable THostSeries Series;
    };
    std::vector<TRow> Rows;
    std::string Labels; // of every row, one after another
    THostPlaces Places;

    std::string_view LabelsOf(const TRow &row) const
    {
        return std::string_view(Labels).substr(row.LabelsAt, row.LabelsSize);
    }

    auto KeyOf() const
    {
        // Returns a reference, so comparing keys copies no string. The lambda holds this and must
        // not outlive the table.
        return [this](size_t place) -> const QString & { return Rows[place].Key; };
    }
    std::optional<size_t> Find(const QString &key, size_t likely = SIZE_MAX) const
    {
        return Places.Find(key, KeyOf(), likely);
    }
};

// Backslash, quote and line feed are the characters the format wants escaped in a label value.
// Going byte by byte is sound in UTF-8, where the bytes of a longer character are all above 127
// and match none of them.
std::string EscapeLabelValue(const QString &value)
{
    const QByteArray utf8 = value.toUtf8();
    std::string out;
    out.reserve(size_t(utf8.size()));
    for (const char c : utf8) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

int TMetrics::BucketOf(uint32_t roundTripMicros)
{
    // Bucket n holds up to 50 us * 2^n: the round trip in (rounded up) units of 50 us, less one,
    // has n significant bits.
    const uint32_t units = roundTripMicros / kFirstBucketMicros + (roundTripMicros % kFirstBucketMicros != 0);
    // Upper bounds are inclusive: 1600 us is 32 units, 31 has 5 bits, bucket 5; 1601 us rounds up
    // to 33 units, 32 has 6 bits, bucket 6. The test for 1 or less keeps 0 us from wrapping in the
    // subtraction.
    const int n = units <= 1 ? 0 : std::bit_width(units - 1);
    // Longer round trips share the slot at index kBuckets, which is written as +Inf.
    return std::min(n, kBuckets);
}

// The table starts empty but never null, so Record and Scrape work before the first SetHosts.
TMetrics::TMetrics(TOptions options) : FOptions(options), FTable(std::make_shared<THostTable>()) {}

TMetrics::~TMetrics() = default;

// Builds the new table without holding FLock, so that recording waits only for the short copy and
// swap at the end.
void TMetrics::SetHosts(const TListaElementow &list)
{
    // Held for the whole call: two reloads at once would start from the same old table, and the
    // later swap would drop the counters of the other. It is taken before FLock.
    std::lock_guard<std::mutex> replacing(FReplaceLock);
    std::shared_ptr<const THostTable> old;
    {
        std::lock_guard<std::mutex> lk(FLock);
        old = FTable;
    }
    auto table = std::make_shared<THostTable>();
    table->Rows.reserve(list.size());
    table->Places.Rebuild(0, list.size(), table->KeyOf());
    // Only the pairing is noted here. Record keeps writing to the old rows until the swap, so
    // counters copied now would miss those results.
    std::vector<std::pair<size_t, size_t>> kept; // a row of the new table, and its row in the old one
    // The text element last passed names the group of the hosts after it; hosts before the first
    // one have no group. It points into list, which must not change during the call.
    const QString *group = nullptr;
    for (const auto &element : list) {
        if (const auto *text = dynamic_cast<const TElement_Text *>(element.get())) {
            group = &text->Tekst;
            continue;
        }
        const auto *host = dynamic_cast<const TElement_Host *>(element.get());
        // A repeated address keeps the one row, with the labels of its first element.
        if (!host || table->Find(host->Key))
            continue;
        std::string &labels = table->Labels;
        const size_t at = labels.size();
        AppendLabel(labels, at, "address", host->Host);
        AppendLabel(labels, at, "name", host->Nazwa);
        AppendLabel(labels, at, "group", group ? *group : QString());
        if (const auto was = old->Find(host->Key))
            kept.emplace_back(table->Rows.size(), *was);
        // The row goes in before its place is added, so that KeyOf can already read its key.
        table->Rows.push_back({host->Key, at, uint32_t(labels.size() - at), {}});
        table->Places.Add(host->Key, table->KeyOf());
    }
    table->Labels.shrink_to_fit();
    // Record is shut out from the copying to the swap, so no result can reach an old row after its
    // counters were taken.
    std::lock_guard<std::mutex> lk(FLock);
    // Hosts that stay keep their counters, up to the last result before the swap.
    for (const auto &[to, from] : kept)
        table->Rows[to].Series = old->Rows[from].Series;
    FTable = std::move(table);
    // The old position means nothing in the new table.
    FNextPlace = 0;
}

// Books one result. A key without a row, such as a host removed by a reload while its probe was
// out, is ignored.
void TMetrics::Record(const TRecordedProbe &probe)
{
    std::lock_guard<std::mutex> lk(FLock);
    const THostTable &table = *FTable;
    // A pass records in list order: the row after the last one is the likely one.
    const auto found = table.Find(probe.Key, FNextPlace);
    if (!found)
        return;
    const size_t place = *found;
    // After the last row this is one past the end. It is only a hint: Find still looks the key up
    // when the guess is wrong.
    FNextPlace = place + 1;
    THostSeries &s = table.Rows[place].Series;
    Bump(s.Requests);
    // Stored for failures as well, since it is a failure that can turn a host to down.
    s.Told.store(uint8_t(probe.Told), kRelaxed);
    // A failure leaves the last round trip and the histogram alone, so the histogram's count is of
    // answers, not of requests.
    if (!probe.Result.Answered) {
        Bump(s.Failures);
        return;
    }
    const uint32_t rtt = probe.Result.RoundTripMicros;
    s.LastRoundTripMicros.store(rtt, kRelaxed);
    s.Answered.store(true, kRelaxed);
    if (FOptions.Histogram) {
        Bump(s.RoundTripSumMicros, uint64_t(rtt));
        Bump(s.Buckets[size_t(BucketOf(rtt))], 1u);
    }
}

// Takes no lock, as these figures belong to no table. kernelDrops is added to the total, so it
// must be the number since the previous call; seconds and endMs replace the old values.
void TMetrics::PassEnded(double seconds, qint64 endMs, uint64_t kernelDrops)
{
    FProgram.PassSeconds.store(seconds, kRelaxed);
    FProgram.PassEndMs.store(endMs, kRelaxed);
    FProgram.KernelDrops.fetch_add(kernelDrops, kRelaxed);
    FProgram.Passes.fetch_add(1, kRelaxed);
}

void TMetrics::ConfigLoaded(bool ok, qint64 whenMs, bool reload)
{
    if (reload)
        FProgram.Reloads.fetch_add(1, kRelaxed);
    // A refused load clears the flag but keeps the time of the last good one.
    FProgram.LastLoadOk.store(ok, kRelaxed);
    if (ok)
        FProgram.LastLoadOkMs.store(whenMs, kRelaxed);
}

void TMetrics::SetRefreshSeconds(double seconds) { FProgram.RefreshSeconds.store(seconds, kRelaxed); }

namespace {

// Writes the families one after another, a host at a time, into a small buffer that the reader
// drains. Holds the table it started from, so a reload meanwhile changes nothing of this text.
class TTextScrape final : public TMetrics::TScrape {
public:
    // The order here is the order in the text, since Fill moves on by adding one. fRoundTrips
    // stands right before fEnd, so leaving out the histogram ends the text.
    enum TFamily { fUp, fRequests, fFailures, fLastRoundTrip, fRoundTrips, fEnd };

    // The program's figures become the first content of the buffer, so Read hands them out before
    // Fill runs for the first time.
    TTextScrape(std::shared_ptr<const TMetrics::THostTable> table, bool histogram, std::string programBlock)
        : FTable(std::move(table)), FHistogram(histogram), FPending(std::move(programBlock))
    {
        // A piece and the host that passes it fit without the buffer doubling on the way.
        FPending.reserve(kPiece + kPiece / 8);
    }

    // Fills the caller's buffer completely unless the text ends first, so with max above 0 a
    // result of 0 means the end. A line may be split between two calls.
    size_t Read(char *to, size_t max) override
    {
        size_t written = 0;
        while (written < max) {
            // Refilled only once drained; clear keeps the memory for the next piece.
            if (FAt == FPending.size()) {
                FPending.clear();
                FAt = 0;
                Fill();
                // Fill goes on past hosts without a sample until it has a full piece or no family
                // is left, so nothing added means the end of the text.
                if (FPending.empty())
                    break;
            }
            const size_t n = std::min(max - written, FPending.size() - FAt);
            std::memcpy(to + written, FPending.data() + FAt, n);
            FAt += n;
            written += n;
        }
        return written;
    }

private:
    static constexpr size_t kPiece = 32 * 1024;

    void Fill()
    {
        const auto &rows = FTable->Rows;
        // The size is tested between hosts, so a host's lines are added whole and the buffer may
        // pass kPiece by that much.
        while (FPending.size() < kPiece && FFamily != fEnd) {
            if (FFamily == fRoundTrips && !FHistogram) {
                FFamily = fEnd;
                break;
            }
            // True once per family, before its first host. With no rows at all the header is still
            // written, and the family then ends.
            if (FHost == 0)
                Header();
            if (FHost < rows.size()) {
                Host(rows[FHost]);
                ++FHost;
            } else {
                FFamily = TFamily(FFamily + 1);
                FHost = 0;
            }
        }
    }

    void Header()
    {
        switch (FFamily) {
        case fUp:
            AppendHeader(FPending, "norvela_host_up", "gauge",
                         "Whether the host answers (1) or is down (0): down after the chosen number of failures in a "
                         "row, up again at the first answer; absent until known.");
            break;
        case fRequests:
            AppendHeader(FPending, "norvela_host_requests_total", "counter", "Echo requests whose result was recorded.");
            break;
        case fFailures:
            AppendHeader(FPending, "norvela_host_failures_total", "counter",
                         "Echo requests without an answer: lost, refused with an error, or not sent.");
            break;
        case fLastRoundTrip:
            AppendHeader(FPending, "norvela_host_last_round_trip_seconds", "gauge",
                         "Round trip of the host's last answer.");
            break;
        case fRoundTrips:
            AppendHeader(FPending, "norvela_host_round_trip_seconds", "histogram", "Round trips of the host's answers.");
            break;
        case fEnd:
            break;
        }
    }

    // Writes the part before the value; the caller adds the value and the line break.
    void Line(const char *name, std::string_view labels)
    {
        FPending += name;
        if (!labels.empty()) {
            FPending += '{';
            FPending += labels;
            FPending += '}';
        }
        FPending += ' ';
    }

    void Host(const TMetrics::THostTable::TRow &row)
    {
        const THostSeries &s = row.Series;
        const std::string_view labels = FTable->LabelsOf(row);
        switch (FFamily) {
        case fUp: {
            const auto told = THostFigures::TTold(s.Told.load(kRelaxed));
            // Without a known state the sample is left out instead of claiming up or down.
            if (told == THostFigures::TTold::Unknown)
                return;
            Line("norvela_host_up", labels);
            FPending += told == THostFigures::TTold::Up ? "1\n" : "0\n";
            return;
        }
        case fRequests:
            Line("norvela_host_requests_total", labels);
            AppendNumber(FPending, s.Requests.load(kRelaxed));
            FPending += '\n';
            return;
        case fFailures:
            Line("norvela_host_failures_total", labels);
            AppendNumber(FPending, s.Failures.load(kRelaxed));
            FPending += '\n';
            return;
        case fLastRoundTrip:
            // Before the first answer the stored 0 is no measurement.
            if (!s.Answered.load(kRelaxed))
                return;
            Line("norvela_host_last_round_trip_seconds", labels);
            AppendMicrosAsSeconds(FPending, s.LastRoundTripMicros.load(kRelaxed));
            FPending += '\n';
            return;
        case fRoundTrips:
            Histogram(row, labels);
            return;
        case fEnd:
            return;
        }
    }

    void Histogram(const TMetrics::THostTable::TRow &row, std::string_view labels)
    {
        const THostSeries &s = row.Series;
        // The buckets are read once, so that they and the count agree within the text.
        uint64_t cumulative = 0;
        // le follows the host's labels and needs a comma only if there are some.
        const std::string_view separator = labels.empty() ? std::string_view() : ",";
        for (int i = 0; i <= TMetrics::kBuckets; ++i) {
            // Buckets in the text include the smaller ones: counts of 2, 0 and 1 are written as 2,
            // 2 and 3. The +Inf line therefore carries the total, which is used again as the
            // count.
            cumulative += s.Buckets[size_t(i)].load(kRelaxed);
            FPending += "norvela_host_round_trip_seconds_bucket{";
            FPending += labels;
            FPending += separator;
            FPending += "le=\"";
            FPending += i < TMetrics::kBuckets ? BucketBounds()[size_t(i)] : std::string("+Inf");
            FPending += "\"} ";
            AppendNumber(FPending, cumulative);
            FPending += '\n';
        }
        Line("norvela_host_round_trip_seconds_sum", labels);
        // A separate read, so an answer recorded meanwhile may be in the sum and not yet in the
        // count.
        AppendMicrosAsSeconds(FPending, s.RoundTripSumMicros.load(kRelaxed));
        FPending += '\n';
        Line("norvela_host_round_trip_seconds_count", labels);
        AppendNumber(FPending, cumulative);
        FPending += '\n';
    }

    // Keeps the rows and labels alive after a reload has replaced the table.
    const std::shared_ptr<const TMetrics::THostTable> FTable;
    const bool FHistogram;
    std::string FPending;
    // What lies before it in FPending has been handed out.
    size_t FAt = 0;
    TFamily FFamily = fUp;
    // The next row to write in FFamily; reaching the number of rows moves on to the next family.
    size_t FHost = 0;
};

} // namespace

// The lock covers only taking the pointer; the text is formed without it, however slowly the
// reader drains it.
std::unique_ptr<TMetrics::TScrape> TMetrics::Scrape() const
{
    std::shared_ptr<const THostTable> table;
    {
        std::lock_guard<std::mutex> lk(FLock);
        table = FTable;
    }
    std::string out;
    AppendHeader(out, "norvela_build_info", "gauge", "The version of Norvela that serves these figures.");
    out += "norvela_build_info{version=\"" NORVELA_VERSION "\"} 1\n";
    AppendFamily(out, "norvela_hosts", "gauge", "Hosts in the configuration, each address once.",
                 uint64_t(table->Rows.size()));
    AppendFamily(out, "norvela_refresh_interval_seconds", "gauge",
                 "Seconds from the start of one pass to the next, as configured.",
                 FProgram.RefreshSeconds.load(kRelaxed));
    AppendFamily(out, "norvela_passes_total", "counter", "Passes over the hosts that have ended.",
                 FProgram.Passes.load(kRelaxed));
    // 0 means that no pass has ended yet, and both figures of the last pass are then left out.
    if (const qint64 endMs = FProgram.PassEndMs.load(kRelaxed)) {
        AppendFamily(out, "norvela_pass_duration_seconds", "gauge", "How long the last pass took.",
                     FProgram.PassSeconds.load(kRelaxed));
        AppendFamily(out, "norvela_last_pass_end_timestamp_seconds", "gauge",
                     "When the last pass ended, in seconds since the epoch.", double(endMs) / 1000);
    }
    AppendFamily(out, "norvela_replies_dropped_total", "counter",
                 "Echo replies that the kernel dropped for want of room in the socket's buffer.",
                 FProgram.KernelDrops.load(kRelaxed));
    AppendFamily(out, "norvela_config_reloads_total", "counter", "Loads of the configuration after the first.",
                 FProgram.Reloads.load(kRelaxed));
    AppendFamily(out, "norvela_config_last_reload_successful", "gauge",
                 "Whether the last load of the configuration was taken (1) or refused, the hosts before it kept (0).",
                 uint64_t(FProgram.LastLoadOk.load(kRelaxed)));
    if (const qint64 okMs = FProgram.LastLoadOkMs.load(kRelaxed))
        AppendFamily(out, "norvela_config_last_reload_success_timestamp_seconds", "gauge",
                     "When the configuration was last loaded and taken, in seconds since the epoch.",
                     double(okMs) / 1000);
    return std::make_unique<TTextScrape>(std::move(table), FOptions.Histogram, std::move(out));
}

// The whole text at once, by draining a scrape until Read returns 0.
QByteArray TMetrics::Text() const
{
    const auto scrape = Scrape();
    QByteArray text;
    char buf[64 * 1024];
    while (const size_t n = scrape->Read(buf, sizeof buf))
        text.append(buf, qsizetype(n));
    return text;
}

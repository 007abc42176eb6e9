// How well duplicate matching finds the duplicates of a labelled address book
// (tests/support/LabelledContacts.h: several locales, 15% of the people entered
// again 1 to 3 times with one kind of noise each, look-alikes that are other
// people), and what it costs.
//
// For each size and each way of matching it prints, per kind of noise and
// overall, the recall (correctly listed duplicates / records that should go;
// per kind: copies that end in one group with another record of their person)
// and the precision (listed duplicates whose kept record is the same person /
// all listed duplicates), the precision among the duplicates the review page
// ticks, the wrong pairs by look-alike kind, the time (median of --runs runs)
// and the memory the run held.
//
// Ways: "identical" is the identical-records matching under its default rules;
// "similar" the similar-records matching under the default field ticks, and
// with the phone and address ticks on as well (phones read as US numbers).
//
// Arguments: --runs N (default 3), --sizes a,b,c (default 50000,200000,1000000;
// sizes of 1,000,000 and more print time and memory only), --seed N, --ways
// TEXT (only the ways whose name holds TEXT).

#include "Apputil.h"
#include "CrmData.h"
#include "CxText.h"
#include "DefaultRules.h"
#include "LabelledContacts.h"
#include "match/DupMatch.h"
#include "match/DupSimilar.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using namespace testsupport;

int g_nRuns = 3;
uint32_t g_nSeed = 20261213u;
const char* g_szWays = ""; // only the ways whose name holds this
// From this size on only time and memory are printed.
constexpr size_t kTimeOnly = 1000000;

size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct TWay {
    const char* name;
    void (*rules)(TAppSettings&);
    bool (*find)();
    size_t (*peakBytes)(); // what the run's own structures held at most; null: unknown
};

void IdenticalRules(TAppSettings& s) {
    SetDefaultRules(s);
    s.MatchSimilar = false;
}

// The similar way compares phones and addresses as well.
void SimilarRules(TAppSettings& s) {
    SetDefaultRules(s);
    s.AddrPhone = s.AddrAddress = true;
    s.MatchSimilar = true;
    CopyText(s.PhoneRegion, "US");
}

void SimilarDefaultRules(TAppSettings& s) {
    SetDefaultRules(s);
    s.MatchSimilar = true;
    CopyText(s.PhoneRegion, "US");
}

TDupSimilarStats g_similarStats;

bool FindSimilar() {
    return FindAddrSimilar(&g_similarStats);
}

size_t SimilarPeak() {
    return g_similarStats.nPeakBytes;
}

const TWay kWays[] = {
    {"identical", IdenticalRules, FindAddrDups, nullptr},
    {"similar (default ticks)", SimilarDefaultRules, FindSimilar, SimilarPeak},
    {"similar (+ phones, addresses)", SimilarRules, FindSimilar, SimilarPeak},
};

// The loaded address book and its labels.
struct TBook {
    std::vector<SFAddrRec*> records;
    std::vector<TContactLabel> labels;
    std::unordered_map<const SFAddrRec*, uint32_t> index;
    size_t persons = 0;
};

void Load(size_t count, TBook& book) {
    FreeCrmData();
    CrmData.AddrUtil = new CxSFAddrUtil;
    CrmData.AddrDupList = new CxList;
    book.records.reserve(count);
    book.labels.reserve(count);
    uint32_t maxPerson = 0;
    TLabelledContacts::Generate(
        count, g_nSeed, [&](const SFAddrRec& rec, const TContactLabel& label) {
            CommAddrRec common;
            SFAddrRec* kept = CrmData.AddrUtil->KeepRecord(&rec);
            CommAddrRec* entry = CrmData.AddrUtil->GetCollection()->AddRecord(&common);
            kept->Entry = entry;
            entry->NativeData = kept;
            book.index.emplace(kept, static_cast<uint32_t>(book.records.size()));
            book.records.push_back(kept);
            book.labels.push_back(label);
            maxPerson = std::max(maxPerson, label.person);
        });
    std::vector<bool> seen(maxPerson + 1, false);
    for (const TContactLabel& l : book.labels)
        if (!seen[l.person]) {
            seen[l.person] = true;
            ++book.persons;
        }
}

struct TQuality {
    size_t toGo = 0, listed = 0, correct = 0, ticked = 0, tickedCorrect = 0;
    size_t copies[nzCount] = {}, found[nzCount] = {};
    size_t wrongBy[laCount] = {};
};

// Ticked on the review page at first.
bool Ticked(const SFAddrRec& r) {
    return DupCertainty(&r) == TDupCertainty::Sure;
}

TQuality Measure(const TBook& book) {
    TQuality q;
    q.toGo = book.records.size() - book.persons;
    std::vector<const SFAddrRec*> rep(book.records.size());
    for (size_t i = 0; i < book.records.size(); ++i) {
        const SFAddrRec& r = *book.records[i];
        rep[i] = &r;
        if (!(r.Flags & mkDuplicate))
            continue;
        ++q.listed;
        const bool ticked = Ticked(r);
        q.ticked += ticked;
        if (!r.KeptRecord)
            continue;
        rep[i] = r.KeptRecord;
        const TContactLabel& mine = book.labels[i];
        const TContactLabel& kept = book.labels[book.index.at(r.KeptRecord)];
        if (mine.person == kept.person) {
            ++q.correct;
            q.tickedCorrect += ticked;
        } else {
            ++q.wrongBy[mine.lookAlike != laNone ? mine.lookAlike : kept.lookAlike];
        }
    }
    // Per noise: a copy is found when it ends in one group with another
    // record of its person.
    std::unordered_map<uint64_t, uint32_t> together;
    auto key = [&](size_t i) {
        return (static_cast<uint64_t>(book.labels[i].person) << 32) ^
               static_cast<uint64_t>(book.index.at(rep[i]));
    };
    for (size_t i = 0; i < book.records.size(); ++i)
        ++together[key(i)];
    for (size_t i = 0; i < book.records.size(); ++i) {
        const TNoise noise = book.labels[i].noise;
        if (noise == nzOriginal)
            continue;
        ++q.copies[noise];
        q.found[noise] += together[key(i)] > 1;
    }
    return q;
}

double Ratio(size_t a, size_t b) {
    return b ? static_cast<double>(a) / static_cast<double>(b) : 1.0;
}

void Report(const TWay& way, size_t count, const TQuality& q, double seconds, long heldAfter,
            size_t peak) {
    std::printf("\n== %s records, %zu contacts: %.3f s (median of %d)", way.name, count, seconds,
                g_nRuns);
    if (peak)
        std::printf(", peak %.1f B/record", static_cast<double>(peak) / count);
    std::printf(", held after the run %.1f B/record\n", static_cast<double>(heldAfter) / count);
    if (way.peakBytes)
        std::printf("   pairs scored %llu, phone numbers read %llu; last run: keys %.2f s, "
                    "pairs %.2f s, clusters %.2f s\n",
                    static_cast<unsigned long long>(g_similarStats.nPairs),
                    static_cast<unsigned long long>(g_similarStats.nPhoneParses),
                    g_similarStats.prepareSeconds, g_similarStats.pairSeconds,
                    g_similarStats.listSeconds);
    if (count >= kTimeOnly)
        return;
    std::printf("   %-22s %8s %8s %8s\n", "noise", "copies", "found", "recall");
    for (int n = nzExactCopy; n < nzCount; ++n) {
        std::printf("   %-22s %8zu %8zu %8.3f\n", NoiseName(static_cast<TNoise>(n)), q.copies[n],
                    q.found[n], Ratio(q.found[n], q.copies[n]));
    }
    std::printf("   overall: should go %zu, listed %zu, correct %zu: recall %.3f, precision "
                "%.4f\n",
                q.toGo, q.listed, q.correct, Ratio(q.correct, q.toGo), Ratio(q.correct, q.listed));
    std::printf("   ticked %zu, of them correct %zu: precision among ticked %.4f\n", q.ticked,
                q.tickedCorrect, Ratio(q.tickedCorrect, q.ticked));
    std::printf("   wrong pairs: %zu namesake, %zu family, %zu colleague, %zu other\n",
                q.wrongBy[laNamesake], q.wrongBy[laFamily], q.wrongBy[laColleague],
                q.wrongBy[laNone]);
}

void RunSize(size_t count) {
    TBook book;
    Load(count, book);
    std::printf("\n%zu contacts of %zu people (%zu records should go)\n", count, book.persons,
                count - book.persons);
    for (const TWay& way : kWays) {
        if (!std::strstr(way.name, g_szWays))
            continue;
        way.rules(AppSettings);
        std::vector<double> seconds;
        long held = 0;
        size_t peak = 0;
        for (int run = 0; run < g_nRuns; ++run) {
            CrmData.AddrDupList->RemoveAll(false);
            malloc_trim(0);
            const size_t before = HeapInUse();
            const auto start = std::chrono::steady_clock::now();
            way.find();
            seconds.push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            // The duplicate list's nodes stay with the results: not counted.
            const size_t listBytes = CrmData.AddrDupList->GetCount() * 3 * sizeof(void*);
            held = static_cast<long>(HeapInUse()) - static_cast<long>(before) -
                   static_cast<long>(listBytes);
            if (way.peakBytes)
                peak = std::max(peak, way.peakBytes());
        }
        Report(way, count, Measure(book), Median(seconds), std::max(0L, held), peak);
    }
    FreeCrmData();
}

} // namespace

int main(int argc, char** argv) {
    std::vector<size_t> sizes = {50000, 200000, 1000000};
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) {
            g_nRuns = std::max(1, std::atoi(argv[++i]));
        } else if (!std::strcmp(argv[i], "--ways") && i + 1 < argc) {
            g_szWays = argv[++i];
        } else if (!std::strcmp(argv[i], "--seed") && i + 1 < argc) {
            g_nSeed = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (!std::strcmp(argv[i], "--sizes") && i + 1 < argc) {
            sizes.clear();
            for (char* p = argv[++i]; *p;) {
                sizes.push_back(std::strtoul(p, &p, 10));
                if (*p == ',')
                    ++p;
            }
        } else {
            std::fprintf(stderr,
                         "usage: %s [--runs N] [--sizes a,b,...] [--seed N] [--ways TEXT]\n",
                         argv[0]);
            return 2;
        }
    }
    for (size_t count : sizes)
        RunSize(count);
    return 0;
}

/*
 * Finds records that stand for the same contact, event or task and fills the kind's duplicate
 * list. For contacts, keys are made on two threads (pooled name ids, e-mail and address hashes,
 * phone tails), tagged blocking entries built from them are sorted, and pairs within a block that
 * reach the listing score are joined by union-find. For events and tasks, records with equal
 * normalised keys are joined. Both paths end in ListClusters, which keeps the newest record of
 * each cluster and flags and lists the rest. The Explain functions score or compare just two
 * records the same way.
 */
#include "match/DupSimilar.h"

#include "match/DupProgress.h"

#include "Apputil.h"
#include "CrmData.h"
#include "match/DupHash.h"
#include "match/DupKept.h"
#include "match/DupKind.h"
#include "match/DupNames.h"
#include "match/DupNormalize.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

// Returned for a pair of different kinds, different names or different birth dates; the evidence
// alone can sink a score only to -6 (e-mail -4, phones -2), so this stays below every threshold.
constexpr double kRuledOut = -1000;
// Marks a cluster root that has no kept record yet in ListClusters.
constexpr uint32_t kNone = UINT32_MAX;
// Blocks up to this size are compared pair by pair; larger ones (a company's
// main line) each record with the next kWindow records of the block.
constexpr size_t kWholeBlock = 32;
// For a block of 100 records, each is paired with at most the next 16, about 1500 pairs rather
// than the 4950 of every pair.
constexpr size_t kWindow = 16;

// Which contact fields the rules compare.
struct TAddrRules {
    // names is set when any of the three name ticks is set.
    bool names, email, phone, address, birthday, department, title;
    // Decides the listing score (kDupListScore rather than 3) and whether name blocking needs an
    // address.
    bool Strong() const { return email || phone || address || birthday; }
    static TAddrRules From(const TAppSettings& s) {
        return {s.AddrDisplayName || s.AddrFirstName || s.AddrLastName,
                s.AddrEmail,
                s.AddrPhone,
                s.AddrAddress,
                s.AddrBirthday,
                s.AddrDepartment,
                s.AddrTitle};
    }
};

// Normalised names, each kept once. Ids carry the pool's tag in their top bit,
// so that the keys of two threads can be made with a pool each.
class TNamePool {
public:
    // Slot 0 holds an empty name, so id 0 means no name and Name(0) gives an empty text.
    explicit TNamePool(uint32_t tag = 0) : m_nTag(tag) { m_Names.emplace_back(); }
    uint32_t Id(const std::string& name) {
        if (name.empty())
            return 0;
        // The new id is the index the name is about to get, with the tag or'ed in: the first name
        // added to pool 1 gets 1 | kTagBit; a name already present keeps its id.
        auto found = m_Ids.emplace(name, static_cast<uint32_t>(m_Names.size()) | m_nTag);
        if (found.second)
            m_Names.push_back(name);
        return found.first->second;
    }
    // The tag bit is masked off to index the vector.
    const std::string& Name(uint32_t id) const { return m_Names[id & ~kTagBit]; }
    // Each name's text, its place and its node in the map, roughly.
    size_t Bytes() const { return m_Names.size() * 96; }

    static constexpr uint32_t kTagBit = 1u << 31;

private:
    uint32_t m_nTag;
    std::vector<std::string> m_Names;
    std::unordered_map<std::string, uint32_t> m_Ids;
};

// The pools of both threads.
struct TNamePools {
    // The same name made by both threads gets two different ids, so unequal ids do not prove
    // unequal names; the scorer then compares the texts.
    TNamePool pools[2] = {TNamePool(0), TNamePool(TNamePool::kTagBit)};
    // The top bit of the id picks the pool that made it.
    const std::string& Name(uint32_t id) const { return pools[id >> 31].Name(id); }
    size_t Bytes() const { return pools[0].Bytes() + pools[1].Bytes(); }
};

// What a contact is compared by.
struct TAddrKey {
    // 0 means no name part.
    uint32_t given = 0, last = 0; // in the name pool
    // Hash of the normalised e-mail, 0 when the record has none, as DupTextHash gives 0 only for
    // the empty text.
    uint64_t email = 0;
    uint64_t address = 0; // street and postal code
    // Last 7 digits of the main, mobile and other phone, 0 for a phone with fewer digits.
    uint32_t tails[3] = {};
    bool hasMiddle = false;
};

// Builds keys, caching what repeats (given and last names).
class TAddrKeyMaker {
public:
    TAddrKeyMaker(const TAddrRules& rules, TNamePool& pool) : m_Rules(rules), m_Pool(pool) {}

    TAddrKey Make(const SFAddrRec& r) {
        TAddrKey k;
        if (m_Rules.names) {
            // Each View buffer is passed to Id, which copies it into the pool, before the next
            // View call overwrites it.
            const uint32_t first = m_Pool.Id(m_Normalizer.View(r.FirstName()));
            const uint32_t last = m_Pool.Id(m_Normalizer.View(r.LastName()));
            // Neither first nor last name has text after normalising, so the display name is split
            // instead.
            if (!first && !last) {
                const TPersonName name = SplitPersonName("", "", m_Normalizer.Text(r.Name()));
                k.given = m_Pool.Id(name.given);
                k.last = m_Pool.Id(name.last);
                k.hasMiddle = name.hasMiddle;
            } else {
                k.last = last;
                k.given = first;
                // A first-name field holding a blank is split again, keeping only its given part
                // and whether a middle part exists.
                const std::string& text = m_Pool.Name(first);
                if (text.find(' ') != std::string::npos) {
                    const TPersonName split = SplitPersonName(text, "", "");
                    k.given = m_Pool.Id(split.given);
                    k.hasMiddle = split.hasMiddle;
                }
            }
        }
        // The raw e-mail must be non-empty; an empty one leaves the hash 0, which is no evidence.
        if (m_Rules.email && r.Email()[0])
            k.email = DupTextHash(m_Normalizer.Email(r.Email()));
        if (m_Rules.phone) {
            const char* phones[3] = {r.Phone(), r.MobilePhone(), r.OtherPhone()};
            for (int i = 0; i < 3; ++i)
                k.tails[i] = DupPhoneTail(phones[i]);
        }
        // The street must be non-empty; an empty postal code hashes to 0 and leaves the street
        // hash unchanged before mixing.
        if (m_Rules.address && r.MailingStreet()[0]) {
            const uint64_t street = DupTextHash(m_Normalizer.View(r.MailingStreet()));
            k.address = DupMix(street ^ DupTextHash(m_Normalizer.View(r.MailingPostalCode())));
        }
        return k;
    }

    size_t Bytes() const { return m_Normalizer.Bytes(); }

    TDupNormalizer& Normalizer() { return m_Normalizer; }

private:
    TAddrRules m_Rules;
    TNamePool& m_Pool;
    TDupNormalizer m_Normalizer;
};

// Scores contact pairs. Phone numbers whose last digits agree are read by
// libphonenumber only when the answer can change the outcome.
class TAddrScorer {
public:
    // The scorer borrows the first maker's normaliser, which is only used on the calling thread
    // after the key thread has joined.
    TAddrScorer(const TAddrRules& rules, const TNamePools& pool, TDupNormalizer& normalizer,
                const TDupPhones& phones)
        : m_Rules(rules), m_Pool(pool), m_Normalizer(normalizer), m_Phones(phones) {}

    // The score; why (when asked) tells the evidence. Phones whose last digits
    // agree are read only when that decides whether the score reaches
    // threshold (always when why is asked).
    double Score(const SFAddrRec& ra, const TAddrKey& a, const SFAddrRec& rb, const TAddrKey& b,
                 std::string* why, double threshold) {
        // Records of different kinds never pair.
        if (ra.ObjectKind != rb.ObjectKind)
            return kRuledOut;
        std::string evidence;
        auto add = [&evidence](const std::string& what) {
            if (!evidence.empty())
                evidence += "; ";
            evidence += what;
        };
        double score = 0;
        std::string nameWhy; // told last, after the stronger evidence
        if (m_Rules.names) {
            std::string how;
            TNameMatch match = TNameMatch::Same;
            // Equal ids and middle flags give Same without comparing texts; two empty names give
            // Unknown.
            if (a.given != b.given || a.last != b.last || a.hasMiddle != b.hasMiddle) {
                const TPersonName na{m_Pool.Name(a.given), m_Pool.Name(a.last), a.hasMiddle};
                const TPersonName nb{m_Pool.Name(b.given), m_Pool.Name(b.last), b.hasMiddle};
                match = ComparePersonNames(na, nb, why ? &how : nullptr);
            } else if (!a.given && !a.last) {
                match = TNameMatch::Unknown;
            }
            switch (match) {
            case TNameMatch::Conflict:
                if (why)
                    *why = "different names";
                return kRuledOut;
            case TNameMatch::Same:
                score += 3;
                if (why)
                    nameWhy = "same name";
                break;
            case TNameMatch::Variant:
                score += 2;
                if (why)
                    nameWhy =
                        std::string("name: ") + ra.Name() + " ~ " + rb.Name() + " (" + how + ")";
                break;
            case TNameMatch::Weak:
                score += 1;
                if (why)
                    nameWhy =
                        std::string("name: ") + ra.Name() + " ~ " + rb.Name() + " (" + how + ")";
                break;
            case TNameMatch::Unknown:
                break;
            }
        }
        if (m_Rules.email && a.email && b.email) {
            // A same name (3) plus the same e-mail (6) gives 9, past the sure score 8; a different
            // e-mail takes 4 off.
            score += a.email == b.email ? 6 : -4;
            if (why)
                add(a.email == b.email ? "same e-mail" : "different e-mails");
        }
        // Different addresses cost nothing; only equal ones add 3.
        if (m_Rules.address && a.address && b.address && a.address == b.address) {
            score += 3;
            if (why)
                add("same address");
        }
        // A zero birth date is unknown; two known but different dates rule the pair out, whatever
        // else agrees.
        if (m_Rules.birthday && ra.BirthDate != 0 && rb.BirthDate != 0) {
            if (ra.BirthDate != rb.BirthDate) {
                if (why)
                    *why = "different birth dates";
                return kRuledOut;
            }
            score += 2;
            if (why)
                add("same birth date");
        }
        // SameText is false when either text is empty, so empty fields are no evidence.
        if (m_Rules.department && SameText(ra.Department(), rb.Department())) {
            score += 0.5;
            if (why)
                add("same department");
        }
        if (m_Rules.title && SameText(ra.Title(), rb.Title())) {
            score += 0.5;
            if (why)
                add("same job title");
        }
        if (m_Rules.phone) {
            // A tail counts as shared only when non-zero and found among any of the other record's
            // three tails.
            bool anyA = false, anyB = false, tailShared = false;
            for (int i = 0; i < 3; ++i) {
                anyA |= a.tails[i] != 0;
                anyB |= b.tails[i] != 0;
                for (int j = 0; j < 3; ++j)
                    tailShared |= a.tails[i] && a.tails[i] == b.tails[j];
            }
            // Both records have phones but no tail in common: 2 points off.
            if (anyA && anyB && !tailShared) {
                score -= 2;
                if (why)
                    add("different phones");
            } else if (tailShared) {
                // With threshold 6, a score of 3 gives 3 < 6 and 7 ≥ 6, so the phones are read; at
                // 1 (reaching 5) or at 6 the outcome is the same either way, and the 4 points are
                // added unread.
                const bool decides = score < threshold && score + 4 >= threshold;
                if (!(why || decides) || SamePhone(ra, a, rb, b)) {
                    score += 4;
                    if (why)
                        add("same phone");
                }
            }
        }
        // Name evidence goes last, after the stronger evidence.
        if (why) {
            if (!nameWhy.empty())
                add(nameWhy);
            *why = evidence;
        }
        return score;
    }

    uint64_t Parses() const { return m_nParses; }

private:
    // Both texts are normalised again on each call; nothing is cached here.
    bool SameText(const char* x, const char* y) {
        if (!x[0] || !y[0])
            return false;
        return m_Normalizer.Text(x) == m_Normalizer.Text(y);
    }

    bool SamePhone(const SFAddrRec& ra, const TAddrKey& a, const SFAddrRec& rb, const TAddrKey& b) {
        const char* pa[3] = {ra.Phone(), ra.MobilePhone(), ra.OtherPhone()};
        const char* pb[3] = {rb.Phone(), rb.MobilePhone(), rb.OtherPhone()};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                // Only phone pairs whose tails agree are looked at.
                if (!a.tails[i] || a.tails[i] != b.tails[j])
                    continue;
                // The same digits written the same way (both with a country
                // code or both without) are one number whatever the spacing.
                if ((pa[i][0] == '+') == (pb[j][0] == '+') && Digits(pa[i]) == Digits(pb[j]))
                    return true;
                // Each reading counts two parses, whether or not either succeeds.
                std::string ea, eb;
                m_nParses += 2;
                const bool okA = m_Phones.E164(pa[i], ea);
                const bool okB = m_Phones.E164(pb[j], eb);
                // Numbers libphonenumber cannot read compare by their digits.
                if ((okA && okB) ? ea == eb : Digits(pa[i]) == Digits(pb[j]))
                    return true;
            }
        return false;
    }

    // Keeps the ASCII digits only: "+49 (30) 123-456" gives "4930123456".
    static std::string Digits(const char* text) {
        std::string out;
        for (; *text; ++text)
            if (*text >= '0' && *text <= '9')
                out += *text;
        return out;
    }

    TAddrRules m_Rules;
    const TNamePools& m_Pool;
    TDupNormalizer& m_Normalizer;
    const TDupPhones& m_Phones;
    uint64_t m_nParses = 0;
};

// Each root is the smallest index in its set, as Join hangs the larger root under the smaller.
class TUnionFind {
public:
    explicit TUnionFind(uint32_t n) : m_Parent(n) {
        for (uint32_t i = 0; i < n; ++i)
            m_Parent[i] = i;
    }
    uint32_t Find(uint32_t x) {
        while (m_Parent[x] != x) {
            // Path halving: each visited node is pointed at its grandparent, shortening later
            // finds.
            m_Parent[x] = m_Parent[m_Parent[x]];
            x = m_Parent[x];
        }
        return x;
    }
    void Join(uint32_t a, uint32_t b) {
        a = Find(a);
        b = Find(b);
        if (a != b)
            m_Parent[std::max(a, b)] = std::min(a, b);
    }
    size_t Bytes() const { return m_Parent.capacity() * sizeof(uint32_t); }

private:
    std::vector<uint32_t> m_Parent;
};

// True when p stays rather than q: newer, or as new and earlier. A NaN time
// is older than any.
template <class TRec> bool Newer(const TRec& p, uint32_t pi, const TRec& q, uint32_t qi) {
    // A NaN time becomes minus infinity, so any real time wins over it.
    const double tp = std::isnan(p.LastModificationTime) ? -HUGE_VAL : p.LastModificationTime;
    const double tq = std::isnan(q.LastModificationTime) ? -HUGE_VAL : q.LastModificationTime;
    // Equal times keep the earlier index: p at 3 and q at 7 with the same time keep p.
    return tp > tq || (tp == tq && pi < qi);
}

template <class TRec> std::vector<TRec*> Records() {
    std::vector<TRec*> records;
    // Reserves only when the collection is known; otherwise the vector grows as it fills.
    if (const auto* collection = TDupKind<TRec>::Util()->GetCollection())
        records.reserve(collection->GetRecordCount());
    for (TRec* r = TDupKind<TRec>::First(); r; r = TDupKind<TRec>::Next()) {
        // Flags and KeptRecord of an earlier run are cleared on every record, listed or not.
        r->Flags &= ~kDupRunFlags;
        r->KeptRecord = nullptr;
        records.push_back(r);
    }
    return records;
}

// Lists the clusters: each member but the kept one, in collection order.
// sure(i, kept) tells whether a member is sure.
template <class TRec, class Sure>
void ListClusters(std::vector<TRec*>& records, TUnionFind& sets, CxList& list, Sure sure) {
    // kept is indexed by the root, which is always below n.
    const uint32_t n = static_cast<uint32_t>(records.size());
    std::vector<uint32_t> kept(n, kNone);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t root = sets.Find(i);
        // The first member of a cluster seen becomes kept until a newer one displaces it.
        if (kept[root] == kNone || Newer(*records[i], i, *records[kept[root]], kept[root]))
            kept[root] = i;
    }
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t k = kept[sets.Find(i)];
        if (k == i)
            continue;
        TRec& r = *records[i];
        r.Flags |= mkDuplicate | mkSimilar;
        // sure gets the member's and the kept record's indexes; an unsure member is still listed.
        if (!sure(i, k))
            r.Flags |= mkUnsure;
        r.KeptRecord = records[k];
        list.Add(&r);
    }
}

} // namespace

bool FindAddrSimilar(TDupSimilarStats* stats) {
    CxList* list = CrmData.AddrDupList;
    if (!CrmData.AddrUtil || !list)
        return false;
    TDupSimilarStats own;
    // Results go to the caller's stats when given, else to a local that is discarded.
    TDupSimilarStats& out = stats ? *stats : own;
    out = TDupSimilarStats();
    list->RemoveAll(false);
    std::vector<SFAddrRec*> records = Records<SFAddrRec>();
    const uint32_t n = static_cast<uint32_t>(records.size());
    out.nRecords = n;
    DupProgress(0);
    using TClock = std::chrono::steady_clock;
    auto since = [](TClock::time_point t) {
        return std::chrono::duration<double>(TClock::now() - t).count();
    };
    auto start = TClock::now();

    const TAddrRules rules = TAddrRules::From(AppSettings);
    TNamePools pools;
    // One maker per thread, each with its own pool and normaliser, as the normaliser is not
    // thread-safe.
    TAddrKeyMaker makers[2] = {TAddrKeyMaker(rules, pools.pools[0]),
                               TAddrKeyMaker(rules, pools.pools[1])};
    const TDupPhones phones(DupPhoneRegion(AppSettings.PhoneRegion));
    std::vector<TAddrKey> keys(n);
    // The keys on two threads, a half of the records each; the progress is
    // told from this one.
    const uint32_t half = n / 2;
    // An exception on the second thread is stored and thrown again here only after join.
    std::exception_ptr failed;
    std::thread second([&] {
        try {
            for (uint32_t i = half; i < n; ++i)
                keys[i] = makers[1].Make(*records[i]);
        } catch (...) {
            failed = std::current_exception();
        }
    });
    for (uint32_t i = 0; i < half; ++i) {
        // Progress runs from 0 to 50 over this half, told every 65536 records.
        if (i % 65536 == 0)
            DupProgress(static_cast<int>(uint64_t(i) * 50 / std::max<uint32_t>(half, 1)));
        keys[i] = makers[0].Make(*records[i]);
    }
    second.join();
    if (failed)
        std::rethrow_exception(failed);
    // Blocking entries: (tagged key, record).
    std::vector<std::pair<uint64_t, uint32_t>> blocks;
    blocks.reserve(static_cast<size_t>(n) * 2);
    // Hashes are cut to 61 bits so the top three bits can tag the key's kind: 1 e-mail, 2 phone
    // tail, 3 name, 4 name with address; keys of different kinds never share a block.
    constexpr uint64_t kHashBits = (uint64_t(1) << 61) - 1;
    for (uint32_t i = 0; i < n; ++i) {
        const TAddrKey& k = keys[i];
        if (k.email)
            blocks.emplace_back((uint64_t(1) << 61) | (k.email & kHashBits), i);
        for (uint32_t tail : k.tails)
            if (tail)
                blocks.emplace_back((uint64_t(2) << 61) | tail, i);
        // A name block is made only when names are compared, the record has one, and either the
        // address is compared or no strong field is.
        if (rules.names && (k.given || k.last) && (rules.address || !rules.Strong())) {
            // With strong fields compared, a record without an address gets no name block.
            if (rules.Strong() && !k.address)
                continue;
            // The name in any order and with any variant of the given name,
            // with the address when one is compared.
            const std::string g(NameVariantKey(pools.Name(k.given)));
            const std::string& l = pools.Name(k.last);
            // Ordering the two parts makes given "john", last "smith" and given "smith", last
            // "john" both "john|smith".
            const uint64_t name = DupTextHash(std::min(g, l) + "|" + std::max(g, l));
            if (!rules.Strong())
                blocks.emplace_back((uint64_t(3) << 61) | (name & kHashBits), i);
            else
                blocks.emplace_back((uint64_t(4) << 61) | (DupMix(name ^ k.address) & kHashBits),
                                    i);
        }
    }
    // Sorting puts equal keys together, and within a key orders records by index.
    std::sort(blocks.begin(), blocks.end());
    DupProgress(60);
    out.prepareSeconds = since(start);
    start = TClock::now();

    TAddrScorer scorer(rules, pools, makers[0].Normalizer(), phones);
    TUnionFind sets(n);
    // With only names, department and title compared, a same name alone (3) lists a pair.
    const double listScore = rules.Strong() ? kDupListScore : 3;
    // Estimated bytes of the run's largest structures; the kept vector of ListClusters is added at
    // the end.
    size_t peak = keys.capacity() * sizeof(TAddrKey) + blocks.capacity() * sizeof(blocks[0]) +
                  sets.Bytes() + pools.Bytes() + makers[0].Bytes() + makers[1].Bytes() +
                  records.capacity() * sizeof(void*);
    auto tryPair = [&](uint32_t i, uint32_t j) {
        // Pairs already in one cluster are neither scored nor counted; a pair that failed may be
        // scored again from another block.
        if (sets.Find(i) == sets.Find(j))
            return;
        ++out.nPairs;
        // Passing listScore lets the scorer skip phone parsing when it cannot change whether the
        // pair joins.
        if (scorer.Score(*records[i], keys[i], *records[j], keys[j], nullptr, listScore) >=
            listScore)
            sets.Join(i, j);
    };
    for (size_t begin = 0; begin < blocks.size();) {
        size_t end = begin + 1;
        while (end < blocks.size() && blocks[end].first == blocks[begin].first)
            ++end;
        const size_t size = end - begin;
        for (size_t x = begin; x < end; ++x) {
            // A block of 40 pairs each entry with at most the next 16 of its block; one of 32 or
            // fewer pairs all.
            const size_t last = size <= kWholeBlock ? end : std::min(end, x + 1 + kWindow);
            for (size_t y = x + 1; y < last; ++y)
                tryPair(blocks[x].second, blocks[y].second);
        }
        begin = end;
    }
    // Swapping with an empty vector frees the blocks before listing.
    std::vector<std::pair<uint64_t, uint32_t>>().swap(blocks);
    DupProgress(90);
    out.pairSeconds = since(start);
    start = TClock::now();

    ListClusters(records, sets, *list, [&](uint32_t i, uint32_t k) {
        // Each member is scored again against its kept record; members that joined through others
        // may fall below the sure score.
        return scorer.Score(*records[i], keys[i], *records[k], keys[k], nullptr, kDupSureScore) >=
               kDupSureScore;
    });
    out.nPhoneParses = scorer.Parses();
    // n * 4 bytes for the kept vector of ListClusters.
    out.nPeakBytes = peak + static_cast<size_t>(n) * sizeof(uint32_t);
    out.listSeconds = since(start);
    DupProgress(100);
    return true;
}

namespace {

// The compared texts of an event or a task, normalised, and the rest of the
// compared members as the identical way compares them.
template <class TRec> struct TPlainKey;

template <> struct TPlainKey<SFDateRec> {
    static bool Make(const TAppSettings& s, TDupNormalizer& norm, const SFDateRec& r,
                     std::string& key) {
        // Each ticked text ends with '\x1f', so "ab" then "c" and "a" then "bc" give different
        // keys.
        if (s.DateSubject)
            key += norm.Text(r.Subject) + '\x1f';
        if (s.DateLocation)
            key += norm.Text(r.Location) + '\x1f';
        if (s.DateNote)
            key += norm.Text(r.Description.c_str()) + '\x1f';
        uint64_t fixed = 0;
        // A record whose fixed members give no hash gets no key and joins no cluster.
        if (!TDupKind<SFDateRec>::FixedHash(s, r, fixed))
            return false;
        char buf[24];
        // The fixed hash is written as 16 hex digits.
        std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(fixed));
        key += buf;
        return true;
    }
};

template <> struct TPlainKey<SFTaskRec> {
    static bool Make(const TAppSettings& s, TDupNormalizer& norm, const SFTaskRec& r,
                     std::string& key) {
        if (s.TaskSubject)
            key += norm.Text(r.Subject) + '\x1f';
        if (s.TaskImportance)
            key += norm.Text(r.Priority) + '\x1f';
        if (s.TaskNote)
            key += norm.Text(r.Description.c_str()) + '\x1f';
        uint64_t fixed = 0;
        if (!TDupKind<SFTaskRec>::FixedHash(s, r, fixed))
            return false;
        char buf[24];
        std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(fixed));
        key += buf;
        return true;
    }
};

// Records with equal keys form a cluster. The key hash only narrows: members
// are checked with their full keys against the first of their hash.
template <class TRec> bool FindPlainSimilar(TDupSimilarStats* stats) {
    CxList* list = TDupKind<TRec>::DupList();
    if (!TDupKind<TRec>::Util() || !list)
        return false;
    TDupSimilarStats own;
    TDupSimilarStats& out = stats ? *stats : own;
    out = TDupSimilarStats();
    list->RemoveAll(false);
    std::vector<TRec*> records = Records<TRec>();
    const uint32_t n = static_cast<uint32_t>(records.size());
    out.nRecords = n;
    DupProgress(0);
    TDupNormalizer norm;
    std::vector<std::pair<uint64_t, uint32_t>> hashes;
    hashes.reserve(n);
    std::string key;
    for (uint32_t i = 0; i < n; ++i) {
        key.clear();
        if (TPlainKey<TRec>::Make(AppSettings, norm, *records[i], key))
            hashes.emplace_back(DupTextHash(key), i);
    }
    std::sort(hashes.begin(), hashes.end());
    DupProgress(60);
    TUnionFind sets(n);
    std::string first;
    for (size_t begin = 0; begin < hashes.size();) {
        size_t end = begin + 1;
        while (end < hashes.size() && hashes[end].first == hashes[begin].first)
            ++end;
        // A hash held by one record has no pair to check.
        if (end - begin > 1) {
            first.clear();
            // This record's Make succeeded in the first pass, with the same settings, so its
            // result is not checked again.
            TPlainKey<TRec>::Make(AppSettings, norm, *records[hashes[begin].second], first);
            for (size_t x = begin + 1; x < end; ++x) {
                key.clear();
                TPlainKey<TRec>::Make(AppSettings, norm, *records[hashes[x].second], key);
                ++out.nPairs;
                if (key == first)
                    sets.Join(hashes[begin].second, hashes[x].second);
            }
        }
        begin = end;
    }
    out.nPeakBytes = hashes.capacity() * sizeof(hashes[0]) + sets.Bytes() +
                     records.capacity() * sizeof(void*) + static_cast<size_t>(n) * 4;
    std::vector<std::pair<uint64_t, uint32_t>>().swap(hashes);
    // Every member has a key equal to the first, so all count as sure.
    ListClusters(records, sets, *list, [](uint32_t, uint32_t) { return true; });
    DupProgress(100);
    return true;
}

template <class TRec> TDupExplanation ExplainPlain(const TRec& a, const TRec& b) {
    TDupNormalizer norm;
    std::string ka, kb;
    TDupExplanation e;
    // Both keys must be made, and equal, for the pair to count as the same.
    if (TPlainKey<TRec>::Make(AppSettings, norm, a, ka) &&
        TPlainKey<TRec>::Make(AppSettings, norm, b, kb) && ka == kb) {
        e.score = kDupSureScore;
        e.sure = true;
        e.why = "the same after case, accents, blanks and punctuation are set aside";
    } else {
        e.why = "different";
    }
    return e;
}

} // namespace

bool FindDateSimilar(TDupSimilarStats* stats) {
    return FindPlainSimilar<SFDateRec>(stats);
}

bool FindTaskSimilar(TDupSimilarStats* stats) {
    return FindPlainSimilar<SFTaskRec>(stats);
}

TDupExplanation ExplainAddrSimilar(const SFAddrRec& a, const SFAddrRec& b) {
    const TAddrRules rules = TAddrRules::From(AppSettings);
    TNamePools pools;
    // One maker and pool serve both records, so equal names get equal ids.
    TAddrKeyMaker maker(rules, pools.pools[0]);
    const TDupPhones phones(DupPhoneRegion(AppSettings.PhoneRegion));
    const TAddrKey ka = maker.Make(a);
    const TAddrKey kb = maker.Make(b);
    TAddrScorer scorer(rules, pools, maker.Normalizer(), phones);
    TDupExplanation e;
    // Asking for why makes the scorer read any phones whose tails agree.
    e.score = scorer.Score(a, ka, b, kb, &e.why, kDupSureScore);
    e.sure = e.score >= kDupSureScore;
    return e;
}

TDupExplanation ExplainDateSimilar(const SFDateRec& a, const SFDateRec& b) {
    return ExplainPlain(a, b);
}

TDupExplanation ExplainTaskSimilar(const SFTaskRec& a, const SFTaskRec& b) {
    return ExplainPlain(a, b);
}

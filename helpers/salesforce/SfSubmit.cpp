// Submit through the CRM's REST API. The marked records are read into the
// backup first (batches of queries on several connections at once), which also
// tells which changed since the load: those, a person account's contact and an
// account that still has contacts, opportunities or cases are left alone. The
// rest goes in requests of 200 ids with a result per record (or bulk jobs);
// what the CRM deletes along with a record (its cascadeDelete children) is read
// into the backup too and named. The marked records are read from the data
// file a window at a time for each of these steps (TargetWindows); between
// steps a record's state byte, its results line and the records deleted along
// with it wait in files of the data folder (SpillArray, RelatedSpill), so that
// the run's memory does not grow with the number of records.
#include "CxDebugUtil.h"
#include "DeleteBackup.h"
#include "HelperSession.h"
#include "HelperTargets.h"
#include "IsoDate.h"
#include "NoteIdMap.h"
#include "RecordMapping.h"
#include "RelatedSpill.h"
#include "SpillArray.h"
#include "SubmitReport.h"
#include "TargetWindows.h"
#include "salesforce/SfBackend.h"
#include "salesforce/SfBulkJob.h"
#include "salesforce/SfHttp.h"
#include "salesforce/SfJsonRow.h"
#include "salesforce/SfQuery.h"
#include "salesforce/SfQueryPool.h"
#include "salesforce/SfRest.h"
#include "salesforce/SfUrl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <simdjson.h>
#include <vector>

namespace {

constexpr size_t kIdsPerRequest = 200;
constexpr int kLockRetries = 3;
// A backup query names at most this many ids (about 5,400 characters once
// quoted and encoded) and this many characters of fields, so that its address
// stays well below the server's limit of 16,384.
constexpr size_t kBackupIdsPerQuery = kIdsPerRequest;
constexpr size_t kBackupFieldChars = 4000;
// The field values one task of the backup's queries reads at most (some
// hundred bytes each while held): 10 chunks of 200 tasks of 5 fields, one
// chunk of contacts of 60.
constexpr size_t kFieldValuesPerTask = 10000;
// The records of one bulk deletion job at most: its CSV of ids (some 2 MB)
// and its result lists are held whole while it runs.
constexpr size_t kRecordsPerJob = 100000;

std::string QuotedIdList(const TargetWindows& targets, const std::vector<size_t>& chunk) {
    std::string list;
    for (size_t i : chunk) {
        list += list.empty() ? "'" : ",'";
        list += targets.IdView(i);
        list += "'";
    }
    return list;
}

std::vector<std::vector<size_t>> Chunks(const std::vector<size_t>& all) {
    std::vector<std::vector<size_t>> chunks;
    for (size_t i = 0; i < all.size(); i += kIdsPerRequest)
        chunks.emplace_back(
            all.begin() + static_cast<std::ptrdiff_t>(i),
            all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), i + kIdsPerRequest)));
    return chunks;
}

// The fields of an object a backup reads, in groups of at most
// kBackupFieldChars characters, each group starting with Id; with modified,
// the first one also names LastModifiedDate, which tells whether a record
// changed since the load. Binary fields (an attachment's body) are left out: they come one
// record at a time.
std::vector<std::string> FieldGroups(const SfObjectInfo& info, bool modified,
                                     std::vector<std::string>& columns,
                                     std::set<std::string>& named) {
    std::vector<std::string> groups{modified ? "Id, LastModifiedDate" : "Id"};
    if (named.insert("Id").second)
        columns.emplace_back("Id");
    for (const SfFieldInfo& f : info.fields) {
        if (f.name == "Id" || f.type == "base64")
            continue;
        if (modified && f.name == "LastModifiedDate") {
            if (named.insert(f.name).second)
                columns.push_back(f.name);
            continue;
        }
        if (groups.back().size() + f.name.size() > kBackupFieldChars)
            groups.emplace_back("Id");
        groups.back() += ", " + f.name;
        if (named.insert(f.name).second)
            columns.push_back(f.name);
    }
    return groups;
}

class SfDeleter {
public:
    SfDeleter(HelperSession& s, SfRest& rest, const TargetWindows& targets, SubmitReport& report)
        : m_s(s), m_rest(rest), m_q(rest), m_targets(targets), m_report(report),
          m_spilledAlong(s.req.dataFolder) {}

    bool Query(const std::string& soql, SfFailure& failure,
               const std::function<void(simdjson::dom::element)>& onRecord) {
        return m_q.Query(soql, failure, onRecord);
    }

    // Accounts that still have related records stay; returns the others.
    bool CheckAccounts(const std::vector<size_t>& accounts, std::vector<size_t>& eligible,
                       SfFailure& failure) {
        for (const std::vector<size_t>& chunk : Chunks(accounts)) {
            std::map<std::string, long long> counts[3];
            const char* related[3] = {"Contact", "Opportunity", "Case"};
            bool counted = true;
            std::string why;
            for (int k = 0; k < 3 && counted; ++k) {
                const std::string soql = std::string("SELECT AccountId, COUNT(Id) FROM ") +
                                         related[k] + " WHERE AccountId IN (" +
                                         QuotedIdList(m_targets, chunk) + ") GROUP BY AccountId";
                SfFailure f;
                counted = Query(soql, f, [&](simdjson::dom::element r) {
                    std::string_view id;
                    int64_t n = 0;
                    if (r["AccountId"].get_string().get(id) == simdjson::SUCCESS &&
                        r["expr0"].get_int64().get(n) == simdjson::SUCCESS)
                        counts[k][std::string(id)] = n;
                });
                if (!counted) {
                    if (f.exitCode == kExitStopped || f.exitCode == kExitLogin) {
                        failure = f;
                        return false;
                    }
                    why = f.text;
                }
            }
            for (size_t i : chunk) {
                const std::string id(m_targets.IdView(i));
                if (!counted) {
                    Refuse(i, "NOT_CHECKED",
                           "Account " + id +
                               " was not deleted: its contacts, opportunities and cases could "
                               "not be counted: " +
                               why);
                    continue;
                }
                long long contacts = counts[0][id];
                // A person account's own contact goes with it: it is the same person.
                if (m_targets.IsPersonAccount(i) && contacts > 0)
                    --contacts;
                const long long opportunities = counts[1][id];
                const long long cases = counts[2][id];
                if (contacts > 0 || opportunities > 0 || cases > 0) {
                    Refuse(i, "HAS_RELATED_RECORDS",
                           "Account " + id +
                               " was not deleted: deleting it would also delete its " +
                               std::to_string(contacts) + " contacts, " +
                               std::to_string(opportunities) + " opportunities and " +
                               std::to_string(cases) + " cases.");
                    continue;
                }
                eligible.push_back(i);
            }
        }
        return true;
    }

    // Deletes the records: those of an object of bulk by a bulk job (of at
    // most kRecordsPerJob records), the others in requests of 200; false
    // when a request failed as a whole or a stop was asked for (the records
    // of later requests stay).
    bool DeleteAll(const std::vector<size_t>& indices, const std::set<std::string>& bulk,
                   SfFailure& failure) {
        std::map<std::string, std::vector<size_t>> byTable;
        std::vector<size_t> rest;
        for (size_t i : indices) {
            const std::string table = m_targets.Table(i);
            if (bulk.count(table))
                byTable[table].push_back(i);
            else
                rest.push_back(i);
        }
        for (const auto& [table, list] : byTable) {
            // A job's ids and results are held whole: a job takes a bounded part.
            for (size_t at = 0; at < list.size(); at += kRecordsPerJob) {
                if (m_s.state.StopRequested()) {
                    failure = Stopped();
                    return false;
                }
                const std::vector<size_t> part(
                    list.begin() + static_cast<std::ptrdiff_t>(at),
                    list.begin() +
                        static_cast<std::ptrdiff_t>(std::min(list.size(), at + kRecordsPerJob)));
                if (!BulkDelete(part, failure))
                    return false;
            }
        }
        for (const std::vector<size_t>& chunk : Chunks(rest)) {
            if (m_s.state.StopRequested()) {
                failure = Stopped();
                return false;
            }
            if (!DeleteChunk(chunk, failure))
                return false;
            m_done += chunk.size();
            m_s.progress.Set("Deleting " + std::string(m_s.req.KindWord()) + " in salesforce: " +
                             WithThousands(m_done) + " of " + WithThousands(m_total));
        }
        return true;
    }

    void SetTotal(size_t total) { m_total = total; }
    // Whether a deletion went out (its records may be gone).
    bool SentAny() const { return m_sentAny; }

    // Deletes the records of list (all of one object) by a bulk job. Their
    // lines say "unknown" before the job is created, so that a run that dies
    // leaves them named; then each gets what the job's results say. False
    // when the job could not be run to its end or a stop was asked for (the
    // job is then aborted: what it had not reached stays).
    bool BulkDelete(const std::vector<size_t>& list, SfFailure& failure) {
        if (!m_report.Sent(m_s, list, "sent to salesforce in a deletion job; no answer yet")) {
            failure = ResultsFailed();
            return false;
        }
        m_sentAny = true;
        m_s.progress.Set("Deleting " + std::string(m_s.req.KindWord()) +
                         " in salesforce: a deletion job of " + WithThousands(list.size()));
        SfBulkDeleteJob job(m_rest);
        // A job holds no ids before they are uploaded: one whose creation got
        // no answer cannot delete anything.
        if (!job.Create(m_targets.Table(list[0]), failure)) {
            for (size_t i : list)
                m_report.NotDeleted(i, "NOT_SENT",
                                    "the deletion job could not be created: " + failure.text);
            m_report.Flush(m_s);
            return false;
        }
        std::string csv = "Id\n";
        csv.reserve(list.size() * 19 + 3);
        for (size_t i : list) {
            csv += m_targets.IdView(i);
            csv += '\n';
        }
        // A job whose upload or close failed may have started all the same:
        // once it is aborted (or found finished), its results say what it did;
        // otherwise nothing can be said of its records.
        SfFailure startFailure;
        const bool started = job.Submit(csv, failure);
        bool stopped = false;
        if (!started) {
            startFailure = failure;
            SfFailure f;
            if (!job.Abort(f) || !job.Finished()) {
                for (size_t i : list)
                    m_report.Unknown(i, "the deletion job may have started and could not be "
                                        "stopped: " +
                                            failure.text);
                m_report.Flush(m_s);
                return false;
            }
        } else {
            if (!job.Wait([this] { return m_s.state.StopRequested(); }, stopped, failure)) {
                m_report.Flush(m_s);
                return false;
            }
            if (stopped && !job.Abort(failure)) {
                m_report.Flush(m_s);
                return false;
            }
        }
        std::string().swap(csv);
        // The records by id, as places in list, and whether a result told of each.
        std::vector<uint32_t> byId(list.size());
        for (size_t p = 0; p < list.size(); ++p)
            byId[p] = static_cast<uint32_t>(p);
        std::sort(byId.begin(), byId.end(), [&](uint32_t a, uint32_t b) {
            return m_targets.IdView(list[a]) < m_targets.IdView(list[b]);
        });
        std::vector<char> told(list.size(), 0);
        // The job ends Failed or Aborted before it reaches these.
        const std::string why = job.ErrorMessage().empty() ? "" : ": " + job.ErrorMessage();
        const std::string unprocessed =
            job.State() == "Failed" ? "the deletion job failed before it reached this record" + why
                                    : "the deletion job was aborted before it reached this record";
        const bool read =
            ReadJobResults(job, "successfulResults", list, byId, told, failure,
                           [&](size_t i, const std::string&) { Done(i); }) &&
            ReadJobResults(job, "failedResults", list, byId, told, failure,
                           [&](size_t i, const std::string& error) { JobFailed(i, error); }) &&
            ReadJobResults(job, "unprocessedrecords", list, byId, told, failure,
                           [&](size_t i, const std::string&) {
                               m_report.NotDeleted(i, "NOT_PROCESSED", unprocessed);
                           });
        // An aborted job never processed a record its results do not name.
        for (size_t p = 0; p < list.size(); ++p) {
            const size_t i = list[p];
            if (!read || told[p])
                continue;
            if (job.State() != "Aborted")
                m_report.Unknown(i, "the deletion job did not report on this record");
            else if (!started)
                m_report.NotDeleted(i, "NOT_SENT",
                                    "the deletion job could not be started: " + startFailure.text);
            else
                m_report.NotDeleted(i, "NOT_PROCESSED", unprocessed);
        }
        if (!m_report.Flush(m_s)) {
            failure = ResultsFailed();
            return false;
        }
        if (!read)
            return false;
        m_done += list.size();
        if (!started) {
            failure = startFailure;
            return false;
        }
        if (stopped) {
            failure = Stopped();
            return false;
        }
        if (job.State() != "JobComplete") {
            failure = {"Salesforce ended the deletion job as " + job.State() + why +
                           "; see the results file for each record.",
                       kExitServer};
            return false;
        }
        return true;
    }

    // Every field the user may read of the records about to be deleted, and of
    // the records salesforce deletes along with them (the children the
    // describe marks cascadeDelete), read from salesforce and appended to
    // backup a query at a time; false with failure set, or with backup.Why()
    // set when the file could not be written. The same queries check the
    // records' state: one salesforce no longer returns, or changed since the
    // load, is refused and left out of the backup, as is one a later query of
    // its fields did not return (it cannot be backed up); kept holds the others.
    //
    // First the objects the records are of (in the order their first record
    // comes, so that the header names every field in the order the records
    // meet them): every object's fields are known before the first record is
    // read, and the header is written with it.
    bool PrepareBackup(const std::vector<std::string>& tables, BackupWriter& backup,
                       SfFailure& failure) {
        m_tables = tables;
        m_groupsOf.clear();
        m_cascadesOf.clear();
        std::vector<std::string> columns;
        std::set<std::string> named;
        for (const std::string& table : m_tables) {
            const SfObjectInfo* info = nullptr;
            if (!m_q.Describe(table, info, failure))
                return false;
            m_groupsOf.push_back(FieldGroups(*info, true, columns, named));
            std::vector<Cascade>& cascades = m_cascadesOf.emplace_back();
            for (const SfChildRelationship& c : info->children) {
                if (!c.cascadeDelete)
                    continue;
                bool readable = false;
                std::string why;
                if (!m_q.Readable(c, false, readable, why, failure))
                    return false;
                const SfObjectInfo* child = nullptr;
                if (!readable || !m_q.Describe(c.childObject, child, failure)) {
                    if (!why.empty())
                        NotCounted(c, why);
                    continue;
                }
                cascades.push_back({c, FieldGroups(*child, false, columns, named)});
            }
        }
        // A record deleted along says with which record, and by which field.
        bool along = false;
        for (const std::vector<Cascade>& cascades : m_cascadesOf)
            along = along || !cascades.empty();
        for (const char* extra : {"DeletedWithId", "RelatedField"})
            if (along && named.insert(extra).second)
                columns.emplace_back(extra);
        backup.SetColumns(std::move(columns));
        return true;
    }

    // The records of indices (one window) read and appended to backup, after
    // PrepareBackup named every object they may be of; kept gets those
    // backed up.
    bool BackupWindow(const std::vector<size_t>& indices, BackupWriter& backup,
                      std::vector<size_t>& kept, SfFailure& failure) {
        std::vector<std::pair<std::string, std::vector<size_t>>> byTable;
        for (const std::string& table : m_tables)
            byTable.push_back({table, {}});
        for (size_t i : indices) {
            const std::string table = m_targets.Table(i);
            auto it = std::find_if(byTable.begin(), byTable.end(),
                                   [&](const auto& entry) { return entry.first == table; });
            if (it != byTable.end())
                it->second.push_back(i);
        }
        const std::vector<std::vector<std::string>>& groupsOf = m_groupsOf;
        const std::vector<std::vector<Cascade>>& cascadesOf = m_cascadesOf;

        // The queries run on several connections at once; their records go
        // to the backup in the order of the chunks, a chunk at a time.
        // A task of the pool reads a few chunks of 200 records of one object,
        // in one request where there are several: as many as a batch of
        // queries takes, and no more field values than kFieldValuesPerTask.
        struct Task {
            size_t table;
            size_t at;     // its first record in the object's list
            size_t chunks; // of kBackupIdsPerQuery records
        };
        std::vector<Task> tasks;
        for (size_t t = 0; t < byTable.size(); ++t) {
            size_t fields = 0;
            for (const std::string& group : groupsOf[t])
                fields += static_cast<size_t>(std::count(group.begin(), group.end(), ',')) + 1;
            const size_t perTask =
                std::max<size_t>(1, std::min(SfQuerier::kQueriesPerBatch / groupsOf[t].size(),
                                             kFieldValuesPerTask / (kBackupIdsPerQuery * fields)));
            const size_t size = byTable[t].second.size();
            for (size_t at = 0; at < size; at += perTask * kBackupIdsPerQuery)
                tasks.push_back(
                    {t, at,
                     std::min(perTask, (size - at + kBackupIdsPerQuery - 1) / kBackupIdsPerQuery)});
        }
        auto chunksOf = [&](const Task& task) {
            const std::vector<size_t>& list = byTable[task.table].second;
            std::vector<std::vector<size_t>> chunks;
            for (size_t c = 0; c < task.chunks; ++c) {
                const size_t from = task.at + c * kBackupIdsPerQuery;
                chunks.emplace_back(list.begin() + static_cast<std::ptrdiff_t>(from),
                                    list.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                       list.size(), from + kBackupIdsPerQuery)));
            }
            return chunks;
        };
        std::vector<std::vector<ChunkRead>> reads(tasks.size());
        SfQueryPool pool(m_rest, m_q, m_s.settings.queryConnections, [this] {
            return std::make_unique<SfHttp>(
                SfHttpTimeouts{m_s.settings.connectTimeoutS, m_s.settings.requestTimeoutS});
        });
        return pool.Run(
            tasks.size(),
            [&](size_t k, SfQuerier& q, SfFailure& f) {
                const size_t t = tasks[k].table;
                return ReadChunks(q, byTable[t].first, groupsOf[t], cascadesOf[t],
                                  chunksOf(tasks[k]), reads[k], f);
            },
            [&](size_t k, SfFailure& f) {
                const size_t t = tasks[k].table;
                std::vector<ChunkRead> read = std::move(reads[k]);
                const std::vector<std::vector<size_t>> chunks = chunksOf(tasks[k]);
                for (size_t c = 0; c < chunks.size(); ++c)
                    if (!StoreChunk(byTable[t].first, groupsOf[t].size(), cascadesOf[t], chunks[c],
                                    read[c], backup, kept, f))
                        return false;
                return true;
            },
            [this] { return m_s.state.StopRequested(); }, failure);
    }

    // Reads back the records deleted along with those of the places first to
    // end, met by the backup, for their deletion; false when they could not
    // be read (AlongWhy tells why).
    bool LoadAlong(size_t first, size_t end) { return m_spilledAlong.Load(first, end, m_along); }
    // Whether every record met along is set aside; why not, as a sentence.
    bool AlongOk() const { return m_spilledAlong.Ok(); }
    std::string AlongWhy() const {
        return std::string("the records deleted along could not be set aside in the data "
                           "folder: ") +
               std::strerror(m_spilledAlong.Error());
    }

    // The records salesforce deletes along with record i: its results line
    // names them once it is deleted.
    const std::vector<RelatedRecord>& Along(size_t i) const {
        static const std::vector<RelatedRecord> none;
        auto it = m_along.find(i);
        return it == m_along.end() ? none : it->second;
    }

private:
    // A relationship whose children go with their parent, and the fields of
    // the child object the backup reads.
    struct Cascade {
        SfChildRelationship relation;
        std::vector<std::string> groups;
    };
    // The fields of each record read, by Id.
    using Rows = std::map<std::string, std::vector<BackupField>>;

    // What the queries of a chunk of records returned: their fields, how many
    // of the field groups' queries returned each, and per cascade relationship
    // the children of those that may be deleted.
    struct ChunkRead {
        struct Along {
            bool read = false;
            std::string why; // not read: why, or empty when left out before
            Rows rows;
        };
        Rows rows;
        std::map<std::string, size_t> seen;
        std::vector<Along> along;
    };

    // The records of object whose field is one of the quoted values, every
    // field of the groups (each query repeating Id); false with failure set.
    // seen, when given, counts the queries that returned each record.
    static bool ReadRows(SfQuerier& q, const std::string& object,
                         const std::vector<std::string>& groups, const std::string& field,
                         const std::string& quoted, Rows& rows, SfFailure& failure,
                         std::map<std::string, size_t>* seen = nullptr) {
        for (size_t g = 0; g < groups.size(); ++g) {
            const std::string soql = "SELECT " + groups[g] + " FROM " + object + " WHERE " + field +
                                     " IN (" + quoted + ")";
            if (!q.Query(soql, failure,
                         [&](simdjson::dom::element r) { AddRow(r, g, rows, seen); }))
                return false;
        }
        return true;
    }

    // A record a query of field group g returned, into rows (counted in seen).
    static void AddRow(simdjson::dom::element r, size_t g, Rows& rows,
                       std::map<std::string, size_t>* seen) {
        const std::string id(JsonText(r, "Id"));
        simdjson::dom::object record;
        if (id.empty() || r.get_object().get(record) != simdjson::SUCCESS)
            return;
        std::vector<BackupField>& row = rows[id];
        if (seen)
            ++(*seen)[id];
        for (auto [key, value] : record)
            if (key != "attributes" && (g == 0 || key != "Id"))
                row.emplace_back(std::string(key), ValueText(value));
    }

    // Whether record i may go by what a chunk's queries returned of it.
    enum class Found { Yes, Gone, Changed, Incomplete };
    Found Check(size_t i, const ChunkRead& read, size_t groups) const {
        const std::string id(m_targets.IdView(i));
        auto row = read.rows.find(id);
        if (row == read.rows.end())
            return Found::Gone;
        auto it = std::find_if(row->second.begin(), row->second.end(),
                               [](const BackupField& f) { return f.first == "LastModifiedDate"; });
        double now = 0;
        if (it != row->second.end())
            IsoToAutomationDate(it->second.c_str(), &now);
        if (std::fabs(now - m_targets.LastModified(i)) > 0.5 / 86400.0)
            return Found::Changed;
        auto seen = read.seen.find(id);
        return seen == read.seen.end() || seen->second < groups ? Found::Incomplete : Found::Yes;
    }

    // On a connection of the pool: the records of chunk (of object) and the
    // children that go with those of them that may be deleted. False with
    // failure set when the run must end; a relationship that cannot be read
    // is told in the chunk's along.
    bool ReadChunks(SfQuerier& q, const std::string& object, const std::vector<std::string>& groups,
                    const std::vector<Cascade>& cascades,
                    const std::vector<std::vector<size_t>>& chunks, std::vector<ChunkRead>& reads,
                    SfFailure& failure) {
        reads.resize(chunks.size());
        if (chunks.size() == 1) {
            if (!ReadRows(q, object, groups, "Id", QuotedIdList(m_targets, chunks[0]),
                          reads[0].rows, failure, &reads[0].seen))
                return false;
        } else {
            // Every chunk's queries in as few requests as a batch allows.
            std::vector<std::string> soqls;
            for (const std::vector<size_t>& chunk : chunks) {
                const std::string quoted = QuotedIdList(m_targets, chunk);
                for (const std::string& group : groups)
                    soqls.push_back("SELECT " + group + " FROM " + object + " WHERE Id IN (" +
                                    quoted + ")");
            }
            for (size_t at = 0; at < soqls.size(); at += SfQuerier::kQueriesPerBatch) {
                const std::vector<std::string> part(
                    soqls.begin() + static_cast<std::ptrdiff_t>(at),
                    soqls.begin() + static_cast<std::ptrdiff_t>(
                                        std::min(soqls.size(), at + SfQuerier::kQueriesPerBatch)));
                if (!q.QueryBatch(part, failure, [&](size_t k, simdjson::dom::element r) {
                        const size_t n = at + k;
                        ChunkRead& read = reads[n / groups.size()];
                        AddRow(r, n % groups.size(), read.rows, &read.seen);
                    }))
                    return false;
            }
        }
        for (size_t c = 0; c < chunks.size(); ++c)
            if (!ReadAlong(q, groups.size(), cascades, chunks[c], reads[c], failure))
                return false;
        return true;
    }

    // The children of those records of chunk that may be deleted, per
    // cascade relationship, into read.along.
    bool ReadAlong(SfQuerier& q, size_t groups, const std::vector<Cascade>& cascades,
                   const std::vector<size_t>& chunk, ChunkRead& read, SfFailure& failure) {
        std::vector<std::string> ids;
        for (size_t i : chunk)
            if (Check(i, read, groups) == Found::Yes)
                ids.emplace_back(m_targets.IdView(i));
        if (ids.empty())
            return true;
        std::sort(ids.begin(), ids.end());
        read.along.resize(cascades.size());
        for (size_t c = 0; c < cascades.size(); ++c) {
            const SfChildRelationship& r = cascades[c].relation;
            {
                std::lock_guard<std::mutex> lock(m_unreadableMutex);
                if (m_unreadable.count(r.childObject + "." + r.field))
                    continue;
            }
            SfFailure f;
            if (!ReadRows(q, r.childObject, cascades[c].groups, r.field, QuotedIds(ids),
                          read.along[c].rows, f)) {
                if (f.exitCode == kExitStopped || f.exitCode == kExitLogin) {
                    failure = f;
                    return false;
                }
                read.along[c].rows.clear();
                read.along[c].why = f.text;
                continue;
            }
            read.along[c].read = true;
        }
        return true;
    }

    // On the run's thread, in the chunks' order: refuses the records of
    // chunk that are gone, changed or incomplete, puts the others and their
    // children in the backup and adds them to kept. False when the backup
    // could not be written (backup.Why() says why).
    bool StoreChunk(const std::string& object, size_t groups, const std::vector<Cascade>& cascades,
                    const std::vector<size_t>& chunk, ChunkRead& read, BackupWriter& backup,
                    std::vector<size_t>& kept, SfFailure& failure) {
        std::map<std::string, size_t> indexOf;
        for (size_t i : chunk) {
            const std::string id(m_targets.IdView(i));
            switch (Check(i, read, groups)) {
            case Found::Gone:
                Refuse(i, "NOT_FOUND",
                       "Record " + id +
                           " is no longer in salesforce (or no longer visible to you) and was "
                           "not deleted.");
                continue;
            case Found::Changed:
                Refuse(i, "CHANGED",
                       "Record " + id +
                           " was changed in salesforce after it was loaded and was not deleted.");
                continue;
            case Found::Incomplete:
                Refuse(i, "NOT_BACKED_UP",
                       "Record " + id +
                           " was not deleted: not in the backup: salesforce did not return it "
                           "when it was read for the backup.");
                continue;
            case Found::Yes:
                break;
            }
            if (!backup.Add(object, read.rows[id]))
                return Unwritten(failure);
            kept.push_back(i);
            indexOf[id] = i;
        }
        for (size_t c = 0; c < read.along.size(); ++c) {
            const SfChildRelationship& r = cascades[c].relation;
            ChunkRead::Along& along = read.along[c];
            if (!along.read) {
                if (!along.why.empty())
                    NotCounted(r, along.why);
                continue;
            }
            for (auto& [id, fields] : along.rows) {
                auto pointer = std::find_if(fields.begin(), fields.end(), [&](const auto& field) {
                    return field.first == r.field;
                });
                auto it = pointer == fields.end() ? indexOf.end() : indexOf.find(pointer->second);
                if (it == indexOf.end())
                    continue;
                fields.emplace_back("DeletedWithId", std::string(m_targets.IdView(it->second)));
                fields.emplace_back("RelatedField", r.field);
                if (!backup.Add(r.childObject, fields))
                    return Unwritten(failure);
                m_spilledAlong.Add(it->second, {r.childObject, r.field, id});
            }
        }
        return true;
    }

    // The backup could not be written: backup.Why() tells the user why.
    static bool Unwritten(SfFailure& failure) {
        failure = {"The backup could not be written.", kExitBackup};
        return false;
    }

    void NotCounted(const SfChildRelationship& c, const std::string& why) {
        {
            std::lock_guard<std::mutex> lock(m_unreadableMutex);
            if (!m_unreadable.insert(c.childObject + "." + c.field).second)
                return;
        }
        m_s.errors.Add("The " + c.childObject + " records that salesforce deletes along (by " +
                       c.field + ") could not be read: " + why +
                       "; they are not counted or backed up.");
    }

    // The rows of one of a job's result lists, each record's index and its
    // sf__Error handed to onRecord once; byId orders the places of list by id,
    // told marks the places told.
    bool ReadJobResults(SfBulkDeleteJob& job, const char* kind, const std::vector<size_t>& list,
                        const std::vector<uint32_t>& byId, std::vector<char>& told,
                        SfFailure& failure,
                        const std::function<void(size_t, const std::string&)>& onRecord) {
        size_t idAt = 0, errorAt = 0;
        bool header = true;
        return job.Results(
            kind,
            [&](const std::vector<std::string>& row) {
                if (header) {
                    header = false;
                    idAt =
                        static_cast<size_t>(std::find(row.begin(), row.end(), "Id") - row.begin());
                    errorAt = static_cast<size_t>(std::find(row.begin(), row.end(), "sf__Error") -
                                                  row.begin());
                    return;
                }
                if (idAt >= row.size())
                    return;
                const std::string& id = row[idAt];
                auto it = std::lower_bound(byId.begin(), byId.end(), id,
                                           [&](uint32_t p, const std::string& value) {
                                               return m_targets.IdView(list[p]) < value;
                                           });
                if (it == byId.end() || m_targets.IdView(list[*it]) != id || told[*it])
                    return;
                told[*it] = 1;
                onRecord(list[*it], errorAt < row.size() ? row[errorAt] : std::string());
            },
            failure);
    }

    // A record the job could not delete: its sf__Error is "CODE:message".
    void JobFailed(size_t i, const std::string& error) {
        const size_t colon = error.find(':');
        std::string code = colon == std::string::npos ? error : error.substr(0, colon);
        std::string message = colon == std::string::npos ? "" : error.substr(colon + 1);
        for (const char* tail : {":--", " --", "--"})
            if (message.size() >= std::strlen(tail) &&
                message.compare(message.size() - std::strlen(tail), std::string::npos, tail) == 0)
                message.erase(message.size() - std::strlen(tail));
        m_report.NotDeleted(i, code, message);
        m_s.errors.Add(std::string(m_targets.IdView(i)) + ": " + code + ": " + message);
    }

    SfFailure Stopped() const {
        return {"Stopped on request; " + std::to_string(m_report.DeletedCount()) +
                    " records were deleted before the stop.",
                kExitStopped};
    }

    // The results file failed: nothing more is deleted, as it could not be told.
    SfFailure ResultsFailed() const {
        return {"The results file cannot be written; nothing more is deleted.", kExitResults};
    }

    void Done(size_t i) {
        m_report.Detail(i, {}, Along(i));
        m_report.Deleted(i);
        m_along.erase(i);
    }

    void Refuse(size_t i, const std::string& code, const std::string& text) {
        m_report.NotDeleted(i, code, text);
        m_s.errors.Add(text);
    }

    bool DeleteChunk(std::vector<size_t> pending, SfFailure& failure) {
        for (int round = 0; !pending.empty(); ++round) {
            std::string ids;
            for (size_t i : pending)
                ids += (ids.empty() ? "" : ",") + std::string(m_targets.IdView(i));
            if (!m_report.Sent(m_s, pending, "sent to salesforce; no answer yet")) {
                failure = ResultsFailed();
                return false;
            }
            m_sentAny = true;
            SfHttpResponse response;
            bool resent = false;
            if (!m_rest.Delete(SfRest::DataPath() + "/composite/sobjects?ids=" + ids +
                                   "&allOrNone=false",
                               response, failure, &resent)) {
                m_report.NoAnswer(m_s, pending, resent, failure.text);
                return false;
            }
            simdjson::dom::element root;
            simdjson::dom::array results;
            if (m_parser.parse(response.body).get(root) != simdjson::SUCCESS ||
                root.get_array().get(results) != simdjson::SUCCESS ||
                results.size() != pending.size()) {
                for (size_t i : pending)
                    m_report.Unknown(i, "salesforce's answer to the deletion was unreadable");
                m_report.Flush(m_s);
                failure = {"Salesforce answered a deletion of " + std::to_string(pending.size()) +
                               " records with an unreadable list of results; whether they "
                               "were deleted is not known (see the results file).",
                           kExitServer};
                return false;
            }
            // Results come in the order of the ids: matched by position, as a
            // failed entry may carry no id. One that names another id than
            // the one sent at its place makes the whole answer untrustworthy.
            size_t k = 0;
            for (simdjson::dom::element r : results) {
                const std::string_view id = JsonText(r, "id");
                if (!id.empty() && id != m_targets.IdView(pending[k])) {
                    for (size_t i : pending)
                        m_report.Unknown(i, "salesforce's answer named other records than "
                                            "the ones sent");
                    m_report.Flush(m_s);
                    failure = {"Salesforce answered a deletion of " +
                                   std::to_string(pending.size()) +
                                   " records with results for other records; whether they were "
                                   "deleted is not known (see the results file).",
                               kExitServer};
                    return false;
                }
                ++k;
            }
            std::vector<size_t> locked;
            k = 0;
            for (simdjson::dom::element r : results) {
                const size_t i = pending[k++];
                if (JsonBool(r, "success")) {
                    Done(i);
                    continue;
                }
                std::string_view code, message;
                simdjson::dom::array errors;
                if (r["errors"].get_array().get(errors) == simdjson::SUCCESS && errors.size() > 0) {
                    code = JsonText(errors.at(0).value_unsafe(), "statusCode");
                    message = JsonText(errors.at(0).value_unsafe(), "message");
                }
                if (code == "UNABLE_TO_LOCK_ROW" && round < kLockRetries) {
                    locked.push_back(i);
                    continue;
                }
                if (code == "ENTITY_IS_DELETED" && resent) {
                    // The first try went through; its answer was lost.
                    Done(i);
                    continue;
                }
                const std::string text = std::string(m_targets.IdView(i)) + ": " +
                                         std::string(code) + ": " + std::string(message);
                m_report.NotDeleted(i, std::string(code), std::string(message));
                m_s.errors.Add(text);
            }
            pending.swap(locked);
            if (!m_report.Flush(m_s)) {
                for (size_t i : pending)
                    m_report.NotDeleted(i, "UNABLE_TO_LOCK_ROW", "not tried again");
                failure = ResultsFailed();
                return false;
            }
            if (!pending.empty() && !m_rest.WaitBeforeRetry(round + 1)) {
                for (size_t i : pending)
                    m_report.NotDeleted(i, "UNABLE_TO_LOCK_ROW", "stopped before another try");
                failure = Stopped();
                return false;
            }
        }
        return true;
    }

    HelperSession& m_s;
    SfRest& m_rest;
    SfQuerier m_q;
    const TargetWindows& m_targets;
    SubmitReport& m_report;
    // The objects of the backup, and per object its field groups and the
    // relationships whose children go with its records (PrepareBackup).
    std::vector<std::string> m_tables;
    std::vector<std::vector<std::string>> m_groupsOf;
    std::vector<std::vector<Cascade>> m_cascadesOf;
    simdjson::dom::parser m_parser;
    // The records deleted along: all of them on disk, those of the window
    // being deleted in m_along.
    RelatedSpill m_spilledAlong;
    std::map<size_t, std::vector<RelatedRecord>> m_along;
    std::set<std::string> m_unreadable; // "Object.Field" of children not readable
    std::mutex m_unreadableMutex;       // m_unreadable is read by the pool's connections
    size_t m_done = 0;
    size_t m_total = 0;
    bool m_sentAny = false;
};

} // namespace

namespace {

// What a submit learns of each marked record, a byte a record; the records
// themselves are read again from the data file a window at a time.
enum : uint8_t {
    kCandidate = 1,   // may go: a valid Id, not a person account's contact
    kBackedUp = 2,    // in the backup, unchanged since the load
    kFreeAccount = 4, // an account found without contacts, opportunities or cases
};

// The objects whose records a pass deletes by bulk jobs: those with at least
// the threshold's many (0: none).
std::set<std::string> BulkTables(const HelperSession& s,
                                 const std::map<std::string, size_t>& counts) {
    std::set<std::string> bulk;
    const size_t threshold = static_cast<size_t>(s.settings.bulkDeleteThreshold);
    for (const auto& [table, n] : counts)
        if (threshold > 0 && n >= threshold)
            bulk.insert(table);
    return bulk;
}

// The places in window w whose state has every bit of want and none of skip,
// and, with accounts set, whose object is (or is not) Account.
std::vector<size_t> Pick(const TargetWindows& targets, size_t w, SpillArray<uint8_t>& state,
                         uint8_t want, int accounts) {
    std::vector<size_t> list;
    for (size_t i = targets.First(w); i < targets.End(w); ++i) {
        if ((state.Get(i) & want) != want)
            continue;
        const bool account = std::string(targets.Table(i)) == "Account";
        if (accounts < 0 || account == (accounts == 1))
            list.push_back(i);
    }
    return list;
}

// What a run sets aside in the data folder failed: it ends, deleting nothing
// more (began: deletions had begun).
int SetAsideFailed(HelperSession& s, SubmitReport& report, const std::string& why, bool began) {
    return report.End(s, kExitResults,
                      "The submit cannot go on: " + why +
                          (began ? "; nothing more was deleted." : "; nothing was deleted."));
}

std::string StateWhy(const SpillArray<uint8_t>& state) {
    return std::string("the state of the records could not be set aside in the data folder: ") +
           std::strerror(state.Error());
}

std::string Changed(const HelperSession& s) {
    return "The data file \"" + s.req.InFolder(s.req.dataFileName) +
           "\" changed while the records were being deleted; the submit ended.";
}

} // namespace

int RunSalesforceSubmit(HelperSession& s, SfRest& rest) {
    TargetWindows targets(static_cast<size_t>(s.settings.submitWindow));
    if (const int code = targets.Open(s); code != kExitOk)
        return code;

    SubmitReport report(targets);
    if (!report.Begin(s))
        return kExitResults;
    SfDeleter deleter(s, rest, targets, report);
    // A byte a record, on disk but for the blocks in use.
    SpillArray<uint8_t> state(s.req.dataFolder, targets.Count(), 0);
    // The records that cannot go, and the objects of the others in the order
    // their first record comes.
    size_t candidates = 0;
    std::vector<std::string> tables;
    for (size_t w = 0; w < targets.Windows(); ++w) {
        if (!targets.Load(w))
            return report.End(s, kExitDataFile, Changed(s));
        for (size_t i = targets.First(w); i < targets.End(w); ++i) {
            std::string text;
            const std::string table = targets.Table(i);
            if (!IsRecordId(targets.IdView(i)))
                text = targets.Describe(i) + " has no valid salesforce id and was not deleted.";
            else if (table == "Contact" && targets.IsPersonAccount(i))
                text = "Contact " + std::string(targets.IdView(i)) +
                       " belongs to a person account and was not deleted; delete the person "
                       "account instead.";
            if (text.empty()) {
                state.Set(i, kCandidate);
                ++candidates;
                if (std::find(tables.begin(), tables.end(), table) == tables.end())
                    tables.push_back(table);
            } else {
                report.NotDeleted(i, "NOT_DELETABLE", text);
                s.errors.Add(text);
            }
        }
        report.Flush(s);
    }
    // What the report and the state set aside must be whole before anything
    // is deleted.
    if (!state.Ok())
        return SetAsideFailed(s, report, StateWhy(state), false);
    if (!report.Flush(s))
        return report.End(s, kExitResults,
                          "The results file cannot be written; nothing was deleted.");

    SfFailure failure;
    // Nothing is deleted before every record that may go is backed up on disk
    // (an account that turns out to keep its contacts is in the backup too).
    size_t backedUp = 0, accounts = 0;
    std::map<std::string, size_t> backedUpOf; // accounts aside
    if (candidates > 0) {
        BackupWriter backup(s.req.dataFolder, s.req.KindLabel());
        s.progress.Set("Saving a backup of " + WithThousands(candidates) + " " + s.req.KindWord());
        std::string backupPath;
        bool read = deleter.PrepareBackup(tables, backup, failure);
        for (size_t w = 0; w < targets.Windows() && read; ++w) {
            // Dropping the writer removes what was written of the file.
            if (!targets.Load(w))
                return report.End(s, kExitDataFile, Changed(s));
            const std::vector<size_t> list = Pick(targets, w, state, kCandidate, -1);
            std::vector<size_t> kept;
            read = list.empty() || deleter.BackupWindow(list, backup, kept, failure);
            for (size_t i : kept) {
                state.Set(i, state.Get(i) | kBackedUp);
                ++backedUp;
                if (std::string(targets.Table(i)) != "Account")
                    ++backedUpOf[targets.Table(i)];
                else
                    ++accounts;
            }
            report.Flush(s);
        }
        if (!read) {
            if (!backup.Why().empty()) {
                const int code = BackupFailed(s, targets.Count(), backup.Why());
                report.Finish(s);
                return code;
            }
            const bool stopped = failure.exitCode == kExitStopped;
            if (stopped)
                s.errors.Add("Stopped on request; nothing was deleted.");
            else
                BackupFailed(s, targets.Count(),
                             "the records could not be read from salesforce: " + failure.text);
            report.Finish(s);
            return failure.exitCode;
        }
        if (!backup.Finish(backupPath)) {
            const int code = BackupFailed(s, targets.Count(), backup.Why());
            report.Finish(s);
            return code;
        }
        s.errors.SetBackupPath(backupPath);
    }
    if (!state.Ok())
        return SetAsideFailed(s, report, StateWhy(state), false);
    if (!deleter.AlongOk())
        return SetAsideFailed(s, report, deleter.AlongWhy(), false);
    deleter.SetTotal(backedUp);
    // Accounts go last: deleting the contacts the user ticked may free them;
    // they are checked once every other record is deleted.
    bool ok = true;
    const std::set<std::string> bulk = BulkTables(s, backedUpOf);
    for (size_t w = 0; w < targets.Windows() && ok; ++w) {
        if (!targets.Load(w))
            return report.End(s, kExitDataFile, Changed(s));
        if (!deleter.LoadAlong(targets.First(w), targets.End(w)))
            return SetAsideFailed(s, report, deleter.AlongWhy(), deleter.SentAny());
        const std::vector<size_t> list = Pick(targets, w, state, kBackedUp, 0);
        if (!state.Ok())
            return SetAsideFailed(s, report, StateWhy(state), deleter.SentAny());
        ok = deleter.DeleteAll(list, bulk, failure);
    }
    std::map<std::string, size_t> freeAccounts;
    for (size_t w = 0; w < targets.Windows() && ok && accounts > 0; ++w) {
        if (!targets.Load(w))
            return report.End(s, kExitDataFile, Changed(s));
        const std::vector<size_t> list = Pick(targets, w, state, kBackedUp, 1);
        std::vector<size_t> eligible;
        ok = list.empty() || deleter.CheckAccounts(list, eligible, failure);
        for (size_t i : eligible)
            state.Set(i, state.Get(i) | kFreeAccount);
        freeAccounts["Account"] += eligible.size();
        report.Flush(s);
    }
    const std::set<std::string> bulkAccounts = BulkTables(s, freeAccounts);
    for (size_t w = 0; w < targets.Windows() && ok && freeAccounts["Account"] > 0; ++w) {
        if (!targets.Load(w))
            return report.End(s, kExitDataFile, Changed(s));
        if (!deleter.LoadAlong(targets.First(w), targets.End(w)))
            return SetAsideFailed(s, report, deleter.AlongWhy(), deleter.SentAny());
        const std::vector<size_t> list = Pick(targets, w, state, kBackedUp | kFreeAccount, 1);
        if (!state.Ok())
            return SetAsideFailed(s, report, StateWhy(state), deleter.SentAny());
        ok = deleter.DeleteAll(list, bulkAccounts, failure);
    }

    if (!state.Ok())
        return SetAsideFailed(s, report, StateWhy(state), deleter.SentAny());
    return report.End(s, ok ? kExitOk : failure.exitCode, failure.text);
}

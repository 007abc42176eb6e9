// Load through the CRM's REST API: the fields the user may read (describe), one
// query per object, followed page by page; every record goes to the data file as
// it arrives, so the helper never holds more than one page. An object whose
// first page tells of BulkLoadThreshold records or more is read again by a
// Bulk API 2.0 query job instead, its results a set at a time.
#include "CxDebugUtil.h"
#include "HelperDataFile.h"
#include "HelperSession.h"
#include "KindObjects.h"
#include "LoadFilter.h"
#include "LoadOutput.h"
#include "NoteIdMap.h"
#include "RecordMapping.h"
#include "salesforce/SfBackend.h"
#include "salesforce/SfBulkQuery.h"
#include "salesforce/SfCsvRow.h"
#include "salesforce/SfJsonRow.h"
#include "salesforce/SfRest.h"
#include "salesforce/SfUrl.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <simdjson.h>
#include <vector>

namespace {

// How loading one object ended; anything but Done also ends the load of every later object.
enum class PageResult { Done, Stopped, Failed };

// Records a query job's result set holds at most: a few tens of megabytes.
constexpr size_t kResultSetRecords = 50000;

// The fields describe lists for an object; false with failure set.
bool DescribeFields(SfRest& rest, const char* object, std::set<std::string>& fields,
                    SfFailure& failure) {
    SfHttpResponse response;
    if (!rest.Get(SfRest::DataPath() + "/sobjects/" + object + "/describe", {}, response,
                  failure)) {
        // Only the text gains the object's name; the exit code stays as Get set it, so a stop
        // still reads as a stop to Load.
        failure.text = std::string("The ") + object + " records cannot be read: " + failure.text;
        return false;
    }
    simdjson::dom::parser parser;
    simdjson::dom::array list;
    simdjson::dom::element root;
    if (parser.parse(response.body).get(root) != simdjson::SUCCESS ||
        root["fields"].get_array().get(list) != simdjson::SUCCESS) {
        failure = {std::string("Salesforce sent an unreadable description of the ") + object +
                       " object.",
                   kExitServer};
        return false;
    }
    // Fields without a text name are skipped; the set keeps each name once for the membership
    // tests in Load.
    for (simdjson::dom::element field : list) {
        std::string_view name;
        if (field["name"].get_string().get(name) == simdjson::SUCCESS)
            fields.emplace(name);
    }
    return true;
}

// E.g. Id, Name and Phone give "Id, Name, Phone"; an empty list gives "".
std::string Join(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items)
        out += (out.empty() ? "" : ", ") + item;
    return out;
}

// Loads one object at a time into the shared data file; one parser and one JSON row serve every
// page of every object.
class ObjectLoader {
public:
    ObjectLoader(HelperSession& s, SfRest& rest, DataFileWriter& file, NoteIdMapWriter* notes,
                 int64_t& seq)
        : m_s(s), m_rest(rest), m_file(file), m_notes(notes), m_seq(seq) {}

    // Builds the field list from the mapping, drops what describe says the user cannot read, then
    // follows the query's pages and writes each record as it comes; a large total on the first
    // page hands the whole object to a query job instead.
    template <class Rec> PageResult Load(const KindObject& src, SfFailure& failure) {
        SfRest& rest = m_rest;
        // Mapping into a throwaway record through FieldListRow collects every field the mapping
        // reads, in order, once each.
        FieldListRow wanted;
        Rec probe;
        MapObjectRow(src.object, wanted, probe);
        std::vector<std::string> fields = wanted.Fields();
        // Take passes Id, Title and LastModifiedDate to the note map, so they are queried whether
        // or not the mapping reads them.
        if (m_notes)
            for (const char* extra : {"Id", "Title", "LastModifiedDate"})
                if (std::find(fields.begin(), fields.end(), extra) == fields.end())
                    fields.emplace_back(extra);

        std::set<std::string> readable;
        if (!DescribeFields(rest, src.name, readable, failure))
            return failure.exitCode == kExitStopped ? PageResult::Stopped : PageResult::Failed;
        // An object whose Id the user may not read fails outright, before any query.
        if (!readable.count("Id")) {
            failure = {std::string("This user may not read the Id of ") + src.plural + ".",
                       kExitServer};
            return PageResult::Failed;
        }
        std::vector<std::string> query;
        std::vector<std::string> hidden;
        // Unreadable fields stay out of the SELECT; the JSON row then finds no such field, and the
        // mapping reads it as empty.
        for (const std::string& f : fields)
            (readable.count(f) ? query : hidden).push_back(f);
        if (!hidden.empty())
            DEBUG_LOG(LOG_NORMAL, "%s fields not readable here, left empty: %s", src.name,
                      Join(hidden).c_str());

        // Archived events and tasks come only through queryAll, which also
        // returns the recycle bin's records unless they are filtered out.
        std::string soql = "SELECT " + Join(query) + " FROM " + src.name;
        if (src.archived)
            soql += " WHERE IsDeleted = false";
        // A converted lead lives on as the contact it became; merging it
        // again would only be refused.
        else if (std::string(src.name) == "Lead" && readable.count("IsConverted"))
            soql += " WHERE IsConverted = false";
        // The query job gets this same soql, so pages and job deliver records in one order.
        soql += readable.count("CreatedDate") ? std::string(" ORDER BY ") + kLoadOrder
                                              : std::string(" ORDER BY Id");
        const std::string what = std::string("Loading ") + src.plural + " from salesforce";
        m_s.progress.Set(what);
        // Zero or a negative value turns the query job off, because the test below needs it above
        // zero.
        const int threshold = m_s.settings.bulkLoadThreshold;
        std::string next =
            SfRest::DataPath() + (src.archived ? "/queryAll?q=" : "/query?q=") + UrlEncode(soql);
        uint64_t done = 0;
        for (uint64_t page = 0;; ++page) {
            SfHttpResponse response;
            if (!rest.Get(next, {"Sforce-Query-Options: batchSize=2000"}, response, failure)) {
                if (failure.exitCode == kExitStopped)
                    return PageResult::Stopped;
                failure.text = std::string("Loading ") + src.plural + " failed: " + failure.text;
                return PageResult::Failed;
            }
            simdjson::dom::element root;
            simdjson::dom::array records;
            int64_t total = 0;
            bool finished = false;
            // All four keys must be present with the right types; a page lacking any one fails the
            // object.
            if (m_parser.parse(response.body).get(root) != simdjson::SUCCESS ||
                root["records"].get_array().get(records) != simdjson::SUCCESS ||
                root["totalSize"].get_int64().get(total) != simdjson::SUCCESS ||
                root["done"].get_bool().get(finished) != simdjson::SUCCESS) {
                failure = {std::string("Salesforce sent an unreadable page while loading ") +
                               src.plural + "; nothing was loaded.",
                           kExitServer};
                return PageResult::Failed;
            }
            // Many records: a query job spares the round trip of every page.
            // Where salesforce refuses the job, the pages go on.
            if (page == 0 && !finished && threshold > 0 && total >= threshold) {
                // Example: threshold 10000 and a first page telling totalSize 25000 with done
                // false take this path; a total below 10000, or a first page that is already the
                // last, stays on pages.
                m_s.progress.Set(what + ": salesforce gathers " + WithThousands(total) +
                                 " records");
                SfBulkQueryJob job(m_rest);
                SfFailure refused;
                // The first page's records have not been written yet, so the job delivers every
                // record exactly once.
                if (job.Create(soql, src.archived, refused))
                    return LoadByJob<Rec>(src, job, static_cast<uint64_t>(total), failure);
                // Only a refusal marked kExitServer falls back to pages, which writes this first
                // page and goes on; a stop or any other failure ends the object.
                if (refused.exitCode != kExitServer) {
                    failure = refused;
                    if (failure.exitCode == kExitStopped)
                        return PageResult::Stopped;
                    failure.text =
                        std::string("Loading ") + src.plural + " failed: " + failure.text;
                    return PageResult::Failed;
                }
                DEBUG_LOG(LOG_NORMAL, "No query job for the %s (%s); they load page by page.",
                          src.plural, refused.text.c_str());
            }
            for (simdjson::dom::element item : records) {
                simdjson::dom::object record;
                // Entries that are not objects are skipped: they get no Seq number and do not
                // count as done.
                if (item.get_object().get(record) != simdjson::SUCCESS)
                    continue;
                m_row.Next(record, ++m_seq);
                ++done;
                if (!Take<Rec>(src, m_row, failure))
                    return PageResult::Failed;
            }
            // The total told can lag behind records added since; e.g. 5100 done of a told 5000
            // shows 5100 of 5100, and a negative total counts as 0.
            const uint64_t shownTotal = std::max<uint64_t>(done, total > 0 ? total : 0);
            m_s.progress.Set(what + ": " + WithThousands(done) + " of " +
                             WithThousands(shownTotal));
            if (finished)
                break;
            std::string_view nextUrl;
            // A page that is not the last must name the next one and hold records. A page count
            // beyond the total told cannot come from a consistent list, so the loop cannot run on
            // without end.
            if (root["nextRecordsUrl"].get_string().get(nextUrl) != simdjson::SUCCESS ||
                nextUrl.empty() || records.size() == 0 ||
                page > static_cast<uint64_t>(std::max<int64_t>(total, 0))) {
                failure = {std::string("Salesforce ended the list of ") + src.plural +
                               " without its last page; nothing was loaded.",
                           kExitServer};
                return PageResult::Failed;
            }
            next = std::string(nextUrl);
            // Stop is asked only between pages, after a whole page has been written.
            if (m_s.state.StopRequested())
                return PageResult::Stopped;
        }
        DEBUG_LOG(LOG_NORMAL, "Loaded %llu %s.", static_cast<unsigned long long>(done), src.plural);
        return PageResult::Done;
    }

private:
    // Maps a row into a record and writes it (and a note's line); false with
    // failure set when the data file could not be written.
    template <class Rec, class Row> bool Take(const KindObject& src, Row& row, SfFailure& failure) {
        // Shared by JSON pages and CSV job results through the Row type; a record that KeepOnLoad
        // declines is skipped and counts as success.
        Rec rec;
        MapObjectRow(src.object, row, rec);
        if (!KeepOnLoad(m_s.req, rec))
            return true;
        if (!m_file.Write(rec) ||
            (m_notes && !m_notes->Add(rec.HelperData, row.Text("Id"), row.Text("LastModifiedDate"),
                                      row.Text("Title")))) {
            // The empty text marks a data file failure: LoadByJob adds no prefix to it, and
            // RunSalesforceLoad sends it to NotWritten without an error entry.
            failure = {"", kExitDataFile};
            return false;
        }
        return true;
    }

    // The records of a query job just created; total is what the first page
    // told. The records keep the query's order and numbers, as from pages.
    template <class Rec>
    PageResult LoadByJob(const KindObject& src, SfBulkQueryJob& job, uint64_t total,
                         SfFailure& failure) {
        const std::string what = std::string("Loading ") + src.plural + " from salesforce";
        const std::string failed = std::string("Loading ") + src.plural + " failed: ";
        DEBUG_LOG(LOG_NORMAL, "Query job %s reads about %llu %s.", job.Id().c_str(),
                  static_cast<unsigned long long>(total), src.plural);
        bool stopped = false;
        // A failed wait or a stop aborts the job; the abort's own failure is ignored because the
        // load ends either way.
        if (!job.Wait([this] { return m_s.state.StopRequested(); }, stopped, failure) || stopped) {
            // Salesforce need not go on gathering what nobody will read.
            SfFailure ignored;
            job.Abort(ignored);
            if (stopped || failure.exitCode == kExitStopped)
                return PageResult::Stopped;
            failure.text = failed + failure.text;
            return PageResult::Failed;
        }
        // A finished job that is not JobComplete fails the object; only Failed carries
        // salesforce's message, and any other end reads as aborted.
        if (job.State() != "JobComplete") {
            failure = {job.State() == "Failed"
                           ? std::string("Salesforce could not gather the ") + src.plural + ": " +
                                 (job.ErrorMessage().empty() ? "the query job failed"
                                                             : job.ErrorMessage()) +
                                 "; nothing was loaded."
                           : std::string("The query job of the ") + src.plural +
                                 " was aborted in salesforce; nothing was loaded.",
                       kExitServer};
            return PageResult::Failed;
        }
        uint64_t done = 0;
        bool stop = false;
        // The header callback gives the CSV row the column names it reads by.
        SfCsvRow row;
        const bool read = job.Results(
            kResultSetRecords,
            [&](const std::vector<std::string>& header) {
                row.SetHeader(header);
                return true;
            },
            [&](std::vector<std::string>& fields) {
                row.Next(fields, ++m_seq);
                if (!Take<Rec>(src, row, failure))
                    return false;
                // Progress and stop are checked every 2000 records, e.g. at 2000 and 4000, so a
                // stop is seen only at the next multiple of 2000.
                if (++done % 2000 == 0) {
                    m_s.progress.Set(what + ": " + WithThousands(done) + " of " +
                                     WithThousands(std::max(done, total)));
                    stop = m_s.state.StopRequested();
                }
                return !stop;
            },
            failure);
        // Checked before read, so a stop asked for through the callback counts as Stopped whatever
        // Results returned.
        if (stop)
            return PageResult::Stopped;
        if (!read) {
            if (failure.exitCode == kExitStopped)
                return PageResult::Stopped;
            // A data file failure keeps its empty text, which the caller relies on.
            if (failure.exitCode != kExitDataFile)
                failure.text = failed + failure.text + " Nothing was loaded.";
            return PageResult::Failed;
        }
        // The final line shows done as its own total, since the first page's total was only an
        // estimate.
        m_s.progress.Set(what + ": " + WithThousands(done) + " of " + WithThousands(done));
        DEBUG_LOG(LOG_NORMAL, "Loaded %llu %s by query job %s.",
                  static_cast<unsigned long long>(done), src.plural, job.Id().c_str());
        return PageResult::Done;
    }

    HelperSession& m_s;
    SfRest& m_rest;
    DataFileWriter& m_file;
    NoteIdMapWriter* m_notes;
    // Refers to RunSalesforceLoad's counter, which starts at 0, so the run's first record reads
    // Seq 1 and numbers never repeat across objects.
    int64_t& m_seq;
    // Each page's parse invalidates the previous page's elements; m_row is refilled by Next before
    // every record, so it never reads stale ones.
    simdjson::dom::parser m_parser;
    SfJsonRow m_row;
};

// Loads the kind's objects in the order KindObjects gives; the first result other than Done is
// returned, and later objects are not loaded.
template <class Rec>
PageResult LoadAll(HelperSession& s, ObjectLoader& loader, SfFailure& failure) {
    for (const KindObject& src : KindObjects(s.req)) {
        PageResult r = loader.Load<Rec>(src, failure);
        if (r != PageResult::Done)
            return r;
    }
    return PageResult::Done;
}

PageResult LoadKind(HelperSession& s, ObjectLoader& loader, SfFailure& failure) {
    switch (s.req.kind) {
    case HelperKind::Addr:
        return LoadAll<SFAddrRec>(s, loader, failure);
    case HelperKind::Date:
        return LoadAll<SFDateRec>(s, loader, failure);
    case HelperKind::Task:
        return LoadAll<SFTaskRec>(s, loader, failure);
    case HelperKind::Note:
        return LoadAll<SFNoteRec>(s, loader, failure);
    }
    return PageResult::Failed;
}

} // namespace

// Opens the output, loads every object of the kind, then settles the output: Stopped on a stop,
// Commit when all loaded, NotWritten otherwise.
int RunSalesforceLoad(HelperSession& s, SfRest& rest) {
    LoadOutput out(s.req);
    if (!out.Open(s))
        return kExitDataFile;
    int64_t seq = 0;
    ObjectLoader loader(s, rest, out.File(), out.Notes(), seq);
    SfFailure failure;
    const PageResult result = LoadKind(s, loader, failure);
    if (result == PageResult::Stopped)
        return out.Stopped(s);
    // A data file failure adds no error text here, since its text is empty; it falls through to
    // NotWritten below.
    if (result == PageResult::Failed && failure.exitCode != kExitDataFile) {
        s.errors.Add(failure.text);
        return failure.exitCode;
    }
    return result == PageResult::Done ? out.Commit(s) : out.NotWritten(s);
}

// Load: every record of the kind into the data file, written under a
// temporary name and renamed into place only when it is complete.
#include "CxDebugUtil.h"
#include "CxFile.h"
#include "HelperDataFile.h"
#include "HelperSession.h"
#include "KindObjects.h"
#include "LoadFilter.h"
#include "LoadOutput.h"
#include "NoteIdMap.h"
#include "RecordMapping.h"
#include "localorg/LocalOrgBackend.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <thread>
#include <type_traits>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

enum class StreamResult { Done, Stopped, Failed, Retry };

// Records kept as their data file bytes, in blocks that never move.
class RecordBytes {
public:
    struct Slot {
        uint32_t block = 0;
        uint32_t offset = 0;
        uint32_t size = 0;
        bool kept = false;
    };

    Slot Add(const std::string& bytes) {
        if (m_blocks.empty() ||
            m_blocks.back().capacity() - m_blocks.back().size() < bytes.size()) {
            m_blocks.emplace_back();
            m_blocks.back().reserve(std::max(kBlock, bytes.size()));
        }
        std::string& block = m_blocks.back();
        Slot slot{static_cast<uint32_t>(m_blocks.size() - 1), static_cast<uint32_t>(block.size()),
                  static_cast<uint32_t>(bytes.size()), true};
        block += bytes;
        return slot;
    }
    const char* At(const Slot& slot) const { return m_blocks[slot.block].data() + slot.offset; }

private:
    static constexpr size_t kBlock = 32u << 20;
    std::vector<std::string> m_blocks;
};

// The rows of a table in load order without letting the database sort whole
// rows, which costs several times the reading: the database sorts the row
// ids alone, the rows are read in the table's own order and kept as data file
// bytes, and written in load order at the end. Retry when the two reads do not
// see the same rows.
template <class Rec>
StreamResult StreamTableSorted(HelperSession& s, LocalOrg& org, DataFileWriter& file,
                               const KindObject& src, const std::string& where, uint64_t total,
                               const std::string& what, uint32_t& written, std::string& why) {
    const std::string table = std::string("\"") + src.name + "\"";
    // (rowid, place in load order), then in rowid order.
    std::vector<std::pair<int64_t, uint32_t>> places;
    {
        OrgStatement keys;
        if (!keys.Prepare(org.Db(),
                          "SELECT rowid FROM " + table + where + " ORDER BY " + kLoadOrder)) {
            why = "Database error: " + org.LastError();
            return StreamResult::Failed;
        }
        int rc;
        while ((rc = keys.Step()) == SQLITE_ROW)
            places.emplace_back(sqlite3_column_int64(keys.Get(), 0),
                                static_cast<uint32_t>(places.size()));
        if (rc != SQLITE_DONE) {
            why = "Database error: " + org.LastError();
            return StreamResult::Failed;
        }
    }
    std::sort(places.begin(), places.end());

    OrgStatement st;
    if (!st.Prepare(org.Db(), "SELECT rowid, * FROM " + table + where + " ORDER BY rowid")) {
        why = "Database error: " + org.LastError();
        return StreamResult::Failed;
    }
    OrgRow row(st.Get());
    RecordBytes bytes;
    std::vector<RecordBytes::Slot> slots(places.size());
    std::string scratch;
    uint64_t done = 0;
    int rc;
    while ((rc = st.Step()) == SQLITE_ROW) {
        if (done >= places.size() || sqlite3_column_int64(st.Get(), 0) != places[done].first)
            return StreamResult::Retry;
        Rec rec;
        row.Next();
        MapObjectRow(src.object, row, rec);
        if (KeepOnLoad(s.req, rec)) {
            scratch.clear();
            AppendSFRecord(scratch, rec);
            slots[places[done].second] = bytes.Add(scratch);
        }
        ++done;
        if (s.recordDelayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(s.recordDelayMs));
        if (!s.Tick(what.c_str(), done, total))
            return StreamResult::Stopped;
    }
    if (rc != SQLITE_DONE) {
        why = "Database error: " + org.LastError();
        return StreamResult::Failed;
    }
    if (done != places.size())
        return StreamResult::Retry;
    for (const RecordBytes::Slot& slot : slots) {
        if (!slot.kept)
            continue;
        if (!file.WriteRecordBytes(bytes.At(slot), slot.size)) {
            why = "cannot be written";
            return StreamResult::Failed;
        }
        ++written;
    }
    s.ShowProgress(what.c_str(), done, done);
    return StreamResult::Done;
}

template <class Rec>
StreamResult StreamTable(HelperSession& s, LocalOrg& org, DataFileWriter& file,
                         const KindObject& src, uint32_t& written, std::string& why) {
    const std::string what = std::string("Loading ") + src.lower;
    int64_t total = org.CountRows(src.name);
    if (total < 0) {
        why = "Database error: " + org.LastError();
        return StreamResult::Failed;
    }
    s.ShowProgress(what.c_str(), 0, static_cast<uint64_t>(total));
    // A converted lead lives on as its contact; it is no record to clean up
    // any more (the API's load leaves it out the same way).
    const bool lead = std::strcmp(src.name, "Lead") == 0 && org.HasColumn("Lead", "IsConverted");
    const std::string where = lead ? " WHERE IFNULL(IsConverted, 0) = 0" : "";
    // A note's number is its place in the load: notes go the plain way.
    if constexpr (!std::is_same_v<Rec, SFNoteRec>) {
        const uint32_t before = written;
        StreamResult r = StreamTableSorted<Rec>(s, org, file, src, where,
                                                static_cast<uint64_t>(total), what, written, why);
        if (r != StreamResult::Retry)
            return r;
        written = before;
        s.ShowProgress(what.c_str(), 0, static_cast<uint64_t>(total));
    }
    OrgStatement st;
    if (!st.Prepare(org.Db(), std::string("SELECT * FROM \"") + src.name + "\"" + where +
                                  " ORDER BY " + kLoadOrder)) {
        why = "Database error: " + org.LastError();
        return StreamResult::Failed;
    }
    OrgRow row(st.Get());
    uint64_t done = 0;
    int rc;
    while ((rc = st.Step()) == SQLITE_ROW) {
        Rec rec;
        row.Next();
        MapObjectRow(src.object, row, rec);
        if (KeepOnLoad(s.req, rec)) {
            // A note is known by its number in this load; the note list names it.
            if constexpr (std::is_same_v<Rec, SFNoteRec>) {
                rec.HelperData = static_cast<int32_t>(written + 1);
                if (!s.noteIds ||
                    !s.noteIds->Add(rec.HelperData, row.Text("Id"), row.Text("LastModifiedDate"),
                                    row.Text("Title"))) {
                    why = "cannot be written";
                    return StreamResult::Failed;
                }
            }
            if (!file.Write(rec)) {
                why = "cannot be written";
                return StreamResult::Failed;
            }
            ++written;
        }
        ++done;
        if (s.recordDelayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(s.recordDelayMs));
        if (!s.Tick(what.c_str(), done, static_cast<uint64_t>(total)))
            return StreamResult::Stopped;
    }
    if (rc != SQLITE_DONE) {
        why = "Database error: " + org.LastError();
        return StreamResult::Failed;
    }
    s.ShowProgress(what.c_str(), done, done);
    return StreamResult::Done;
}

template <class Rec>
StreamResult StreamAll(HelperSession& s, LocalOrg& org, DataFileWriter& file, uint32_t& written,
                       std::string& why) {
    for (const KindObject& src : KindObjects(s.req)) {
        StreamResult r = StreamTable<Rec>(s, org, file, src, written, why);
        if (r != StreamResult::Done)
            return r;
    }
    return StreamResult::Done;
}

StreamResult StreamKind(HelperSession& s, LocalOrg& org, DataFileWriter& file, uint32_t& written,
                        std::string& why) {
    switch (s.req.kind) {
    case HelperKind::Addr:
        return StreamAll<SFAddrRec>(s, org, file, written, why);
    case HelperKind::Date:
        return StreamAll<SFDateRec>(s, org, file, written, why);
    case HelperKind::Task:
        return StreamAll<SFTaskRec>(s, org, file, written, why);
    case HelperKind::Note:
        return StreamAll<SFNoteRec>(s, org, file, written, why);
    }
    return StreamResult::Failed;
}

} // namespace

int RunLocalOrgLoad(HelperSession& s, LocalOrg& org) {
    LoadOutput out(s.req);
    if (!out.Open(s))
        return kExitDataFile;
    s.noteIds = out.Notes();

    // One read transaction: counts and rows come from the same state of the org.
    if (!org.Exec("BEGIN")) {
        s.errors.Add("Database error: " + org.LastError());
        return kExitOrg;
    }
    uint32_t written = 0;
    std::string why;
    StreamResult result = StreamKind(s, org, out.File(), written, why);
    org.Exec("COMMIT");
    s.noteIds = nullptr;

    if (result == StreamResult::Stopped)
        return out.Stopped(s);
    if (result == StreamResult::Failed && why.rfind("Database error", 0) == 0) {
        s.errors.Add(why);
        return kExitOrg;
    }
    return result == StreamResult::Done ? out.Commit(s) : out.NotWritten(s);
}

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
#include "localorg/OrgTableScan.h"

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <type_traits>

namespace {

enum class StreamResult { Done, Stopped, Failed };

// Appends the data file bytes of the row's record to out; false for one the
// load leaves out. Contacts and leads take every text from the row as it
// stands: they are written from views of the row's texts.
template <class Rec>
bool RowBytes(const HelperRequest& req, OrgObject object, OrgRow& row, std::string& out) {
    if constexpr (std::is_same_v<Rec, SFAddrRec>) {
        if (object != OrgObject::Account) {
            SFAddrView view;
            if (object == OrgObject::Lead)
                MapLeadRow(row, view);
            else
                MapContactRow(row, view);
            if (!KeepOnLoad(req, view))
                return false;
            AppendSFRecord(out, view);
            return true;
        }
    }
    Rec rec;
    MapObjectRow(object, row, rec);
    if (!KeepOnLoad(req, rec))
        return false;
    AppendSFRecord(out, rec);
    return true;
}

// The rows of a table read on several connections at once and written in load
// order; NotHere when the table must go the plain way.
template <class Rec>
OrgTableScan::Result ScanTable(HelperSession& s, LocalOrg& org, DataFileWriter& file,
                               const KindObject& src, const std::string& condition, uint64_t total,
                               const std::string& what, uint32_t& written, std::string& why) {
    OrgTableScan scan(org, src.name, condition);
    const HelperRequest& req = s.req;
    const OrgObject object = src.object;
    auto toBytes = [&req, object](OrgRow& row, std::string& out) {
        return RowBytes<Rec>(req, object, row, out);
    };
    auto tick = [&s, &what, total](uint64_t done) { return s.Tick(what.c_str(), done, total); };
    return scan.Run(total, toBytes, tick, s.recordDelayMs, file, written, why);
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
    const std::string condition = lead ? "IFNULL(IsConverted, 0) = 0" : "";
    // A note's number is its place in the load: notes go the plain way.
    if constexpr (!std::is_same_v<Rec, SFNoteRec>) {
        const uint32_t before = written;
        switch (ScanTable<Rec>(s, org, file, src, condition, static_cast<uint64_t>(total), what,
                               written, why)) {
        case OrgTableScan::Result::Done:
            s.ShowProgress(what.c_str(), static_cast<uint64_t>(total),
                           static_cast<uint64_t>(total));
            return StreamResult::Done;
        case OrgTableScan::Result::Stopped:
            return StreamResult::Stopped;
        case OrgTableScan::Result::Failed:
            return StreamResult::Failed;
        case OrgTableScan::Result::NotHere:
            break;
        }
        written = before;
        s.ShowProgress(what.c_str(), 0, static_cast<uint64_t>(total));
    }
    const std::string where = condition.empty() ? "" : " WHERE " + condition;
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

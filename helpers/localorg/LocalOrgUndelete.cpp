// Undelete in the local org: the records a submit moved to the recycle bin go
// back to their tables, every column as it was, with the related records
// deleted along; a merge is taken back (the duplicate restored, the records
// that moved pointed at it again, the fields it filled in the record kept
// emptied again where they still hold its value). All in one transaction.
#include "CxDebugUtil.h"
#include "HelperSession.h"
#include "HelperTargets.h"
#include "KindObjects.h"
#include "MergePlan.h"
#include "SubmitReport.h"
#include "localorg/LocalOrgBackend.h"
#include "localorg/OrgRecycleBin.h"

#include <simdjson.h>
#include <string>
#include <vector>

namespace {

enum class RestoreResult { Restored, Live, Refused, Failed };

class Restorer {
public:
    Restorer(HelperSession& s, LocalOrg& org) : m_s(s), m_org(org) {
        m_bOk = m_find.Prepare(org.Db(), "SELECT Seq, ObjectType, Record FROM RecycleBin "
                                         "WHERE Id = ? ORDER BY Seq DESC LIMIT 1") &&
                m_remove.Prepare(org.Db(), "DELETE FROM RecycleBin WHERE Seq = ?");
    }
    bool Ok() const { return m_bOk; }

    // Refused: code and message say why (the record stays where it is).
    // Live: the record is in its table already (an earlier undo restored it,
    // or it was never deleted).
    // table (optional) gets the table of the restored row.
    RestoreResult Restore(const DeleteTarget& t, std::string& code, std::string& message,
                          std::string* table = nullptr) {
        m_find.Reset();
        m_find.BindText(1, t.id);
        const int rc = m_find.Step();
        if (rc == SQLITE_DONE) {
            m_find.Reset();
            bool live = false;
            if (!IsLive(t.id, live))
                return RestoreResult::Failed;
            if (live)
                return RestoreResult::Live;
            code = "NOT_IN_RECYCLE_BIN";
            message = "Record " + t.id +
                      " is no longer in the recycle bin (it was emptied) and was not restored.";
            return RestoreResult::Refused;
        }
        if (rc != SQLITE_ROW)
            return RestoreResult::Failed;
        const int64_t binSeq = sqlite3_column_int64(m_find.Get(), 0);
        const std::string binTable = ColumnText(1);
        if (table)
            *table = binTable;
        const std::string json = ColumnText(2);
        m_find.Reset();

        simdjson::dom::object record;
        if (m_parser.parse(json).get_object().get(record) != simdjson::SUCCESS) {
            code = "UNREADABLE";
            message = "Record " + t.id + " is damaged in the recycle bin and was not restored.";
            return RestoreResult::Refused;
        }
        const std::string quoted = "\"" + Escaped(binTable) + "\"";
        int64_t count = 0;
        if (!CountWhere(quoted, "Id = ?", t.id, 0, count))
            return RestoreResult::Failed;
        if (count > 0)
            return RestoreResult::Live;
        // The row takes its old number back unless another row has it now.
        int64_t seq = 0;
        bool keepSeq = record["Seq"].get_int64().get(seq) == simdjson::SUCCESS;
        if (keepSeq) {
            if (!CountWhere(quoted, "Seq = ?", "", seq, count))
                return RestoreResult::Failed;
            keepSeq = count == 0;
        }
        std::string columns, marks;
        std::vector<simdjson::dom::element> values;
        for (auto [key, value] : record) {
            if (key == "Seq" && !keepSeq)
                continue;
            columns += (columns.empty() ? "\"" : ", \"") + Escaped(std::string(key)) + "\"";
            marks += marks.empty() ? "?" : ", ?";
            values.push_back(value);
        }
        OrgStatement insert;
        if (!insert.Prepare(m_org.Db(), "INSERT INTO " + quoted + " (" + columns + ") VALUES (" +
                                            marks + ")")) {
            code = "RESTORE_FAILED";
            message = "Record " + t.id + " cannot go back to " + binTable + ": " +
                      m_org.LastError() + "; it stays in the recycle bin.";
            return RestoreResult::Refused;
        }
        for (size_t i = 0; i < values.size(); ++i)
            Bind(insert, static_cast<int>(i + 1), values[i]);
        const int step = insert.Step();
        if (step != SQLITE_DONE) {
            if ((step & 0xff) != SQLITE_CONSTRAINT)
                return RestoreResult::Failed;
            code = "RESTORE_FAILED";
            message = "Record " + t.id + " cannot go back to " + binTable + ": " +
                      m_org.LastError() + "; it stays in the recycle bin.";
            return RestoreResult::Refused;
        }
        m_remove.Reset();
        m_remove.BindInt(1, binSeq);
        return m_remove.Step() == SQLITE_DONE ? RestoreResult::Restored : RestoreResult::Failed;
    }

    // Takes back the rest of a merge once its duplicate is in table again:
    // each record that moved points at the duplicate again where it still
    // points at the kept record, and each field filled in the kept record is
    // emptied where it still holds the duplicate's value. What stays as it is
    // goes into notes. False on a database failure.
    bool TakeBackMerge(const DeleteTarget& t, const std::string& table,
                       std::vector<std::string>& emptied, std::vector<RelatedRecord>& movedBack,
                       std::vector<std::string>& notes) {
        int64_t count = 0;
        if (!m_org.HasColumn(table, "Id"))
            return true;
        if (!CountWhere("\"" + Escaped(table) + "\"", "Id = ?", t.keptId, 0, count))
            return false;
        if (count == 0) {
            if (!t.related.empty() || !t.filled.empty())
                notes.push_back("its kept record " + t.keptId +
                                " is no longer in the org, so the records that moved to it and "
                                "the fields filled in it stay as they are");
            return true;
        }
        std::vector<std::string> stayed;
        // A person account's contact went to the recycle bin with it, merged
        // into the kept account's contact: it comes back first, and what
        // pointed at it points at it again.
        std::string person, keptPerson;
        std::vector<bool> done(t.related.size(), false);
        for (size_t k = 0; k < t.related.size(); ++k) {
            const RelatedRecord& r = t.related[k];
            if (r.object != "Contact" || r.field != "AccountId")
                continue;
            int64_t live = 0;
            if (!CountWhere("\"Contact\"", "Id = ?", r.id, 0, live))
                return false;
            if (live > 0)
                continue;
            DeleteTarget along;
            along.id = r.id;
            std::string code, message;
            const RestoreResult result = Restore(along, code, message);
            if (result == RestoreResult::Failed)
                return false;
            done[k] = true;
            if (result == RestoreResult::Refused) {
                stayed.push_back(r.object + " " + r.id);
                continue;
            }
            movedBack.push_back(r);
            person = r.id;
        }
        if (!person.empty() && !PersonContactOf(t.keptId, keptPerson))
            return false;
        for (size_t k = 0; k < t.related.size(); ++k) {
            const RelatedRecord& r = t.related[k];
            if (done[k])
                continue;
            if (!m_org.HasColumn(r.object, r.field)) {
                stayed.push_back(r.object + " " + r.id);
                continue;
            }
            bool back = false;
            if (!PointBack(r, t.keptId, t.id, back) ||
                (!back && !keptPerson.empty() && !PointBack(r, keptPerson, person, back)))
                return false;
            if (back)
                movedBack.push_back(r);
            else
                stayed.push_back(r.object + " " + r.id);
        }
        if (!stayed.empty())
            notes.push_back(std::to_string(stayed.size()) +
                            " related records no longer point at the kept record (changed or "
                            "deleted since) and stay as they are: " +
                            Joined(stayed));
        std::vector<std::string> changed;
        bool names = false;
        for (const std::string& field : t.filled) {
            if (!m_org.HasColumn(table, field)) {
                changed.push_back(field);
                continue;
            }
            const std::string f = "\"" + Escaped(field) + "\"";
            const std::string q = "\"" + Escaped(table) + "\"";
            OrgStatement update;
            if (!update.Prepare(m_org.Db(), "UPDATE " + q + " SET " + f +
                                                " = NULL WHERE Id = ? AND " + f + " IS (SELECT " +
                                                f + " FROM " + q + " WHERE Id = ?)"))
                return false;
            update.BindText(1, t.keptId);
            update.BindText(2, t.id);
            if (update.Step() != SQLITE_DONE)
                return false;
            int64_t blank = 0;
            if (sqlite3_changes(m_org.Db()) == 1) {
                emptied.push_back(field);
                names = names || field == "FirstName" || field == "LastName";
            } else if (!CountWhere(q, ("Id = ? AND " + f + " IS NULL").c_str(), t.keptId, 0,
                                   blank)) {
                return false;
            } else if (blank == 0) {
                // (Emptied already by an earlier undo: nothing to say.)
                changed.push_back(field);
            }
        }
        if (!changed.empty())
            notes.push_back("fields of the kept record " + t.keptId +
                            " changed since the merge keep their value: " + Joined(changed));
        if (names && (table == "Contact" || table == "Lead") && m_org.HasColumn(table, "Name")) {
            OrgStatement update;
            if (!update.Prepare(m_org.Db(), "UPDATE \"" + Escaped(table) +
                                                "\" SET Name = trim(coalesce(FirstName, '') || ' ' "
                                                "|| coalesce(LastName, '')) WHERE Id = ?"))
                return false;
            update.BindText(1, t.keptId);
            if (update.Step() != SQLITE_DONE)
                return false;
        }
        return true;
    }

    // Brings back the related records a delete took along with the record.
    bool RestoreAlong(const DeleteTarget& t, std::vector<RelatedRecord>& restored,
                      std::vector<std::string>& notes) {
        std::vector<std::string> stayed;
        for (const RelatedRecord& r : t.related) {
            DeleteTarget along;
            along.id = r.id;
            std::string code, message;
            switch (Restore(along, code, message)) {
            case RestoreResult::Failed:
                return false;
            case RestoreResult::Restored:
            case RestoreResult::Live:
                restored.push_back(r);
                break;
            case RestoreResult::Refused: {
                // Back already (an earlier undo) is back.
                int64_t count = 0;
                if (m_org.HasColumn(r.object, "Id") &&
                    !CountWhere("\"" + Escaped(r.object) + "\"", "Id = ?", r.id, 0, count))
                    return false;
                if (count > 0)
                    restored.push_back(r);
                else
                    stayed.push_back(r.object + " " + r.id);
                break;
            }
            }
        }
        if (!stayed.empty())
            notes.push_back(std::to_string(stayed.size()) +
                            " related records deleted with it could not be restored (no longer "
                            "in the recycle bin): " +
                            Joined(stayed));
        return true;
    }

private:
    // Points the related record at to again where it still points at from.
    bool PointBack(const RelatedRecord& r, const std::string& from, const std::string& to,
                   bool& back) {
        OrgStatement update;
        if (!update.Prepare(m_org.Db(), "UPDATE \"" + Escaped(r.object) + "\" SET \"" +
                                            Escaped(r.field) + "\" = ? WHERE Id = ? AND \"" +
                                            Escaped(r.field) + "\" = ?"))
            return false;
        update.BindText(1, to);
        update.BindText(2, r.id);
        update.BindText(3, from);
        if (update.Step() != SQLITE_DONE)
            return false;
        back = sqlite3_changes(m_org.Db()) == 1;
        // Pointed back already (an earlier undo) is back.
        if (!back) {
            OrgStatement check;
            if (!check.Prepare(m_org.Db(), "SELECT count(*) FROM \"" + Escaped(r.object) +
                                               "\" WHERE Id = ? AND \"" + Escaped(r.field) +
                                               "\" = ?"))
                return false;
            check.BindText(1, r.id);
            check.BindText(2, to);
            if (check.Step() != SQLITE_ROW)
                return false;
            back = sqlite3_column_int64(check.Get(), 0) > 0;
        }
        return true;
    }

    // The contact of a person account; empty when it has none.
    bool PersonContactOf(const std::string& accountId, std::string& contactId) {
        contactId.clear();
        if (!m_org.HasColumn("Contact", "IsPersonAccount"))
            return true;
        OrgStatement st;
        if (!st.Prepare(m_org.Db(), "SELECT Id FROM Contact WHERE AccountId = ? AND "
                                    "IsPersonAccount = 1 ORDER BY Seq LIMIT 1"))
            return false;
        st.BindText(1, accountId);
        const int rc = st.Step();
        if (rc == SQLITE_ROW)
            contactId = reinterpret_cast<const char*>(sqlite3_column_text(st.Get(), 0));
        return rc == SQLITE_ROW || rc == SQLITE_DONE;
    }

    static std::string Joined(const std::vector<std::string>& items) {
        std::string text;
        for (const std::string& item : items)
            text += (text.empty() ? "" : ", ") + item;
        return text;
    }

    // Whether a table of the kind's objects holds the id.
    bool IsLive(const std::string& id, bool& live) {
        live = false;
        for (const KindObject& object : KindObjects(m_s.req)) {
            OrgStatement exists;
            if (!exists.Prepare(m_org.Db(), "SELECT count(*) FROM sqlite_master WHERE type = "
                                            "'table' AND name = ?"))
                return false;
            exists.BindText(1, object.name);
            if (exists.Step() != SQLITE_ROW)
                return false;
            if (sqlite3_column_int(exists.Get(), 0) == 0)
                continue;
            int64_t count = 0;
            if (!CountWhere("\"" + std::string(object.name) + "\"", "Id = ?", id, 0, count))
                return false;
            if (count > 0) {
                live = true;
                return true;
            }
        }
        return true;
    }

    std::string ColumnText(int i) {
        const unsigned char* text = sqlite3_column_text(m_find.Get(), i);
        return text ? std::string(reinterpret_cast<const char*>(text),
                                  static_cast<size_t>(sqlite3_column_bytes(m_find.Get(), i)))
                    : std::string();
    }

    static std::string Escaped(const std::string& name) {
        std::string out;
        for (char c : name) {
            out += c;
            if (c == '"')
                out += '"';
        }
        return out;
    }

    bool CountWhere(const std::string& table, const char* where, const std::string& text,
                    int64_t number, int64_t& count) {
        OrgStatement st;
        if (!st.Prepare(m_org.Db(), "SELECT count(*) FROM " + table + " WHERE " + where))
            return false;
        if (text.empty())
            st.BindInt(1, number);
        else
            st.BindText(1, text);
        if (st.Step() != SQLITE_ROW)
            return false;
        count = sqlite3_column_int64(st.Get(), 0);
        return true;
    }

    static void Bind(OrgStatement& st, int index, simdjson::dom::element value) {
        int64_t i = 0;
        double d = 0;
        bool b = false;
        std::string_view text;
        if (value.get_int64().get(i) == simdjson::SUCCESS)
            st.BindInt(index, i);
        else if (value.get_double().get(d) == simdjson::SUCCESS)
            st.BindReal(index, d);
        else if (value.get_bool().get(b) == simdjson::SUCCESS)
            st.BindInt(index, b ? 1 : 0);
        else if (value.get_string().get(text) == simdjson::SUCCESS)
            st.BindText(index, std::string(text));
        else
            st.BindNull(index);
    }

    HelperSession& m_s;
    LocalOrg& m_org;
    OrgStatement m_find;
    OrgStatement m_remove;
    simdjson::dom::parser m_parser;
    bool m_bOk = false;
};

} // namespace

int RunLocalOrgUndelete(HelperSession& s, LocalOrg& org) {
    std::vector<DeleteTarget> targets;
    if (const int code = ReadUndeleteTargets(s, targets); code != kExitOk)
        return code;
    SubmitReport report(targets, SubmitReport::Action::Restore);
    if (!report.Begin(s))
        return kExitResults;
    if (!PrepareLocalOrgForChanges(org) || !org.Exec("BEGIN IMMEDIATE")) {
        s.errors.Add("Database error: " + org.LastError() + "; nothing was restored.");
        report.Finish(s);
        return kExitOrg;
    }
    Restorer restorer(s, org);
    bool failed = !restorer.Ok();
    const std::string what = std::string("Restoring ") + s.req.KindWord();
    // Restored inside the transaction: in the report only once it is committed.
    std::vector<size_t> restored;
    // What could not be taken back, by line.
    std::vector<std::pair<size_t, std::string>> noted;
    for (size_t i = 0; i < targets.size() && !failed; ++i) {
        const DeleteTarget& t = targets[i];
        if (t.done == TargetDone::Converted) {
            const std::string text = ConversionNotUndone(t);
            report.NotDeleted(i, "CANNOT_UNDO_CONVERSION", text);
            s.errors.Add(text);
            continue;
        }
        std::string code, message, table;
        const RestoreResult result = restorer.Restore(t, code, message, &table);
        switch (result) {
        case RestoreResult::Restored:
            restored.push_back(i);
            break;
        case RestoreResult::Live:
            if (t.deletionUnknown)
                report.WasNotDeleted(i);
            else
                report.AlreadyRestored(i);
            break;
        case RestoreResult::Refused:
            if (t.done == TargetDone::Merged && !t.related.empty())
                message += " The records that moved to " + t.keptId + " stay there.";
            report.NotDeleted(i, code, message);
            s.errors.Add(message);
            break;
        case RestoreResult::Failed:
            failed = true;
            continue;
        }
        if (result == RestoreResult::Restored || result == RestoreResult::Live) {
            // The rest of a merge, or the records a delete took along.
            std::vector<std::string> emptied, notes;
            std::vector<RelatedRecord> back;
            const bool merge = !t.keptId.empty();
            if (table.empty() && ObjectOfId(t.id))
                table = ObjectOfId(t.id);
            const bool ok = merge ? restorer.TakeBackMerge(t, table, emptied, back, notes)
                                  : restorer.RestoreAlong(t, back, notes);
            if (!ok) {
                failed = true;
                continue;
            }
            report.Detail(i, emptied, back);
            if (!notes.empty()) {
                std::string text = "Record " + t.id + " was restored, but ";
                for (size_t n = 0; n < notes.size(); ++n)
                    text += (n ? "; " : "") + notes[n];
                text += ".";
                noted.emplace_back(i, text);
                s.errors.Add(text);
            }
        }
        if (!s.Tick(what.c_str(), i + 1, targets.size())) {
            org.Exec("ROLLBACK");
            s.errors.Add("Stopped on request; nothing was restored.");
            report.Rollback();
            report.Finish(s);
            return kExitStopped;
        }
    }
    // As a submit: "unknown" on disk before the commit, the outcome right after.
    bool resultsFailed = false;
    if (!failed && !report.Sent(s, restored, "being restored from the recycle bin"))
        failed = resultsFailed = true;
    if (!failed && org.Exec("COMMIT")) {
        for (size_t i : restored)
            report.Deleted(i);
        for (const auto& [i, text] : noted)
            report.Note(i, text);
        const bool written = report.Finish(s);
        DEBUG_LOG(LOG_NORMAL, "Restored %zu %s from the recycle bin.", report.DeletedCount(),
                  s.req.KindWord());
        return written ? kExitOk : kExitResults;
    }
    const std::string dbError = org.LastError();
    org.Exec("ROLLBACK");
    if (resultsFailed)
        s.errors.Add("The results file cannot be written; nothing was restored.");
    else
        s.errors.Add("Database error: " + dbError + "; nothing was restored.");
    report.Rollback();
    report.Finish(s);
    return resultsFailed ? kExitResults : kExitOrg;
}

/*
 * Puts recycle-bin rows back into their tables inside the caller's transaction. Restore finds the
 * newest bin entry for an Id, parses its JSON record, inserts every column again (keeping Seq when
 * no other row has it), then deletes the bin entry. TakeBackMerge and RestoreAlong run after a
 * record is back: they call Restore for related rows and use PointBack to redirect references.
 * CountWhere, Escaped and Bind build and run one statement each for them, and m_find is shared
 * between calls and reset around each use.
 */
#include "localorg/OrgRestorer.h"

#include "KindObjects.h"

// Seq DESC LIMIT 1 takes the latest bin entry for an Id, so a record deleted, restored and deleted
// again comes back as it was last. m_bOk is false if either statement fails to prepare.
OrgRestorer::OrgRestorer(HelperSession& s, LocalOrg& org) : m_s(s), m_org(org) {
    m_bOk = m_find.Prepare(org.Db(), "SELECT Seq, ObjectType, Record FROM RecycleBin "
                                     "WHERE Id = ? ORDER BY Seq DESC LIMIT 1") &&
            m_remove.Prepare(org.Db(), "DELETE FROM RecycleBin WHERE Seq = ?");
}

// Live: the Id is already in a table. Refused, with code and message filled: the bin was emptied,
// the JSON is unreadable, the insert cannot be prepared, or it breaks a constraint. Failed covers
// every other database error, and the callers stop on it.
RestoreResult OrgRestorer::Restore(const DeleteTarget& t, std::string& code, std::string& message,
                                   std::string* table) {
    m_find.Reset();
    m_find.BindText(1, t.id);
    const int rc = m_find.Step();
    // Not in the bin: the record may be back already, which IsLive checks across the request's
    // kind tables.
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
    // Seq, table and JSON are read before the Reset, which invalidates the current row.
    const int64_t binSeq = sqlite3_column_int64(m_find.Get(), 0);
    const std::string binTable = ColumnText(1);
    if (table)
        *table = binTable;
    const std::string json = ColumnText(2);
    m_find.Reset();

    simdjson::dom::object record;
    // The record's values point into m_parser's memory, so they are bound below before any later
    // call parses again.
    if (m_parser.parse(json).get_object().get(record) != simdjson::SUCCESS) {
        code = "UNREADABLE";
        message = "Record " + t.id + " is damaged in the recycle bin and was not restored.";
        return RestoreResult::Refused;
    }
    // The table name from the bin is quoted with any inner quote doubled.
    const std::string quoted = "\"" + Escaped(binTable) + "\"";
    int64_t count = 0;
    if (!CountWhere(quoted, "Id = ?", t.id, 0, count))
        return RestoreResult::Failed;
    // A row with this Id is already in the table: Live, and the bin entry stays as it is.
    if (count > 0)
        return RestoreResult::Live;
    // The row takes its old number back unless another row has it now.
    int64_t seq = 0;
    // With Seq 42 in the record and another row now holding 42, keepSeq turns false and Seq is
    // left out of the insert. The empty text makes CountWhere bind the number.
    bool keepSeq = record["Seq"].get_int64().get(seq) == simdjson::SUCCESS;
    if (keepSeq) {
        if (!CountWhere(quoted, "Seq = ?", "", seq, count))
            return RestoreResult::Failed;
        keepSeq = count == 0;
    }
    std::string columns, marks;
    std::vector<simdjson::dom::element> values;
    // The columns come from the JSON keys, so a key whose column is gone from the table makes the
    // prepare fail, and the record is Refused.
    for (auto [key, value] : record) {
        if (key == "Seq" && !keepSeq)
            continue;
        columns += (columns.empty() ? "\"" : ", \"") + Escaped(std::string(key)) + "\"";
        marks += marks.empty() ? "?" : ", ?";
        values.push_back(value);
    }
    OrgStatement insert;
    if (!insert.Prepare(m_org.Db(),
                        "INSERT INTO " + quoted + " (" + columns + ") VALUES (" + marks + ")")) {
        code = "RESTORE_FAILED";
        message = "Record " + t.id + " cannot go back to " + binTable + ": " + m_org.LastError() +
                  "; it stays in the recycle bin.";
        return RestoreResult::Refused;
    }
    for (size_t i = 0; i < values.size(); ++i)
        Bind(insert, static_cast<int>(i + 1), values[i]);
    const int step = insert.Step();
    if (step != SQLITE_DONE) {
        // The mask reduces an extended result code to its primary one, so any constraint variant
        // counts as a refusal rather than a failure.
        if ((step & 0xff) != SQLITE_CONSTRAINT)
            return RestoreResult::Failed;
        code = "RESTORE_FAILED";
        message = "Record " + t.id + " cannot go back to " + binTable + ": " + m_org.LastError() +
                  "; it stays in the recycle bin.";
        return RestoreResult::Refused;
    }
    // The bin entry is removed only once the insert succeeded, within the same transaction.
    m_remove.Reset();
    m_remove.BindInt(1, binSeq);
    return m_remove.Step() == SQLITE_DONE ? RestoreResult::Restored : RestoreResult::Failed;
}

// When the table has no Id column nothing is done. When the kept record is gone, only a note is
// added, and only if there was something to undo. Otherwise three passes run: person-account
// contacts, then references pointed back, then filled fields emptied, and finally Name rebuilt.
bool OrgRestorer::TakeBackMerge(const DeleteTarget& t, const std::string& table,
                                std::vector<std::string>& emptied,
                                std::vector<RelatedRecord>& movedBack,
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
    // Marks the related entries handled in the first pass so the second pass skips them.
    std::vector<bool> done(t.related.size(), false);
    for (size_t k = 0; k < t.related.size(); ++k) {
        const RelatedRecord& r = t.related[k];
        // Only Contact rows tied by AccountId are restored here. One that is already live is left
        // to the second pass.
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
        // The last contact that came back becomes the target for references that now hold the kept
        // account's person contact.
        person = r.id;
    }
    // The kept account's person contact is looked up only when a contact came back; without one,
    // keptPerson stays empty and no fallback runs.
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
        // A reference is tried from keptId to the duplicate first. Failing that, it is tried from
        // the kept person contact to the restored one, so a row pointing at the kept contact goes
        // back to the restored contact.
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
        // The field is emptied only where the kept record's value IS the duplicate's value (IS
        // also matches two NULLs). Phone "5" in both is emptied; a kept Phone changed to "6" keeps
        // its value.
        if (!update.Prepare(m_org.Db(), "UPDATE " + q + " SET " + f + " = NULL WHERE Id = ? AND " +
                                            f + " IS (SELECT " + f + " FROM " + q +
                                            " WHERE Id = ?)"))
            return false;
        update.BindText(1, t.keptId);
        update.BindText(2, t.id);
        if (update.Step() != SQLITE_DONE)
            return false;
        int64_t blank = 0;
        if (sqlite3_changes(m_org.Db()) == 1) {
            emptied.push_back(field);
            names = names || field == "FirstName" || field == "LastName";
        } else if (!CountWhere(q, ("Id = ? AND " + f + " IS NULL").c_str(), t.keptId, 0, blank)) {
            return false;
        } else if (blank == 0) {
            // (Emptied already by an earlier undo: nothing to say.)
            changed.push_back(field);
        }
    }
    if (!changed.empty())
        notes.push_back("fields of the kept record " + t.keptId +
                        " changed since the merge keep their value: " + Joined(changed));
    // Name is rebuilt only when a first or last name was emptied. With FirstName emptied and
    // LastName "Lee", trim gives "Lee".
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

// Each related record goes through Restore by its Id alone. Restored and Live both count as back.
bool OrgRestorer::RestoreAlong(const DeleteTarget& t, std::vector<RelatedRecord>& restored,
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
            // A refused record that is in its table anyway counts as back. Without an Id column,
            // count stays 0 and the record is listed as stayed.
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

// The field is changed only where it still holds from. When no row changed, back is true only if
// the field already holds to, so a second undo still reports the reference as back.
bool OrgRestorer::PointBack(const RelatedRecord& r, const std::string& from, const std::string& to,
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
                                           "\" WHERE Id = ? AND \"" + Escaped(r.field) + "\" = ?"))
            return false;
        check.BindText(1, r.id);
        check.BindText(2, to);
        if (check.Step() != SQLITE_ROW)
            return false;
        back = sqlite3_column_int64(check.Get(), 0) > 0;
    }
    return true;
}

// Empty when Contact has no IsPersonAccount column or no contact matches. Among several matches,
// the one with the lowest Seq is taken.
bool OrgRestorer::PersonContactOf(const std::string& accountId, std::string& contactId) {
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

// Items are joined by ", ", e.g. "Case 1, Task 2"; no items give "".
std::string OrgRestorer::Joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items)
        text += (text.empty() ? "" : ", ") + item;
    return text;
}

// Kind tables missing from sqlite_master are skipped, and the search stops at the first table
// holding the Id. false is returned only on a database failure.
bool OrgRestorer::IsLive(const std::string& id, bool& live) {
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

// Reads m_find's current row, so it is valid only between a Step that returned a row and the next
// Reset.
std::string OrgRestorer::ColumnText(int i) {
    const unsigned char* text = sqlite3_column_text(m_find.Get(), i);
    return text ? std::string(reinterpret_cast<const char*>(text),
                              static_cast<size_t>(sqlite3_column_bytes(m_find.Get(), i)))
                : std::string();
}

// Doubles each double quote for use inside a quoted identifier, so a"b becomes a""b; the caller
// adds the outer quotes.
std::string OrgRestorer::Escaped(const std::string& name) {
    std::string out;
    for (char c : name) {
        out += c;
        if (c == '"')
            out += '"';
    }
    return out;
}

// table must come quoted and where must hold one placeholder. An empty text binds the number
// instead, which is how the Seq check passes its value.
bool OrgRestorer::CountWhere(const std::string& table, const char* where, const std::string& text,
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

// The order matters: int64 is tried first so that 42 stays an integer, then double, then bool as 1
// or 0, then string. Anything else, such as null, an array or an object, is bound as NULL.
void OrgRestorer::Bind(OrgStatement& st, int index, simdjson::dom::element value) {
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

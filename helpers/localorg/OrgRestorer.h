// Puts records of the local org back from its recycle bin: a deleted record
// with every column as it was, the records a delete took along with it, and
// what a merge moved and filled. Within the caller's transaction.
#pragma once

#include "HelperSession.h"
#include "HelperTargets.h"
#include "localorg/LocalOrg.h"

#include <simdjson.h>
#include <string>
#include <vector>

enum class RestoreResult { Restored, Live, Refused, Failed };

class OrgRestorer {
public:
    OrgRestorer(HelperSession& s, LocalOrg& org);
    bool Ok() const { return m_bOk; }

    // Refused: code and message say why (the record stays where it is).
    // Live: the record is in its table already (an earlier undo restored it,
    // or it was never deleted).
    // table (optional) gets the table of the restored row.
    RestoreResult Restore(const DeleteTarget& t, std::string& code, std::string& message,
                          std::string* table = nullptr);

    // Takes back the rest of a merge once its duplicate is in table again:
    // each record that moved points at the duplicate again where it still
    // points at the kept record, and each field filled in the kept record is
    // emptied where it still holds the duplicate's value. What stays as it is
    // goes into notes. False on a database failure.
    bool TakeBackMerge(const DeleteTarget& t, const std::string& table,
                       std::vector<std::string>& emptied, std::vector<RelatedRecord>& movedBack,
                       std::vector<std::string>& notes);

    // Brings back the related records a delete took along with the record.
    bool RestoreAlong(const DeleteTarget& t, std::vector<RelatedRecord>& restored,
                      std::vector<std::string>& notes);

private:
    // Points the related record at to again where it still points at from.
    bool PointBack(const RelatedRecord& r, const std::string& from, const std::string& to,
                   bool& back);

    // The contact of a person account; empty when it has none.
    bool PersonContactOf(const std::string& accountId, std::string& contactId);

    static std::string Joined(const std::vector<std::string>& items);

    // Whether a table of the kind's objects holds the id.
    bool IsLive(const std::string& id, bool& live);

    std::string ColumnText(int i);

    static std::string Escaped(const std::string& name);

    bool CountWhere(const std::string& table, const char* where, const std::string& text,
                    int64_t number, int64_t& count);

    static void Bind(OrgStatement& st, int index, simdjson::dom::element value);

    HelperSession& m_s;
    LocalOrg& m_org;
    OrgStatement m_find;
    OrgStatement m_remove;
    simdjson::dom::parser m_parser;
    bool m_bOk = false;
};

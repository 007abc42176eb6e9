// Merging through the CRM's SOAP API. Each marked contact, account or lead goes
// into the record kept that the merge plan names: merge(), one record kept a
// request with at most two duplicates (a group with more uses several requests
// with the same record kept), 200 requests a call, each its own transaction;
// a lead whose record kept is a contact is converted into it (convertLead(),
// the org's converted status, no opportunity). Before anything changes the
// backup holds the duplicates and the related records that will move, each
// with the field that points at its duplicate. Blank fields of the record kept
// are filled from its duplicates, the newest first, only where the user may
// update them and never over a value.
#include "CxDebugUtil.h"
#include "DeleteBackup.h"
#include "HelperSession.h"
#include "HelperTargets.h"
#include "IsoDate.h"
#include "MergePlan.h"
#include "SubmitReport.h"
#include "salesforce/SfBackend.h"
#include "salesforce/SfJsonRow.h"
#include "salesforce/SfQuery.h"
#include "salesforce/SfRest.h"
#include "salesforce/SfSoap.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr size_t kRequestsPerCall = 200;
constexpr size_t kIdsPerRequest = 2; // merged into the record kept by one request
constexpr size_t kConvertsPerCall = 100;
constexpr size_t kCheckIdsPerQuery = 200;
// A backup query names at most this many ids and this many characters of
// fields, so that its address stays well below the server's limit.
constexpr size_t kBackupIdsPerQuery = 100;
constexpr size_t kBackupFieldChars = 4000;

// One merge() request: the record kept, its object, the duplicates and the
// fields they fill in it.
struct MergeCall {
    std::string object;
    std::string keptId;
    std::vector<size_t> dups;
};

class SfMerger {
public:
    SfMerger(HelperSession& s, SfRest& rest, std::vector<DeleteTarget>& targets,
             SubmitReport& report)
        : m_s(s), m_rest(rest), m_q(rest), m_targets(targets), m_report(report),
          m_filled(targets.size()), m_related(targets.size()) {
        for (size_t i = 0; i < targets.size(); ++i)
            m_indexOf.emplace(targets[i].id, i);
    }

    int Run() {
        std::vector<size_t> candidates;
        for (size_t i = 0; i < m_targets.size(); ++i) {
            const DeleteTarget& t = m_targets[i];
            if (!t.refusal.empty())
                Refuse(i, t.refusalCode, t.refusal);
            else if (!IsRecordId(t.id) || !IsRecordId(t.keptId) || !t.table || !t.keptTable)
                Refuse(i, "MALFORMED_ID",
                       t.Describe() + " or its kept record " + t.keptId +
                           " has no valid salesforce id; it was not merged.");
            else
                candidates.push_back(i);
        }
        m_s.progress.Set("Checking " + WithThousands(candidates.size()) + " " + m_s.req.KindWord() +
                         " in salesforce");
        SfFailure failure;
        std::vector<size_t> current;
        if (!CheckCurrentState(candidates, current, failure))
            return End(failure);

        std::vector<size_t> ready;
        if (!current.empty()) {
            BackupWriter backup(m_s.req.dataFolder, m_s.req.KindLabel());
            m_s.progress.Set("Saving a backup of " + WithThousands(current.size()) + " " +
                             m_s.req.KindWord() + " and their related records");
            if (!Backup(current, backup, ready, failure)) {
                if (!backup.Why().empty())
                    return BackupFailed(backup.Why());
                if (failure.exitCode != kExitStopped)
                    return BackupFailed("the records could not be read from salesforce: " +
                                        failure.text);
                m_s.errors.Add("Stopped on request; nothing was merged.");
                m_report.Finish(m_s);
                return kExitStopped;
            }
            std::string path;
            if (!backup.Finish(path))
                return BackupFailed(backup.Why());
            m_s.errors.SetBackupPath(path);
        }

        std::vector<size_t> merges, conversions;
        for (size_t i : ready)
            (m_targets[i].convert ? conversions : merges).push_back(i);
        m_total = ready.size();
        if (!MergeAll(merges, failure) || !ConvertAll(conversions, failure))
            return End(failure);
        return m_report.End(m_s, kExitOk, "");
    }

private:
    int End(const SfFailure& failure) { return m_report.End(m_s, failure.exitCode, failure.text); }

    int BackupFailed(const std::string& why) {
        m_s.errors.Add("The backup of the records to merge could not be written: " + why +
                       "; nothing was merged.");
        m_report.Finish(m_s);
        return kExitBackup;
    }

    void Refuse(size_t i, const std::string& code, const std::string& text) {
        m_report.NotDeleted(i, code, text);
        m_s.errors.Add(text);
    }

    // The duplicates as they stand in salesforce: one gone or changed since
    // the load is not merged.
    bool CheckCurrentState(const std::vector<size_t>& candidates, std::vector<size_t>& eligible,
                           SfFailure& failure) {
        std::map<std::string, std::vector<size_t>> byTable;
        for (size_t i : candidates)
            byTable[m_targets[i].table].push_back(i);
        for (const auto& [table, indices] : byTable) {
            for (size_t at = 0; at < indices.size(); at += kCheckIdsPerQuery) {
                std::vector<std::string> ids;
                for (size_t k = at; k < std::min(indices.size(), at + kCheckIdsPerQuery); ++k)
                    ids.push_back(m_targets[indices[k]].id);
                std::map<std::string, std::string> modified;
                if (!m_q.Query("SELECT Id, LastModifiedDate FROM " + table + " WHERE Id IN (" +
                                   QuotedIds(ids) + ")",
                               failure, [&](simdjson::dom::element r) {
                                   modified[std::string(JsonText(r, "Id"))] =
                                       std::string(JsonText(r, "LastModifiedDate"));
                               }))
                    return false;
                for (size_t k = at; k < std::min(indices.size(), at + kCheckIdsPerQuery); ++k) {
                    const size_t i = indices[k];
                    const DeleteTarget& t = m_targets[i];
                    auto it = modified.find(t.id);
                    double now = 0;
                    if (it == modified.end())
                        Refuse(i, "NOT_FOUND",
                               "Record " + t.id +
                                   " is no longer in salesforce (or no longer visible to you) "
                                   "and was not merged.");
                    else if (!IsoToAutomationDate(it->second.c_str(), &now) ||
                             std::fabs(now - t.lastModified) > 0.5 / 86400.0)
                        Refuse(i, "CHANGED",
                               "Record " + t.id +
                                   " was changed in salesforce after it was loaded and was not "
                                   "merged.");
                    else
                        eligible.push_back(i);
                }
            }
        }
        return true;
    }

    // The fields of an object a query reads, in groups of at most
    // kBackupFieldChars characters, each starting with Id; binary fields left out.
    static std::vector<std::string> FieldGroups(const SfObjectInfo& info,
                                                std::vector<std::string>* columns,
                                                std::set<std::string>& named) {
        std::vector<std::string> groups;
        if (columns && named.insert("Id").second)
            columns->emplace_back("Id");
        for (const SfFieldInfo& f : info.fields) {
            if (f.name == "Id" || f.type == "base64")
                continue;
            if (groups.empty() || groups.back().size() + f.name.size() > kBackupFieldChars)
                groups.emplace_back("Id");
            groups.back() += ", " + f.name;
            if (columns && named.insert(f.name).second)
                columns->push_back(f.name);
        }
        if (groups.empty())
            groups.emplace_back("Id");
        return groups;
    }

    using Rows = std::map<std::string, std::vector<BackupField>>;

    // Every field of the groups of the records of object whose Id is in ids.
    bool ReadRows(const std::string& object, const std::vector<std::string>& groups,
                  const std::vector<std::string>& ids, Rows& rows, SfFailure& failure) {
        for (size_t g = 0; g < groups.size(); ++g)
            if (!m_q.Query("SELECT " + groups[g] + " FROM " + object + " WHERE Id IN (" +
                               QuotedIds(ids) + ")",
                           failure, [&](simdjson::dom::element r) {
                               const std::string id(JsonText(r, "Id"));
                               simdjson::dom::object record;
                               if (id.empty() || r.get_object().get(record) != simdjson::SUCCESS)
                                   return;
                               std::vector<BackupField>& row = rows[id];
                               for (auto [key, value] : record)
                                   if (key != "attributes" && (g == 0 || key != "Id"))
                                       row.emplace_back(std::string(key), ValueText(value));
                           }))
                return false;
        return true;
    }

    // Reads the records kept (their blank fields the user may update), then
    // the duplicates into the backup (their values for those blank fields),
    // then the records that point at the duplicates into the backup. ready
    // holds the duplicates that can go ahead.
    bool Backup(const std::vector<size_t>& indices, BackupWriter& backup,
                std::vector<size_t>& ready, SfFailure& failure) {
        // Objects of the duplicates in the order their first record comes.
        std::vector<std::string> tables;
        std::map<std::string, std::vector<size_t>> dupsOf;
        std::map<std::string, std::set<std::string>> keptOf; // object -> ids kept
        for (size_t i : indices) {
            const DeleteTarget& t = m_targets[i];
            if (!dupsOf.count(t.table))
                tables.emplace_back(t.table);
            dupsOf[t.table].push_back(i);
            keptOf[t.keptTable].insert(t.keptId);
        }
        std::vector<std::string> columns;
        std::set<std::string> named;
        std::map<std::string, std::vector<std::string>> groupsOf;
        std::map<std::string, std::vector<SfChildRelationship>> childrenOf;
        for (const std::string& table : tables) {
            const SfObjectInfo* info = nullptr;
            if (!m_q.Describe(table, info, failure))
                return false;
            groupsOf[table] = FieldGroups(*info, &columns, named);
            // Only records whose pointer can be set back are named: an undo
            // moves them back.
            for (const SfChildRelationship& c : info->children) {
                bool readable = false;
                std::string why;
                if (!m_q.Readable(c, true, readable, why, failure))
                    return false;
                if (readable)
                    childrenOf[table].push_back(c);
                else if (!why.empty())
                    Unreadable(c, why);
            }
        }
        for (const auto& entry : childrenOf)
            for (const SfChildRelationship& c : entry.second)
                if (named.insert(c.field).second)
                    columns.push_back(c.field);
        // Each line says what it merges into; a related record's, by which field.
        for (const char* extra : {"KeptId", "RelatedField"})
            if (named.insert(extra).second)
                columns.emplace_back(extra);
        backup.SetColumns(std::move(columns));

        // The records kept: which fields the user may update are blank.
        for (const auto& [table, ids] : keptOf) {
            const SfObjectInfo* info = nullptr;
            if (!m_q.Describe(table, info, failure))
                return false;
            std::set<std::string> updateable;
            for (const SfFieldInfo& f : info->fields)
                if (f.updateable && f.type != "base64")
                    updateable.insert(f.name);
            std::set<std::string> unused;
            const std::vector<std::string> groups = FieldGroups(*info, nullptr, unused);
            const std::vector<std::string> list(ids.begin(), ids.end());
            for (const std::vector<std::string>& piece : Pieces(list, kBackupIdsPerQuery)) {
                Rows rows;
                if (!ReadRows(table, groups, piece, rows, failure))
                    return false;
                for (auto& [id, fields] : rows) {
                    Kept& kept = m_kept[id];
                    kept.found = true;
                    for (const BackupField& f : fields) {
                        if (f.first == "AccountId")
                            kept.accountId = f.second;
                        if (f.second.empty() && updateable.count(f.first))
                            kept.blank.push_back(f.first);
                    }
                }
            }
        }

        // The duplicates, into the backup; their values for blank fields kept.
        std::vector<bool> returned(m_targets.size(), false);
        for (const std::string& table : tables) {
            const std::vector<size_t>& list = dupsOf[table];
            for (size_t at = 0; at < list.size(); at += kBackupIdsPerQuery) {
                std::vector<std::string> ids;
                for (size_t k = at; k < std::min(list.size(), at + kBackupIdsPerQuery); ++k)
                    ids.push_back(m_targets[list[k]].id);
                Rows rows;
                if (!ReadRows(table, groupsOf[table], ids, rows, failure))
                    return false;
                for (size_t k = at; k < std::min(list.size(), at + kBackupIdsPerQuery); ++k) {
                    const size_t i = list[k];
                    auto it = rows.find(m_targets[i].id);
                    if (it == rows.end())
                        continue;
                    NoteValues(i, it->second);
                    it->second.emplace_back("KeptId", m_targets[i].keptId);
                    if (!backup.Add(table, it->second))
                        return false;
                    returned[i] = true;
                }
                if (!FetchRelated(childrenOf[table], ids, backup, failure))
                    return false;
            }
        }
        for (size_t i : indices) {
            const DeleteTarget& t = m_targets[i];
            if (!returned[i])
                Refuse(i, "NOT_BACKED_UP",
                       "Record " + t.id +
                           " was not merged: not in the backup: salesforce did not return it "
                           "when it was read for the backup.");
            else if (!m_kept[t.keptId].found)
                Refuse(i, "KEPT_NOT_FOUND",
                       "Record " + t.id + " was not merged: the record kept, " + t.keptId +
                           ", is no longer in salesforce (or no longer visible to you).");
            else
                ready.push_back(i);
        }
        return true;
    }

    // The values of duplicate i for the blank fields of its record kept.
    void NoteValues(size_t i, const std::vector<BackupField>& fields) {
        const DeleteTarget& t = m_targets[i];
        if (t.convert)
            return; // a conversion fills the contact's blank fields itself
        auto kept = m_kept.find(t.keptId);
        if (kept == m_kept.end())
            return;
        for (const BackupField& f : fields) {
            if (f.second.empty() || std::find(kept->second.blank.begin(), kept->second.blank.end(),
                                              f.first) == kept->second.blank.end())
                continue;
            m_values[i].push_back(f);
        }
    }

    // The records of every child relationship that point at ids:
    // into the backup (Id and the pointing field), and noted per duplicate.
    // A relationship salesforce does not let the user read is named in an
    // error entry once: its records move all the same, unnamed.
    bool FetchRelated(const std::vector<SfChildRelationship>& children,
                      const std::vector<std::string>& ids, BackupWriter& backup,
                      SfFailure& failure) {
        for (const SfChildRelationship& c : children) {
            const std::string key = c.childObject + "." + c.field;
            if (m_unreadable.count(key))
                continue;
            std::vector<std::pair<std::string, std::string>> found; // Id, pointed at
            SfFailure f;
            if (!m_q.Query("SELECT Id, " + c.field + " FROM " + c.childObject + " WHERE " +
                               c.field + " IN (" + QuotedIds(ids) + ")",
                           f, [&](simdjson::dom::element r) {
                               found.emplace_back(JsonText(r, "Id"), JsonText(r, c.field.c_str()));
                           })) {
                if (f.exitCode == kExitStopped || f.exitCode == kExitLogin) {
                    failure = f;
                    return false;
                }
                Unreadable(c, f.text);
                continue;
            }
            for (const auto& [id, parent] : found) {
                auto it = m_indexOf.find(parent);
                if (id.empty() || it == m_indexOf.end() ||
                    std::find(ids.begin(), ids.end(), parent) == ids.end())
                    continue;
                if (!backup.Add(c.childObject, {{"Id", id},
                                                {c.field, parent},
                                                {"KeptId", m_targets[it->second].keptId},
                                                {"RelatedField", c.field}}))
                    return false;
                m_related[it->second].push_back({c.childObject, c.field, id});
            }
        }
        return true;
    }

    void Unreadable(const SfChildRelationship& c, const std::string& why) {
        if (!m_unreadable.insert(c.childObject + "." + c.field).second)
            return;
        m_s.errors.Add("The " + c.childObject + " records that point at the duplicates (by " +
                       c.field + ") could not be read: " + why +
                       "; they move to the records kept without being named or backed up.");
    }

    // The merges in calls of 200 requests; false when a call failed as a
    // whole or a stop was asked for (the later calls are not sent).
    bool MergeAll(const std::vector<size_t>& indices, SfFailure& failure) {
        // Groups by record kept, in the order their first duplicate comes;
        // the newest duplicate first, so that its values win.
        std::vector<std::string> order;
        std::map<std::string, std::vector<size_t>> groups;
        for (size_t i : indices) {
            if (!groups.count(m_targets[i].keptId))
                order.push_back(m_targets[i].keptId);
            groups[m_targets[i].keptId].push_back(i);
        }
        std::vector<MergeCall> requests;
        for (const std::string& keptId : order) {
            std::vector<size_t>& dups = groups[keptId];
            std::stable_sort(dups.begin(), dups.end(), [&](size_t a, size_t b) {
                return m_targets[a].lastModified > m_targets[b].lastModified;
            });
            ChooseFills(keptId, dups);
            for (size_t at = 0; at < dups.size(); at += kIdsPerRequest)
                requests.push_back(
                    {m_targets[dups[at]].keptTable, keptId,
                     std::vector<size_t>(dups.begin() + static_cast<std::ptrdiff_t>(at),
                                         dups.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                            dups.size(), at + kIdsPerRequest)))});
        }
        for (size_t at = 0; at < requests.size(); at += kRequestsPerCall) {
            if (Stopped(failure))
                return false;
            const std::vector<MergeCall> call(
                requests.begin() + static_cast<std::ptrdiff_t>(at),
                requests.begin() +
                    static_cast<std::ptrdiff_t>(std::min(requests.size(), at + kRequestsPerCall)));
            if (!MergeCallOnce(call, failure))
                return false;
        }
        return true;
    }

    // The blank fields of the record kept that its duplicates fill: each
    // from the first duplicate (newest first) that has a value for it. A
    // value naming a record of the group would point the record kept at
    // itself or at a record about to go: it is left out.
    void ChooseFills(const std::string& keptId, const std::vector<size_t>& dups) {
        std::set<std::string> group{keptId};
        for (size_t i : dups)
            group.insert(m_targets[i].id);
        std::set<std::string> taken;
        for (size_t i : dups) {
            std::vector<BackupField> chosen;
            for (BackupField& f : m_values[i]) {
                if (group.count(f.second) || !taken.insert(f.first).second)
                    continue;
                m_filled[i].push_back(f.first);
                chosen.push_back(std::move(f));
            }
            m_values[i] = std::move(chosen);
        }
    }

    bool Stopped(SfFailure& failure) {
        if (!m_s.state.StopRequested())
            return false;
        failure = {"Stopped on request; " + std::to_string(m_report.DeletedCount()) +
                       " records were merged before the stop.",
                   kExitStopped};
        return true;
    }

    static SfFailure ResultsFailed() {
        return {"The results file cannot be written; nothing more is merged.", kExitResults};
    }

    // The records of a call whose answer cannot be trusted: unknown. what is
    // "merge" or "conversion"; unreadable: the answer could not be read, else
    // it named other records than the ones sent.
    bool Untrusted(const std::vector<size_t>& sent, const char* what, bool unreadable,
                   SfFailure& failure) {
        for (size_t i : sent)
            m_report.Unknown(i, unreadable ? std::string("salesforce's answer to the ") + what +
                                                 " was unreadable"
                                           : "salesforce's answer named other records than the "
                                             "ones sent");
        m_report.Flush(m_s);
        failure = {
            std::string("Salesforce answered a ") + what + " of " + std::to_string(sent.size()) +
                " records with " +
                (unreadable ? "an unreadable list of results" : "results for other records") +
                "; whether they were merged is not known (see the results file).",
            kExitServer};
        return false;
    }

    // A failed result of record i: not merged with salesforce's text, or
    // unknown when the call went out again after a lost answer and the
    // failure says the record is done already (the first try may have done it).
    void Failed(size_t i, const std::string& code, const std::string& message, bool maybeDone) {
        const std::string text = m_targets[i].id + ": " + code + ": " + message;
        if (maybeDone) {
            m_report.Unknown(i, code + ": " + message);
            m_s.errors.Add(text + " (the first try's answer was lost; it may have been merged)");
            return;
        }
        m_report.NotDeleted(i, code, message);
        m_s.errors.Add(text);
    }

    bool MergeCallOnce(const std::vector<MergeCall>& call, SfFailure& failure) {
        std::vector<SoapMergeRequest> requests;
        std::vector<size_t> sent;
        for (const MergeCall& c : call) {
            SoapMergeRequest r{c.object, c.keptId, {}, {}};
            for (size_t i : c.dups) {
                r.mergeIds.push_back(m_targets[i].id);
                for (const BackupField& f : m_values[i])
                    r.fields.push_back(f);
                sent.push_back(i);
            }
            requests.push_back(std::move(r));
        }
        if (!m_report.Sent(m_s, sent, "sent to salesforce; no answer yet")) {
            failure = ResultsFailed();
            return false;
        }
        SfHttpResponse response;
        bool resent = false;
        auto envelope = [&requests](const std::string& session) {
            return SoapMergeEnvelope(session, requests);
        };
        if (!m_rest.Soap("merge", envelope, response, failure, &resent)) {
            m_report.NoAnswer(m_s, sent, resent, failure.text);
            return false;
        }
        std::vector<SoapMergeResult> results;
        if (!ParseSoapMergeAnswer(response.body, results) || results.size() != call.size())
            return Untrusted(sent, "merge", true, failure);
        // Results come in the order of the requests. One that names another
        // record kept, or merged other records, makes the whole answer
        // untrustworthy.
        for (size_t k = 0; k < call.size(); ++k) {
            const SoapMergeResult& r = results[k];
            bool other = !r.id.empty() && r.id != call[k].keptId;
            for (const std::string& id : r.mergedIds) {
                const auto& dups = call[k].dups;
                other = other || std::none_of(dups.begin(), dups.end(),
                                              [&](size_t i) { return m_targets[i].id == id; });
            }
            if (other)
                return Untrusted(sent, "merge", false, failure);
        }
        for (size_t k = 0; k < call.size(); ++k) {
            const SoapMergeResult& r = results[k];
            for (size_t i : call[k].dups) {
                if (r.success) {
                    m_report.Merged(i, false, m_filled[i], m_related[i]);
                    for (const BackupField& f : m_values[i])
                        if (f.first == "AccountId")
                            m_kept[call[k].keptId].accountId = f.second;
                } else {
                    Failed(i, r.statusCode, r.message,
                           resent && r.statusCode == "ENTITY_IS_DELETED");
                }
            }
            DEBUG_LOG(LOG_NORMAL, "Merge into %s: %s, %zu related records moved.",
                      call[k].keptId.c_str(), r.success ? "done" : r.statusCode.c_str(),
                      r.relatedIds.size());
        }
        if (!m_report.Flush(m_s)) {
            failure = ResultsFailed();
            return false;
        }
        m_done += sent.size();
        m_s.progress.Set("Merging " + std::string(m_s.req.KindWord()) + " in salesforce: " +
                         WithThousands(m_done) + " of " + WithThousands(m_total));
        return true;
    }

    // The lead status a conversion sets: the org's first status that marks a
    // lead converted. Empty, with why, when there is none.
    bool ConvertedStatus(std::string& status, std::string& why, SfFailure& failure) {
        SfFailure f;
        if (!m_q.Query("SELECT ApiName FROM LeadStatus WHERE IsConverted = true ORDER BY SortOrder",
                       f, [&](simdjson::dom::element r) {
                           if (status.empty())
                               status = std::string(JsonText(r, "ApiName"));
                       })) {
            if (f.exitCode == kExitStopped || f.exitCode == kExitLogin) {
                failure = f;
                return false;
            }
            why = "the org's lead statuses could not be read: " + f.text;
            return true;
        }
        if (status.empty())
            why = "the org has no lead status that marks a lead converted";
        return true;
    }

    bool ConvertAll(const std::vector<size_t>& indices, SfFailure& failure) {
        if (indices.empty())
            return true;
        std::string status, why;
        if (!ConvertedStatus(status, why, failure))
            return false;
        std::vector<size_t> ready;
        for (size_t i : indices) {
            const DeleteTarget& t = m_targets[i];
            if (!why.empty())
                Refuse(i, "NO_CONVERTED_STATUS",
                       "Lead " + t.id + " was not converted into contact " + t.keptId + ": " + why +
                           ".");
            else if (m_kept[t.keptId].accountId.empty())
                Refuse(i, "CONTACT_WITHOUT_ACCOUNT",
                       "Lead " + t.id + " was not converted into contact " + t.keptId +
                           ": the contact belongs to no account, and salesforce converts a lead "
                           "only into a contact together with its account.");
            else
                ready.push_back(i);
        }
        for (size_t at = 0; at < ready.size(); at += kConvertsPerCall) {
            if (Stopped(failure))
                return false;
            const std::vector<size_t> chunk(
                ready.begin() + static_cast<std::ptrdiff_t>(at),
                ready.begin() +
                    static_cast<std::ptrdiff_t>(std::min(ready.size(), at + kConvertsPerCall)));
            if (!ConvertCallOnce(chunk, status, failure))
                return false;
        }
        return true;
    }

    bool ConvertCallOnce(const std::vector<size_t>& chunk, const std::string& status,
                         SfFailure& failure) {
        std::vector<SoapLeadConvert> converts;
        for (size_t i : chunk) {
            const DeleteTarget& t = m_targets[i];
            converts.push_back({t.id, t.keptId, m_kept[t.keptId].accountId, status});
        }
        if (!m_report.Sent(m_s, chunk, "sent to salesforce; no answer yet")) {
            failure = ResultsFailed();
            return false;
        }
        SfHttpResponse response;
        bool resent = false;
        auto envelope = [&converts](const std::string& session) {
            return SoapConvertLeadEnvelope(session, converts);
        };
        if (!m_rest.Soap("convertLead", envelope, response, failure, &resent)) {
            m_report.NoAnswer(m_s, chunk, resent, failure.text);
            return false;
        }
        std::vector<SoapLeadConvertResult> results;
        if (!ParseSoapConvertLeadAnswer(response.body, results) || results.size() != chunk.size())
            return Untrusted(chunk, "conversion", true, failure);
        for (size_t k = 0; k < chunk.size(); ++k)
            if (!results[k].leadId.empty() && results[k].leadId != m_targets[chunk[k]].id)
                return Untrusted(chunk, "conversion", false, failure);
        for (size_t k = 0; k < chunk.size(); ++k) {
            const size_t i = chunk[k];
            if (results[k].success)
                m_report.Merged(i, true, {}, m_related[i]);
            else
                Failed(i, results[k].statusCode, results[k].message,
                       resent && results[k].statusCode == "CANNOT_UPDATE_CONVERTED_LEAD");
        }
        if (!m_report.Flush(m_s)) {
            failure = ResultsFailed();
            return false;
        }
        m_done += chunk.size();
        m_s.progress.Set("Merging " + std::string(m_s.req.KindWord()) + " in salesforce: " +
                         WithThousands(m_done) + " of " + WithThousands(m_total));
        return true;
    }

    // What the run knows of a record kept.
    struct Kept {
        bool found = false;
        std::string accountId;          // a contact's account, for a conversion
        std::vector<std::string> blank; // fields the user may update that are blank
    };

    HelperSession& m_s;
    SfRest& m_rest;
    SfQuerier m_q;
    std::vector<DeleteTarget>& m_targets;
    SubmitReport& m_report;
    std::map<std::string, size_t> m_indexOf; // target by Id
    std::map<std::string, Kept> m_kept;
    std::map<size_t, std::vector<BackupField>> m_values; // a duplicate's fills
    std::vector<std::vector<std::string>> m_filled;
    std::vector<std::vector<RelatedRecord>> m_related;
    std::set<std::string> m_unreadable; // "Object.Field" of relationships not readable
    size_t m_done = 0;
    size_t m_total = 0;
};

} // namespace

int RunSalesforceMerge(HelperSession& s, SfRest& rest) {
    std::vector<DeleteTarget> targets;
    if (const int code = ReadMergeTargets(s, targets); code != kExitOk)
        return code;
    SubmitReport report(targets, SubmitReport::Action::Merge);
    if (!report.Begin(s))
        return kExitResults;
    return SfMerger(s, rest, targets, report).Run();
}

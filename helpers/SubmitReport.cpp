/*
 * Builds the CSV results file of a delete, restore or merge run and keeps it current on disk as
 * the run goes. Each record's state is a Line in a SpillArray. A Line holds its texts as places:
 * an index into m_texts for strings kept in memory, or an offset into m_spilled flagged with
 * kSpilled. The outcome methods update a Line, mark it changed and widen the range
 * m_changedFrom..m_changedTo, which Flush then appends and syncs. Begin makes the file; Finish,
 * reached through End, rewrites it whole and reports to standard error when neither copy is whole.
 */
#include "SubmitReport.h"

#include "CxDebugUtil.h"
#include "CxSafeFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace {

const char* OutcomeText(SubmitReport::Outcome outcome, SubmitReport::Action action,
                        bool converted) {
    // Merging shows Deleted and AlreadyDone as merged, or as converted for a converted line; every
    // outcome other than those and Unknown reads as not merged.
    if (action == SubmitReport::Action::Merge) {
        switch (outcome) {
        case SubmitReport::Outcome::Deleted:
        case SubmitReport::Outcome::AlreadyDone:
            return converted ? kOutcomeConverted : kOutcomeMerged;
        case SubmitReport::Outcome::Unknown:
            return kOutcomeUnknown;
        default:
            return kOutcomeNotMerged;
        }
    }
    const bool restore = action == SubmitReport::Action::Restore;
    switch (outcome) {
    case SubmitReport::Outcome::Deleted:
        return restore ? "restored" : kOutcomeDeleted;
    case SubmitReport::Outcome::Unknown:
        return kOutcomeUnknown;
    case SubmitReport::Outcome::AlreadyDone:
        return restore ? "already restored" : kOutcomeDeleted;
    case SubmitReport::Outcome::NeverDeleted:
        return restore ? "was not deleted" : kOutcomeNotDeleted;
    default:
        return restore ? "not restored" : kOutcomeNotDeleted;
    }
}

// "deleted", "restored", "merged": what the run does, for its sentences.
const char* DoneWord(SubmitReport::Action action) {
    switch (action) {
    case SubmitReport::Action::Restore:
        return "restored";
    case SubmitReport::Action::Merge:
        return "merged";
    default:
        return "deleted";
    }
}

// A new file of mode 0600 under a name no earlier submit used.
int CreateResultsFile(const HelperRequest& req, const char* prefix, std::string& path) {
    // The local time to the second names the file; when names from the same second exist, numbered
    // variants are tried, up to 100 names in all.
    const time_t now = std::time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof(stamp), "%Y%m%d-%H%M%S", &local);
    for (int i = 0; i < 100; ++i) {
        path = req.InFolder(std::string(prefix) + "-" + stamp + (i ? "-" + std::to_string(i) : "") +
                            ".csv");
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        // O_EXCL makes open fail on an existing name, so only EEXIST moves on to the next suffix;
        // any other error returns -1 with errno set.
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

} // namespace

namespace {

// The names of a list of targets.
class TargetNames : public SubmitNames {
public:
    explicit TargetNames(const std::vector<DeleteTarget>& targets) : m_targets(targets) {}
    size_t Count() const override { return m_targets.size(); }
    std::string Id(size_t i) const override {
        const DeleteTarget& t = m_targets[i];
        // A target without an id is named by its sequence number: seq 7 gives "Note 7".
        return t.id.empty() ? "Note " + std::to_string(t.seq) : t.id;
    }
    std::string Name(size_t i) const override { return m_targets[i].name; }
    std::string KeptId(size_t i) const override { return m_targets[i].keptId; }

private:
    const std::vector<DeleteTarget>& m_targets;
};

} // namespace

SubmitReport::SubmitReport(const std::vector<DeleteTarget>& targets, Action action)
    : m_ownNames(std::make_unique<TargetNames>(targets)), m_names(*m_ownNames),
      m_lines(std::string(), targets.size()), m_spilled(std::string()), m_action(action) {
    // Puts "not attempted" at place 1, the default message of every Line, so Text of that string
    // returns 1 rather than storing a second copy.
    m_textPlaces[m_texts[1]] = 1;
}

SubmitReport::SubmitReport(const SubmitNames& names, Action action)
    : m_names(names), m_lines(std::string(), names.Count()), m_spilled(std::string()),
      m_action(action) {
    m_textPlaces[m_texts[1]] = 1;
}

SubmitReport::SubmitReport(const SubmitNames& names, Action action, size_t blockBytes)
    : m_names(names), m_lines(std::string(), names.Count(), Line(), blockBytes),
      m_spilled(std::string()), m_action(action) {
    m_textPlaces[m_texts[1]] = 1;
}

uint64_t SubmitReport::Text(const std::string& text, bool shared) {
    // Place 0 is the empty string, so empty texts take no storage.
    if (text.empty())
        return 0;
    if (shared) {
        auto it = m_textPlaces.find(text);
        if (it != m_textPlaces.end())
            return it->second;
        // Shared texts stay in memory while both caps hold, kSharedTexts strings and kSharedBytes
        // bytes in all; after that, new texts spill even when shared.
        if (m_texts.size() < kSharedTexts && m_textBytes + text.size() <= kSharedBytes) {
            m_textBytes += text.size();
            m_textPlaces.emplace(text, m_texts.size());
            m_texts.push_back(text);
            return m_texts.size() - 1;
        }
    }
    // A spilled text is a 4-byte length followed by its bytes; its place is the length's offset
    // with the top bit set. Example: offset 100 gives place 0x8000000000000064.
    const uint32_t size = static_cast<uint32_t>(text.size());
    uint64_t at = 0;
    m_spilled.Append(&size, sizeof(size), at);
    uint64_t bytesAt = 0;
    m_spilled.Append(text.data(), size, bytesAt);
    return kSpilled | at;
}

bool SubmitReport::TextAt(uint64_t place, std::string& text) {
    if ((place & kSpilled) == 0) {
        text = place < m_texts.size() ? m_texts[place] : std::string();
        return true;
    }
    const uint64_t at = place & ~kSpilled;
    uint32_t size = 0;
    size_t read = 0;
    // A short or failed read marks m_spilled failed with EIO, which StoreOk then reports.
    if (!m_spilled.Read(at, &size, sizeof(size), read) || read != sizeof(size))
        return m_spilled.Fail(EIO);
    text.resize(size);
    if (size > 0 && (!m_spilled.Read(at + sizeof(size), text.data(), size, read) || read != size))
        return m_spilled.Fail(EIO);
    return true;
}

bool SubmitReport::StoreOk() {
    if (m_lines.Ok() && m_spilled.Ok())
        return true;
    // The critical log entry is written once, while Failed runs on every call and keeps only the
    // first errno.
    if (!m_storeFailed) {
        m_storeFailed = true;
        DEBUG_LOG(LOG_CRITICAL, "The results lines set aside in the data folder failed: %s",
                  std::strerror(m_lines.Ok() ? m_spilled.Error() : m_lines.Error()));
    }
    Failed(m_lines.Ok() ? m_spilled.Error() : m_lines.Error());
    return false;
}

bool SubmitReport::WriteSome(int fd, std::string& text, bool all) {
    constexpr size_t kBuffer = 1 << 20;
    // Example: with all false, 300 KB of text stays in memory and is written once it reaches 1
    // MiB. The text is cleared even when the write fails.
    if (text.empty() || (!all && text.size() < kBuffer))
        return true;
    const bool ok = WriteWholeFd(fd, text);
    text.clear();
    return ok;
}

SubmitReport::~SubmitReport() {
    if (m_fd >= 0)
        close(m_fd);
}

bool SubmitReport::Begin(HelperSession& s) {
    m_lines.File().SetFolder(s.req.dataFolder);
    m_spilled.SetFolder(s.req.dataFolder);
    const bool restore = m_action == Action::Restore;
    const HelperKindNames& names = KindNames(s.req.kind);
    m_fd = CreateResultsFile(s.req, restore ? names.restoredPrefix : names.resultsPrefix, m_path);
    if (m_fd < 0) {
        Failed(errno);
    } else if (!WriteWholeFd(m_fd, std::string(kResultsHeader) + "\n") || fsync(m_fd) != 0 ||
               !SyncParentFolder(m_path)) {
        // A file whose header could not be written and synced is removed, so no partial file is
        // left behind.
        Failed(errno);
        close(m_fd);
        m_fd = -1;
        unlink(m_path.c_str());
    }
    // Either failure stops the run before anything is changed; the summary is still written, with
    // an empty path.
    if (m_errno != 0) {
        s.errors.Add("The results file \"" + m_path + "\" cannot be written: " +
                     std::strerror(m_errno) + "; nothing was " + DoneWord(m_action) + ".");
        m_path.clear();
        Summary(s);
        return false;
    }
    Summary(s);
    return true;
}

void SubmitReport::Failed(int err) {
    if (m_errno == 0)
        m_errno = err != 0 ? err : EIO;
}

void SubmitReport::Changed(size_t index, Line& l) {
    l.changed = true;
    // The range only grows until Flush consumes it; Flush skips the unchanged lines inside it.
    m_changedFrom = std::min(m_changedFrom, index);
    m_changedTo = std::max(m_changedTo, index + 1);
}

bool SubmitReport::LineText(size_t index, std::string& text) {
    const Line l = m_lines.Get(index);
    std::string statusCode, message, filled, related;
    // All four texts are read back before the line is composed, so a line is never written with
    // some of its texts missing; StoreOk also catches a failure of the line array.
    if (!TextAt(l.statusCode, statusCode) || !TextAt(l.message, message) ||
        !TextAt(l.filled, filled) || !TextAt(l.related, related) || !StoreOk())
        return false;
    text += CsvField(m_names.Id(index)) + "," + CsvField(m_names.Name(index)) + "," +
            OutcomeText(l.outcome, m_action, l.converted) + "," + CsvField(statusCode) + "," +
            CsvField(message) + "," + CsvField(m_names.KeptId(index)) + "," + CsvField(filled) +
            "," + CsvField(related) + "\n";
    return true;
}

void SubmitReport::Summary(HelperSession& s) {
    if (m_action == Action::Restore)
        s.errors.SetUndeleteSummary(m_lines.Count(), m_nDeleted, m_path, m_nNeverDeleted);
    else if (m_action == Action::Merge)
        s.errors.SetMergeSummary(m_lines.Count(), m_nDeleted, m_nConverted, m_nRelated, m_path);
    else
        s.errors.SetSubmitSummary(m_lines.Count(), m_nDeleted, m_path, m_nRelated);
    s.errors.WriteSummary();
}

void SubmitReport::Deleted(size_t index) {
    if (index >= m_lines.Count())
        return;
    Line l = m_lines.Get(index);
    // A line that is already Deleted is left alone, so it is never counted twice; the same check
    // makes later NotDeleted, Unknown and Merged calls on it do nothing.
    if (l.outcome == Outcome::Deleted)
        return;
    l.outcome = Outcome::Deleted;
    l.statusCode = 0;
    l.message = 0;
    Changed(index, l);
    m_lines.Set(index, l);
    ++m_nDeleted;
    // The related count stored by an earlier Detail is added now that the record is done.
    m_nRelated += l.nRelated;
    if (l.converted)
        ++m_nConverted;
}

void SubmitReport::Merged(size_t index, bool converted, const std::vector<std::string>& filled,
                          const std::vector<RelatedRecord>& related) {
    if (index >= m_lines.Count())
        return;
    Line l = m_lines.Get(index);
    if (l.outcome == Outcome::Deleted)
        return;
    // converted is stored before Detail and Deleted read the line again, so Deleted sees it and
    // counts the conversion.
    l.converted = converted;
    m_lines.Set(index, l);
    Detail(index, filled, related);
    Deleted(index);
}

void SubmitReport::Detail(size_t index, const std::vector<std::string>& filled,
                          const std::vector<RelatedRecord>& related) {
    if (index >= m_lines.Count())
        return;
    Line l = m_lines.Get(index);
    const uint64_t filledText = Text(JoinFields(filled));
    // The records deleted along are those of this record alone.
    const uint64_t relatedText = Text(RelatedText(related), false);
    // Until some line has details, a line with nothing to add is skipped; after that every call
    // writes its line, even with empty texts.
    if (!m_anyDetails && filledText == 0 && relatedText == 0)
        return;
    m_anyDetails = true;
    const bool deleted = l.outcome == Outcome::Deleted;
    // For a done line, the old related count is taken out of m_nRelated and the new one put in, so
    // the total stays the sum over done lines.
    if (deleted)
        m_nRelated -= l.nRelated;
    l.filled = filledText;
    l.related = relatedText;
    l.nRelated = static_cast<uint32_t>(related.size());
    if (deleted)
        m_nRelated += l.nRelated;
    Changed(index, l);
    m_lines.Set(index, l);
}

void SubmitReport::NotDeleted(size_t index, const std::string& statusCode,
                              const std::string& message) {
    if (index >= m_lines.Count())
        return;
    Line l = m_lines.Get(index);
    if (l.outcome == Outcome::Deleted)
        return;
    l.outcome = Outcome::NotDeleted;
    l.statusCode = Text(statusCode);
    l.message = Text(message);
    Changed(index, l);
    m_lines.Set(index, l);
}

void SubmitReport::Unknown(size_t index, const std::string& message) {
    if (index >= m_lines.Count())
        return;
    Line l = m_lines.Get(index);
    if (l.outcome == Outcome::Deleted)
        return;
    l.outcome = Outcome::Unknown;
    l.statusCode = 0;
    l.message = Text(message);
    Changed(index, l);
    m_lines.Set(index, l);
}

void SubmitReport::NoAnswer(HelperSession& s, const std::vector<size_t>& indices, bool resent,
                            const std::string& why) {
    for (size_t i : indices) {
        if (resent)
            Unknown(i, "no answer from salesforce: " + why);
        else
            NotDeleted(i, "", why);
    }
    Flush(s);
}

void SubmitReport::AlreadyRestored(size_t index) {
    if (index >= m_lines.Count())
        return;
    Line l = m_lines.Get(index);
    if (l.outcome == Outcome::Deleted || l.outcome == Outcome::AlreadyDone)
        return;
    // A record counted as never deleted moves to restored, so that count drops by one.
    if (l.outcome == Outcome::NeverDeleted)
        --m_nNeverDeleted;
    l.outcome = Outcome::AlreadyDone;
    l.statusCode = 0;
    l.message = Text("in the org already");
    Changed(index, l);
    m_lines.Set(index, l);
    ++m_nDeleted;
}

void SubmitReport::WasNotDeleted(size_t index) {
    if (index >= m_lines.Count())
        return;
    Line l = m_lines.Get(index);
    // Lines already restored or already never deleted keep their outcome, so m_nNeverDeleted
    // counts each record once.
    if (l.outcome == Outcome::Deleted || l.outcome == Outcome::AlreadyDone ||
        l.outcome == Outcome::NeverDeleted)
        return;
    l.outcome = Outcome::NeverDeleted;
    l.statusCode = 0;
    l.message = Text("in the org: the deletion whose answer was lost did not happen");
    Changed(index, l);
    m_lines.Set(index, l);
    ++m_nNeverDeleted;
}

bool SubmitReport::Sent(HelperSession& s, const std::vector<size_t>& indices,
                        const std::string& message) {
    for (size_t i : indices)
        Unknown(i, message);
    return Flush(s);
}

void SubmitReport::Note(size_t index, const std::string& message) {
    if (index >= m_lines.Count())
        return;
    Line l = m_lines.Get(index);
    // Only the message changes; the outcome and the counts stay as they are.
    l.message = Text(message);
    Changed(index, l);
    m_lines.Set(index, l);
}

void SubmitReport::Rollback() {
    m_nNeverDeleted = 0;
    for (size_t i = 0; i < m_lines.Count(); ++i) {
        // A default Line is "not attempted" with no details, and marking every line changed makes
        // the next Flush write all of them again.
        Line l;
        Changed(i, l);
        m_lines.Set(i, l);
    }
    m_anyDetails = false;
    m_nDeleted = 0;
    m_nConverted = 0;
    m_nRelated = 0;
}

bool SubmitReport::Flush(HelperSession& s) {
    // Written a buffer at a time; lines that could not be written stay changed.
    std::string text;
    // Without an open, whole file nothing is written and the changed range is kept; store failures
    // are still checked and the summary is updated.
    const bool writing = m_fd >= 0 && m_errno == 0;
    const size_t end = std::min(m_changedTo, m_lines.Count());
    size_t i = m_changedFrom;
    for (; i < end && writing && m_errno == 0; ++i) {
        Line l = m_lines.Get(i);
        if (!l.changed)
            continue;
        if (!LineText(i, text))
            break;
        l.changed = false;
        m_lines.Set(i, l);
        if (!WriteSome(m_fd, text, false))
            Failed(errno);
    }
    if (writing) {
        m_changedFrom = i < end ? i : SIZE_MAX;
        m_changedTo = i < end ? m_changedTo : 0;
    }
    // The lines read back before the store failed, if it did, go in too.
    if (writing && (!WriteSome(m_fd, text, true) || fsync(m_fd) != 0))
        Failed(errno);
    // StoreOk turns a failure of the lines or texts set aside into m_errno before the result is
    // returned.
    StoreOk();
    Summary(s);
    return m_errno == 0;
}

int SubmitReport::End(HelperSession& s, int code, const std::string& why) {
    // Stopped runs and results-file exits carry their own reason; any other failure also tells how
    // many records were done before it.
    if (code == kExitStopped || code == kExitResults)
        s.errors.Add(why);
    else if (code != kExitOk)
        s.errors.Add(why + " " + std::to_string(m_nDeleted) + " records were " +
                     DoneWord(m_action) + " before that.");
    // A run whose results cannot be told is a failed run, whatever else.
    return Finish(s) ? code : kExitResults;
}

bool SubmitReport::Finish(HelperSession& s) {
    const bool restore = m_action == Action::Restore;
    // Records never written yet ("not attempted") go in too, unless the lines
    // set aside failed: then none can be (the file leaves them out, as a run
    // that was killed).
    for (size_t i = 0; i < m_lines.Count() && !m_storeFailed; ++i) {
        Line l = m_lines.Get(i);
        // Lines still at their first message (place 1) that are not pending are marked changed, so
        // the journal names every target at least once.
        if (l.outcome == Outcome::NotDeleted && l.message == 1 && !l.changed) {
            Changed(i, l);
            m_lines.Set(i, l);
        }
    }
    Flush(s);
    // Whether the appended file holds every line after this last Flush; this decides whether a
    // failed rewrite counts as an error.
    const bool journalWhole = m_fd >= 0 && m_errno == 0;
    if (m_fd >= 0 && close(m_fd) != 0)
        Failed(errno);
    m_fd = -1;

    // The whole file again, a line per record in order, in place of the one
    // written as the run went; that one stays when this fails.
    bool whole = false;
    if (!m_path.empty() && !m_storeFailed) {
        // The copy is made next to the journal, so the rename stays within one folder and replaces
        // the journal in one step.
        std::string pattern = m_path + ".XXXXXX";
        std::vector<char> tmp(pattern.begin(), pattern.end());
        tmp.push_back('\0');
        const int fd = mkostemp(tmp.data(), O_CLOEXEC);
        if (fd >= 0) {
            std::string text = std::string(kResultsHeader) + "\n";
            whole = true;
            for (size_t i = 0; i < m_lines.Count() && whole; ++i)
                whole = LineText(i, text) && WriteSome(fd, text, false);
            whole = whole && WriteSome(fd, text, true) && fsync(fd) == 0;
            // errno is saved before close so that close cannot overwrite why writing or syncing
            // failed.
            const int err = errno;
            whole = close(fd) == 0 && whole;
            whole = whole && std::rename(tmp.data(), m_path.c_str()) == 0;
            if (!whole) {
                // When the journal is whole, a failed copy is dropped without failing the run,
                // because the journal already holds every outcome.
                if (!journalWhole)
                    Failed(err);
                unlink(tmp.data());
            } else {
                SyncParentFolder(m_path);
            }
        } else {
            Failed(errno);
        }
    }
    // The results count as told when either the journal or the rewritten copy is whole.
    const bool ok = journalWhole || whole;
    if (!ok) {
        std::string done, unknown;
        size_t nUnknown = 0;
        // Only Deleted and Unknown outcomes are named on standard error.
        for (size_t i = 0; i < m_lines.Count(); ++i) {
            const std::string id = m_names.Id(i);
            const Outcome outcome = m_lines.Get(i).outcome;
            if (outcome == Outcome::Deleted)
                done += " " + id;
            else if (outcome == Outcome::Unknown) {
                unknown += " " + id;
                ++nUnknown;
            }
        }
        const std::string text =
            "The results file \"" + m_path + "\" cannot be written: " +
            (m_storeFailed ? "its lines could not be set aside in the data folder: " : "") +
            std::strerror(m_errno ? m_errno : EIO) + "; " + std::to_string(m_nDeleted) +
            " records were " + DoneWord(m_action) +
            (nUnknown ? " and " + std::to_string(nUnknown) + " may have been" : "") +
            " (their ids are on standard error).";
        s.errors.Add(text);
        std::fprintf(stderr, "%s\n%s:%s\n", text.c_str(),
                     restore ? "Restored" : (m_action == Action::Merge ? "Merged" : "Deleted"),
                     done.c_str());
        if (nUnknown)
            std::fprintf(stderr, "Unknown:%s\n", unknown.c_str());
    }
    Summary(s);
    std::string line =
        std::string(restore ? "Restored " : (m_action == Action::Merge ? "Merged " : "Deleted ")) +
        std::to_string(m_nDeleted) + " of " + std::to_string(m_lines.Count()) + " " +
        s.req.KindWord() + ".";
    // The last progress line names the file only when the results are whole.
    if (ok && !m_path.empty())
        line += " Results: " + m_path;
    s.progress.Set(line);
    DEBUG_LOG(LOG_NORMAL, "%s", line.c_str());
    return ok;
}

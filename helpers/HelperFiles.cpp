/*
 * Writes the files a run leaves in the data folder. ReplaceFileContents puts whole contents in
 * place through a temporary file and a rename, and the progress file uses it for each new line.
 * The error file and the run state are INI sections written through CxIniUtil. Summaries are set
 * first, WriteSummary writes only the values that changed, and Write adds the numbered entries
 * with the count last. HelperPacer limits how often a caller acts, using a steady clock.
 */
#include "HelperFiles.h"

#include "CxIniUtil.h"
#include "HelperContract.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

// The temporary file sits beside path, so the rename stays within one file system; mkostemp makes
// it with mode 0600.
bool ReplaceFileContents(const std::string& path, const std::string& bytes) {
    std::string pattern = path + ".XXXXXX";
    std::vector<char> tmp(pattern.begin(), pattern.end());
    tmp.push_back('\0');
    int fd = mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = true;
    size_t done = 0;
    // write may take fewer bytes than asked. The loop resumes from done, retries on EINTR, and
    // stops on any other error or on a zero return.
    while (ok && done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (!(n < 0 && errno == EINTR))
            ok = false;
    }
    if (close(fd) != 0)
        ok = false;
    // rename replaces path in one step, so a reader sees either the old contents or the new ones.
    if (ok)
        ok = std::rename(tmp.data(), path.c_str()) == 0;
    // Any failure removes the temporary file and leaves path as it was.
    if (!ok)
        unlink(tmp.data());
    return ok;
}

void HelperErrorFile::Reset() {
    // Forgetting what was written makes the next WriteSummary write every key again into the new
    // file.
    m_written.clear();
    if (!m_path.empty())
        unlink(m_path.c_str());
}

void HelperErrorFile::Add(const std::string& text) {
    // kMaxEntries - 1 = 99 texts are kept, leaving the last entry for the count of omitted ones.
    // For example, 150 errors give 99 entries plus "51 more errors are not listed.", and Count()
    // returns 150.
    if (m_errors.size() < kMaxEntries - 1)
        m_errors.push_back(text);
    else
        ++m_nOmitted;
}

void HelperErrorFile::SetSubmitSummary(size_t marked, size_t deleted,
                                       const std::string& resultsPath, size_t deletedAlong) {
    m_bHasSummary = true;
    m_nMarked = marked;
    m_nDeleted = deleted;
    m_nDeletedAlong = deletedAlong;
    m_resultsPath = resultsPath;
}

void HelperErrorFile::SetMergeSummary(size_t marked, size_t merged, size_t converted,
                                      size_t related, const std::string& resultsPath) {
    m_bHasMerge = true;
    // m_nMarked and m_resultsPath are shared with the submit summary, so the Set call that ran
    // last gives both sections their values.
    m_nMarked = marked;
    m_nMerged = merged;
    m_nConverted = converted;
    m_nRelated = related;
    m_resultsPath = resultsPath;
}

void HelperErrorFile::SetUndeleteSummary(size_t requested, size_t restored,
                                         const std::string& resultsPath, size_t notDeleted) {
    m_bHasUndelete = true;
    m_nNotDeleted = notDeleted;
    m_nRequested = requested;
    m_nRestored = restored;
    m_restoredPath = resultsPath;
}

bool HelperErrorFile::WriteSummary() {
    if (m_path.empty())
        return false;
    std::vector<std::array<std::string, 3>> keys;
    if (m_bHasSummary) {
        keys.push_back({kSubmitSection, kMarkedKey, std::to_string(m_nMarked)});
        keys.push_back({kSubmitSection, kDeletedKey, std::to_string(m_nDeleted)});
        keys.push_back({kSubmitSection, kDeletedAlongKey, std::to_string(m_nDeletedAlong)});
        keys.push_back({kSubmitSection, kResultsKey, m_resultsPath});
    }
    if (m_bHasMerge) {
        keys.push_back({kMergeSection, kMarkedKey, std::to_string(m_nMarked)});
        keys.push_back({kMergeSection, kMergedKey, std::to_string(m_nMerged)});
        keys.push_back({kMergeSection, kConvertedKey, std::to_string(m_nConverted)});
        keys.push_back({kMergeSection, kRelatedKey, std::to_string(m_nRelated)});
        keys.push_back({kMergeSection, kResultsKey, m_resultsPath});
    }
    if (!m_backupPath.empty())
        keys.push_back({m_bHasMerge ? kMergeSection : kSubmitSection, kBackupKey, m_backupPath});
    if (m_bHasUndelete) {
        keys.push_back({kUndeleteSection, kRequestedKey, std::to_string(m_nRequested)});
        keys.push_back({kUndeleteSection, kRestoredKey, std::to_string(m_nRestored)});
        keys.push_back({kUndeleteSection, kNotDeletedKey, std::to_string(m_nNotDeleted)});
        keys.push_back({kUndeleteSection, kResultsKey, m_restoredPath});
    }
    CxIniUtil ini(nullptr, nullptr);
    ini.SetPath(m_path.c_str());
    bool ok = true;
    for (const auto& [section, key, value] : keys) {
        // Each write replaces the file: only what changed since the last.
        std::string& written = m_written[section + "/" + key];
        // An empty value is written every time, because a key never written also maps to an empty
        // string.
        if (written == value && !value.empty())
            continue;
        // A zero return from WriteString is a failure. The key stays unrecorded, so the next call
        // tries it again.
        if (ini.WriteString(section.c_str(), key.c_str(), value.c_str()) != 0)
            written = value;
        else
            ok = false;
    }
    return ok;
}

bool HelperErrorFile::Write() {
    if (m_path.empty())
        return false;
    bool ok = WriteSummary();
    CxIniUtil ini(nullptr, nullptr);
    ini.SetPath(m_path.c_str());
    // A copy, so the omission note belongs to this write only and is not listed twice by a later
    // Write.
    std::vector<std::string> entries = m_errors;
    if (m_nOmitted == 1)
        entries.push_back("1 more error is not listed.");
    else if (m_nOmitted > 1)
        entries.push_back(std::to_string(m_nOmitted) + " more errors are not listed.");
    for (size_t i = 0; i < entries.size(); ++i) {
        std::string key = ErrorEntryKey(i + 1);
        ok = ini.WriteString(kErrorSection, key.c_str(), entries[i].c_str()) != 0 && ok;
    }
    // The count last: a reader never finds a count without its entries.
    return ini.WriteInt(kErrorSection, kErrorCountKey, static_cast<int>(entries.size())) != 0 && ok;
}

void HelperProgressFile::Set(const std::string& line) {
    // An unchanged line is not rewritten. m_current moves only when the replace succeeded, so a
    // line that failed is tried again on the next call.
    if (m_path.empty() || line == m_current)
        return;
    if (ReplaceFileContents(m_path, line + "\n"))
        m_current = line;
}

void HelperRunState::Begin() {
    CxIniUtil ini(nullptr, nullptr);
    ini.SetPath(m_path.c_str());
    // Stop is cleared before Running becomes 1, so a request left by an earlier run is never taken
    // for this one.
    ini.WriteInt(kStatusSection, kStopKey, 0);
    // The pid tells a running helper from one that died with "Running=1" written.
    ini.WriteInt(kStatusSection, kPidKey, static_cast<int>(getpid()));
    // Running is written last, after Stop and Pid are in place.
    ini.WriteInt(kStatusSection, kRunningKey, 1);
    m_bRunning = true;
}

bool HelperRunState::StopRequested() {
    CxIniUtil ini(nullptr, nullptr);
    ini.SetPath(m_path.c_str());
    return ini.GetInt(kStatusSection, kStopKey, 0) != 0;
}

void HelperRunState::End() {
    // End also runs from the destructor. The flag keeps it from writing Running=0 when Begin never
    // ran or End already did.
    if (!m_bRunning)
        return;
    CxIniUtil ini(nullptr, nullptr);
    ini.SetPath(m_path.c_str());
    ini.WriteInt(kStatusSection, kRunningKey, 0);
    m_bRunning = false;
}

bool HelperPacer::Due() {
    auto now = std::chrono::steady_clock::now();
    // The first call is due whatever the clock says; later calls are due only once the interval
    // has passed since the last due call. With 500 ms, calls at 0, 200 and 600 ms are due, not due
    // and due.
    if (m_bStarted && now - m_last < m_interval)
        return false;
    m_bStarted = true;
    m_last = now;
    return true;
}

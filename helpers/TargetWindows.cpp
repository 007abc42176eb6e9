/*
 * Reads the marked records one window at a time. Open reads the data file twice: the first pass
 * teaches the repeat filter every record's key and seals it, and the second counts only the
 * records that come first for their key. Load then fills m_window with the records whose places
 * fall inside one window, reopening the file when that window lies behind the reader. Notes
 * instead read their whole target list into the single window. A read that fails during Load marks
 * the run failed and pads the window with blank records.
 */
#include "TargetWindows.h"

#include "CxDebugUtil.h"

#include <algorithm>
#include <cstring>
#include <vector>

// The size is at least 1 so that First, End and i / m_windowSize never divide by zero; a size of 0
// becomes 1.
TargetWindows::TargetWindows(size_t windowSize) : m_windowSize(std::max<size_t>(1, windowSize)) {}

int TargetWindows::Open(HelperSession& s) {
    m_s = &s;
    if (s.req.kind == HelperKind::Note) {
        std::vector<DeleteTarget> whole;
        if (const int code = ReadSubmitTargets(s, whole); code != kExitOk)
            return code;
        for (const DeleteTarget& t : whole)
            m_window.Add(t);
        m_count = whole.size();
        // With the window as large as the count, every place i < count maps to window 0. With no
        // targets the size stays 1.
        m_windowSize = std::max<size_t>(1, m_count);
        m_whole = true;
        m_held = 0;
        return kExitOk;
    }
    m_path = s.req.InFolder(s.req.dataFileName);
    s.progress.Set("Reading " + s.req.dataFileName);
    std::string why;
    DeleteTarget t;
    m_repeats.SetFolder(s.req.dataFolder);
    bool read = m_reader.Open(s, m_path, true, why);
    while (read && m_reader.Next(t, why))
        m_repeats.Learn(SameRecordKey(t));
    // Seal runs only after a complete first pass, and its failure is reported with the filter's
    // errno text.
    if (read && why.empty() && !m_repeats.Seal())
        why = std::string("cannot be read through: its records' keys could not be set aside in "
                          "the data folder: ") +
              std::strerror(m_repeats.Error());
    if (read && why.empty()) {
        // The second pass counts only the first record of each key, so keys A, B, A give a count
        // of 2. Reopen restarts the filter so that IsFirst answers from the start again.
        read = Reopen();
        while (read && m_reader.Next(t, why))
            m_count += m_repeats.IsFirst(SameRecordKey(t)) ? 1 : 0;
        // The reader now stands past the last place, so the first Load of window 0 finds m_next >
        // m_first and reopens the file.
        m_next = m_count;
    }
    if (!read || !why.empty()) {
        s.errors.Add("The data file \"" + m_path + "\" " + (why.empty() ? "cannot be read" : why) +
                     "; nothing was deleted.");
        return kExitDataFile;
    }
    DEBUG_LOG(LOG_NORMAL, "%zu %s marked for deletion in %s.", m_count, s.req.KindWord(),
              m_path.c_str());
    return kExitOk;
}

bool TargetWindows::Reopen() const {
    std::string why;
    m_repeats.Restart();
    m_next = 0;
    return m_reader.Open(*m_s, m_path, false, why);
}

bool TargetWindows::Load(size_t w) const {
    if (w == m_held || m_whole)
        return !m_failed;
    m_window.Clear();
    m_window.Reserve(m_windowSize);
    m_first = First(w);
    // The window is marked as held before it is read, so a failed read is not retried for the same
    // window.
    m_held = w;
    const size_t end = End(w);
    // The reader only moves forward. With a window size of 100, holding window 2 (m_next 300) and
    // asking for window 1 (m_first 100) reopens the file and resets m_next to 0.
    bool read = m_next <= m_first || Reopen();
    std::string why;
    DeleteTarget t;
    while (read && m_next < end) {
        read = m_reader.Next(t, why);
        // Repeats are skipped without taking a place, so places match those counted in Open.
        if (!read || !m_repeats.IsFirst(SameRecordKey(t)))
            continue;
        if (m_next++ >= m_first)
            m_window.Add(t);
    }
    if (!read) {
        // The file no longer holds the records it held: blanks keep the
        // places defined, and the run ends at the next check.
        if (!m_failed)
            DEBUG_LOG(LOG_CRITICAL, "The data file %s changed during the submit.", m_path.c_str());
        m_failed = true;
        DeleteTarget blank;
        blank.table = "";
        // Blanks fill the window up to end - m_first, so At's index stays inside it.
        while (m_window.Count() < end - m_first)
            m_window.Add(blank);
        // SIZE_MAX makes every later Load of another window reopen the file.
        m_next = SIZE_MAX;
    }
    return !m_failed;
}

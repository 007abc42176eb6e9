// The marked records of a submit through the API, read from the data file a
// window at a time: a submit of any size holds the records of one window (as
// a CompactTargets) and nothing else of them. A record is known by its place
// among the marked records (repeats left out: RepeatFilter), the same on every
// pass; asking for a record outside the window reads its window, from the
// start of the file when it lies behind. Notes are named through their list,
// which is read whole: their targets are one window.
#pragma once

#include "CompactTargets.h"
#include "HelperTargets.h"
#include "RepeatFilter.h"

#include <string>
#include <string_view>

class TargetWindows : public SubmitNames {
public:
    explicit TargetWindows(size_t windowSize);

    // Reads the data file through (twice: its keys, then the count of its
    // records without repeats). kExitOk, or the exit status with an error
    // entry; nothing is deleted then.
    int Open(HelperSession& s);

    size_t Count() const override { return m_count; }
    size_t Windows() const { return m_count == 0 ? 0 : (m_count - 1) / m_windowSize + 1; }
    size_t First(size_t w) const { return w * m_windowSize; }
    size_t End(size_t w) const { return std::min(m_count, (w + 1) * m_windowSize); }
    // Makes window w the one held. False when the data file no longer holds
    // what it held when opened (the window's records are then blank).
    bool Load(size_t w) const;
    // The data file changed under the run (Load failed once).
    bool Failed() const { return m_failed; }

    // The record at place i, as CompactTargets tells it; views stay valid
    // until another window is read.
    std::string Id(size_t i) const override { return m_window.Id(At(i)); }
    std::string Name(size_t i) const override { return m_window.Name(At(i)); }
    std::string KeptId(size_t) const override { return std::string(); }
    std::string_view IdView(size_t i) const { return m_window.IdView(At(i)); }
    const char* Table(size_t i) const { return m_window.Table(At(i)); }
    double LastModified(size_t i) const { return m_window.LastModified(At(i)); }
    bool IsPersonAccount(size_t i) const { return m_window.IsPersonAccount(At(i)); }
    std::string Describe(size_t i) const { return m_window.Describe(At(i)); }

private:
    size_t At(size_t i) const {
        Load(i / m_windowSize);
        return i - m_first;
    }
    bool Reopen() const;

    HelperSession* m_s = nullptr;
    std::string m_path;
    size_t m_windowSize;
    size_t m_count = 0;
    bool m_whole = false; // notes: every target in the one window
    // What the file is read with, and the window held (mutable: reading a
    // window does not change what the targets are).
    mutable RepeatFilter m_repeats;
    mutable DeleteTargetReader m_reader;
    mutable size_t m_next = 0; // the place of the record the reader gives next
    mutable CompactTargets m_window;
    mutable size_t m_first = 0;
    mutable size_t m_held = SIZE_MAX; // the window held
    mutable bool m_failed = false;
};

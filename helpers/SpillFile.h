// Bytes a run sets aside on disk rather than in memory, so that what it holds
// of each record stays bounded however many records it meets: an unnamed file
// of a folder (the data folder; mode 0600, unlinked as soon as it is made, so
// nothing of it outlives the run), made at the first write. Appends wait in a
// buffer of kBuffer bytes; reads see them there.
//
// Once a write or read fails the file is failed for good: Ok() is false and
// Error() tells why (an errno value); later writes and appends return false.
// What was written whole before a failed write can still be read back, so
// that a caller may tell what it did up to the failure; a failed read ends
// reading too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

class SpillFile {
public:
    static constexpr size_t kBuffer = 1 << 16;

    // folder ends with '/' (HelperRequest::dataFolder does); empty: the
    // folder of temporary files, until SetFolder names one.
    explicit SpillFile(std::string folder);
    ~SpillFile();
    SpillFile(const SpillFile&) = delete;
    SpillFile& operator=(const SpillFile&) = delete;

    // Appends size bytes; at gets their place in the file.
    bool Append(const void* data, size_t size, uint64_t& at);
    // Writes size bytes at place at (past the end: the gap reads as zeros).
    bool Write(uint64_t at, const void* data, size_t size);
    // Reads size bytes at place at; read gets how many there were (fewer
    // past the end), the rest of data left as it was.
    bool Read(uint64_t at, void* data, size_t size, size_t& read);
    // Where the file is made, when it is not made yet.
    void SetFolder(std::string folder) { m_folder = std::move(folder); }
    // The end of what was appended.
    uint64_t Size() const { return m_size; }

    bool Ok() const { return m_errno == 0; }
    int Error() const { return m_errno; }
    // Marks the file failed for why (an errno value; EIO for 0): false.
    bool Fail(int err);
    // Makes the file fail as the descriptor fd does: for tests.
    void UseFdForTest(int fd);

private:
    bool Open();
    bool Drain();
    std::string m_folder;
    int m_fd = -1;
    int m_errno = 0;
    bool m_unreadable = false; // a read failed
    std::string m_buffer;      // appended bytes not yet in the file, from m_buffered on
    uint64_t m_buffered = 0;
    uint64_t m_size = 0;
};

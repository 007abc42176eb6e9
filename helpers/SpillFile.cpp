/*
 * Keeps appended bytes in a kBuffer-byte memory buffer that covers the file from m_buffered on,
 * and stores them with positional writes in an unnamed file that Open makes on first need. Append
 * buffers small pieces, and first drains the buffer when the new bytes would overflow it; pieces
 * of kBuffer bytes or more go straight to the file. Read serves bytes still in the buffer from
 * memory and the rest from the file. Only the first error is kept, and after it every Append and
 * Write returns false.
 */
#include "SpillFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>
#include <vector>

SpillFile::SpillFile(std::string folder) : m_folder(std::move(folder)) {}

SpillFile::~SpillFile() {
    if (m_fd >= 0)
        close(m_fd);
}

void SpillFile::UseFdForTest(int fd) {
    if (m_fd >= 0)
        close(m_fd);
    m_fd = fd;
}

// Always returns false, so a caller can end with return Fail(...); an err of 0 still turns Ok()
// false.
bool SpillFile::Fail(int err) {
    if (m_errno == 0)
        m_errno = err != 0 ? err : EIO;
    return false;
}

bool SpillFile::Open() {
    if (m_fd >= 0)
        return true;
    // As the backup's spool: a new name, mode 0600, unlinked at once.
    const char* tmp = std::getenv("TMPDIR");
    // A folder that was set is used as given, so it must already end in '/'; otherwise TMPDIR is
    // used, or /tmp when TMPDIR is unset or empty.
    const std::string folder =
        !m_folder.empty() ? m_folder : std::string(tmp && *tmp ? tmp : "/tmp") + "/";
    std::string pattern = folder + ".tessmark-spill-XXXXXX";
    // mkostemp rewrites the XXXXXX in place, so it needs a writable copy that ends in a NUL.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    m_fd = mkostemp(name.data(), O_CLOEXEC);
    if (m_fd < 0)
        return Fail(errno);
    // After the unlink the open descriptor is the only reference, so the file goes away when it is
    // closed or the process ends.
    unlink(name.data());
    return true;
}

bool SpillFile::Drain() {
    if (m_buffer.empty())
        return true;
    if (!Write(m_buffered, m_buffer.data(), m_buffer.size()))
        return false;
    // m_buffered moves only after a whole write, so a failed write leaves the buffer and its place
    // as they were.
    m_buffered += m_buffer.size();
    m_buffer.clear();
    return true;
}

bool SpillFile::Append(const void* data, size_t size, uint64_t& at) {
    at = m_size;
    if (m_errno != 0)
        return false;
    // Example with kBuffer 65536: 60000 bytes are buffered and 10000 more arrive, so the buffer is
    // written first and the new bytes start a fresh one.
    if (m_buffer.size() + size > kBuffer && !Drain())
        return false;
    if (size >= kBuffer) {
        // Too big for the buffer: straight to the file.
        if (!Write(m_size, data, size))
            return false;
        m_size += size;
        return true;
    }
    // A fresh buffer starts at the current end, which keeps m_buffered plus the buffer's size
    // equal to m_size.
    if (m_buffer.empty())
        m_buffered = m_size;
    m_buffer.append(static_cast<const char*>(data), size);
    m_size += size;
    return true;
}

bool SpillFile::Write(uint64_t at, const void* data, size_t size) {
    if (m_errno != 0 || !Open())
        return false;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = pwrite(m_fd, p, size, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR)
            continue;
        // A return of 0 is taken as a full disk, so the loop cannot spin forever.
        if (n <= 0)
            return Fail(n < 0 ? errno : ENOSPC);
        p += n;
        at += static_cast<uint64_t>(n);
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool SpillFile::Read(uint64_t at, void* data, size_t size, size_t& read) {
    read = 0;
    if (m_unreadable)
        return false;
    // What is still in the buffer comes from there.
    if (!m_buffer.empty() && at + size > m_buffered && at < m_buffered + m_buffer.size()) {
        // A range that starts before the buffer is drained first so that it can be read whole from
        // the file. After a failed write, the buffered bytes cannot reach the file, so the read
        // fails.
        if (at < m_buffered && (m_errno != 0 || !Drain()))
            return false;
        if (!m_buffer.empty()) {
            const size_t from = static_cast<size_t>(at - m_buffered);
            // Example: m_buffered 1000, 500 bytes buffered, at 1200 and size 400 give from 200 and
            // n = min(400, 300) = 300, so the read is short.
            const size_t n = std::min(size, m_buffer.size() - from);
            std::memcpy(data, m_buffer.data() + from, n);
            read = n;
            return true;
        }
    }
    // With no file made yet nothing was ever written to disk, so the read finds zero bytes and
    // still succeeds.
    if (m_fd < 0)
        return true;
    char* p = static_cast<char*>(data);
    while (read < size) {
        const ssize_t n = pread(m_fd, p + read, size - read, static_cast<off_t>(at + read));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            m_unreadable = true;
            return Fail(errno);
        }
        // At end of file the loop stops and read stays below size.
        if (n == 0)
            break;
        read += static_cast<size_t>(n);
    }
    return true;
}

/*
 * Buffered reading and writing of binary values over a C stream, with one buffer, allocated on
 * first use, that holds either read-ahead or pending writes. Reads fill the buffer through
 * ReadSome; writes collect in it until FlushWrites hands them to the stream. Before the direction
 * changes, pending writes are flushed and unread read-ahead is given back with DropReadAhead, so
 * the buffer never holds both. WriteParts and TakeBackTail work on the descriptor once
 * WritesOnDescriptor has pushed everything through, then move the stream to the new position. Any
 * short transfer sets m_bFailed, which Open clears.
 */
#include "CxFile.h"

#include "CxText.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// The data files are little-endian; so is every machine this program runs on.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "data files are little-endian");

CxFile::CxFile() : m_fp(nullptr), m_bFailed(false) {}

CxFile::~CxFile() {
    Close();
}

bool CxFile::Open(const char* path, const char* mode) {
    if (!path || !*path || !mode || !*mode)
        return false;
    // A stream still open would otherwise be lost with its descriptor.
    Close();
    m_fp = std::fopen(path, mode);
    // The failure state is cleared even when fopen fails; the positions are zeroed so nothing
    // buffered for an earlier file carries over.
    m_bFailed = false;
    m_nBufPos = m_nBufEnd = m_nWriteLen = 0;
    // Any of w, a or + makes the stream writable, so "r+" counts and "r" alone does not.
    m_bWritable = std::strpbrk(mode, "wa+") != nullptr;
    return m_fp != nullptr;
}

bool CxFile::Close() {
    if (!m_fp)
        return true;
    // Read-ahead is dropped without seeking back, since the stream is about to close.
    m_nBufPos = m_nBufEnd = 0;
    // Pending writes must reach the stream before fclose, so this runs first.
    const bool flushed = FlushWrites();
    // fclose flushes what is still buffered: a full disk shows up here.
    bool closed = std::fclose(m_fp) == 0 && flushed;
    m_fp = nullptr;
    if (!closed)
        m_bFailed = true;
    return closed;
}

bool CxFile::FlushWrites() {
    if (m_nWriteLen == 0)
        return true;
    const size_t len = m_nWriteLen;
    // The count is zeroed before fwrite, so failed bytes are dropped rather than retried; only the
    // failure state records the loss.
    m_nWriteLen = 0;
    if (std::fwrite(m_pBuf.get(), 1, len, m_fp) != len) {
        m_bFailed = true;
        return false;
    }
    return true;
}

bool CxFile::WriteBytesSlow(const void* data, size_t size) {
    if (!m_fp)
        return false;
    // Rewinds the stream to what the caller has actually consumed, so the write lands right after
    // the last byte read.
    DropReadAhead();
    if (size == 0)
        return true;
    if (!data)
        return false;
    // A stream opened for reading only refuses at once, as the C library would.
    if (!m_bWritable) {
        m_bFailed = true;
        return false;
    }
    if (!m_pBuf)
        m_pBuf.reset(new char[kBufSize]);
    // Flushes when the data will not fit in the space left. With 200 KiB pending and a 100 KiB
    // write, 100 > 56, so the 200 KiB go out first and the 100 KiB is then copied into the empty
    // buffer.
    if (size > kBufSize - m_nWriteLen && !FlushWrites())
        return false;
    // A large write goes straight to the stream.
    if (size >= kBufSize) {
        if (std::fwrite(data, 1, size, m_fp) != size) {
            m_bFailed = true;
            return false;
        }
        return true;
    }
    std::memcpy(m_pBuf.get() + m_nWriteLen, data, size);
    m_nWriteLen += size;
    return true;
}

size_t CxFile::ReadSome(void* dest, size_t size) {
    char* out = static_cast<char*>(dest);
    size_t got = 0;
    while (got < size) {
        if (m_nBufPos == m_nBufEnd) {
            // A large read goes straight to its place.
            if (size - got >= kBufSize) {
                got += std::fread(out + got, 1, size - got, m_fp);
                break;
            }
            if (!m_pBuf)
                m_pBuf.reset(new char[kBufSize]);
            m_nBufPos = 0;
            m_nBufEnd = std::fread(m_pBuf.get(), 1, kBufSize, m_fp);
            // Zero means end of file or an error, so the short count is returned.
            if (m_nBufEnd == 0)
                break;
        }
        const size_t chunk = std::min(size - got, m_nBufEnd - m_nBufPos);
        std::memcpy(out + got, m_pBuf.get() + m_nBufPos, chunk);
        m_nBufPos += chunk;
        got += chunk;
    }
    return got;
}

bool CxFile::ReadBytesSlow(void* dest, size_t size) {
    // Pending writes go out first so the buffer can take read-ahead.
    if (!m_fp || !dest || !FlushWrites())
        return false;
    if (size == 0)
        return true;
    if (ReadSome(dest, size) != size) {
        m_bFailed = true;
        return false;
    }
    return true;
}

int CxFile::WritesOnDescriptor() {
    if (!m_fp)
        return -1;
    DropReadAhead();
    // fflush also empties the C stream's own buffer, so the descriptor holds every byte before
    // anything is written past it.
    if (!m_bWritable || !FlushWrites() || std::fflush(m_fp) != 0) {
        m_bFailed = true;
        return -1;
    }
    return fileno(m_fp);
}

bool CxFile::WriteParts(const iovec* parts, size_t count) {
    const int fd = WritesOnDescriptor();
    if (fd < 0)
        return false;
    // A copy, so short writes can advance base and length without touching the caller's array.
    std::vector<iovec> left(parts, parts + count);
    size_t at = 0;
    for (;;) {
        while (at < left.size() && left[at].iov_len == 0)
            ++at;
        if (at == left.size())
            break;
        // writev takes at most IOV_MAX entries per call; the rest go in later rounds.
        const int n = static_cast<int>(std::min<size_t>(left.size() - at, IOV_MAX));
        const ssize_t done = writev(fd, &left[at], n);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0) {
            // No progress counts as an error, with errno set so the caller has a cause.
            if (done == 0)
                errno = EIO;
            m_bFailed = true;
            return false;
        }
        // A short write: on from the first byte not written.
        for (size_t rest = static_cast<size_t>(done); rest > 0; ++at) {
            if (rest < left[at].iov_len) {
                left[at].iov_base = static_cast<char*>(left[at].iov_base) + rest;
                left[at].iov_len -= rest;
                break;
            }
            rest -= left[at].iov_len;
        }
    }
    // The stream carries on where the parts end.
    const off_t end = lseek(fd, 0, SEEK_CUR);
    if (end < 0 || fseeko(m_fp, end, SEEK_SET) != 0) {
        m_bFailed = true;
        return false;
    }
    return true;
}

bool CxFile::TakeBackTail(void* dest, uint64_t size) {
    const int fd = WritesOnDescriptor();
    if (fd < 0)
        return false;
    const off_t end = lseek(fd, 0, SEEK_END);
    // A file shorter than size fails before anything is changed.
    if (end < 0 || static_cast<uint64_t>(end) < size) {
        m_bFailed = true;
        return false;
    }
    const off_t from = end - static_cast<off_t>(size);
    // A null dest skips the reading; the loop repeats pread until all size bytes from `from` have
    // arrived.
    for (uint64_t got = 0; dest && got < size;) {
        const ssize_t n =
            pread(fd, static_cast<char*>(dest) + got, size - got, from + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            m_bFailed = true;
            return false;
        }
        got += static_cast<uint64_t>(n);
    }
    // The file is cut at `from`, and the stream is placed there so the next write follows what is
    // left.
    if (ftruncate(fd, from) != 0 || fseeko(m_fp, from, SEEK_SET) != 0) {
        m_bFailed = true;
        return false;
    }
    return true;
}

void CxFile::DropReadAhead() {
    // Seeks back by the unread count: 4096 bytes read ahead and 100 consumed gives a seek of
    // -3996.
    if (m_fp && m_nBufEnd > m_nBufPos)
        std::fseek(m_fp, -static_cast<long>(m_nBufEnd - m_nBufPos), SEEK_CUR);
    m_nBufPos = m_nBufEnd = 0;
}

bool CxFile::SkipBytes(size_t size) {
    if (!m_fp || !FlushWrites())
        return false;
    // Read rather than seek: a seek past the end succeeds and would hide a
    // truncated file.
    char scratch[4096];
    while (size > 0) {
        size_t chunk = size < sizeof(scratch) ? size : sizeof(scratch);
        if (ReadSome(scratch, chunk) != chunk) {
            m_bFailed = true;
            return false;
        }
        size -= chunk;
    }
    return true;
}

bool CxFile::WriteInt(int32_t value) {
    return WriteBytes(&value, sizeof(value));
}

bool CxFile::WriteDouble(double value) {
    return WriteBytes(&value, sizeof(value));
}

bool CxFile::WriteBool(bool value) {
    // A flag fills a 4-byte slot, 0 or 1 in the first byte; ReadBool looks only at that byte.
    const unsigned char slot[4] = {static_cast<unsigned char>(value ? 1 : 0), 0, 0, 0};
    return WriteBytes(slot, sizeof(slot));
}

bool CxFile::WriteString(const char* text) {
    if (!m_fp)
        return false;
    size_t len = text ? std::strlen(text) : 0;
    // Clipped so the length fits the int32 prefix; the bytes written are clipped to the same
    // count.
    if (len > INT32_MAX)
        len = INT32_MAX;
    if (!WriteInt(static_cast<int32_t>(len)))
        return false;
    return WriteBytes(text, len);
}

bool CxFile::WriteLine(const char* text) {
    if (!m_fp)
        return false;
    if (text && !WriteBytes(text, std::strlen(text)))
        return false;
    return WriteBytes("\r\n", 2);
}

bool CxFile::ReadString(char* buf, size_t capacity, int32_t* pLen) {
    if (!m_fp || !buf || capacity == 0)
        return false;
    int32_t len = 0;
    if (!ReadInt(&len)) {
        // The caller gets a terminated text whatever the file held.
        buf[0] = '\0';
        return false;
    }
    if (pLen)
        *pLen = len;
    // A stored length of 0 or less leaves buf as it was and skips nothing.
    if (len <= 0)
        return true;
    size_t stored = static_cast<size_t>(len);
    // Room is kept for the terminator: capacity 8 and stored 20 give keep 7, and 13 bytes are
    // skipped afterwards.
    size_t keep = stored < capacity - 1 ? stored : capacity - 1;
    size_t got = ReadSome(buf, keep);
    // A cut text or a short read must not end inside a character.
    size_t cut = (got == stored) ? got : Utf8CompletePrefix(buf, got);
    buf[cut] = '\0';
    if (got != keep) {
        m_bFailed = true;
        return false;
    }
    // The rest is skipped by reading, so a file that ends inside the text still fails.
    return SkipBytes(stored - keep);
}

long long CxFile::GetFileSize(const char* path) {
    if (!path || !*path)
        return -1;
    FILE* fp = std::fopen(path, "rb");
    if (!fp)
        return -1;
    long long size = -1;
    // A folder opens for reading too, but has no size as a file.
    struct stat st;
    // fstat on the opened descriptor tells a folder apart, since fopen alone succeeds on one.
    bool isFolder = fstat(fileno(fp), &st) == 0 && S_ISDIR(st.st_mode);
    if (!isFolder && std::fseek(fp, 0, SEEK_END) == 0)
        size = std::ftell(fp);
    std::fclose(fp);
    return size;
}

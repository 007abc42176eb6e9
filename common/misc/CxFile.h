// A thin wrapper around a C stream that reads and writes the values of the
// binary data files: 4-byte little-endian integers, 8-byte doubles, 4-byte flag
// slots and length-prefixed texts, plus the CR LF lines of the debug log.
//
// A short read, a short write or a failed flush on Close is remembered in a
// failure state (HasFailed) until the next Open, so a caller can refuse a
// truncated file or a file that was not fully written.
//
// Reading and writing go through a buffer of its own (256 KiB), so a value is
// a copy in memory and not a call into the C library; what is written reaches
// the stream when the buffer is full and at Close.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/uio.h>

class CxFile {
public:
    CxFile();
    virtual ~CxFile();
    CxFile(const CxFile&) = delete;
    CxFile& operator=(const CxFile&) = delete;

    // Closes a stream still open, then opens path with a C stream mode; false,
    // with nothing opened, for a null or empty path or mode.
    bool Open(const char* path, const char* mode);
    // Closes an open stream. A failed flush or close gives false and sets the
    // failure state; with no stream open the result is true.
    bool Close();
    bool IsOpen() const { return m_fp != nullptr; }
    // True after a short read, a short write or a failed close since Open.
    bool HasFailed() const { return m_bFailed; }

    bool WriteInt(int32_t value);
    bool WriteDouble(double value);
    bool WriteBool(bool value);
    bool WriteString(const char* text);
    bool WriteLine(const char* text);
    bool WriteBytes(const void* data, size_t size) {
        if (m_fp && data && m_bWritable && m_nBufEnd == m_nBufPos && m_pBuf &&
            size <= kBufSize - m_nWriteLen) {
            std::memcpy(m_pBuf.get() + m_nWriteLen, data, size);
            m_nWriteLen += size;
            return true;
        }
        return WriteBytesSlow(data, size);
    }

    // Writes the parts in order straight to the file, after what the buffer
    // holds: for many large blocks ready in memory, saving a copy of each.
    bool WriteParts(const iovec* parts, size_t count);

    // Takes the last size bytes out of a file open for reading and writing,
    // reading them into dest first unless it is null; later writes follow
    // what is left.
    bool TakeBackTail(void* dest, uint64_t size);

    // The read operations return false and set the failure state when the file
    // ends before the whole value was read; a number or flag destination is then
    // left as it was.
    bool ReadInt(int32_t* dest) { return ReadValue(dest); }
    bool ReadDouble(double* dest) { return ReadValue(dest); }
    bool ReadBool(bool* dest) {
        unsigned char slot[4];
        if (!dest || !ReadBytes(slot, sizeof(slot)))
            return false;
        *dest = slot[0] != 0;
        return true;
    }
    // Reads a length-prefixed text into buf of the given capacity (terminator
    // included): at most capacity - 1 bytes are stored, cut at a UTF-8
    // character boundary, and terminated; the rest of the stored text is
    // skipped, so the next value is read from its place. A stored length of 0
    // or less leaves buf untouched. pLen, when given, receives the stored length.
    // On a short read buf keeps the whole characters read so far, terminated
    // (an empty text when the length itself is cut off).
    bool ReadString(char* buf, size_t capacity, int32_t* pLen = nullptr);
    bool ReadBytes(void* dest, size_t size) {
        if (m_fp && dest && size <= m_nBufEnd - m_nBufPos && m_nWriteLen == 0) {
            std::memcpy(dest, m_pBuf.get() + m_nBufPos, size);
            m_nBufPos += size;
            return true;
        }
        return ReadBytesSlow(dest, size);
    }
    bool SkipBytes(size_t size);

    // The file's size in bytes, or -1 when it cannot be opened or is a folder.
    static long long GetFileSize(const char* path);

private:
    static constexpr size_t kBufSize = 256 * 1024;

    template <class T> bool ReadValue(T* dest) {
        T value;
        if (!dest || !ReadBytes(&value, sizeof(value)))
            return false;
        *dest = value;
        return true;
    }
    bool ReadBytesSlow(void* dest, size_t size);
    bool WriteBytesSlow(const void* data, size_t size);
    // Hands the bytes written so far to the stream; false, with the failure
    // state set, when it takes them not all.
    bool FlushWrites();
    // Everything buffered written through, for writing on the descriptor
    // itself: the descriptor, or -1 (failed when the stream is open).
    int WritesOnDescriptor();
    // Reads up to size bytes, as many as the file still has; the number read.
    size_t ReadSome(void* dest, size_t size);
    // Gives the stream back the bytes read ahead, before a write or a close.
    void DropReadAhead();

    FILE* m_fp;
    bool m_bFailed;
    std::unique_ptr<char[]> m_pBuf;
    size_t m_nBufPos = 0;
    size_t m_nBufEnd = 0;
    size_t m_nWriteLen = 0;   // bytes written into the buffer, not yet to the stream
    bool m_bWritable = false; // the mode allows writing
};

// Writing a file of a load so that a reader never sees it half-written: it
// grows under a temporary name (mode 0600) in the same folder and is renamed
// into place only when complete.
#pragma once

#include "CxFile.h"
#include "SFRecords.h"

#include <cerrno>
#include <cstdint>
#include <string>

// A temporary file beside finalPath, removed unless it was renamed into place.
class TempFile {
public:
    explicit TempFile(const std::string& finalPath);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // Empty when the file could not be created.
    const std::string& Path() const { return m_path; }
    bool RenameTo(const std::string& finalPath);
    // The error number of a create or rename that failed, else 0.
    int Error() const { return m_nErrno; }

private:
    std::string m_path;
    int m_nErrno = 0;
};

// A data file: the record count (written last) and the records.
class DataFileWriter {
public:
    explicit DataFileWriter(std::string finalPath)
        : m_final(std::move(finalPath)), m_tmp(m_final) {}

    // Creates the temporary file with a placeholder count; false when it cannot.
    bool Open();
    template <class Rec> bool Write(const Rec& rec) {
        if (!WriteSFRecord(m_file, rec))
            return Failed();
        ++m_nCount;
        return true;
    }
    // A record already in its data file bytes (AppendSFRecord).
    bool WriteRecordBytes(const char* bytes, size_t size) {
        if (!m_file.WriteBytes(bytes, size))
            return Failed();
        ++m_nCount;
        return true;
    }
    // Records already in their data file bytes, a part each, written in one go.
    bool WriteRecordParts(const iovec* parts, size_t count) {
        if (!m_file.WriteParts(parts, count))
            return Failed();
        m_nCount += static_cast<uint32_t>(count);
        return true;
    }
    // Takes the last records written (of size bytes) out of the file again,
    // reading them into into first unless it is null.
    bool TakeBackLast(uint64_t size, uint32_t records, char* into) {
        if (records > m_nCount || !m_file.TakeBackTail(into, size))
            return Failed();
        m_nCount -= records;
        return true;
    }
    // Puts the count in and renames the file into place; false when any step failed.
    bool Commit();
    uint32_t Count() const { return m_nCount; }
    // The error number of the first step that failed (0 when none did or it
    // left none), for the user's message: "No space left on device".
    int Error() const { return m_nErrno; }

private:
    // Keeps errno of the first failure; false.
    bool Failed(int error = errno);

    std::string m_final;
    TempFile m_tmp;
    CxFile m_file;
    uint32_t m_nCount = 0;
    int m_nErrno = 0;
};

// The reason an error number names, as a sentence's end: ": No space left on
// device" (empty for 0).
std::string ErrorReason(int error);

/*
 * Backs up the records of a deletion as a CSV file, in two stages. DeleteBackup takes records as
 * they come, encodes each as length-prefixed strings and spools them a slice at a time to an
 * unnamed temporary file, while gathering every field name in the order first met. Write then
 * rewinds that file, decodes each record and hands it to a BackupWriter whose columns are those
 * names. BackupWriter creates its file in the backups folder only at the first record and buffers
 * CSV text, writing it out a slice at a time. It removes the file on any failure, or when it is
 * destroyed before Finish succeeds.
 */
#include "DeleteBackup.h"

#include "CsvCell.h"
#include "CxSafeFile.h"
#include "SubmitReport.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Text held before it is written out: 1 << 20 = 1,048,576 bytes, for both the CSV buffer and the
// spool buffer.
constexpr size_t kWriteSlice = 1 << 20;

// Local time as YYYYMMDD-HHMMSS, 15 characters plus the terminator, so 32 bytes are enough. Two
// files opened in the same second differ only by the suffix Open adds.
std::string Stamp() {
    const time_t now = std::time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof(stamp), "%Y%m%d-%H%M%S", &local);
    return stamp;
}

// The folder, made with mode 0700 when missing; false with why.
bool MakeFolder(const std::string& folder, std::string& why) {
    int err = 0;
    if (mkdir(folder.c_str(), 0700) == 0) {
        // The new folder's entry in the data folder must outlive a crash too.
        if (SyncParentFolder(folder))
            return true;
        err = errno;
        why = "the folder \"" + folder + "\" cannot be synced: " + std::strerror(err);
        return false;
    }
    err = errno;
    struct stat st {};
    // An existing folder is accepted as it is, without changing its mode or syncing it; only a
    // non-folder of that name fails.
    if (err == EEXIST && stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return true;
    why = "the folder \"" + folder + "\" cannot be made: " +
          (err == EEXIST ? "a file of that name is in the way" : std::strerror(err));
    return false;
}

} // namespace

BackupWriter::BackupWriter(std::string dataFolder, std::string kindName)
    : m_dataFolder(std::move(dataFolder)), m_kindName(std::move(kindName)) {}

BackupWriter::~BackupWriter() {
    if (!m_finished)
        Remove();
}

void BackupWriter::SetColumns(std::vector<std::string> columns) {
    m_columns = std::move(columns);
    m_columnOf.clear();
    for (size_t i = 0; i < m_columns.size(); ++i)
        m_columnOf.emplace(m_columns[i], i);
    // One slot per column, reused by Add for every record. A column name given twice keeps its
    // first index, since emplace does not overwrite.
    m_values.assign(m_columns.size(), nullptr);
}

bool BackupWriter::Open() {
    const std::string folder = m_dataFolder + kBackupFolderName;
    if (!MakeFolder(folder, m_why))
        return false;
    const std::string stem = folder + "/" + m_kindName + "-" + Stamp();
    // O_EXCL never reuses an existing file: a clash moves on to stem-1.csv, stem-2.csv and so on,
    // up to stem-99.csv. Any error other than EEXIST stops at once.
    for (int i = 0; i < 100 && m_fd < 0; ++i) {
        m_path = stem + (i ? "-" + std::to_string(i) : "") + ".csv";
        m_fd = open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (m_fd < 0 && errno != EEXIST)
            break;
    }
    if (m_fd < 0) {
        m_why = "\"" + m_path + "\" cannot be created: " + std::strerror(errno);
        m_path.clear();
        return false;
    }
    // fchmod sets exactly 0600, whatever the umask took off at open. On failure Fail removes the
    // new file.
    if (fchmod(m_fd, 0600) != 0)
        return Fail(errno);
    // The header starts the buffer and reaches the file with the first flush.
    m_text = "Object";
    for (const std::string& name : m_columns)
        m_text += "," + CsvField(name);
    m_text += "\r\n";
    return true;
}

bool BackupWriter::Add(const std::string& object, const std::vector<BackupField>& fields) {
    // Once a step has failed or Finish has run, every later record is refused.
    if (!m_why.empty() || m_finished)
        return false;
    if (m_fd < 0 && !Open())
        return false;
    // Slots are cleared so that a field the record lacks leaves an empty cell. With columns A,B,C
    // and fields {C:"x", A:"y"}, the line is Object,y,,x; if a name repeats, the last value wins.
    std::fill(m_values.begin(), m_values.end(), nullptr);
    for (const BackupField& f : fields) {
        auto it = m_columnOf.find(f.first);
        if (it == m_columnOf.end()) {
            Remove();
            m_why = "\"" + m_path + "\" cannot be written: the field " + f.first +
                    " of a record has no column";
            m_path.clear();
            return false;
        }
        // The pointer aims into fields, which is valid only for this call; the line is built from
        // it right away.
        m_values[it->second] = &f.second;
    }
    m_text += CsvField(object);
    for (const std::string* v : m_values) {
        m_text += ',';
        if (v)
            m_text += CsvField(*v);
    }
    m_text += "\r\n";
    ++m_count;
    // Written a slice at a time: a buffer of the whole text would grow with
    // the deletion.
    return m_text.size() < kWriteSlice || Flush();
}

bool BackupWriter::Flush() {
    // On failure, the errno the write left names the reason in m_why.
    if (!WriteWholeFd(m_fd, m_text))
        return Fail(errno);
    m_text.clear();
    return true;
}

bool BackupWriter::Finish(std::string& path) {
    path.clear();
    if (!m_why.empty() || m_finished)
        return false;
    // No record means Open never ran, so no file exists and path stays empty.
    if (m_fd < 0) {
        // No record: nothing to keep.
        m_finished = true;
        return true;
    }
    if (!Flush())
        return false;
    if (fsync(m_fd) != 0)
        return Fail(errno);
    // m_fd is cleared before close so that Remove, called by Fail, does not close the descriptor a
    // second time.
    const int fd = m_fd;
    m_fd = -1;
    if (close(fd) != 0)
        return Fail(errno);
    // The file's entry in the folder is synced as well as its bytes.
    if (!SyncParentFolder(m_path))
        return Fail(errno);
    m_finished = true;
    path = m_path;
    return true;
}

// Clears m_path after unlinking, so neither the destructor nor a later Remove unlinks that path
// again.
bool BackupWriter::Fail(int err) {
    m_why = "\"" + m_path + "\" cannot be written: " + std::strerror(err);
    Remove();
    m_path.clear();
    return false;
}

void BackupWriter::Remove() {
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
    if (!m_path.empty())
        unlink(m_path.c_str());
    m_text.clear();
    // shrink_to_fit gives back up to a slice of buffer memory.
    m_text.shrink_to_fit();
}

namespace {

// A 4-byte size in host byte order, then the bytes: "ab" on a little-endian host becomes 02 00 00
// 00 'a' 'b'.
void PutText(std::string& out, const std::string& text) {
    const uint32_t size = static_cast<uint32_t>(text.size());
    out.append(reinterpret_cast<const char*>(&size), sizeof(size));
    out += text;
}

// Reads back one text written by PutText; false on a short read.
bool GetText(FILE* in, std::string& text) {
    uint32_t size = 0;
    if (std::fread(&size, sizeof(size), 1, in) != 1)
        return false;
    text.resize(size);
    return size == 0 || std::fread(text.data(), 1, size, in) == size;
}

} // namespace

DeleteBackup::DeleteBackup(std::string spoolFolder) : m_folder(std::move(spoolFolder)) {}

DeleteBackup::~DeleteBackup() {
    if (m_fd >= 0)
        close(m_fd);
}

// Each new field name gets the next column index, and a name seen before keeps its first place.
// The header order is therefore the order in which names first appear across all records.
void DeleteBackup::Add(const std::string& object, const std::vector<Field>& fields) {
    for (const Field& f : fields)
        if (m_column.emplace(f.first, m_names.size()).second)
            m_names.push_back(f.first);
    PutText(m_buffer, object);
    const uint32_t n = static_cast<uint32_t>(fields.size());
    m_buffer.append(reinterpret_cast<const char*>(&n), sizeof(n));
    for (const Field& f : fields) {
        PutText(m_buffer, f.first);
        PutText(m_buffer, f.second);
    }
    ++m_count;
    // Writes only once the buffer holds a full slice; a failure is kept in m_errno for Write to
    // report.
    Spool(false);
}

bool DeleteBackup::Spool(bool all) {
    // After one failure nothing more goes to the file; the error waits for Write.
    if (m_errno != 0 || (!all && m_buffer.size() < kWriteSlice))
        return m_errno == 0;
    if (m_fd < 0) {
        // Unlinked at once: nothing of it outlives the run.
        std::string pattern = m_folder + ".tessmark-backup-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        // mkostemp creates the file with mode 0600 and replaces the X's with a unique name.
        m_fd = mkostemp(name.data(), O_CLOEXEC);
        if (m_fd < 0) {
            m_errno = errno;
            return false;
        }
        unlink(name.data());
    }
    if (!WriteWholeFd(m_fd, m_buffer)) {
        // Falls back to EIO when errno holds 0, so m_errno is nonzero once anything has failed.
        m_errno = errno != 0 ? errno : EIO;
        return false;
    }
    m_buffer.clear();
    return true;
}

bool DeleteBackup::Write(const std::string& dataFolder, const std::string& kindName,
                         std::string& path, std::string& why) {
    path.clear();
    BackupWriter writer(dataFolder, kindName);
    writer.SetColumns(m_names);
    FILE* in = nullptr;
    // Spool(true) writes the rest of the buffer, whatever its size.
    if (m_count > 0 && Spool(true)) {
        // The copy goes to fdopen so that fclose closes only the copy, and m_fd stays open for the
        // destructor. Both share one file offset, so the rewind to 0 starts at the first record.
        const int fd = dup(m_fd);
        in = fd >= 0 ? fdopen(fd, "rb") : nullptr;
        if (!in) {
            m_errno = errno != 0 ? errno : EIO;
            if (fd >= 0)
                close(fd);
        } else if (std::fseek(in, 0, SEEK_SET) != 0) {
            m_errno = errno != 0 ? errno : EIO;
        }
    }
    std::string object, name, value;
    std::vector<Field> fields;
    // Records come back in the order they were added; the loop stops at the first spool or read
    // error.
    for (size_t k = 0; k < m_count && m_errno == 0; ++k) {
        uint32_t n = 0;
        bool read = GetText(in, object) && std::fread(&n, sizeof(n), 1, in) == 1;
        // fields is reused across records, so its strings keep their capacity from one record to
        // the next.
        fields.resize(n);
        for (uint32_t f = 0; f < n && read; ++f)
            read = GetText(in, fields[f].first) && GetText(in, fields[f].second);
        if (!read) {
            // A short read with no stream error, as at end of file, is reported as EIO.
            m_errno = std::ferror(in) && errno != 0 ? errno : EIO;
            break;
        }
        if (!writer.Add(object, fields)) {
            why = writer.Why();
            std::fclose(in);
            return false;
        }
    }
    if (in)
        std::fclose(in);
    if (m_errno != 0) {
        why =
            "the records could not be set aside in \"" + m_folder + "\": " + std::strerror(m_errno);
        return false;
    }
    // With no record, Finish creates nothing and path stays empty.
    if (!writer.Finish(path)) {
        why = writer.Why();
        return false;
    }
    return true;
}

#include "DeleteBackup.h"

#include "CsvCell.h"
#include "CxSafeFile.h"
#include "SubmitReport.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kWriteSlice = 1 << 20;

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
    m_values.assign(m_columns.size(), nullptr);
}

bool BackupWriter::Open() {
    const std::string folder = m_dataFolder + kBackupFolderName;
    if (!MakeFolder(folder, m_why))
        return false;
    const std::string stem = folder + "/" + m_kindName + "-" + Stamp();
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
    if (fchmod(m_fd, 0600) != 0)
        return Fail(errno);
    m_text = "Object";
    for (const std::string& name : m_columns)
        m_text += "," + CsvField(name);
    m_text += "\r\n";
    return true;
}

bool BackupWriter::Add(const std::string& object, const std::vector<BackupField>& fields) {
    if (!m_why.empty() || m_finished)
        return false;
    if (m_fd < 0 && !Open())
        return false;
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
    if (!WriteWholeFd(m_fd, m_text))
        return Fail(errno);
    m_text.clear();
    return true;
}

bool BackupWriter::Finish(std::string& path) {
    path.clear();
    if (!m_why.empty() || m_finished)
        return false;
    if (m_fd < 0) {
        // No record: nothing to keep.
        m_finished = true;
        return true;
    }
    if (!Flush())
        return false;
    if (fsync(m_fd) != 0)
        return Fail(errno);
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
    m_text.shrink_to_fit();
}

void DeleteBackup::Add(const std::string& object, std::vector<Field> fields) {
    m_records.push_back({object, std::move(fields)});
}

bool DeleteBackup::Write(const std::string& dataFolder, const std::string& kindName,
                         std::string& path, std::string& why) const {
    path.clear();
    // The header names every field met, in the order first met.
    std::vector<std::string> names;
    std::map<std::string, size_t> column;
    for (const Record& r : m_records)
        for (const Field& f : r.fields)
            if (column.emplace(f.first, names.size()).second)
                names.push_back(f.first);
    BackupWriter writer(dataFolder, kindName);
    writer.SetColumns(std::move(names));
    for (const Record& r : m_records)
        if (!writer.Add(r.object, r.fields)) {
            why = writer.Why();
            return false;
        }
    if (!writer.Finish(path)) {
        why = writer.Why();
        return false;
    }
    return true;
}

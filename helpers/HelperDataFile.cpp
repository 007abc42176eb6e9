#include "HelperDataFile.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

TempFile::TempFile(const std::string& finalPath) {
    std::string pattern = finalPath + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkostemp(name.data(), O_CLOEXEC); // mode 0600: the records are private
    if (fd >= 0) {
        close(fd);
        m_path = name.data();
    } else {
        m_nErrno = errno;
    }
}

TempFile::~TempFile() {
    if (!m_path.empty())
        unlink(m_path.c_str());
}

bool TempFile::RenameTo(const std::string& finalPath) {
    if (m_path.empty())
        return false;
    if (std::rename(m_path.c_str(), finalPath.c_str()) != 0) {
        m_nErrno = errno;
        return false;
    }
    m_path.clear();
    return true;
}

bool DataFileWriter::Failed(int error) {
    if (!m_nErrno)
        m_nErrno = error;
    return false;
}

bool DataFileWriter::Open() {
    if (m_tmp.Path().empty())
        return Failed(m_tmp.Error());
    // Opened without truncating the new, empty file: a file truncated to
    // nothing is flushed to disk whole when it is closed, which costs a large
    // load a good part of a second.
    if (!m_file.Open(m_tmp.Path().c_str(), "r+be") || !WriteRecordCount(m_file, 0))
        return Failed();
    return true;
}

bool DataFileWriter::Commit() {
    if (!m_file.Close() || m_file.HasFailed())
        return Failed();
    // The count goes in last, over the placeholder at the start.
    if (!m_file.Open(m_tmp.Path().c_str(), "r+be") || !WriteRecordCount(m_file, m_nCount) ||
        !m_file.Close() || m_file.HasFailed())
        return Failed();
    if (!m_tmp.RenameTo(m_final))
        return Failed(m_tmp.Error());
    return true;
}

std::string ErrorReason(int error) {
    return error ? std::string(": ") + std::strerror(error) : std::string();
}

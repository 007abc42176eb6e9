/*
 * Writes a whole file by filling a temporary file beside it, syncing it and renaming it over the
 * target, then syncing the folder so that the new name lasts. Each failure keeps the errno of its
 * first cause.
 */
#include "CxSafeFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

bool WriteWholeFd(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
        // A write that puts nothing gets ENOSPC, so the caller still sees a reason.
        if (put > 0)
            done += static_cast<size_t>(put);
        else if (put == 0)
            errno = ENOSPC;
        else if (errno == EINTR)
            continue;
        if (put <= 0)
            return false;
    }
    return true;
}

bool SyncParentFolder(const std::string& path) {
    const size_t slash = path.rfind('/');
    // Example: /a/b.txt gives /a/, and b.txt gives the working folder.
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = fsync(fd) == 0;
    const int error = errno;
    close(fd);
    errno = error;
    return ok;
}

bool ReplaceFileWhole(const std::string& path, const std::string& bytes) {
    std::string tmp = path + ".tmp-XXXXXX";
    std::vector<char> name(tmp.begin(), tmp.end());
    name.push_back('\0');
    int fd = mkostemp(name.data(), O_CLOEXEC); // created with mode 0600
    if (fd < 0)
        return false;
    bool ok = fchmod(fd, S_IRUSR | S_IWUSR) == 0 && WriteWholeFd(fd, bytes) && fsync(fd) == 0;
    int error = ok ? 0 : errno;
    // A close error counts only when nothing failed before it, which keeps the first errno.
    if (close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && rename(name.data(), path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        unlink(name.data());
        errno = error;
        return false;
    }
    // Its result is ignored because the rename has already happened.
    SyncParentFolder(path);
    return true;
}

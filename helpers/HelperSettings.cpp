/*
 * Finds the helper's settings file and reads from it the local org's database path and the pacing
 * and time-out values of a run. FindHelperSettings tries the data folder, then the program folder.
 * The first file that exists supplies the tuning keys through ReadTuning. The org path comes from
 * the first file whose LocalOrg value is not empty, which may be a later file. Each tuning value
 * is pulled into a fixed range, so an out-of-range entry is moved to its nearest bound rather than
 * rejected.
 */
#include "HelperSettings.h"

#include "CxIniUtil.h"

#include <sys/stat.h>

namespace {

// True only for a regular file, so a folder or device with the settings file's name is passed
// over.
bool IsFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Keeps the trailing '/' so a relative name can be appended directly: "/d/x.ini" gives "/d/", and
// a path without '/' gives an empty folder.
std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Reads the key from the helper's section, passing fallback to the reader for a missing key, then
// pulls the value into [low, high]. For example, RetryDelayMs=90000 becomes 60000 and -5 becomes
// 0.
int Clamped(CxIniUtil& ini, const char* key, int fallback, int low, int high) {
    int v = ini.GetInt(kHelperIniSection, key, fallback);
    return v < low ? low : (v > high ? high : v);
}

void ReadTuning(const std::string& iniPath, HelperSettings& settings) {
    CxIniUtil ini(nullptr, nullptr);
    ini.SetPath(iniPath.c_str());
    // Lower bounds of 1 keep the time-outs, connections and window above zero. The thresholds may
    // be 0, which the settings treat as never.
    settings.recordDelayMs = Clamped(ini, "RecordDelayMs", 0, 0, 1000);
    settings.retryDelayMs = Clamped(ini, "RetryDelayMs", 1000, 0, 60000);
    settings.connectTimeoutS = Clamped(ini, "ConnectTimeoutS", 30, 1, 600);
    settings.requestTimeoutS = Clamped(ini, "RequestTimeoutS", 300, 1, 3600);
    settings.browserTimeoutS = Clamped(ini, "BrowserTimeoutS", 300, 1, 3600);
    settings.bulkDeleteThreshold = Clamped(ini, "BulkDeleteThreshold", 2000, 0, 100000000);
    settings.bulkLoadThreshold = Clamped(ini, "BulkLoadThreshold", 20000, 0, 1000000000);
    settings.queryConnections = Clamped(ini, "QueryConnections", 4, 1, 16);
    settings.submitWindow = Clamped(ini, "SubmitWindow", 100000, 1, 10000000);
    char command[1024] = {};
    ini.GetString(kHelperIniSection, "BrowserCommand", command, sizeof(command), "");
    settings.browserCommand = command;
}

} // namespace

HelperSettings FindHelperSettings(const std::string& dataFolder, const std::string& programFolder) {
    HelperSettings settings;
    std::string firstIni;
    // The data folder comes first, so its file wins over the program folder's; an empty folder is
    // skipped.
    for (const std::string& folder : {dataFolder, programFolder}) {
        if (folder.empty())
            continue;
        // The folder is not empty here, so back() is valid; a '/' is added only when the folder
        // lacks one.
        std::string iniPath = folder + (folder.back() == '/' ? "" : "/") + kHelperIniName;
        if (!IsFile(iniPath))
            continue;
        if (firstIni.empty())
            firstIni = iniPath;
        CxIniUtil ini(nullptr, nullptr);
        ini.SetPath(iniPath.c_str());
        char path[4096] = {};
        ini.GetString(kHelperIniSection, kLocalOrgKey, path, sizeof(path), "");
        // A file without a LocalOrg value does not end the search, because a later folder's file
        // may still name the org.
        if (!path[0])
            continue;
        // An absolute path is used as it is; a relative one is taken against the settings file's
        // folder, so "org.db" in "/data/" gives "/data/org.db".
        settings.orgPath = path[0] == '/' ? std::string(path) : FolderOf(iniPath) + path;
        settings.iniPath = iniPath;
        break;
    }
    // The other keys come from the first file found: the data folder's before
    // the program folder's.
    if (!firstIni.empty())
        ReadTuning(firstIni, settings);
    return settings;
}

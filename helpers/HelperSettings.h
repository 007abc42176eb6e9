// The helper program's own settings: which local org it serves, and how it
// paces and times its requests to the CRM's API.
#pragma once

#include "HelperContract.h"

#include <string>

// The helper's settings file, looked up in the data folder, then in the
// program folder; section "Helper", key "LocalOrg" holds the database path
// (relative to the settings file's folder unless it starts with '/').
inline constexpr auto& kHelperIniName = kHelperSettingsFile;
inline constexpr auto& kHelperIniSection = kHelperSettingsSection;

struct HelperSettings {
    std::string orgPath;   // the database; empty when none is configured
    std::string iniPath;   // the settings file that named it
    int recordDelayMs = 0; // pause after every record (to watch the progress)
    // The CRM's API: the first pause before a request is repeated (it doubles
    // with every further try), and the connect and whole-request time-outs.
    int retryDelayMs = 1000;
    int connectTimeoutS = 30;
    int requestTimeoutS = 300;
    // Through the API, this many records of one object or more are deleted
    // by a bulk job rather than 200 a request; 0: never.
    int bulkDeleteThreshold = 2000;
    // A load reads an object of this many records or more (as its first page
    // tells) through a Bulk API 2.0 query job rather than page by page; 0: never.
    int bulkLoadThreshold = 20000;
    // Through the API, a submit's check and backup queries run on this many
    // connections at once.
    int queryConnections = 4;
    // A submit reads the marked records from the data file this many at a
    // time, pass after pass: what it holds of them does not grow with their
    // number (beyond a few bytes a record).
    int submitWindow = 100000;
    // The browser sign-in: the program that opens the sign-in page (empty:
    // xdg-open) and how long the helper waits for the user.
    std::string browserCommand;
    int browserTimeoutS = 300;
};

// Reads the first settings file (data folder, then program folder) that names
// a local org; the other keys come from the first settings file found.
HelperSettings FindHelperSettings(const std::string& dataFolder, const std::string& programFolder);

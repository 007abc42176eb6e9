/*
 * Turns the parameter map into a HelperRequest, checking values as it goes. Small helpers read a
 * tag as text, as a folder ending in '/', as a switch that is on by default, or as a non-negative
 * day. BuildRequest fills the fields in a fixed order and returns false with a message at the
 * first value it cannot use, so fields set before that point stay in req. ErrorFilePath derives
 * the error file's path apart from BuildRequest, from the data folder and error file tags alone.
 */
#include "HelperRequest.h"

#include <cerrno>
#include <cstdlib>
#include <strings.h>

namespace {

// Null when the tag is absent, which Text treats as empty and Switch treats as on.
const std::string* Find(const ParamMap& values, int32_t tag) {
    auto it = values.find(tag);
    return it == values.end() ? nullptr : &it->second;
}

std::string Text(const ParamMap& values, int32_t tag) {
    const std::string* v = Find(values, tag);
    return v ? *v : std::string();
}

// "/data" becomes "/data/"; an empty folder stays empty, which BuildRequest and ErrorFilePath both
// test for.
std::string AsFolder(std::string folder) {
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

// Any value other than "0", absence included, turns the switch on.
bool Switch(const ParamMap& values, int32_t tag) {
    const std::string* v = Find(values, tag);
    return !v || *v != "0";
}

// An absent, non-numeric or negative value gives day 0.
int32_t RangeDay(const ParamMap& values, int32_t tag) {
    int32_t day = 0;
    const std::string* v = Find(values, tag);
    if (!v || !ParseInt32(*v, &day) || day < 0)
        return 0;
    return day;
}

// The kind whose stem is the data file name up to its first '.'.
bool KindFromDataFile(const std::string& name, HelperKind* kind) {
    // "Contact.dat" gives the stem "Contact", and a name with no '.' is its own stem; stems are
    // compared without regard to case.
    std::string stem = name.substr(0, name.find('.'));
    for (const HelperKindNames& k : kHelperKindNames)
        if (strcasecmp(stem.c_str(), k.stem) == 0) {
            *kind = k.kind;
            return true;
        }
    return false;
}

} // namespace

std::string HelperRequest::StateFileName() const {
    return KindNames(kind).stateFile;
}

// Every kind not listed, Addr included, is reported as contacts.
const char* HelperRequest::KindWord() const {
    switch (kind) {
    case HelperKind::Date:
        return "events";
    case HelperKind::Task:
        return "tasks";
    case HelperKind::Note:
        return "notes";
    default:
        return "contacts";
    }
}

std::string HelperRequest::KindLabel() const {
    std::string name = KindWord();
    // Capitalises the first letter by its ASCII offset, e.g. "tasks" to "Tasks"; this holds
    // because KindWord returns lowercase words only.
    name[0] = static_cast<char>(name[0] - 'a' + 'A');
    return name;
}

// Refuses names with a separator of either kind, as well as "." and "..", so the name stays a
// single entry inside the folder it is joined to.
bool IsPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\") == std::string::npos;
}

bool ParseInt32(const std::string& text, int32_t* value) {
    // 11 characters fit a sign and 10 digits, the longest any int32 needs, so longer text is
    // refused before strtoll.
    if (text.empty() || text.size() > 11)
        return false;
    size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (i == text.size())
        return false;
    for (size_t j = i; j < text.size(); ++j)
        if (text[j] < '0' || text[j] > '9')
            return false;
    // Only an optional sign and digits reach this point, so strtoll parses the whole text; the
    // range check then refuses values such as 2147483648.
    long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (v < INT32_MIN || v > INT32_MAX)
        return false;
    *value = static_cast<int32_t>(v);
    return true;
}

bool BuildRequest(const ParamMap& values, HelperRequest& req, std::string& error) {
    req.userName = Text(values, kTagUserName);
    req.password = Text(values, kTagPassword);
    req.token = Text(values, kTagToken);
    req.dataFolder = AsFolder(Text(values, kTagDataFolder));
    req.dataFileName = Text(values, kTagDataFile);
    std::string errorFile = Text(values, kTagErrorFile);
    // An unusable error or progress file name becomes empty rather than an error.
    req.errorFileName = IsPlainFileName(errorFile) ? errorFile : std::string();
    std::string progressFile = Text(values, kTagProgressFile);
    req.progressFileName = IsPlainFileName(progressFile) ? progressFile : std::string();

    // The log location is the data folder as the system knows it; a bare file
    // name ("appdebug.log" when never set) means the data folder.
    std::string logLocation = Text(values, kTagLogLocation);
    // Only a location ending in '/' is taken as a folder.
    req.logFolder =
        !logLocation.empty() && logLocation.back() == '/' ? logLocation : req.dataFolder;
    // req.logLevel is set only when the text parses as an int32; otherwise req keeps the value it
    // already had.
    int32_t level = 3;
    if (ParseInt32(Text(values, kTagLogLevel), &level))
        req.logLevel = level;
    req.debug = Text(values, kTagDebug) == "1";

    req.rangeStart = RangeDay(values, kTagRangeStart);
    req.rangeEnd = RangeDay(values, kTagRangeEnd);
    req.sourceContact = Switch(values, kTagSourceContact);
    req.sourceAccount = Switch(values, kTagSourceAccount);
    req.sourceLead = Switch(values, kTagSourceLead);

    const std::string connection = Text(values, kTagConnection);
    req.connectionTarget = Text(values, kTagConnectionTarget);
    if (connection.empty())
        req.connection = HelperConnection::Unset;
    else if (strcasecmp(connection.c_str(), kConnectionLocal) == 0)
        req.connection = HelperConnection::Local;
    else if (strcasecmp(connection.c_str(), kConnectionSalesforce) == 0)
        req.connection = HelperConnection::Salesforce;
    else {
        error = "Unknown connection \"" + connection + "\".";
        return false;
    }
    // Trailing slashes are trimmed only for salesforce, so "x//" becomes "x" before the emptiness
    // check.
    while (req.connection == HelperConnection::Salesforce && !req.connectionTarget.empty() &&
           req.connectionTarget.back() == '/')
        req.connectionTarget.pop_back();
    if (req.connection == HelperConnection::Salesforce && req.connectionTarget.empty()) {
        error = "The parameter file names no login address for salesforce.";
        return false;
    }

    const std::string method = Text(values, kTagSignInMethod);
    // A missing sign-in method means password.
    if (method.empty() || strcasecmp(method.c_str(), kSignInPassword) == 0)
        req.signIn = HelperSignIn::Password;
    else if (strcasecmp(method.c_str(), kSignInBrowser) == 0)
        req.signIn = HelperSignIn::Browser;
    else {
        error = "Unknown sign-in method \"" + method + "\".";
        return false;
    }
    req.consumerKey = Text(values, kTagConsumerKey);
    req.callbackUrl = Text(values, kTagCallbackUrl);
    if (req.signIn == HelperSignIn::Browser &&
        (req.consumerKey.empty() || req.callbackUrl.empty())) {
        error = "The parameter file names no consumer key or callback address for the browser "
                "sign-in.";
        return false;
    }

    if (req.dataFolder.empty()) {
        error = "The parameter file names no data folder.";
        return false;
    }
    // The data file name must be plain, and its stem must name a kind; KindFromDataFile sets
    // req.kind on the way.
    if (!IsPlainFileName(req.dataFileName) || !KindFromDataFile(req.dataFileName, &req.kind)) {
        error = "Unknown data file name \"" + req.dataFileName + "\".";
        return false;
    }
    int32_t request = 0;
    std::string requestText = Text(values, kTagRequest);
    // Requests outside kRequestLoad..kRequestMerge are refused, and the text is quoted in the
    // message as given.
    if (!ParseInt32(requestText, &request) || request < kRequestLoad || request > kRequestMerge) {
        error = "Unknown request \"" + requestText + "\".";
        return false;
    }
    req.request = request;
    if (request == kRequestUndelete) {
        req.undoResultsName = Text(values, kTagUndoResults);
        if (!IsPlainFileName(req.undoResultsName)) {
            error = "The parameter file names no results file of a deletion to undo.";
            return false;
        }
    }
    if (request == kRequestMerge) {
        // Merging is allowed only for the Addr kind; every other kind is refused here, with its
        // KindWord in the message.
        if (req.kind != HelperKind::Addr) {
            error = std::string("Only contacts, accounts and leads can be merged; ") +
                    req.KindWord() + " can only be deleted.";
            return false;
        }
        req.mergePlanName = Text(values, kTagMergePlan);
        if (!IsPlainFileName(req.mergePlanName)) {
            error = "The parameter file names no merge plan.";
            return false;
        }
        req.convertLeads = Text(values, kTagConvertLeads) == "1";
    }
    return true;
}

// Empty unless both the folder and a plain file name are present, so the caller can tell that
// there is no error file to write.
std::string ErrorFilePath(const ParamMap& values) {
    std::string folder = AsFolder(Text(values, kTagDataFolder));
    std::string name = Text(values, kTagErrorFile);
    if (folder.empty() || !IsPlainFileName(name))
        return std::string();
    return folder + name;
}

/*
 * Turns a parameter file back into a map from tag to text. It reads the entry count, then each
 * entry's tag, type and value in file order, turning numbers into decimal, texts into their bytes
 * up to the first zero, and flags into "1" or "0". A short read, an unknown type or an implausible
 * size stops the read at once, with the reason in error.
 */
#include "CxSFParamReader.h"

#include "CxFile.h"
#include "HelperContract.h"

#include <vector>

namespace {

// Far above what any request needs; a larger value means a damaged file.
constexpr uint32_t kMaxEntries = 4096;
// 1 MiB (1048576 bytes), checked before the buffer is made, so a damaged length cannot ask for a
// huge allocation.
constexpr int32_t kMaxTextBytes = 1 << 20;

} // namespace

bool ReadParamFile(const char* path, ParamMap& values, std::string& error) {
    // Cleared first, so the map never mixes entries from an earlier call with this file's.
    values.clear();
    CxFile file;
    if (!path || !*path || !file.Open(path, "rbe")) {
        error = "cannot be opened";
        return false;
    }
    int32_t rawCount = 0;
    if (!file.ReadInt(&rawCount)) {
        error = "is empty";
        return false;
    }
    // Read as signed and reinterpreted: a count of -1 becomes 4294967295, which fails the cap
    // below.
    uint32_t count = static_cast<uint32_t>(rawCount);
    if (count > kMaxEntries) {
        error = "holds an implausible entry count";
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        int32_t tag = 0, type = 0;
        if (!file.ReadInt(&tag) || !file.ReadInt(&type)) {
            error = "ends inside an entry";
            return false;
        }
        std::string value;
        switch (type) {
        case ptInt:
        // The writer stores a double as an int32 truncated toward zero, so both types are read the
        // same way.
        case ptDouble: {
            int32_t n = 0;
            if (!file.ReadInt(&n)) {
                error = "ends inside an entry";
                return false;
            }
            value = std::to_string(n);
            break;
        }
        case ptText: {
            int32_t len = 0;
            if (!file.ReadInt(&len)) {
                error = "ends inside an entry";
                return false;
            }
            if (len > kMaxTextBytes) {
                error = "holds an implausibly long text";
                return false;
            }
            // A zero length gives an empty text and reads no bytes.
            if (len > 0) {
                std::vector<char> bytes(static_cast<size_t>(len));
                if (!file.ReadBytes(bytes.data(), bytes.size())) {
                    error = "ends inside an entry";
                    return false;
                }
                value.assign(bytes.data(), bytes.size());
                // A text ends at its first zero byte, as a terminated text would.
                value.resize(value.find('\0') == std::string::npos ? value.size()
                                                                   : value.find('\0'));
            }
            break;
        }
        case ptFlag: {
            bool flag = false;
            if (!file.ReadBool(&flag)) {
                error = "ends inside an entry";
                return false;
            }
            value = flag ? "1" : "0";
            break;
        }
        default:
            // An unknown type has no known value size, so no later entry could be found.
            error = "holds a value of unknown type " + std::to_string(type);
            return false;
        }
        // emplace keeps an existing key, so the first entry of a repeated tag wins.
        values.emplace(tag, std::move(value));
    }
    return true;
}

/*
 * Splits CSV text into lines and fields, and reads a whole file into memory for it. A caller reads
 * the file with ReadWholeFile, then calls NextCsvLine again and again with the same pos, which
 * advances one line per call until it returns false.
 */
#include "CxCsv.h"

#include <cstdio>

bool NextCsvLine(const std::string& text, size_t& pos, std::vector<std::string>& fields) {
    // Starts with one empty field, so an empty line gives one empty field, and each comma adds
    // another.
    fields.assign(1, std::string());
    bool quoted = false;
    for (size_t i = pos; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c != '"')
                fields.back() += c;
            else if (i + 1 < text.size() && text[i + 1] == '"')
                fields.back() += text[++i];
            else
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else if (c == '\n') {
            if (!fields.back().empty() && fields.back().back() == '\r')
                fields.back().pop_back();
            pos = i + 1;
            return true;
        } else {
            fields.back() += c;
        }
    }
    // Without a final LF, pos is left unchanged, so a later call retries the same line.
    return false;
}

bool ReadWholeFile(const std::string& path, std::string& text) {
    text.clear();
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof(chunk), file)) > 0;)
        text.append(chunk, n);
    // fread returns 0 at both end and error, so ferror tells them apart.
    const bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

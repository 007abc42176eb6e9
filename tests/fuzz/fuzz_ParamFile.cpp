// Feeds arbitrary bytes to the helper's parameter file reader. A file it
// refuses must say why; a file it takes must hold only values the wizard's
// writer can save again, and those must read back as the writer keeps them.
#include "CxSFParamParser.h"
#include "CxSFParamReader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string g_folder;

void RemoveFolder() {
    for (const char* name : {"in.dat", "out.dat"})
        unlink((g_folder + name).c_str());
    rmdir(g_folder.c_str());
}

void WriteInput(const std::string& path, const uint8_t* data, size_t size) {
    FILE* fp = std::fopen(path.c_str(), "wb");
    if (!fp)
        std::abort();
    if (size > 0 && std::fwrite(data, 1, size, fp) != size)
        std::abort();
    std::fclose(fp);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/tessmark-fuzz-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made)
        std::abort();
    g_folder = std::string(made) + "/";
    std::atexit(RemoveFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string in = g_folder + "in.dat";
    WriteInput(in, data, size);
    ParamMap values;
    std::string error;
    if (!ReadParamFile(in.c_str(), values, error)) {
        if (error.empty())
            std::abort();
        return 0;
    }
    if (!error.empty())
        std::abort();

    // Every value goes back through the writer as text; what it keeps of a
    // text (invalid bytes replaced, cut to its limit) must read back as is.
    CxSFParamParser writer;
    ParamMap expected;
    for (const auto& [tag, text] : values) {
        if (!writer.SetParam(tag, ptText, text.c_str()))
            std::abort();
        expected[tag] = CxSFParamParser::Utf16ToUtf8(
            CxSFParamParser::Utf8ToUtf16(text.c_str(), CxSFParamParser::kMaxTextUnits),
            CxSFParamParser::kMaxTextBytes);
    }
    const std::string out = g_folder + "out.dat";
    if (!writer.SaveParams(out.c_str()))
        std::abort();
    ParamMap again;
    if (!ReadParamFile(out.c_str(), again, error) || again != expected)
        std::abort();
    return 0;
}

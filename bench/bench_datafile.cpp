// Reads and writes a contact data file and reports the speed and the memory
// that the loaded contacts (records, texts, common records, lists) take.
//
//     bench_datafile [COUNT]        COUNT contacts (100,000 when not given)
//                                   with field lengths as a real account has
//                                   them: the file written, read with
//                                   ReadDataFile, written back (byte for byte
//                                   the same file) and read again
//     bench_datafile --org ORG.db [COPY]
//                                   the whole load of an org's contacts through
//                                   the local org helper, as the wizard loads
//                                   them, then the data file it left read again
//                                   (and copied to COPY, to compare two builds)
//
// The org is made with tessmark-sample-org, for instance
//
//     tessmark-sample-org --out /tmp/org1m.db --contacts 1000000 --accounts 0
//         --leads 0 --events 0 --tasks 0 --notes 0
//
// The file is written value by value in the data file's layout, without the
// record types, so this program builds unchanged against an older tree and
// gives the figures of both in one run.
#include "Apputil.h"
#include "CrmData.h"
#include "CxDebugUtil.h"
#include "CxFile.h"
#include "CxSFAddr.h"
#include "CxText.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <malloc.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

std::string Digits(unsigned n, size_t width) {
    std::string s = std::to_string(n);
    return s.size() >= width ? s.substr(s.size() - width) : std::string(width - s.size(), '0') + s;
}

// Writes the values of one contact in file order.
class ContactWriter {
public:
    explicit ContactWriter(CxFile& file) : m_file(file) {}
    ContactWriter& Int(int32_t v) { return Ok(m_file.WriteInt(v)); }
    ContactWriter& Real(double v) { return Ok(m_file.WriteDouble(v)); }
    ContactWriter& Flag(bool v) { return Ok(m_file.WriteBool(v)); }
    ContactWriter& Text(const std::string& v = std::string()) {
        return Ok(m_file.WriteInt(static_cast<int32_t>(v.size())) &&
                  m_file.WriteBytes(v.data(), v.size()));
    }
    bool Good() const { return m_bOk; }

private:
    ContactWriter& Ok(bool ok) {
        m_bOk = m_bOk && ok;
        return *this;
    }
    CxFile& m_file;
    bool m_bOk = true;
};

// A contact as a CRM delivers it: ids of 18 characters, short names, an e-mail,
// phones, a mailing address, a description of a few hundred characters for
// every fourth contact and a few custom values.
bool WriteContact(CxFile& file, unsigned i) {
    static const char* firsts[] = {"Ada", "Grace", "Alan", "Barbara", "Edsger", "Frances"};
    static const char* lasts[] = {"Lovelace", "Hopper", "Turing", "Liskov", "Dijkstra", "Allen"};
    const std::string first = firsts[i % 6];
    const std::string last = lasts[(i / 6) % 6];
    std::string description;
    if (i % 4 == 0) {
        description = "Met at the trade fair; interested in the enterprise plan. ";
        while (description.size() < 300)
            description += "Follow up after the quarter closes. ";
    }
    ContactWriter w(file);
    w.Int(0).Int(0).Int(static_cast<int32_t>(i % 3)); // ChangeAction, HelperData, ObjectKind
    w.Text("0035000000" + Digits(i, 8)).Text("0015000000" + Digits(i / 7, 8)); // Id, AccountId
    w.Text().Text();                               // AssistantName, AssistantPhone
    w.Real(25000.0 + i % 10000);                   // BirthDate
    w.Text("Sales").Text(description).Flag(false); // Department, Description, DoNotCall
    w.Text(first + "." + last + Digits(i, 6) + "@example.com").Text(); // Email, Fax
    w.Text(first).Flag(false).Flag(false).Text(); // FirstName, EmailOptOut, FaxOptOut, HasPhone
    w.Flag(false).Flag(false).Real(0).Real(0).Real(0); // IsDeleted .. LastStayInTouchUpdateDate
    w.Text(last).Text("Web");                          // LastName, LeadSource
    w.Text("San Francisco").Text("USA").Text("94105").Text("CA");      // Mailing city .. state
    w.Text(std::to_string(i % 900 + 1) + " Market Street, Suite 400"); // MailingStreet
    w.Text("+1 650 555 " + Digits(i * 7, 4)).Text(first + " " + last); // MobilePhone, Name
    w.Text().Text().Text().Text().Text().Text();                       // OtherCity .. OtherStreet
    w.Text("0055000000OwnerAB").Text("+1 415 555 " + Digits(i, 4));    // OwnerId, Phone
    w.Text("Ms.").Text("Senior Account Manager");                      // Salutation, Title
    w.Real(0).Text().Int(0).Text(); // AnnualRevenue, Industry, employees, Rating
    for (int k = 0; k < 10; ++k)    // billing and shipping address
        w.Text();
    w.Text("Gold").Text(Digits(i, 5)); // CustomValue 1, 2
    for (int k = 2; k < 10; ++k)
        w.Text();
    w.Text("Tier").Text("Customer No"); // CustomLabel 1, 2
    for (int k = 2; k < 10; ++k)
        w.Text();
    w.Real(40000.0 + i % 3000)
        .Real(42000.0 + (i % 5000) / 7.0); // CreationTime, LastModificationTime
    return w.Good();
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

long ResidentKb() {
    long pages = 0, resident = 0;
    FILE* fp = std::fopen("/proc/self/statm", "r");
    if (fp) {
        if (std::fscanf(fp, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(fp);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Bytes the allocator has handed out and not taken back (malloc'd and mmap'd).
size_t HeapBytes() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The bytes per contact the texts take, where the build keeps them apart.
template <class TUtil> double TextBytesPerContact(const TUtil& util, uint32_t count) {
    if constexpr (requires { util.GetTextArenaBytes(); })
        return count ? static_cast<double>(util.GetTextArenaBytes()) / count : 0;
    else
        return 0;
}

long PeakKb() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

double PerContact(long kb, uint32_t count) {
    return count ? static_cast<double>(kb) * 1024.0 / count : 0;
}

// Reads the file in folder with a fresh exchange object: the seconds and the
// resident bytes per contact; false when it could not be read.
// The heap bytes per contact (all that was allocated for it, the allocator's
// own overhead included) and of them the texts' (0 when the build does not
// keep them apart).
bool TimeRead(const std::string& folder, const char* name, uint32_t expected, double& seconds,
              double& heapPerContact, double& textPerContact) {
    const size_t before = HeapBytes();
    CxSFAddrUtil util;
    util.SetDataFolder(folder.c_str());
    const auto start = std::chrono::steady_clock::now();
    const bool read = util.ReadDataFile(name);
    seconds = Seconds(start);
    heapPerContact = expected ? static_cast<double>(HeapBytes() - before) / expected : 0;
    textPerContact = TextBytesPerContact(util, expected);
    return read && util.GetAddrMgr()->GetRecordCount() == expected;
}

int SyntheticFile(unsigned count) {
    char pattern[] = "/tmp/tessmark-bench-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made)
        return 1;
    const std::string folder = std::string(made) + "/";
    DebugLog.SetLogFolder(folder.c_str());

    // The helper's side: stream the contacts into the file one by one.
    const std::string path = folder + "SFAddr.dat";
    {
        CxFile file;
        if (!file.Open(path.c_str(), "wb") || !file.WriteBytes(&count, sizeof(count)))
            return 1;
        for (unsigned i = 0; i < count; ++i)
            if (!WriteContact(file, i))
                return 1;
        file.Close();
        if (file.HasFailed())
            return 1;
    }
    const double mb = static_cast<double>(CxFile::GetFileSize(path.c_str())) / (1024.0 * 1024.0);

    const long before = ResidentKb();
    const size_t heapBefore = HeapBytes();
    double readSec = 0, writeSec = 0, perContact = 0, heapPerContact = 0, textPerContact = 0;
    bool same = false;
    {
        CxSFAddrUtil util;
        util.SetDataFolder(folder.c_str());
        auto start = std::chrono::steady_clock::now();
        const bool read = util.ReadDataFile(nullptr);
        readSec = Seconds(start);
        perContact = PerContact(ResidentKb() - before, count);
        heapPerContact = static_cast<double>(HeapBytes() - heapBefore) / count;
        textPerContact = TextBytesPerContact(util, count);
        if (!read || util.GetAddrMgr()->GetRecordCount() != count)
            return 1;
        start = std::chrono::steady_clock::now();
        const bool written = util.WriteDataFile("SFAddrOut.dat");
        writeSec = Seconds(start);
        if (!written)
            return 1;
        same = FileBytes(path) == FileBytes(folder + "SFAddrOut.dat");
    }
    std::printf("contacts:              %u\n", count);
    std::printf("file size:             %.1f MB (%.0f bytes per contact)\n", mb,
                mb * 1024.0 * 1024.0 / count);
    std::printf("read:                  %.3f s  (%.1f MB/s)\n", readSec, mb / readSec);
    std::printf("write:                 %.3f s  (%.1f MB/s)%s\n", writeSec, mb / writeSec,
                same ? "" : "  NOT THE SAME BYTES");
    std::printf("resident per contact:  %.0f bytes (records, texts, common records, lists)\n",
                perContact);
    std::printf("heap per contact:      %.0f bytes, %.0f of them texts\n", heapPerContact,
                textPerContact);
    std::printf("peak resident:         %.1f MB (the two files compared in memory included)\n",
                PeakKb() / 1024.0);
    std::printf("sizeof SFAddrRec %zu, CommAddrRec %zu\n", sizeof(SFAddrRec), sizeof(CommAddrRec));

    for (const char* name : {"SFAddr.dat", "SFAddrOut.dat", "appdebug.log"})
        unlink((folder + name).c_str());
    rmdir(made);
    return same ? 0 : 2;
}

int WholeLoad(const char* orgArg, const char* copyTo) {
    std::error_code ec;
    const std::filesystem::path org = std::filesystem::absolute(orgArg, ec);
    if (ec || !std::filesystem::exists(org)) {
        std::fprintf(stderr, "no org at %s\n", orgArg);
        return 2;
    }
    char home[] = "/tmp/bench_datafile.XXXXXX";
    if (!mkdtemp(home))
        return 2;
    setenv("XDG_DATA_HOME", home, 1);

    // The sample org's own login, so that no secret is given on a command line.
    TAppSettings& s = AppSettings;
    CopyText(s.UserName, "demo@example.com");
    CopyText(s.Password, "demo");
    CopyText(s.Token, "DEMOTOKEN");
    s.Connection = ccLocalOrg;
    CopyText(s.LocalOrgPath, org.c_str());
    s.AddrAccount = s.AddrLead = false;
    s.AddrContact = true;
    s.AppFlag = rkAddr;
    s.EnableDebug = false;

    const long before = ResidentKb();
    const auto start = std::chrono::steady_clock::now();
    const bool loaded = LoadCrmData();
    const double loadSec = Seconds(start);
    const uint32_t count = loaded ? CrmData.AddrUtil->GetAddrMgr()->GetRecordCount() : 0;
    const double perContact = PerContact(ResidentKb() - before, count);
    std::string folder = loaded ? CrmData.AddrUtil->GetDataFolder() : "";
    // The data file the helper wrote, kept aside before the program's end
    // takes it away.
    const std::string kept = folder + "SFAddrBench.dat";
    const bool copied =
        loaded && std::filesystem::copy_file(folder + "SFAddr.dat", kept,
                                             std::filesystem::copy_options::overwrite_existing, ec);
    if (copied && copyTo)
        std::filesystem::copy_file(kept, copyTo, std::filesystem::copy_options::overwrite_existing,
                                   ec);
    FreeCrmData();
    double readSec = 0, heapPerContact = 0, textPerContact = 0;
    const bool reread = copied && TimeRead(folder, "SFAddrBench.dat", count, readSec,
                                           heapPerContact, textPerContact);
    const double mb =
        copied ? static_cast<double>(CxFile::GetFileSize(kept.c_str())) / 1048576.0 : 0;

    std::printf("org:                   %s\n", org.c_str());
    std::printf("contacts:              %u%s\n", count, loaded ? "" : " (THE LOAD FAILED)");
    std::printf("whole load:            %.3f s (helper and ReadDataFile)\n", loadSec);
    std::printf("resident per contact:  %.0f bytes after the whole load\n", perContact);
    std::printf("data file:             %.1f MB (%.0f bytes per contact)\n", mb,
                count ? mb * 1048576.0 / count : 0.0);
    std::printf("ReadDataFile alone:    %.3f s%s\n", readSec, reread ? "" : " (NOT READ)");
    std::printf("heap per contact:      %.0f bytes, %.0f of them texts\n", heapPerContact,
                textPerContact);
    std::printf("helper's share:        about %.3f s\n", loadSec - readSec);
    std::printf("peak resident:         %.1f MB\n", PeakKb() / 1024.0);
    std::filesystem::remove_all(home, ec);
    return loaded && reread ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--org") == 0)
        return WholeLoad(argv[2], argc == 4 ? argv[3] : nullptr);
    unsigned count = 100000;
    if (argc == 2) {
        char* end = nullptr;
        const unsigned long n = std::strtoul(argv[1], &end, 10);
        if (!end || *end || n == 0 || n > 50000000) {
            std::fprintf(stderr, "usage: bench_datafile [COUNT] | --org ORG.db [COPY]\n");
            return 2;
        }
        count = static_cast<unsigned>(n);
    } else if (argc != 1) {
        std::fprintf(stderr, "usage: bench_datafile [COUNT] | --org ORG.db [COPY]\n");
        return 2;
    }
    return SyntheticFile(count);
}

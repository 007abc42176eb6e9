/*
 * Reads, writes and skips the records of the four kinds in the data files, and appends a record's
 * bytes to a string. Each kind has one visit function that lists its members in file order. The
 * same function drives a reader to fill a record, a FieldWriter over a CxFile or a StringOut to
 * emit the bytes, and a SkipReader to pass over a record. Readers and writers check the file's
 * state before each value, so once a step fails the rest are not attempted and Ok gives the
 * outcome. A contact's texts are first gathered as pieces in a per-thread scratch buffer and are
 * packed into the record only by Finish, so Finish must follow the visit.
 */
#include "SFRecords.h"

#include "CxFile.h"
#include "CxText.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Reads the values of a record one after the other. Once the file has ended
// the remaining values are not attempted and keep their zero.
class FieldReader {
public:
    explicit FieldReader(CxFile& file) : m_file(file) {}

    void operator()(int32_t& value) {
        if (Ok())
            m_file.ReadInt(&value);
    }
    void operator()(double& value) {
        if (Ok())
            m_file.ReadDouble(&value);
    }
    void operator()(bool& value) {
        if (Ok())
            m_file.ReadBool(&value);
    }
    template <size_t N> void operator()(char (&text)[N]) {
        if (!Ok())
            return;
        int32_t stored = 0;
        m_file.ReadString(text, N, &stored);
        // A stored length of 0 or less (or none at all) is an empty text.
        if (stored <= 0)
            text[0] = '\0';
    }
    template <size_t N> void operator()(CxBoundedText<N>& text) {
        if (!Ok())
            return;
        char buf[N];
        buf[0] = '\0';
        int32_t stored = 0;
        m_file.ReadString(buf, N, &stored);
        if (stored <= 0)
            buf[0] = '\0';
        text.Set(buf);
    }
    // The check runs before every value, so the first failed read stops all later ones and their
    // members keep what they held before.
    bool Ok() const { return m_file.IsOpen() && !m_file.HasFailed(); }

protected:
    CxFile& m_file;
};

// Reads a contact: the values as FieldReader does, the texts into one scratch
// buffer, packed into the record's block at the end (Finish).
class AddrReader : public FieldReader {
public:
    explicit AddrReader(CxFile& file) : FieldReader(file) {
        // Room for every text at its capacity: the buffer never moves while
        // a record is read.
        if (Scratch().empty())
            Scratch().resize(AddrTextsMaxBlock());
    }

    using FieldReader::operator();
    // A stored length of 0 or less is an empty text; a longer one than the
    // member holds keeps what fits, cut at a character boundary, and the rest
    // is skipped. A zero byte ends the text.
    void Text(SFAddrRec& /*rec*/, AddrText slot) {
        if (!Ok())
            return;
        int32_t stored = 0;
        // A length of 0 or less adds no piece, so that slot is empty after Finish.
        if (!m_file.ReadInt(&stored) || stored <= 0)
            return;
        const size_t capacity = SFAddrRec::Capacity(slot);
        const size_t whole = static_cast<size_t>(stored);
        // One byte of the capacity is left for the terminator. For example, Id has capacity 21, so
        // a stored length of 30 gives keep 20; the cut then goes back to a character boundary, and
        // the last 10 bytes are skipped.
        const size_t keep = whole < capacity - 1 ? whole : capacity - 1;
        // m_nUsed grows only by the kept length, so bytes past it (a cut character, or bytes after
        // a zero byte) are overwritten by the next text.
        char* at = Scratch().data() + m_nUsed;
        if (!m_file.ReadBytes(at, keep))
            return;
        // Only a cut text is shortened to complete characters; a text that fits keeps all its
        // bytes.
        size_t len = keep < whole ? Utf8CompletePrefix(at, keep) : keep;
        len = strnlen(at, len);
        // The part that did not fit is skipped so that the next value starts at its own offset; if
        // the skip fails, the text is dropped.
        if (keep < whole && !m_file.SkipBytes(whole - keep))
            return;
        // A text that starts with a zero byte, or one cut down to nothing, adds no piece.
        if (len == 0)
            return;
        m_pieces[m_nPieces++] = {static_cast<unsigned>(slot), len, at};
        m_nUsed += len;
    }

    // Gives the record the texts read: in the arena when there is one, else
    // in a block of its own.
    void Finish(SFAddrRec& rec, CxTextArena* arena) {
        // In slot order: the file has Description among the first texts.
        std::sort(m_pieces, m_pieces + m_nPieces,
                  [](const CxTextPiece& a, const CxTextPiece& b) { return a.slot < b.slot; });
        // With no arena, the record packs the pieces into its own block.
        if (!arena) {
            rec.Texts().SetPacked(m_pieces, m_nPieces);
            return;
        }
        // A size of 0 takes nothing from the arena and attaches a null block.
        const size_t size = CxTextBlock::PackedSize(m_pieces, m_nPieces);
        rec.Texts().AttachPacked(size ? arena->Alloc(size) : nullptr, m_pieces, m_nPieces);
    }

private:
    // Each thread has its own buffer, so readers on different threads do not share one.
    static std::vector<char>& Scratch() {
        static thread_local std::vector<char> scratch;
        return scratch;
    }

    // Each piece holds a slot, a length and a pointer into the scratch buffer, valid until Finish
    // packs it.
    CxTextPiece m_pieces[kAddrTextCount];
    size_t m_nPieces = 0;
    size_t m_nUsed = 0;
};

// Appends values to a string as CxFile writes them to a file.
class StringOut {
public:
    explicit StringOut(std::string& out) : m_out(out) {}
    bool WriteInt(int32_t value) { return WriteBytes(&value, sizeof(value)); }
    bool WriteDouble(double value) { return WriteBytes(&value, sizeof(value)); }
    bool WriteBool(bool value) {
        // A flag takes the 4-byte slot of the data files: value byte first, then three zero bytes.
        const unsigned char slot[4] = {static_cast<unsigned char>(value ? 1 : 0), 0, 0, 0};
        return WriteBytes(slot, sizeof(slot));
    }
    // Appending cannot fail, and IsOpen and HasFailed are constant, so a FieldWriter over a string
    // never stops early.
    bool WriteBytes(const void* data, size_t size) {
        m_out.append(static_cast<const char*>(data), size);
        return true;
    }
    bool IsOpen() const { return true; }
    bool HasFailed() const { return false; }

private:
    std::string& m_out;
};

// Writes the values of a record to a CxFile or a StringOut.
template <class Out> class FieldWriter {
public:
    explicit FieldWriter(Out& file) : m_file(file) {}

    void operator()(int32_t value) {
        if (Ok())
            m_file.WriteInt(value);
    }
    void operator()(double value) {
        if (Ok())
            m_file.WriteDouble(value);
    }
    void operator()(bool value) {
        if (Ok())
            m_file.WriteBool(value);
    }
    template <size_t N> void operator()(const char (&text)[N]) {
        // Bounded by the array, even for an array that lost its terminator.
        WriteText(text, strnlen(text, N));
    }
    template <size_t N> void operator()(const CxBoundedText<N>& text) {
        WriteText(text.c_str(), text.size());
    }
    // An empty slot is written as length 0 with no bytes.
    void Text(const SFAddrRec& rec, AddrText slot) {
        const char* text = rec.Text(slot);
        WriteText(text, std::strlen(text));
    }
    // The view's length is used as is; a view can hold no more than the capacity allows, because
    // SetText cuts it.
    void Text(const SFAddrView& rec, AddrText slot) {
        const std::string_view text = rec.Text(slot);
        WriteText(text.data(), text.size());
    }
    bool Ok() const { return m_file.IsOpen() && !m_file.HasFailed(); }

private:
    void WriteText(const char* text, size_t len) {
        // The length goes first as an int32, then the bytes with no terminator; the bytes are
        // written only if the length was.
        if (Ok() && m_file.WriteInt(static_cast<int32_t>(len)))
            m_file.WriteBytes(text, len);
    }

    Out& m_file;
};

// The file order of each record, shared by reading (R non-const) and writing
// (R const), so the two can never disagree.
template <class R, class V> void VisitAddr(R& r, V& v) {
    v(r.ChangeAction);
    v(r.HelperData);
    v(r.ObjectKind);
    // Contact texts go through Text by slot, so that AddrReader can gather them into one block and
    // the writers can fetch them by slot.
    v.Text(r, AddrText::Id);
    v.Text(r, AddrText::AccountId);
    v.Text(r, AddrText::AssistantName);
    v.Text(r, AddrText::AssistantPhone);
    v(r.BirthDate);
    v.Text(r, AddrText::Department);
    v.Text(r, AddrText::Description);
    v(r.DoNotCall);
    v.Text(r, AddrText::Email);
    v.Text(r, AddrText::Fax);
    v.Text(r, AddrText::FirstName);
    v(r.EmailOptOut);
    v(r.FaxOptOut);
    v.Text(r, AddrText::HasPhone);
    v(r.IsDeleted);
    v(r.IsPersonAccount);
    v(r.LastActivityDate);
    v(r.LastStayInTouchRequestDate);
    v(r.LastStayInTouchUpdateDate);
    v.Text(r, AddrText::LastName);
    v.Text(r, AddrText::LeadSource);
    v.Text(r, AddrText::MailingCity);
    v.Text(r, AddrText::MailingCountry);
    v.Text(r, AddrText::MailingPostalCode);
    v.Text(r, AddrText::MailingState);
    v.Text(r, AddrText::MailingStreet);
    v.Text(r, AddrText::MobilePhone);
    v.Text(r, AddrText::Name);
    v.Text(r, AddrText::OtherCity);
    v.Text(r, AddrText::OtherCountry);
    v.Text(r, AddrText::OtherPhone);
    v.Text(r, AddrText::OtherPostalCode);
    v.Text(r, AddrText::OtherState);
    v.Text(r, AddrText::OtherStreet);
    v.Text(r, AddrText::OwnerId);
    v.Text(r, AddrText::Phone);
    v.Text(r, AddrText::Salutation);
    v.Text(r, AddrText::Title);
    v(r.AnnualRevenue);
    v.Text(r, AddrText::Industry);
    v(r.NumberOfEmployees);
    v.Text(r, AddrText::Rating);
    v.Text(r, AddrText::BillingStreet);
    v.Text(r, AddrText::BillingCity);
    v.Text(r, AddrText::BillingState);
    v.Text(r, AddrText::BillingPostalCode);
    v.Text(r, AddrText::BillingCountry);
    v.Text(r, AddrText::ShippingStreet);
    v.Text(r, AddrText::ShippingCity);
    v.Text(r, AddrText::ShippingState);
    v.Text(r, AddrText::ShippingPostalCode);
    v.Text(r, AddrText::ShippingCountry);
    // All ten custom values come before the ten labels; for example, i = 3 is slot CustomValue +
    // 3.
    for (unsigned i = 0; i < kAddrCustomCount; ++i)
        v.Text(r, static_cast<AddrText>(static_cast<unsigned>(AddrText::CustomValue) + i));
    for (unsigned i = 0; i < kAddrCustomCount; ++i)
        v.Text(r, static_cast<AddrText>(static_cast<unsigned>(AddrText::CustomLabel) + i));
    v(r.CreationTime);
    v(r.LastModificationTime);
}

// Char arrays and CxBoundedText members reach the text overloads; the numbers and flags go to the
// value overloads.
template <class R, class V> void VisitDate(R& r, V& v) {
    v(r.ChangeAction);
    v(r.HelperData);
    v(r.Id);
    v(r.AccountId);
    v(r.ActivityDate);
    v(r.ActivityDateTime);
    v(r.Description);
    v(r.DurationInMinutes);
    v(r.EndTime);
    v(r.AllDayEvent);
    v(r.IsChild);
    v(r.IsDeleted);
    v(r.IsGroupEvent);
    v(r.IsPrivate);
    v(r.IsRecurrence);
    v(r.IsReminderSet);
    v(r.IsVisibleInSelfService);
    v(r.Location);
    v(r.OwnerId);
    v(r.RecurrenceActivityId);
    v(r.RecurrenceDayOfMonth);
    v(r.RecurrenceDayOfWeekMask);
    v(r.RecurrenceEndDate);
    v(r.RecurrenceInstance);
    v(r.RecurrenceInterval);
    v(r.RecurrenceMonthOfYear);
    v(r.RecurrenceStartTime);
    v(r.RecurrenceTimeZone);
    v(r.RecurrenceType);
    v(r.ReminderTime);
    v(r.ShowAs);
    v(r.Subject);
    v(r.StartTime);
    v(r.CreationTime);
    v(r.LastModificationTime);
}

template <class R, class V> void VisitTask(R& r, V& v) {
    v(r.ChangeAction);
    v(r.HelperData);
    v(r.Id);
    v(r.AccountId);
    v(r.DueDate);
    v(r.CallDisposition);
    v(r.CallDuration);
    v(r.CallObject);
    v(r.CallType);
    v(r.Description);
    v(r.Flag1);
    v(r.Flag2);
    v(r.Flag3);
    v(r.Flag4);
    v(r.OwnerId);
    v(r.Priority);
    v(r.ReminderTime);
    v(r.TaskStatus);
    v(r.Subject);
    v(r.WhatId);
    v(r.WhoId);
    v(r.CreationTime);
    v(r.LastModificationTime);
}

// A note holds only its two leading int32 values in the file.
template <class R, class V> void VisitNote(R& r, V& v) {
    v(r.ChangeAction);
    v(r.HelperData);
}

// Passes over a record's values: numbers and flags read into a record of no
// use, each text only its length read and its bytes skipped, as the readers
// take them.
class SkipReader : public FieldReader {
public:
    using FieldReader::FieldReader;
    using FieldReader::operator();
    // Texts of every form are only measured and skipped, with the same length rules as reading.
    template <size_t N> void operator()(char (&)[N]) { Skip(); }
    template <size_t N> void operator()(CxBoundedText<N>&) { Skip(); }
    void Text(SFAddrRec&, AddrText) { Skip(); }

private:
    void Skip() {
        int32_t stored = 0;
        // A length of 0 or less skips no bytes, just as the readers store nothing for it.
        if (Ok() && m_file.ReadInt(&stored) && stored > 0)
            m_file.SkipBytes(static_cast<size_t>(stored));
    }
};

} // namespace

template <> bool SkipSFRecord<SFAddrRec>(CxFile& file) {
    // The numbers and flags are read into this record and then discarded; only the file position
    // and the state matter.
    SFAddrRec unused;
    SkipReader reader(file);
    VisitAddr(unused, reader);
    // False when the file failed or was closed at any point while passing over the record.
    return reader.Ok();
}

template <> bool SkipSFRecord<SFDateRec>(CxFile& file) {
    SFDateRec unused;
    SkipReader reader(file);
    VisitDate(unused, reader);
    return reader.Ok();
}

template <> bool SkipSFRecord<SFTaskRec>(CxFile& file) {
    SFTaskRec unused;
    SkipReader reader(file);
    VisitTask(unused, reader);
    return reader.Ok();
}

template <> bool SkipSFRecord<SFNoteRec>(CxFile& file) {
    SFNoteRec unused;
    SkipReader reader(file);
    VisitNote(unused, reader);
    return reader.Ok();
}

bool ReadAddrRecord(CxFile& file, SFAddrRec& rec, CxTextArena* arena) {
    AddrReader reader(file);
    VisitAddr(rec, reader);
    // Finish runs even after a failed read, so the record keeps the texts read before the failure.
    reader.Finish(rec, arena);
    return reader.Ok();
}

bool WriteAddrRecord(CxFile& file, const SFAddrRec& rec) {
    FieldWriter<CxFile> writer(file);
    VisitAddr(rec, writer);
    return writer.Ok();
}

void AppendSFRecord(std::string& out, const SFAddrRec& rec) {
    StringOut sink(out);
    FieldWriter<StringOut> writer(sink);
    // No result is returned, because appending to a string cannot fail.
    VisitAddr(rec, writer);
}

void SFAddrView::SetText(AddrText slot, const char* text) {
    const size_t len = text ? std::strlen(text) : 0;
    // The view is cut to capacity - 1 bytes at a character boundary. For example, a 100-byte Email
    // (capacity 64) is seen as at most 63 bytes. A null text views "" with length 0.
    m_texts[static_cast<unsigned>(slot)] = std::string_view(
        text ? text : "",
        Utf8CutLength(text, len, kAddrTextCapacity[static_cast<unsigned>(slot)] - 1u));
}

void AppendSFRecord(std::string& out, const SFAddrView& rec) {
    StringOut sink(out);
    FieldWriter<StringOut> writer(sink);
    VisitAddr(rec, writer);
}

bool ReadDateRecord(CxFile& file, SFDateRec& rec) {
    // Date, task and note records have no text block, so the plain FieldReader fills their members
    // in place.
    FieldReader reader(file);
    VisitDate(rec, reader);
    return reader.Ok();
}

bool WriteDateRecord(CxFile& file, const SFDateRec& rec) {
    FieldWriter<CxFile> writer(file);
    VisitDate(rec, writer);
    return writer.Ok();
}

void AppendSFRecord(std::string& out, const SFDateRec& rec) {
    StringOut sink(out);
    FieldWriter<StringOut> writer(sink);
    VisitDate(rec, writer);
}

bool ReadTaskRecord(CxFile& file, SFTaskRec& rec) {
    FieldReader reader(file);
    VisitTask(rec, reader);
    return reader.Ok();
}

bool WriteTaskRecord(CxFile& file, const SFTaskRec& rec) {
    FieldWriter<CxFile> writer(file);
    VisitTask(rec, writer);
    return writer.Ok();
}

void AppendSFRecord(std::string& out, const SFTaskRec& rec) {
    StringOut sink(out);
    FieldWriter<StringOut> writer(sink);
    VisitTask(rec, writer);
}

bool ReadNoteRecord(CxFile& file, SFNoteRec& rec) {
    FieldReader reader(file);
    VisitNote(rec, reader);
    return reader.Ok();
}

bool WriteNoteRecord(CxFile& file, const SFNoteRec& rec) {
    FieldWriter<CxFile> writer(file);
    VisitNote(rec, writer);
    return writer.Ok();
}

void AppendSFRecord(std::string& out, const SFNoteRec& rec) {
    StringOut sink(out);
    FieldWriter<StringOut> writer(sink);
    VisitNote(rec, writer);
}

bool ReadRecordCount(CxFile& file, uint32_t& count) {
    uint32_t value = 0;
    // The count is four raw bytes in the machine's byte order.
    if (!file.ReadBytes(&value, sizeof(value)))
        return false;
    // count is changed only after a full read; on failure it keeps its earlier value.
    count = value;
    return true;
}

bool WriteRecordCount(CxFile& file, uint32_t count) {
    // Written as four raw bytes in the machine's byte order, as ReadRecordCount expects.
    return file.WriteBytes(&count, sizeof(count));
}

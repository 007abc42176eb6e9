// The common records: the entries the record collections keep, one per loaded
// record. NativeData/NativeSize decide ownership of an attached block: with a
// NativeSize above 0 the block belongs to the record (allocated with malloc),
// with 0 NativeData is a link that is never followed or freed.
//
// Records are value types: a default-constructed record is all zero, and a copy
// copies every member.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The source type of every record loaded from the CRM.
constexpr int32_t kSourceTypeSalesForce = 19;

struct SFAddrRec;

// The common contact fields are views on the contact the record stands for
// (NativeData with a NativeSize of 0, as ToCommonContact and the loader set
// it), each cut to the common field's size as a copy into it would be; they
// cost no memory and read empty (0 for a date) without a contact. The contact
// must outlive the reads.
#define TESSMARK_COMM_ADDR_TEXTS(X)                                                                \
    X(FirstName)                                                                                   \
    X(LastName)                                                                                    \
    X(FullName)                                                                                    \
    X(Salutation)                                                                                  \
    X(JobTitle)                                                                                    \
    X(Department)                                                                                  \
    X(AssistantName)                                                                               \
    X(AssistantPhone)                                                                              \
    X(Email)                                                                                       \
    X(HomePhone)                                                                                   \
    X(WorkPhone)                                                                                   \
    X(MobilePhone)                                                                                 \
    X(OtherPhone)                                                                                  \
    X(Fax)                                                                                         \
    X(WorkStreet)                                                                                  \
    X(WorkCity)                                                                                    \
    X(WorkState)                                                                                   \
    X(WorkPostalCode)                                                                              \
    X(WorkCountry)                                                                                 \
    X(OtherStreet)                                                                                 \
    X(OtherCity)                                                                                   \
    X(OtherState)                                                                                  \
    X(OtherPostalCode)                                                                             \
    X(OtherCountry)                                                                                \
    X(Note)                                                                                        \
    X(LeadSource)

struct CommAddrRec {
    void* NativeData = nullptr;
    uint32_t NativeSize = 0;
    int32_t SourceType = 0;
    // The contact NativeData links to; null for none or an attached block.
    const SFAddrRec* Contact() const {
        return NativeSize == 0 ? static_cast<const SFAddrRec*>(NativeData) : nullptr;
    }

#define TESSMARK_COMM_ADDR_ACCESS(name) std::string name() const;
    TESSMARK_COMM_ADDR_TEXTS(TESSMARK_COMM_ADDR_ACCESS)
#undef TESSMARK_COMM_ADDR_ACCESS
    // Custom 0 to 9 (any other is empty).
    std::string Custom(size_t i) const;
    double Birthday() const;
    double CreationTime() const;
    double LastModificationTime() const;
};

struct CommDateRec {
    void* NativeData = nullptr;
    uint32_t NativeSize = 0;
    int32_t SourceType = 0;
};

struct CommTaskRec {
    void* NativeData = nullptr;
    uint32_t NativeSize = 0;
    int32_t SourceType = 0;
};

struct CommNoteRec {
    void* NativeData = nullptr;
    uint32_t NativeSize = 0;
    int32_t SourceType = 0;
};

// Texts as the similar-records matching compares them: letter case folded,
// accents and other marks removed (ICU), blanks and punctuation squeezed into
// single blanks, e-mail addresses lower-case and trimmed, phone numbers in
// E.164 form (libphonenumber).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// Folds, removes accents and squeezes blanks and punctuation: "  Jean-Pierre
// DUPONT " gives "jean pierre dupont", "Søren Ærø" gives "soren aero". An
// apostrophe joins ("O'Brien" gives "obrien"). Not thread-safe: one per thread.
class TDupNormalizer {
public:
    TDupNormalizer();
    ~TDupNormalizer();
    TDupNormalizer(const TDupNormalizer&) = delete;
    TDupNormalizer& operator=(const TDupNormalizer&) = delete;

    std::string Text(std::string_view text);
    // The same in a buffer of the normaliser, valid until its next call.
    const std::string& View(std::string_view text);
    // Memory held by its cache of words.
    size_t Bytes() const;
    // Lower-case and trimmed, nothing else: "  Ann.Lee@Example.COM " gives
    // "ann.lee@example.com".
    std::string Email(std::string_view text);

private:
    void TextInto(std::string_view text, std::string& out);
    std::string Unaccent(std::string_view text);

    struct TImpl;
    std::unique_ptr<TImpl> m_pImpl;
};

// The last 7 digits of a phone number, or 0 when it has fewer: numbers whose
// tails differ are different numbers, however they are written.
uint32_t DupPhoneTail(std::string_view text);

// Phone numbers in E.164 form ("+4930123456"), national ones read as numbers
// of the region (two letters, "US"). Parsing costs some tens of microseconds,
// so matching asks only where the answer decides. Thread-safe.
class TDupPhones {
public:
    explicit TDupPhones(std::string_view region);
    // False when the text is no phone number.
    bool E164(std::string_view text, std::string& out) const;
    const std::string& Region() const { return m_szRegion; }

private:
    std::string m_szRegion;
};

// The region phones are read in: the setting when it names one (two letters),
// else the desktop's locale, else "US".
std::string DupPhoneRegion(const char* setting);

// 64-bit hash of a text; 0 only for the empty text.
uint64_t DupTextHash(std::string_view text);

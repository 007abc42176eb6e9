/*
 * Turns texts into the forms the similar-records matching compares. TDupNormalizer turns text into
 * lower-case, single-spaced words. Only words with bytes above 0x7f go through ICU case folding
 * and accent removal, and their results are cached. Email trims and case-folds addresses.
 * DupPhoneTail and TDupPhones reduce phone numbers to their last digits or to E.164, using the
 * region that DupPhoneRegion picks.
 */
#include "match/DupNormalize.h"

#include "match/DupHash.h"

#include <phonenumbers/phonenumberutil.h>
#include <unicode/locid.h>
#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <cctype>
#include <unordered_map>

namespace {

bool IsAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// Letters and digits stay (lower-case), an apostrophe joins, anything else
// separates; separators are squeezed and trimmed. Bytes above 0x7f stay.
void SqueezeInto(std::string_view text, std::string& out) {
    // Appends to out, with one space before the first new word when out already holds text. "
    // O'Brien-Smith, Jr. " gives "obrien smith jr".
    bool gap = !out.empty();
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '\'')
            continue;
        if (std::isalnum(c) || c >= 0x80) {
            if (gap && !out.empty())
                out += ' ';
            gap = false;
            out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        } else {
            gap = true;
        }
    }
}

std::string Squeeze(std::string_view text) {
    std::string out;
    SqueezeInto(text, out);
    return out;
}

} // namespace

// unaccent stays null when ICU cannot build the rule, and Unaccent then only folds case. The words
// cache only grows.
struct TDupNormalizer::TImpl {
    std::unique_ptr<icu::Transliterator> unaccent;
    std::unordered_map<std::string, std::string> words;
    std::string key, buffer;
};

TDupNormalizer::TDupNormalizer() : m_pImpl(std::make_unique<TImpl>()) {
    UErrorCode status = U_ZERO_ERROR;
    // Marks removed after decomposition; then letters without a decomposition
    // (ø, æ, ß, ł, đ) as the ASCII they are usually written with.
    m_pImpl->unaccent.reset(icu::Transliterator::createInstance(
        "NFD; [:Nonspacing Mark:] Remove; NFC; Latin-ASCII", UTRANS_FORWARD, status));
    if (U_FAILURE(status))
        m_pImpl->unaccent.reset();
}

TDupNormalizer::~TDupNormalizer() = default;

std::string TDupNormalizer::Text(std::string_view text) {
    std::string out;
    TextInto(text, out);
    return out;
}

// The reference is this instance's buffer, overwritten by the next View call.
const std::string& TDupNormalizer::View(std::string_view text) {
    m_pImpl->buffer.clear();
    TextInto(text, m_pImpl->buffer);
    return m_pImpl->buffer;
}

// An estimate of 96 bytes per cached word, whatever its length.
size_t TDupNormalizer::Bytes() const {
    return m_pImpl->words.size() * 96;
}

void TDupNormalizer::TextInto(std::string_view text, std::string& out) {
    if (IsAscii(text)) {
        SqueezeInto(text, out);
        return;
    }
    // Word by word: the words with other letters repeat (names, streets,
    // cities), and ICU's transliteration costs some microseconds a word.
    for (size_t at = 0; at < text.size();) {
        size_t end = at;
        while (end < text.size() && text[end] != ' ')
            ++end;
        const std::string_view word = text.substr(at, end - at);
        if (IsAscii(word)) {
            SqueezeInto(word, out);
        } else {
            m_pImpl->key.assign(word);
            auto found = m_pImpl->words.find(m_pImpl->key);
            if (found == m_pImpl->words.end())
                found = m_pImpl->words.emplace(m_pImpl->key, Unaccent(word)).first;
            SqueezeInto(found->second, out);
        }
        at = end + 1;
    }
}

// "José" becomes "jose". Letters the rule does not turn into ASCII stay as UTF-8.
std::string TDupNormalizer::Unaccent(std::string_view text) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    u.foldCase();
    if (m_pImpl->unaccent)
        m_pImpl->unaccent->transliterate(u);
    std::string out;
    u.toUTF8String(out);
    return Squeeze(out);
}

// Inner spaces and accents stay, and a non-ASCII address is case-folded whole.
std::string TDupNormalizer::Email(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    if (IsAscii(text)) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + 32);
        return out;
    }
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    u.foldCase();
    std::string out;
    u.toUTF8String(out);
    return out;
}

// "+1 (555) 123-4567 x89" keeps 1234567 and returns 1234568, and fewer than 7 digits give 0.
uint32_t DupPhoneTail(std::string_view text) {
    uint32_t tail = 0;
    int digits = 0;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            tail = (tail % 1000000) * 10 + static_cast<uint32_t>(c - '0');
            ++digits;
        } else if (c == 'x' || c == 'X' || c == '#' || c == ';' || c == ',') {
            break; // an extension follows
        }
    }
    // 1 more, so that a tail of all zeros is not taken for none.
    return digits >= 7 ? tail + 1 : 0;
}

TDupPhones::TDupPhones(std::string_view region) : m_szRegion(region) {}

// A number without a leading + is read as a number of the stored region.
bool TDupPhones::E164(std::string_view text, std::string& out) const {
    using i18n::phonenumbers::PhoneNumber;
    using i18n::phonenumbers::PhoneNumberUtil;
    const PhoneNumberUtil* util = PhoneNumberUtil::GetInstance();
    PhoneNumber number;
    if (util->Parse(std::string(text), m_szRegion, &number) != PhoneNumberUtil::NO_PARSING_ERROR)
        return false;
    util->Format(number, PhoneNumberUtil::E164, &out);
    return true;
}

// "se" becomes "SE", while "USA" falls through to the locale's country, then to "US".
std::string DupPhoneRegion(const char* setting) {
    auto isRegion = [](const char* r) {
        return r && std::isalpha(static_cast<unsigned char>(r[0])) &&
               std::isalpha(static_cast<unsigned char>(r[1])) && r[2] == '\0';
    };
    std::string region;
    if (isRegion(setting))
        region = setting;
    else if (isRegion(icu::Locale::getDefault().getCountry()))
        region = icu::Locale::getDefault().getCountry();
    else
        region = "US";
    for (char& c : region)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return region;
}

// FNV-1a, then DupMix. Only the empty text gives 0.
uint64_t DupTextHash(std::string_view text) {
    if (text.empty())
        return 0;
    uint64_t h = 0xcbf29ce484222325ULL;
    for (char c : text)
        h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    h = DupMix(h);
    return h ? h : 1;
}

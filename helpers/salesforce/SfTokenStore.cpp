/*
 * Keeps one refresh token per login address, user and consumer key, in the Secret Service keyring
 * through libsecret or else in the "Tokens" section of an ini file, keyed there by SfTokenKey. The
 * user name is lowercased for both keyring attributes and file keys, so names differing only by
 * case share a token. Any keyring error turns m_bKeyring off for the rest of the store's life,
 * after which every call uses only the file. An empty stored value counts as no token, which is
 * why Save and Forget blank file entries rather than remove them.
 */
#include "salesforce/SfTokenStore.h"

#include "CxDebugUtil.h"
#include "CxIniUtil.h"

#include <cctype>
#include <libsecret/secret.h>
#include <openssl/evp.h>
#include <unistd.h>

namespace {

const char kSection[] = "Tokens";

const SecretSchema* Schema() {
    // The three attribute names here must match those passed to every lookup, store and clear call
    // below; the nullptr entry ends the attribute list.
    static const SecretSchema schema = {"org.tessmark.RefreshToken",
                                        SECRET_SCHEMA_NONE,
                                        {{"login-url", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"consumer-key", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return &schema;
}

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

void LogKeyringError(const char* what, GError* error) {
    // The error is freed here, so callers must not touch it afterwards.
    DEBUG_LOG(LOG_NORMAL, "The keyring could not %s: %s", what, error->message);
    g_error_free(error);
}

} // namespace

std::string SfTokenKey(const std::string& loginUrl, const std::string& user,
                       const std::string& consumerKey) {
    // The newline separators keep the parts apart: "ab" and "c" hash differently from "a" and
    // "bc".
    const std::string owner = loginUrl + "\n" + Lower(user) + "\n" + consumerKey;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // SHA-256 yields 32 bytes, so the key is 64 hex characters.
    EVP_Digest(owner.data(), owner.size(), digest, &length, EVP_sha256(), nullptr);
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        // High nibble first: the byte 0xA7 becomes "a7".
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

SfTokenStore::SfTokenStore(std::string dataFolder, bool useKeyring)
    : m_dataFolder(std::move(dataFolder)), m_bKeyring(useKeyring) {}

bool SfTokenStore::Load(const std::string& loginUrl, const std::string& user,
                        const std::string& consumerKey, std::string& token) {
    if (m_bKeyring) {
        GError* error = nullptr;
        gchar* secret = secret_password_lookup_sync(Schema(), nullptr, &error, "login-url",
                                                    loginUrl.c_str(), "user", Lower(user).c_str(),
                                                    "consumer-key", consumerKey.c_str(), nullptr);
        // A read error drops to the file for this and all later calls, while a missing secret with
        // no error also falls through to the file, so a token saved there before is still found.
        if (error) {
            LogKeyringError("be read", error);
            m_bKeyring = false;
        } else if (secret) {
            token = secret;
            secret_password_free(secret);
            // A secret found but empty returns false without consulting the file.
            return !token.empty();
        }
    }
    CxIniUtil ini(nullptr, nullptr);
    const std::string path = FilePath();
    ini.SetPath(path.c_str());
    char text[4096] = {};
    ini.GetString(kSection, SfTokenKey(loginUrl, user, consumerKey).c_str(), text, sizeof(text),
                  "");
    token = text;
    return !token.empty();
}

bool SfTokenStore::Save(const std::string& loginUrl, const std::string& user,
                        const std::string& consumerKey, const std::string& token) {
    if (m_bKeyring) {
        GError* error = nullptr;
        const std::string label = "Tessmark sign-in of " + user;
        if (secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                       token.c_str(), nullptr, &error, "login-url",
                                       loginUrl.c_str(), "user", Lower(user).c_str(),
                                       "consumer-key", consumerKey.c_str(), nullptr)) {
            // A token that reached the keyring also blanks any earlier file entry for the same
            // owner.
            m_lastPlace = "keyring";
            // An older copy in the file must not outlive the new token.
            CxIniUtil ini(nullptr, nullptr);
            const std::string path = FilePath();
            ini.SetPath(path.c_str());
            // Only whether the entry has a value matters here, so a small buffer is enough.
            char text[8] = {};
            const std::string key = SfTokenKey(loginUrl, user, consumerKey);
            if (ini.GetString(kSection, key.c_str(), text, sizeof(text), "") > 0)
                ini.WriteString(kSection, key.c_str(), "");
            return true;
        }
        if (error)
            LogKeyringError("keep the sign-in", error);
        // A store that fails without setting an error still turns the keyring off.
        m_bKeyring = false;
    }
    CxIniUtil ini(nullptr, nullptr);
    const std::string path = FilePath();
    ini.SetPath(path.c_str());
    // The file's path is recorded before the write, so it is set even when the write fails.
    m_lastPlace = path;
    return ini.WriteString(kSection, SfTokenKey(loginUrl, user, consumerKey).c_str(),
                           token.c_str()) != 0;
}

void SfTokenStore::Forget(const std::string& loginUrl, const std::string& user,
                          const std::string& consumerKey) {
    if (m_bKeyring) {
        GError* error = nullptr;
        secret_password_clear_sync(Schema(), nullptr, &error, "login-url", loginUrl.c_str(), "user",
                                   Lower(user).c_str(), "consumer-key", consumerKey.c_str(),
                                   nullptr);
        if (error)
            LogKeyringError("forget the sign-in", error);
    }
    CxIniUtil ini(nullptr, nullptr);
    const std::string path = FilePath();
    ini.SetPath(path.c_str());
    // The entry is blanked only when the file exists, so forgetting never creates the file; this
    // runs even with the keyring on, clearing a copy left in the file.
    if (access(path.c_str(), F_OK) == 0)
        ini.WriteString(kSection, SfTokenKey(loginUrl, user, consumerKey).c_str(), "");
}

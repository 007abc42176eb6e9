// Which server addresses the helper may talk to, their origin, and the
// encoding of values in a query or a form.
#include "salesforce/SfUrl.h"

#include <gtest/gtest.h>

TEST(SfUrlTest, OnlyHttpsOrPlainHttpToThisComputerIsAllowed) {
    struct Case {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://login.example.com", true},
        {"https://na1.example.com:8443/services/Soap/u/64.0", true},
        {"HTTPS://Login.Example.com/", true},
        {"http://127.0.0.1:8080/services/oauth2/token", true},
        {"http://127.255.3.9/", true},
        {"http://localhost:1717/OauthRedirect", true},
        {"http://LocalHost/", true},
        {"http://[::1]:8080/", true},
        {"http://login.example.com/", false},
        {"http://128.0.0.1/", false},
        {"http://127.0.0.1.example.com/", false},
        {"http://localhost.example.com/", false},
        {"http://[::2]/", false},
        {"ftp://localhost/", false},
        {"file:///etc/passwd", false},
        {"", false},
        {"login.example.com", false},
        {"https://", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        std::string why;
        EXPECT_EQ(IsAllowedUrl(c.url, why), c.allowed);
        EXPECT_EQ(why.empty(), c.allowed) << why;
    }
}

TEST(SfUrlTest, ARefusalSaysWhy) {
    std::string why;
    EXPECT_FALSE(IsAllowedUrl("http://login.example.com", why));
    EXPECT_EQ(why, "The address \"http://login.example.com\" is refused: only https:// addresses "
                   "are allowed (plain http:// only on this computer).");
    EXPECT_FALSE(IsAllowedUrl("no address", why));
    EXPECT_EQ(why, "\"no address\" is not a valid address.");
}

TEST(SfUrlTest, TheOriginIsSchemeHostAndPort) {
    struct Case {
        const char* url;
        const char* origin;
    } cases[] = {
        {"https://na1.example.com/services/Soap/u/64.0/00D000000000001", "https://na1.example.com"},
        {"https://na1.example.com", "https://na1.example.com"},
        {"http://127.0.0.1:8443/services/data?q=1#top", "http://127.0.0.1:8443"},
        {"https://user:secret@na1.example.com:443/x", "https://na1.example.com:443"},
        {"not an address", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UrlOrigin(c.url), c.origin) << c.url;
}

TEST(SfUrlTest, ASiteIsTheRegistrableDomain) {
    struct Case {
        const char* url;
        const char* host;
        bool same;
    } cases[] = {
        {"https://login.example.com/id/1/2", "login.example.com", true},
        {"https://ID.Example.COM./id/1/2", "acme.my.example.com", true},
        {"https://example.com/id", "login.example.com", true},
        {"https://login.example.net/id", "login.example.com", false},
        {"https://login.example.com.example.net/id", "login.example.com", false},
        {"https://login.example.com@example.net/id", "login.example.com", false},
        // A country's second level is shared by strangers.
        {"https://id.acme.co.uk/id", "login.acme.co.uk", true},
        {"https://id.other.co.uk/id", "login.acme.co.uk", false},
        // An address, or a one-label name, is a site of its own.
        {"http://127.0.0.1:1/id", "127.0.0.1", true},
        {"http://127.0.0.2/id", "127.0.0.1", false},
        {"http://localhost/id", "localhost", true},
        {"http://[::1]:8/id", "[::1]", true},
        {"not an address", "login.example.com", false},
        {"https://login.example.com/id", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsOnSiteOf(c.url, c.host), c.same) << c.url << " on " << c.host;
}

TEST(SfUrlTest, EverythingButUnreservedCharactersIsPercentEncoded) {
    EXPECT_EQ(UrlEncode(""), "");
    EXPECT_EQ(UrlEncode("AZaz09-_.~"), "AZaz09-_.~");
    EXPECT_EQ(UrlEncode("ann@example.com"), "ann%40example.com");
    EXPECT_EQ(UrlEncode("SELECT Id FROM Contact WHERE Name = 'A&B+C/D'"),
              "SELECT%20Id%20FROM%20Contact%20WHERE%20Name%20%3D%20%27A%26B%2BC%2FD%27");
    EXPECT_EQ(UrlEncode("Zoë\n"), "Zo%C3%AB%0A");
}

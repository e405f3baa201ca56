// A share's QTOOLS_DRIVES text made into the client library's URL: which
// texts name a share, how names reach the library, and that a password is
// refused without being repeated.
#include "drives/smb/client.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
    const char *text;
    const char *base;  // nullptr: refused
};

TEST(SmbUrl, TextsAndTheirUrls)
{
    const Case cases[] = {
        {"smb://server/share", "smb://server/share"},
        {"smb://server:4450/share/dir/sub", "smb://server:4450/share/dir/sub"},
        {"smb://server/share//dir/./sub/", "smb://server/share/dir/sub"},
        {"smb://[::1]:445/share", "smb://[::1]:445/share"},
        {"smb://[fe80::1]/share", "smb://[fe80::1]/share"},
        {"smb://alice@server/share", "smb://alice@server/share"},
        {"smb://WORK;alice@server/share", "smb://WORK;alice@server/share"},
        // Blanks, non-ASCII and the URL's own characters go as %XX, which
        // the library decodes in every part of a path.
        {"smb://server/my share/caf\xc3\xa9 100%/a#b;c", "smb://server/my%20share/caf%C3%A9%20100%25/a%23b%3Bc"},
        {"smb://server", nullptr},
        {"smb://server/", nullptr},
        {"smb:///share", nullptr},
        {"smb://server:44x/share", nullptr},
        {"smb://server/share/../other", nullptr},
    };
    for (const Case &c : cases) {
        smb::Url url;
        std::string why;
        bool ok = smb::parse_url(c.text, &url, &why);
        EXPECT_EQ(ok, c.base != nullptr) << c.text << ": " << why;
        if (ok && c.base != nullptr) {
            EXPECT_EQ(url.base, c.base) << c.text;
        }
        if (!ok) {
            EXPECT_FALSE(why.empty()) << c.text;
        }
    }
}

TEST(SmbUrl, APasswordIsRefusedAndNeverRepeated)
{
    for (const char *text : {"smb://alice:Sesame-9@server/share", "smb://dom;alice:Sesame-9@server/share/d"}) {
        smb::Url url;
        std::string why;
        EXPECT_FALSE(smb::parse_url(text, &url, &why)) << text;
        EXPECT_EQ(why.find("Sesame-9"), std::string::npos) << why;
        EXPECT_EQ(url.shown.find("Sesame-9"), std::string::npos) << url.shown;
        EXPECT_EQ(url.shown.find("alice"), std::string::npos) << url.shown;
    }
}

}  // namespace

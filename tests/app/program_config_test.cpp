// The installation's configuration file (lumetra.conf): the card password constants and the map
// tile service with its terms and privacy pages.

#include "app/card_password.h"
#include "app/program_config.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

class ProgramConfigTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    CProgramConfig Read(const std::string& text)
    {
        const QString path = m_dir.filePath(QStringLiteral("lumetra.conf"));
        std::ofstream(path.toStdString(), std::ios::trunc) << text;
        return ReadProgramConfig(path);
    }
    CProgramConfig Defaults() { return ReadProgramConfig(m_dir.filePath(QStringLiteral("none.conf"))); }

    QTemporaryDir m_dir;
};

TEST_F(ProgramConfigTest, PasswordScrambleConstantsComeFromTheFile)
{
    // The defaults are the recorders' values.
    const CProgramConfig defaults = Defaults();
    EXPECT_EQ(defaults.m_passwordMultiplier, 5u);
    EXPECT_EQ(defaults.m_passwordAddend, 3141u);

    const CProgramConfig set = Read("[password]\nmultiplier=7\naddend=0x100\n");
    EXPECT_EQ(set.m_passwordMultiplier, 7u);
    EXPECT_EQ(set.m_passwordAddend, 0x100u);
    // Values that cannot be used keep the defaults.
    const CProgramConfig bad = Read("[password]\nmultiplier=70000\naddend=-3\n");
    EXPECT_EQ(bad.m_passwordMultiplier, 5u);
    EXPECT_EQ(bad.m_passwordAddend, 3141u);

    // The comparison follows the constants in force.
    SetPasswordScramble(set.m_passwordMultiplier, set.m_passwordAddend);
    EXPECT_EQ(ScramblePassword(1234), static_cast<uint16_t>(1234 * 7 + 0x100));
    EXPECT_TRUE(PasswordEntryMatches("1234", static_cast<uint16_t>(1234 * 7 + 0x100)));
    SetPasswordScramble(defaults.m_passwordMultiplier, defaults.m_passwordAddend);
    EXPECT_TRUE(PasswordEntryMatches("1234", static_cast<uint16_t>(1234 * 5 + 3141)));
}

TEST_F(ProgramConfigTest, TheMapPagesAreThoseOfTheTileServiceInUse)
{
    const std::string osmTerms = "https://osmfoundation.org/wiki/Terms_of_Use";
    const std::string osmPrivacy = "https://osmfoundation.org/wiki/Privacy_Policy";
    const std::string other = "[map]\ntile_url=https://tiles.example.com/{z}/{x}/{y}.png?apikey={key}\n";
    const struct {
        std::string text;
        std::string name, terms, privacy;
    } cases[] = {
        // OpenStreetMap's tiles, by default or named: its name and pages; entries replace them.
        {"", "OpenStreetMap", osmTerms, osmPrivacy},
        {"[map]\ntile_url=https://tile.openstreetmap.org/{z}/{x}/{y}.png\n", "OpenStreetMap", osmTerms, osmPrivacy},
        {"[map]\nterms_url=https://example.org/terms\n", "OpenStreetMap", "https://example.org/terms", osmPrivacy},
        // Another service: its host, and no pages until they are given beside tile_url.
        {other, "tiles.example.com", "", ""},
        {other + "service_name=Example Tiles\nterms_url=https://example.com/terms?lang=ja\n"
                 "privacy_url=http://example.com/privacy\n",
         "Example Tiles", "https://example.com/terms?lang=ja", "http://example.com/privacy"},
        // An unusable tile address is not another service.
        {"[map]\ntile_url=file:///tmp/{z}/{x}/{y}.png\n", "OpenStreetMap", osmTerms, osmPrivacy},
        // Pages that are no http or https address, and names with control characters or too long,
        // are not taken.
        {other + "terms_url=javascript:alert(1)\nprivacy_url=file:///etc/passwd\n", "tiles.example.com", "", ""},
        {other + "terms_url=example.com/terms\nprivacy_url=https://\n", "tiles.example.com", "", ""},
        {other + "terms_url=ftp://example.com/terms\nservice_name=\"A\\tB\"\n", "tiles.example.com", "", ""},
        {other + "service_name=" + std::string(101, 'x') + "\n", "tiles.example.com", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const CProgramConfig config = c.text.empty() ? Defaults() : Read(c.text);
        EXPECT_EQ(config.m_mapService.m_name, c.name);
        EXPECT_EQ(config.m_mapService.m_termsUrl, c.terms);
        EXPECT_EQ(config.m_mapService.m_privacyUrl, c.privacy);
    }
}

} // namespace

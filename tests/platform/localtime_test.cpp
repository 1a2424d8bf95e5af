#include "platform/localtime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {
// Sets TZ for one test and puts the old value back.
class ScopedTz {
public:
    explicit ScopedTz(const char* tz)
    {
        const char* old = getenv("TZ");
        m_had = old != nullptr;
        if (m_had)
            m_old = old;
        setenv("TZ", tz, 1);
    }
    ~ScopedTz()
    {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
    }

private:
    bool m_had = false;
    std::string m_old;
};
} // namespace

TEST(LocalTime, BiasAndConversionFollowTheZone)
{
    const struct {
        const char* tz;
        int bias;
        int64_t winterNoon; // 2024-01-15 12:00:00 local
        int64_t summerNoon; // 2024-07-15 12:00:00 local
    } cases[] = {
        {"Asia/Tokyo", -540, 1705287600, 1721012400},
        {"Europe/Berlin", -60, 1705316400, 1721037600},
        {"UTC", 0, 1705320000, 1721044800},
    };
    for (const auto& c : cases) {
        ScopedTz tz(c.tz);
        EXPECT_EQ(TimeZoneBiasMinutes(), c.bias) << c.tz;
        int64_t t = 0;
        ASSERT_TRUE(LocalTimeToUnix(2024, 1, 15, 12, 0, 0, &t)) << c.tz;
        EXPECT_EQ(t, c.winterNoon) << c.tz;
        ASSERT_TRUE(LocalTimeToUnix(2024, 7, 15, 12, 0, 0, &t)) << c.tz;
        EXPECT_EQ(t, c.summerNoon) << c.tz;
    }
}

TEST(LocalTime, CarriesOverflowAndRefusesTimesBefore1970)
{
    ScopedTz tz("UTC");
    int64_t t = 0, may1 = 0;
    ASSERT_TRUE(LocalTimeToUnix(2023, 4, 31, 0, 0, 0, &t));
    ASSERT_TRUE(LocalTimeToUnix(2023, 5, 1, 0, 0, 0, &may1));
    EXPECT_EQ(t, may1);
    ASSERT_TRUE(LocalTimeToUnix(1970, 1, 1, 0, 0, 0, &t));
    EXPECT_EQ(t, 0);

    ScopedTz tokyo("Asia/Tokyo");
    // 1970-01-01 00:00 in Tokyo is 1969-12-31 15:00 UTC.
    EXPECT_FALSE(LocalTimeToUnix(1970, 1, 1, 0, 0, 0, &t));
}

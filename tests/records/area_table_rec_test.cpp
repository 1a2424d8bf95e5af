#include "records/area_table_rec.h"
#include "record_bytes.h"

#include <gtest/gtest.h>

#include <vector>

using namespace recbytes;

TEST(AreaTableRec, ByteSumOfAll512Bytes)
{
    CAreaTableRec t;
    EXPECT_EQ(t.m_nByteSum, 0);
    std::vector<uint8_t> ff(512, 0xFF);
    EXPECT_TRUE(t.Parse(ff.data()));
    EXPECT_EQ(t.m_nByteSum, 0xFE00);
    std::vector<uint8_t> zero(512, 0);
    t.Parse(zero.data());
    EXPECT_EQ(t.m_nByteSum, 0); // a new parse does not accumulate

    // Every byte of the sector takes part, none twice.
    std::vector<uint8_t> base(512, 0x20);
    t.Parse(base.data());
    const uint16_t sum0 = t.m_nByteSum;
    for (size_t i = 0; i < 512; ++i) {
        std::vector<uint8_t> s = base;
        s[i] = 0x21;
        t.Parse(s.data());
        EXPECT_EQ(t.m_nByteSum, uint16_t(sum0 + 1)) << "byte " << i;
    }
}

TEST(AreaTableRec, FieldsCoverTheSectorInOrderAndCopy)
{
    std::vector<uint8_t> s = Pattern(512, 13);
    CAreaTableRec t;
    t.Parse(s.data());
    ExpectFieldsAt({{"f000 run", 0, &t.m_f000},
                    {"f020", 20, &t.m_f020},
                    {"f025 run", 25, &t.m_f025},
                    {"f090", 90, &t.m_f090},
                    {"f092 run", 92, &t.m_f092},
                    {"f185 run", 185, &t.m_f185},
                    {"f339", 339, &t.m_f339},
                    {"f340 run", 340, &t.m_f340}},
                   s.data());
    EXPECT_EQ(t.m_f340.Size(), 172u);

    CAreaTableRec copy;
    copy = t;
    EXPECT_EQ(copy.m_nByteSum, t.m_nByteSum);
    EXPECT_EQ(Bytes(copy.m_f340), Bytes(t.m_f340));
    EXPECT_EQ(Bytes(copy.m_f000), Bytes(t.m_f000));

    // A short buffer: the missing bytes read as zero.
    std::vector<uint8_t> shortBuf(10, 3);
    t.Parse(shortBuf.data(), shortBuf.size());
    EXPECT_EQ(t.m_nByteSum, 30);
}

#include "channel/frame_info_rec.h"

#include "tools/mediawriter/le_bytes.h"
#include "tools/mediawriter/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// Hand-made layouts, offsets as the recorder writes them.
std::vector<uint8_t> Entry(uint8_t version, size_t size, uint32_t blockSize, int second, uint8_t frameType = 1)
{
    std::vector<uint8_t> e(size, 0);
    mw::PutU32(e.data(), 0, 0xEE0000A1);
    mw::PutU8(e.data(), 4, version);
    mw::PutU32(e.data(), 9, blockSize);
    mw::PutU16(e.data(), 13, 2020);
    mw::PutU16(e.data(), 15, 1);
    mw::PutU16(e.data(), 19, 1);
    mw::PutU16(e.data(), 21, 10);
    mw::PutU16(e.data(), 25, static_cast<uint16_t>(second));
    mw::PutU8(e.data(), 29, frameType);
    return e;
}

std::vector<uint8_t> Trailer(const char* text1, int16_t angle, int16_t x0, int16_t y0, int16_t z0)
{
    std::vector<uint8_t> t(92, 0);
    mw::PutU32(t.data(), 0, 0xFF0000A0);
    mw::PutI16(t.data(), 14, angle);
    mw::PutI16(t.data(), 16, x0);
    mw::PutI16(t.data(), 18, y0);
    mw::PutI16(t.data(), 20, z0);
    mw::PutText(t.data(), 26, 30, text1);
    mw::PutText(t.data(), 56, 30, "CARD");
    mw::PutU8(t.data(), 86, 3);
    mw::PutU8(t.data(), 88, 0);
    return t;
}

void Append(std::vector<uint8_t>& to, const std::vector<uint8_t>& bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }

TEST(FrameInfoRec, EntryVersionsAndSizes)
{
    CFrameInfoRec r;
    r.m_entrySize = 66;
    std::vector<uint8_t> v1 = Entry(1, 66, 100, 0);
    mw::PutU8(v1.data(), 62, 0x02);
    EXPECT_TRUE(r.ParseIndexEntry(v1.data(), v1.size()));
    EXPECT_EQ(r.m_triggerNumber, 0);
    EXPECT_EQ(r.m_triggerBits, 0);
    EXPECT_EQ(r.TriggerByte(), 0x02);

    r.m_entrySize = 69;
    std::vector<uint8_t> v2 = Entry(2, 69, 100, 0);
    mw::PutU8(v2.data(), 66, 3);
    mw::PutU8(v2.data(), 68, 0x10);
    EXPECT_TRUE(r.ParseIndexEntry(v2.data(), v2.size()));
    EXPECT_EQ(r.m_triggerNumber, 3);
    EXPECT_EQ(r.m_triggerBits, 0x10);

    std::vector<uint8_t> v3 = Entry(3, 69, 100, 0);
    mw::PutU8(v3.data(), 66, 3);
    EXPECT_FALSE(r.ParseIndexEntry(v3.data(), v3.size()));
    EXPECT_EQ(r.m_triggerNumber, 0);

    // Fewer bytes than an entry: refused without reading past them.
    std::vector<uint8_t> shortEntry(v2.begin(), v2.begin() + 40);
    r.m_blockSize = 7;
    EXPECT_FALSE(r.ParseIndexEntry(shortEntry.data(), shortEntry.size()));
    EXPECT_EQ(r.m_blockSize, 7u);
}

TEST(FrameInfoRec, LabelBitsFromTriggerNumberAndBits)
{
    EXPECT_EQ(TriggerLabelBits(0x01, 1, 0), 0x0101);
    EXPECT_EQ(TriggerLabelBits(0x01, 3, 0), 0x0104);
    EXPECT_EQ(TriggerLabelBits(0x02, 3, 0x08), 0x0208);
    EXPECT_EQ(TriggerLabelBits(0x00, 0, 0), 0);
    EXPECT_EQ(TriggerLabelBits(0x00, 200, 0), 0); // no bit for a number past the word
}

struct CalibrationCase {
    const char* name;
    const char* text1;
    bool forced;
    uint8_t force;
    int16_t angle, x0, y0, z0;
    int16_t x, y, z;
    int16_t expectX, expectY, expectZ;
};

class Calibration : public ::testing::TestWithParam<CalibrationCase> {};

TEST_P(Calibration, AppliesTheTrailerRule)
{
    const CalibrationCase& c = GetParam();
    CFrameInfoRec r;
    std::vector<uint8_t> t = Trailer(c.text1, c.angle, c.x0, c.y0, c.z0);
    EXPECT_TRUE(c.forced ? r.ParseTrailerForced(t.data(), t.size(), c.force) : r.ParseTrailer(t.data(), t.size()));
    r.m_entrySize = 69;
    std::vector<uint8_t> e = Entry(2, 69, 0, 0);
    mw::PutI16(e.data(), 31, c.x);
    mw::PutI16(e.data(), 33, c.y);
    mw::PutI16(e.data(), 35, c.z);
    r.ParseIndexEntry(e.data(), e.size());
    EXPECT_EQ(r.m_calX, c.expectX);
    EXPECT_EQ(r.m_calY, c.expectY);
    EXPECT_EQ(r.m_calZ, c.expectZ);
}

const CalibrationCase kCalibration[] = {
    // text 1 empty: not kept by the plain rule, so nothing is subtracted
    {"EmptyTextNotKept", "", false, 0, 10, 50, 20, 0, 100, 30, 1000, 100, 30, 1000},
    // the forced rule with force 1 keeps it: angle 10, dx = 50, dz = 1000
    {"ForcedKept", "", true, 1, 10, 50, 0, 0, 100, 30, 1000, -124, 30, 1993},
    {"TextKept", "DEV", false, 0, 0, 50, 0, 0, 100, 30, 1000, 50, 30, 2000},
    // kept with X0 = Z0 = 0: no rotation, only Y - Y0
    {"OnlyYOffset", "DEV", false, 0, 30, 0, 20, 0, 100, 30, 1000, 100, 10, 1000},
    // the forced rule with an empty text and force 0 keeps nothing
    {"ForcedRuleForceZero", "", true, 0, 0, 50, 0, 0, 100, 0, 0, 100, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, Calibration, ::testing::ValuesIn(kCalibration),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FrameInfoRec, MountAngleAboveFortyFiveWraps)
{
    const struct {
        int16_t stored, degrees;
    } cases[] = {{250, -6}, {45, 45}, {46, -210}, {255, -1}, {-5, -5}};
    for (const auto& c : cases)
    {
        CFrameInfoRec r;
        std::vector<uint8_t> t = Trailer("DEV", c.stored, 1, 0, 0);
        ASSERT_TRUE(r.ParseTrailer(t.data(), t.size()));
        EXPECT_EQ(r.m_mountAngle, c.degrees) << c.stored;
    }
}

TEST(FrameInfoRec, TrailerWithoutMarkerOrShortChangesNothing)
{
    CFrameInfoRec r;
    std::vector<uint8_t> good = Trailer("DEV", 10, 50, 0, 0);
    ASSERT_TRUE(r.ParseTrailer(good.data(), good.size()));
    std::vector<uint8_t> bad = Trailer("XYZ", 20, 70, 0, 0);
    bad[0] = 0;
    EXPECT_FALSE(r.ParseTrailer(bad.data(), bad.size()));
    EXPECT_FALSE(r.ParseTrailer(good.data(), 91));
    EXPECT_EQ(r.m_mountAngle, 10);
    EXPECT_EQ(r.m_zeroX, 50);
    EXPECT_EQ(r.m_text1.GetText(), "DEV");
}

TEST(FrameInfoRec, DegreesOfPositions)
{
    EXPECT_DOUBLE_EQ(NmeaToDegrees(3540.5), 35.675);
    EXPECT_NEAR(NmeaToDegrees(13945.25), 139.754166666, 1e-8);
    // South and west stored as negative values keep their minutes.
    EXPECT_DOUBLE_EQ(NmeaToDegrees(-3540.5), -35.675);
    EXPECT_EQ(NmeaToDegrees(std::nan("")), 0.0);

    CFrameInfoRec r;
    r.m_headerSize = 65;
    std::vector<uint8_t> h(65, 0);
    mw::PutF64(h.data(), 27, 3540.5);
    mw::PutF64(h.data(), 35, 13945.25);
    mw::PutU8(h.data(), 18, 1);
    ASSERT_TRUE(r.ParseFrameHeader(h.data(), h.size()));
    EXPECT_DOUBLE_EQ(r.m_latitudeDeg, 35.675);
    mw::PutU8(h.data(), 18, 0);
    ASSERT_TRUE(r.ParseFrameHeader(h.data(), h.size()));
    EXPECT_EQ(r.m_latitudeDeg, 0.0);
    EXPECT_EQ(r.m_latitude, 3540.5);
}

TEST(FrameInfoRec, FrameHeaderLayouts)
{
    for (uint8_t size : {65, 66})
    {
        const size_t pad = size == 66 ? 1 : 0;
        std::vector<uint8_t> h(size, 0);
        const uint8_t dt[7] = {20, 1, 1, 1, 0, 0, 0};
        std::copy(dt, dt + 7, h.begin() + 6);
        mw::PutU16(h.data(), 15 + pad, 1234);
        mw::PutU8(h.data(), 19 + pad, 5);
        mw::PutU16(h.data(), 22 + pad, 15);
        mw::PutU8(h.data(), 45 + pad, 88);
        mw::PutU8(h.data(), 48 + pad, 0x0A);
        mw::PutI16(h.data(), 55 + pad, -7);
        CFrameInfoRec r;
        r.m_headerSize = size;
        ASSERT_TRUE(r.ParseFrameHeader(h.data(), h.size())) << int(size);
        EXPECT_EQ(r.m_speedPulses, 1234);
        EXPECT_EQ(r.m_sizeCode, 5);
        EXPECT_EQ(r.m_framesPerSecond, 15);
        EXPECT_EQ(r.m_entriesPerSecond, 15); // taken while it was 0
        EXPECT_EQ(r.m_gpsSpeed, 88);
        EXPECT_EQ(r.m_extInputs, 0x0A);
        EXPECT_EQ(r.m_accelZ, -7);
        EXPECT_NE(r.m_frameTime.GetTimeFromUtc(), 0);
        EXPECT_FALSE(r.ParseFrameHeader(h.data(), size - 1u));
    }
}

TEST(FrameInfoRec, CopyKeepsTargetCalibratedValues)
{
    CFrameInfoRec a;
    a.m_accelX = 5;
    a.m_calX = 5;
    a.m_blockSize = 77;
    a.m_text1.Assign(std::string("ID"));
    CFrameInfoRec b;
    b.m_calX = 9;
    b = a;
    EXPECT_EQ(b.m_blockSize, 77u);
    EXPECT_EQ(b.m_text1.GetText(), "ID");
    EXPECT_EQ(b.m_calX, 9);
    CFrameInfoRec c(a);
    EXPECT_EQ(c.m_calX, 0);
}

class IndexFile : public ::testing::Test {
protected:
    std::string Write(const std::vector<uint8_t>& bytes, const char* name = "R,2020-01-01,10-00-00.vdx")
    {
        EXPECT_TRUE(dir.WriteFile(name, bytes));
        return dir.Path(name).string();
    }
    mw::TempDir dir{"vdx"};
};

TEST_F(IndexFile, ProbeFindsSizesAndOneEntryPerSecond)
{
    std::vector<uint8_t> f;
    for (int s : {10, 11, 12})
        Append(f, Entry(2, 69, 100, s, 2));
    CFrameInfoRec r;
    ASSERT_TRUE(r.ProbeIndexFile(Write(f)));
    EXPECT_EQ(r.m_entrySize, 69);
    EXPECT_EQ(r.m_headerSize, 66);
    EXPECT_EQ(r.m_entriesPerSecond, 1);

    std::vector<uint8_t> g;
    for (int s : {58, 59, 0})
        Append(g, Entry(1, 66, 100, s, 1));
    CFrameInfoRec q;
    ASSERT_TRUE(q.ProbeIndexFile(Write(g, "b.vdx")));
    EXPECT_EQ(q.m_entrySize, 66);
    EXPECT_EQ(q.m_headerSize, 65);
    EXPECT_EQ(q.m_entriesPerSecond, 0);

    // Too short for three entries: no per-second mark, no read past the end.
    std::vector<uint8_t> h = Entry(2, 69, 100, 10);
    CFrameInfoRec p;
    EXPECT_TRUE(p.ProbeIndexFile(Write(h, "c.vdx")));
    EXPECT_EQ(p.m_entriesPerSecond, 0);
    EXPECT_FALSE(p.ProbeIndexFile(dir.Path("missing.vdx").string()));
}

TEST_F(IndexFile, WalkCountsEntriesAndTakesTrailer)
{
    std::vector<uint8_t> f;
    for (uint32_t bs : {100u, 200u, 300u})
        Append(f, Entry(2, 69, bs, 0));
    Append(f, Trailer("DEVICE", 0, 0, 20, 0));
    CFrameInfoRec r;
    uint32_t count = 0;
    EXPECT_EQ(r.WalkIndexFile(Write(f), &count), 300u);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(r.m_zeroY, 20);
    EXPECT_EQ(r.m_text1.GetText(), "DEVICE");
    EXPECT_EQ(r.m_blockSize, 300u);
    EXPECT_EQ(r.m_triggerNumber, 3); // the trailer's summary trigger
}

TEST_F(IndexFile, WalkWithoutTrailerTruncatedOrEmpty)
{
    std::vector<uint8_t> f;
    for (uint32_t bs : {100u, 200u})
        Append(f, Entry(2, 69, bs, 0));
    CFrameInfoRec r;
    uint32_t count = 0;
    EXPECT_EQ(r.WalkIndexFile(Write(f), &count), 100u);
    EXPECT_EQ(count, 2u);

    // A cut entry after two whole ones is no entry.
    std::vector<uint8_t> cut = f;
    const std::vector<uint8_t> whole = Entry(2, 69, 999, 0);
    Append(cut, std::vector<uint8_t>(whole.begin(), whole.begin() + 30));
    CFrameInfoRec q;
    EXPECT_EQ(q.WalkIndexFile(Write(cut, "cut.vdx"), &count), 100u);
    EXPECT_EQ(count, 2u);

    CFrameInfoRec e;
    EXPECT_EQ(e.WalkIndexFile(Write({}, "empty.vdx"), &count), 0u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(e.WalkIndexFile(dir.Path("none.vdx").string(), &count), 0u);
    EXPECT_EQ(count, 0u);

    // Huge block sizes do not wrap the offset.
    std::vector<uint8_t> big;
    for (int i = 0; i < 3; ++i)
        Append(big, Entry(2, 69, 0xFFFFFFFFu, 0));
    CFrameInfoRec b;
    EXPECT_EQ(b.WalkIndexFile(Write(big, "big.vdx"), &count), 2ull * 0xFFFFFFFFull);
}

TEST_F(IndexFile, ProbeSizeCodeAcceptsTwoToFive)
{
    std::vector<uint8_t> vdd(66, 0);
    vdd[19] = 2;
    vdd[20] = 5;
    ASSERT_TRUE(dir.WriteFile("x.vdd", vdd));
    const std::string base = dir.Path("x").string();
    CFrameInfoRec r;
    r.m_frameType = 1;
    EXPECT_TRUE(r.ProbeSizeCode(base));
    EXPECT_EQ(r.m_sizeCode, 2);
    r.m_frameType = 3;
    EXPECT_TRUE(r.ProbeSizeCode(base));
    EXPECT_EQ(r.m_sizeCode, 5);
    vdd[20] = 6;
    ASSERT_TRUE(dir.WriteFile("x.vdd", vdd));
    EXPECT_FALSE(r.ProbeSizeCode(base));
    EXPECT_EQ(r.m_sizeCode, 5);
    EXPECT_FALSE(r.ProbeSizeCode(dir.Path("nothing").string()));
}

TEST(AudioIndexRec, EntryAndDataOffset)
{
    std::vector<uint8_t> e(35, 0);
    mw::PutU32(e.data(), 0, 0xDD0000A2);
    mw::PutU32(e.data(), 5, 1000);
    mw::PutU32(e.data(), 9, 800);
    CAudioIndexRec r;
    ASSERT_TRUE(r.ParseEntry(e.data(), e.size()));
    EXPECT_EQ(r.DataOffset(), 1018u);
    EXPECT_EQ(r.DataOffset() + r.m_dataSize - 1, 1817u);
    EXPECT_FALSE(r.ParseEntry(e.data(), 34));
    e[3] = 0;
    EXPECT_FALSE(r.ParseEntry(e.data(), e.size()));
}

TEST(FrameTypes, StreamKindsAndHeaderSizes)
{
    EXPECT_EQ(StreamKindForFrameType(1), CSK_JPEG);
    EXPECT_EQ(StreamKindForFrameType(2), CSK_MPEG4);
    EXPECT_EQ(StreamKindForFrameType(3), CSK_MPEG4);
    EXPECT_EQ(StreamKindForFrameType(5), CSK_MPEG4_ALT);
    EXPECT_EQ(StreamKindForFrameType(6), CSK_MPEG4_ALT);
    EXPECT_EQ(StreamKindForFrameType(4), CSK_UNKNOWN);
    EXPECT_EQ(FrameHeaderSizeForType(1), 65);
    EXPECT_EQ(FrameHeaderSizeForType(3), 66);
    EXPECT_EQ(FrameHeaderSizeForType(5), 65);
}

} // namespace

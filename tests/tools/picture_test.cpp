#include "tools/mediawriter/picture.h"
#include "tools/mediawriter/sound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST(TestPicture, IsDeterministicAndMovesFromFrameToFrame)
{
    const mw::Picture a = mw::MakeTestPicture(7, 320, 240);
    const mw::Picture b = mw::MakeTestPicture(7, 320, 240);
    const mw::Picture next = mw::MakeTestPicture(8, 320, 240);
    ASSERT_EQ(a.y.size(), 320u * 240);
    ASSERT_EQ(a.u.size(), 160u * 120);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.u, b.u);
    EXPECT_EQ(a.v, b.v);
    EXPECT_LT(mw::PsnrY(a, next.y.data(), next.width), 30.0);
    EXPECT_NE(a.u, next.u);

    // Odd sizes round the chroma planes up.
    const mw::Picture odd = mw::MakeTestPicture(0, 485, 691);
    EXPECT_EQ(odd.ChromaWidth(), 243);
    EXPECT_EQ(odd.u.size(), 243u * 346);

    for (auto [f, w, h] : {std::tuple{0, 15, 240}, {0, 320, 8193}, {-1, 320, 240}, {100000001, 320, 240}})
        EXPECT_TRUE(mw::MakeTestPicture(f, w, h).y.empty()) << f << " " << w << "x" << h;
}

TEST(TestPicture, FrameMarkReadsBackFromLumaAndScaledBgr)
{
    for (int frame : {0, 1, 2, 1234, 65534, 65535, 65536 + 17}) {
        const mw::Picture pic = mw::MakeTestPicture(frame, 640, 480);
        EXPECT_EQ(mw::ReadFrameMark(pic.y.data(), pic.width, pic.width, pic.height, 1), frame & 0xFFFF);
        for (auto [w, h] : {std::pair{640, 480}, {160, 120}, {1280, 720}}) {
            std::vector<uint8_t> bgr;
            ASSERT_TRUE(mw::PictureToBgr24(pic, w, h, true, &bgr));
            EXPECT_EQ(mw::ReadFrameMark(bgr.data(), w * 3, w, h, 3), frame & 0xFFFF)
                << frame << " at " << w << "x" << h;
        }
    }
    // No band, a damaged band and bad arguments are told apart from a frame number.
    std::vector<uint8_t> grey(320 * 240, 128), black(320 * 240, 16);
    EXPECT_EQ(mw::ReadFrameMark(grey.data(), 320, 320, 240, 1), -1);
    EXPECT_EQ(mw::ReadFrameMark(black.data(), 320, 320, 240, 1), -1);
    mw::Picture pic = mw::MakeTestPicture(5, 320, 240);
    for (int y = 0; y < 20; ++y)
        for (int x = 48; x < 64; ++x) // invert one index cell: the parity cell catches it
            pic.y[y * 320 + x] = static_cast<uint8_t>(251 - pic.y[y * 320 + x]);
    EXPECT_EQ(mw::ReadFrameMark(pic.y.data(), 320, 320, 240, 1), -1);
    EXPECT_EQ(mw::ReadFrameMark(pic.y.data(), 100, 320, 240, 1), -1) << "stride shorter than a row";
    EXPECT_EQ(mw::ReadFrameMark(nullptr, 320, 320, 240, 1), -1);
}

TEST(TestPicture, PsnrAndBgrConversion)
{
    std::vector<uint8_t> a(64 * 8, 100), b(a);
    EXPECT_EQ(mw::Psnr(a.data(), 64, b.data(), 64, 64, 8), 100.0);
    for (auto& v : b)
        ++v;
    EXPECT_NEAR(mw::Psnr(a.data(), 64, b.data(), 64, 64, 8), 48.13, 0.01); // MSE 1
    // Strides differ from the row length: only the rows' first bytes count.
    std::vector<uint8_t> wide(128 * 8, 100);
    EXPECT_EQ(mw::Psnr(a.data(), 64, wide.data(), 128, 64, 8), 100.0);

    // A flat mid-grey converts to grey in both ranges; limited range stretches black further.
    mw::Picture pic = mw::MakeTestPicture(0, 32, 32);
    std::fill(pic.y.begin(), pic.y.end(), 16);
    std::fill(pic.u.begin(), pic.u.end(), 128);
    std::fill(pic.v.begin(), pic.v.end(), 128);
    std::vector<uint8_t> full, limited;
    ASSERT_TRUE(mw::PictureToBgr24(pic, 32, 32, true, &full));
    ASSERT_TRUE(mw::PictureToBgr24(pic, 32, 32, false, &limited));
    ASSERT_EQ(full.size(), 32u * 32 * 3);
    EXPECT_NEAR(full[100], 16, 1);
    EXPECT_NEAR(limited[100], 0, 1);
    pic.u.pop_back();
    EXPECT_FALSE(mw::PictureToBgr24(pic, 32, 32, true, &full));
}

TEST(SinePcm, FormatsPhaseAndFrequency)
{
    // 8-bit unsigned mono: silence at 0x80, peaks at the amplitude.
    const auto u8 = mw::MakeSinePcm(1000, 8000, 1, 8, 0, 8000, 0.5);
    ASSERT_EQ(u8.size(), 8000u);
    EXPECT_EQ(u8[0], 128);
    EXPECT_EQ(u8[2], 128 + 64); // quarter period of 1 kHz at 8 kHz
    EXPECT_EQ(u8[6], 128 - 63); // -63.5 rounds away from zero
    int crossings = 0;
    for (size_t i = 1; i < u8.size(); ++i)
        crossings += (u8[i - 1] < 128) != (u8[i] < 128);
    EXPECT_NEAR(crossings, 2000, 2);

    // 16-bit signed little-endian stereo: both channels carry the same sample.
    const auto s16 = mw::MakeSinePcm(440, 44100, 2, 16, 0, 100, 1.0);
    ASSERT_EQ(s16.size(), 400u);
    for (size_t i = 0; i < s16.size(); i += 4) {
        EXPECT_EQ(s16[i], s16[i + 2]);
        EXPECT_EQ(s16[i + 1], s16[i + 3]);
    }
    const int16_t peak = static_cast<int16_t>(s16[4 * 25] | (s16[4 * 25 + 1] << 8));
    EXPECT_NEAR(peak, 32767 * std::sin(2 * M_PI * 440 * 25 / 44100.0), 1);

    // Chunks made one after another join into the whole tone (267 bytes per frame at 30 fps).
    const auto whole = mw::MakeSinePcm(523.25, 8000, 1, 8, 0, 801);
    std::vector<uint8_t> joined;
    for (int64_t first = 0; first < 801; first += 267) {
        const auto part = mw::MakeSinePcm(523.25, 8000, 1, 8, first, 267);
        joined.insert(joined.end(), part.begin(), part.end());
    }
    EXPECT_EQ(joined, whole);

    EXPECT_TRUE(mw::MakeSinePcm(1000, 8000, 1, 12, 0, 10).empty());
    EXPECT_TRUE(mw::MakeSinePcm(1000, 0, 1, 8, 0, 10).empty());
    EXPECT_TRUE(mw::MakeSinePcm(1000, 8000, 0, 8, 0, 10).empty());
    EXPECT_TRUE(mw::MakeSinePcm(1000, 8000, 1, 8, 0, 10, 1.5).empty());
    EXPECT_TRUE(mw::MakeSinePcm(NAN, 8000, 1, 8, 0, 10).empty());
}

#include "tools/mediawriter/sparse_image.h"
#include "tools/mediawriter/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> Pattern(size_t size, uint8_t seed)
{
    std::vector<uint8_t> v(size);
    for (size_t i = 0; i < size; ++i)
        v[i] = static_cast<uint8_t>(seed + i * 7);
    return v;
}

} // namespace

TEST(SparseImage, CardSizedImageCostsOnlyWhatIsWritten)
{
    mw::TempDir dir;
    ASSERT_TRUE(dir.IsValid()) << dir.Error();
    const uint64_t size = uint64_t{32} << 30; // a 32 GB card
    mw::SparseImage image;
    ASSERT_TRUE(image.Create(dir.Path("card.img").string(), size)) << image.LastError();
    EXPECT_EQ(image.SizeBytes(), size);
    EXPECT_EQ(image.SectorCount(), size / 512);

    const uint64_t last = image.SectorCount() - 1;
    const auto a = Pattern(512, 1), b = Pattern(512 * 3, 2), c = Pattern(512, 3);
    ASSERT_TRUE(image.WriteSector(0, a.data()));
    ASSERT_TRUE(image.WriteSectors(last / 2, b.data(), 3));
    ASSERT_TRUE(image.WriteSector(last, c.data()));

    EXPECT_EQ(fs::file_size(dir.Path("card.img")), size);
    EXPECT_GE(image.AllocatedBytes(), 0);
    EXPECT_LT(image.AllocatedBytes(), 1 << 20);

    std::vector<uint8_t> got(512);
    ASSERT_TRUE(image.ReadSector(last / 2 + 2, got.data()));
    EXPECT_EQ(got, std::vector<uint8_t>(b.begin() + 1024, b.end()));
    ASSERT_TRUE(image.ReadSector(last, got.data()));
    EXPECT_EQ(got, c);
    ASSERT_TRUE(image.ReadSector(12345678, got.data()));
    EXPECT_EQ(got, std::vector<uint8_t>(512, 0)) << "unwritten sectors read as zeros";
}

TEST(SparseImage, WritesOutsideTheImageFailAndChangeNothing)
{
    mw::TempDir dir;
    mw::SparseImage image;
    ASSERT_TRUE(image.Create(dir.Path("small.img").string(), 8 * 512));
    const auto data = Pattern(4096, 9);
    using Write = bool (*)(mw::SparseImage&, const uint8_t*);
    const struct {
        const char* what;
        Write write;
    } cases[] = {
        {"sector just past the end", [](mw::SparseImage& i, const uint8_t* d) { return i.WriteSector(8, d); }},
        {"run crossing the end", [](mw::SparseImage& i, const uint8_t* d) { return i.WriteSectors(7, d, 2); }},
        {"byte run one byte too long", [](mw::SparseImage& i, const uint8_t* d) { return i.WriteBytes(7, d, 513); }},
        {"byte run at the very end", [](mw::SparseImage& i, const uint8_t* d) { return i.WriteAt(4095, d, 2); }},
        {"sector number that overflows",
         [](mw::SparseImage& i, const uint8_t* d) { return i.WriteSector(UINT64_MAX / 256, d); }},
        {"count that overflows",
         [](mw::SparseImage& i, const uint8_t* d) { return i.WriteSectors(1, d, UINT64_MAX / 256); }},
        {"offset that overflows", [](mw::SparseImage& i, const uint8_t* d) { return i.WriteAt(UINT64_MAX - 1, d, 4); }},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(c.write(image, data.data())) << c.what;
        EXPECT_FALSE(image.LastError().empty()) << c.what;
    }
    std::vector<uint8_t> got(8 * 512);
    ASSERT_TRUE(image.ReadAt(0, got.data(), got.size()));
    EXPECT_EQ(got, std::vector<uint8_t>(8 * 512, 0));
    EXPECT_EQ(fs::file_size(dir.Path("small.img")), 8u * 512);
    EXPECT_FALSE(image.ReadSector(8, got.data()));

    // The last sector and a run that ends inside a sector are fine.
    EXPECT_TRUE(image.WriteSector(7, data.data()));
    EXPECT_TRUE(image.WriteBytes(6, data.data(), 700));
    ASSERT_TRUE(image.ReadAt(6 * 512, got.data(), 1024));
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 700, data.begin()));
    EXPECT_TRUE(std::equal(got.begin() + 700, got.begin() + 1024, data.begin() + 188)) << "rest of sector 7 kept";

    mw::SparseImage closed;
    EXPECT_FALSE(closed.WriteSector(0, data.data()));
}

TEST(SparseImage, UnalignedSizesAndReopening)
{
    mw::TempDir dir;
    const std::string path = dir.Path("box.bak").string();
    {
        mw::SparseImage image;
        ASSERT_TRUE(image.Create(path, 1000)); // containers need not end on a sector boundary
        EXPECT_EQ(image.SectorCount(), 1u);
        const auto data = Pattern(10, 4);
        EXPECT_TRUE(image.WriteAt(990, data.data(), 10));
        EXPECT_FALSE(image.WriteSector(1, data.data()));
    }
    mw::SparseImage image;
    ASSERT_TRUE(image.Open(path)) << image.LastError();
    EXPECT_EQ(image.SizeBytes(), 1000u);
    uint8_t got[10];
    ASSERT_TRUE(image.ReadAt(990, got, 10));
    EXPECT_EQ(got[0], 4);
    EXPECT_FALSE(image.Open(dir.Path("missing").string()));
    EXPECT_FALSE(image.IsOpen());
}

TEST(TempDir, WritesFilesBelowItsRootAndRemovesEverything)
{
    fs::path root;
    {
        mw::TempDir dir("unit");
        ASSERT_TRUE(dir.IsValid()) << dir.Error();
        root = dir.Root();
        EXPECT_TRUE(fs::is_directory(root));
        EXPECT_EQ(root.filename().string().rfind("unit-", 0), 0u);

        ASSERT_TRUE(dir.WriteText("CH1/normal/a.vdx", "abc"));
        ASSERT_TRUE(dir.WriteFile("config/set.ini", std::vector<uint8_t>{1, 2, 3, 4}));
        ASSERT_TRUE(dir.WriteFile("empty.bin", nullptr, 0));
        ASSERT_TRUE(dir.MakeDir("log/deep/er"));
        std::vector<uint8_t> got;
        ASSERT_TRUE(mw::ReadWholeFile(root / "CH1/normal/a.vdx", &got));
        EXPECT_EQ(std::string(got.begin(), got.end()), "abc");
        ASSERT_TRUE(mw::ReadWholeFile(dir.Path("config/set.ini"), &got));
        EXPECT_EQ(got.size(), 4u);
        EXPECT_TRUE(fs::is_directory(root / "log/deep/er"));

        // Paths that would leave the folder are refused.
        for (const char* bad : {"../escape.txt", "a/../../escape.txt", "/tmp/escape.txt"}) {
            EXPECT_TRUE(dir.Path(bad).empty()) << bad;
            EXPECT_FALSE(dir.WriteText(bad, "x")) << bad;
            EXPECT_FALSE(dir.MakeDir(bad)) << bad;
        }
        EXPECT_FALSE(fs::exists(root.parent_path() / "escape.txt"));

        mw::TempDir other("unit");
        EXPECT_NE(other.Root(), root);
    }
    EXPECT_FALSE(fs::exists(root));
}

TEST(TempDir, FollowsTmpdir)
{
    mw::TempDir outer;
    ASSERT_TRUE(outer.MakeDir("base"));
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old ? old : "";
    setenv("TMPDIR", outer.Path("base").c_str(), 1);
    {
        mw::TempDir inner;
        EXPECT_EQ(inner.Root().parent_path(), outer.Path("base"));
    }
    if (old)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
    EXPECT_TRUE(fs::is_empty(outer.Path("base")));
}

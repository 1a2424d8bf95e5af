// Every open of the medium is close-on-exec, so that a program the viewer starts never inherits a
// handle of the user's card: the descriptors the openers keep are looked at in /proc/self/fd, and
// the stdio opens are watched as they happen.

#include "card_test_util.h"

#include "tests/fopen_watch.h"
#include "tools/mediawriter/container_writer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace cardtest;

namespace {

// The descriptors of this process open on files below `folder`, with their close-on-exec flag.
std::vector<std::pair<std::string, bool>> DescriptorsBelow(const std::string& folder)
{
    std::vector<std::pair<std::string, bool>> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), ec);
        if (ec || target.string().rfind(folder, 0) != 0)
            continue;
        const int fd = std::stoi(entry.path().filename().string());
        const int flags = ::fcntl(fd, F_GETFD);
        out.emplace_back(target.string(), flags >= 0 && (flags & FD_CLOEXEC) != 0);
    }
    return out;
}

TEST(MediumOpens, BackupContainerKeptOpenIsCloseOnExec)
{
    TestCard card;
    ASSERT_TRUE(card.Write(SmallCard())) << card.error;
    mw::TempDir dir("bak-cloexec");
    mw::CardContainerOptions o;
    o.volumes = 2;
    std::string error;
    ASSERT_TRUE(mw::ExportCardAsContainer(card.path, card.manifest, dir.Path("a.bak").string(), o, nullptr, &error))
        << error;

    fopenwatch::Scope watch(dir.Root().string());
    CSourceReader reader;
    CRecordStore store;
    store.m_strRoot = dir.Root().string();
    store.m_kind = SOURCE_BACKUP;
    store.m_nSourceFiles = 1;
    store.m_pReader = &reader;
    ASSERT_EQ(store.Load(nullptr), 1);
    ASSERT_GT(store.m_nNormalCount, 0);

    // The store keeps the first volume open; the reader keeps what it read last.
    const auto open = DescriptorsBelow(dir.Root().string());
    EXPECT_FALSE(open.empty());
    for (const auto& [path, cloexec] : open)
        EXPECT_TRUE(cloexec) << path;
    for (const auto& [path, mode] : watch.Opens())
        EXPECT_NE(mode.find('e'), std::string::npos) << path << " opened with \"" << mode << "\"";
    reader.Close();
    store.Clear();
    EXPECT_TRUE(DescriptorsBelow(dir.Root().string()).empty());
}

TEST(MediumOpens, CarPulseFileIsOpenedCloseOnExec)
{
    mw::TempDir dir("card-root");
    std::filesystem::create_directories(dir.Path("config"));
    std::ofstream(dir.Path("config/carpulsetype.ini")) << "CARPULSETYPE=8\r\n";

    fopenwatch::Scope watch(dir.Root().string());
    CRecordStore store;
    store.m_strRoot = dir.Root().string();
    ASSERT_TRUE(store.ApplyCarPulseOverride());
    EXPECT_EQ(store.CarPulseType(), 8);
    const auto opens = watch.Opens();
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_NE(opens[0].second.find('e'), std::string::npos) << "opened with \"" << opens[0].second << "\"";
}

} // namespace

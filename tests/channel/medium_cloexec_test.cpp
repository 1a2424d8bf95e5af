// Every open of a channel-folder medium is close-on-exec: the stdio opens of the log scan are
// watched as they happen (the other files are opened with O_CLOEXEC through MediumFile).

#include "channel/channel_folder_store.h"
#include "tests/fopen_watch.h"
#include "tools/mediawriter/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

TEST(MediumOpens, ChannelLogScanOpensCloseOnExec)
{
    mw::TempDir dir("channel-cloexec");
    const std::string log = dir.Path("R000000001,2020-01-01,10-00-00.log").string();
    std::ofstream(log) << "$QZDRL,1,1,0,0,0,100000,010120,0,0,0*00\r\n";

    fopenwatch::Scope watch(dir.Root().string());
    CChannelLogEntry entry;
    entry.ScanLogFile(log, {}, {}, {}, {});
    const auto opens = watch.Opens();
    ASSERT_FALSE(opens.empty());
    for (const auto& [path, mode] : opens)
        EXPECT_NE(mode.find('e'), std::string::npos) << path << " opened with \"" << mode << "\"";
}

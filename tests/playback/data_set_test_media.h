// What the data set's suites share: the pinned zone, the small block-stream card they write, and
// loading and opening it through a data set.

#pragma once

#include "playback/playback_data_set.h"
#include "sources/source_reader.h"
#include "tools/mediawriter/card_writer.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

namespace datasettest {

// Local times are Tokyo's; the decoders only report errors.
inline void PinTokyo()
{
    setenv("TZ", "Asia/Tokyo", 1);
    tzset();
    av_log_set_level(AV_LOG_ERROR);
}

// A 32 MiB one-channel card of model 36 whose frames are stored as `storageMode` (1 JPEG pictures,
// 2 H.264); the caller adds pictures and recordings.
inline mw::CardDescription SmallCardDescription(uint8_t storageMode)
{
    mw::CardDescription d;
    d.cardBytes = 32ull << 20;
    d.header.channel = 1;
    d.header.areaTableCount = 1;
    d.header.modelIndex = 36;
    d.streamModelIndex = 36;
    d.header.settings.storageMode = storageMode;
    return d;
}

// Writes the card to `path` and runs the data set's list job over it as a raw card.
inline bool WriteAndListCard(const std::string& path, const mw::CardDescription& d, mw::CardManifest* manifest,
                             CSourceReader& reader, CPlaybackDataSet& data)
{
    std::string error;
    if (!mw::WriteCard(path, d, manifest, &error)) {
        ADD_FAILURE() << error;
        return false;
    }
    data.SetBlockScanSource(path, 0, SOURCE_RAW_CARD, &reader);
    return data.LoadBlockSourceLists() == 1;
}

// Selects and opens the first normal recording of the listed card.
inline bool OpenFirstNormal(CPlaybackDataSet& data)
{
    data.SelectRecording(RF_BLOCK_NORMAL, 0);
    return data.OpenBlockRecording() == 1;
}

} // namespace datasettest

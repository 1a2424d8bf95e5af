#pragma once
// Small values shared by the block-stream source reader, its openers and the list builders.

#include <cstdint>

// Kind of the opened medium; selects the source reader's table.
constexpr uint8_t SOURCE_NONE = 0;
constexpr uint8_t SOURCE_RAW_CARD = 1;       // an SD card read below its file system
constexpr uint8_t SOURCE_BACKUP = 2;         // a backup container of one or more volumes
constexpr uint8_t SOURCE_DATA_FOLDER = 3;    // a folder of copied block files
constexpr uint8_t SOURCE_CHANNEL_FOLDER = 4; // the per-channel file layout (not read here)

// Area code of a run or a recording.
constexpr uint8_t AREA_NORMAL = 1;
constexpr uint8_t AREA_EVENT = 2;
constexpr uint8_t AREA_LOG = 4;
constexpr uint8_t AREA_NORMAL_ALT = 16;
constexpr uint8_t AREA_EVENT_ALT = 32;

// Key byte of a run whose sector range is trusted by the searches (every card run, verified
// data-folder runs); the same number indexes the key of a backup container's header.
constexpr uint8_t KEY_INDEX_VERIFIED = 122;
// Key byte the data-folder opener gives recording runs that match by sequence and channel alone.
constexpr uint8_t KEY_INDEX_UNVERIFIED = 255;

// A stream sector number meaning "no sector".
constexpr uint32_t NO_SECTOR = 0xFFFFFFFFu;
constexpr uint32_t SECTOR_BYTES = 512;

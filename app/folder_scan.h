#pragma once
// What the open command finds in the place the user chose: which of the four kinds of medium it
// holds (a raw SD card, backup containers, a data folder of block files, a channel-folder card)
// and how many recording files of each list it has.
//
// Names are looked up without regard to ASCII case, as the recorder's FAT cards are read, except
// the backup containers, which count only under their exact ".bak" ending. A raw card is a
// removable drive's root folder, or a disk image (a dd copy) or block device named directly.
// Nothing is opened for writing.

#include "app/progress_dialog.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <string>

class CDirectoryDialog;

class CFolderScan {
public:
    // Results of BrowseAndClassify and Classify.
    enum : uint8_t { SCAN_NOTHING = 0, SCAN_FOUND = 1, SCAN_CANCELLED = 2 };

    // Shows the chooser with `title` above its tree, then classifies the chosen folder.
    uint8_t BrowseAndClassify(QString title, CDirectoryDialog& chooser);
    // Classifies `path`. `isRemovableRoot` answers whether a folder is the root of a removable
    // drive (the chooser's own test).
    uint8_t Classify(const std::string& path, const std::function<bool(const std::string&)>& isRemovableRoot);

    // What the list job needs of the scan.
    CListJobSource JobSource() const;

    uint8_t m_kind = 0;            // SourceKind found; 0 none
    uint8_t m_family = 0x10;       // SF_BLOCK_STREAM, or SF_CHANNEL_FOLDER for kind 4
    uint16_t m_totalFiles = 0;
    uint16_t m_normalFiles = 0;
    uint16_t m_eventFiles = 0;
    uint16_t m_logFiles = 0;
    uint8_t m_extraCameras = 0;    // camera folders beyond the first (channel folders)
    std::string m_path;
};

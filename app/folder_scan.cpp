/*
 * Runs the folder chooser and sorts the chosen path into one kind of medium, filling CFolderScan's
 * counts for the list job. BrowseAndClassify passes the chooser's answer to Classify, which stats
 * the path and tries the layouts in a fixed order: a regular file or block device, then the
 * channel-folder layout, then the data-folder layout, and last backup containers or a removable
 * root. JobSource only copies the fields, so it is read after a scan.
 */
#include "app/folder_scan.h"

#include "app/folder_chooser.h"
#include "channel/medium_path.h"
#include "playback/playback_data_set.h"
#include "sources/source_types.h"

#include <sys/stat.h>

#include <dirent.h>

#include <algorithm>

namespace {

// Saturates instead of wrapping: 70000 files give 65535, not 4464.
uint16_t Count16(size_t n)
{
    return static_cast<uint16_t>(std::min<size_t>(n, 0xFFFF));
}

// Files of `relative` below root whose names end in `extension` (any case); 0 when the folder
// is missing.
uint16_t CountFiles(const std::string& root, const char* relative, const char* extension)
{
    std::string dir;
    if (!ResolveMediumPath(root, relative, &dir))
        return 0;
    return Count16(ListMediumFiles(dir, extension).size());
}

// Regular files directly in `dir` whose names end in exactly ".bak".
uint16_t CountContainers(const std::string& dir)
{
    // An unreadable or missing folder counts as no containers.
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr)
        return 0;
    size_t n = 0;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        // The test is case-sensitive, so "x.BAK" is skipped, while a file named just ".bak"
        // counts.
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".bak") != 0)
            continue;
        struct stat st {};
        // stat follows links, so a link to a regular file counts and a folder named "x.bak" does
        // not.
        if (::stat((dir + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
            ++n;
    }
    ::closedir(d);
    return Count16(n);
}

} // namespace

uint8_t CFolderScan::BrowseAndClassify(QString title, CDirectoryDialog& chooser)
{
    chooser.SetTitle(title);
    const int answer = chooser.DoModal();
    // Any answer other than IDOK or IDCANCEL is treated as nothing found.
    if (answer == CDirectoryDialog::IDCANCEL)
        return SCAN_CANCELLED;
    if (answer != CDirectoryDialog::IDOK)
        return SCAN_NOTHING;
    // Uses the chooser's own removable-root hook, so the browser and the scan judge a drive root
    // the same way.
    return Classify(chooser.Path().toStdString(), chooser.Hooks().isRemovableRoot);
}

uint8_t CFolderScan::Classify(const std::string& path, const std::function<bool(const std::string&)>& isRemovableRoot)
{
    m_path = path;
    // Nothing chosen is nothing to open: names joined to an empty path would name the root.
    if (path.empty())
        return SCAN_NOTHING;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return SCAN_NOTHING;
    // A card image or the card's device itself is read as the card.
    if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) {
        m_kind = SOURCE_RAW_CARD;
        m_family = SF_BLOCK_STREAM;
        m_totalFiles = 0;
        return SCAN_FOUND;
    }
    // Sockets, pipes and character devices are not media.
    if (!S_ISDIR(st.st_mode))
        return SCAN_NOTHING;
    // This kind holds unless a layout below overrides it, so a removable root with no layout and
    // no containers is still found as a raw card.
    if (isRemovableRoot && isRemovableRoot(path))
        m_kind = SOURCE_RAW_CARD;

    // Checked before the data-folder layout, so a folder that holds both layouts is read as
    // channel folders.
    if (MediumDirExists(path, "CH1") && MediumDirExists(path, "CH1/normal") && MediumDirExists(path, "CH1/event") &&
        MediumDirExists(path, "log")) {
        m_kind = SOURCE_CHANNEL_FOLDER;
        m_family = SF_CHANNEL_FOLDER;
        m_normalFiles = CountFiles(path, "CH1/normal", ".vdd");
        m_eventFiles = CountFiles(path, "CH1/event", ".vdd");
        m_logFiles = CountFiles(path, "log", ".log");
        m_extraCameras = 0;
        // The highest numbered camera folder decides; gaps in the numbering do not lower it.
        for (int i = 2; i <= 7; ++i)
            if (MediumDirExists(path, "ch" + std::to_string(i)) && m_extraCameras < i - 1)
                m_extraCameras = static_cast<uint8_t>(i - 1);
        // Summed in size_t before saturating, so 40000 normal plus 40000 event files give 65535
        // rather than a wrapped total.
        m_totalFiles = Count16(size_t(m_normalFiles) + m_eventFiles + m_logFiles);
        return SCAN_FOUND;
    }
    if (MediumDirExists(path, "normal") && MediumDirExists(path, "event") && MediumDirExists(path, "log")) {
        m_kind = SOURCE_DATA_FOLDER;
        m_family = SF_BLOCK_STREAM;
        m_normalFiles = CountFiles(path, "normal", ".qfd");
        m_eventFiles = CountFiles(path, "event", ".qfd");
        m_logFiles = CountFiles(path, "log", ".qlog");
        m_extraCameras = 0;
        m_totalFiles = Count16(size_t(m_normalFiles) + m_eventFiles + m_logFiles);
        return SCAN_FOUND;
    }
    m_family = SF_BLOCK_STREAM;
    m_totalFiles = CountContainers(path);
    if (m_totalFiles != 0)
        m_kind = SOURCE_BACKUP;
    return m_totalFiles != 0 || m_kind == SOURCE_RAW_CARD ? SCAN_FOUND : SCAN_NOTHING;
}

CListJobSource CFolderScan::JobSource() const
{
    CListJobSource source;
    source.m_family = m_family;
    source.m_kind = m_kind;
    source.m_path = m_path;
    source.m_totalFiles = m_totalFiles;
    source.m_normalFiles = m_normalFiles;
    source.m_eventFiles = m_eventFiles;
    source.m_logFiles = m_logFiles;
    source.m_extraCameras = m_extraCameras;
    return source;
}

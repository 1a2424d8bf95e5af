#pragma once
// Noticing that the open medium went away, and the small window rules that go with it.
//
// A pulled card, a removed USB drive or a dropped network share all end the same way on Linux:
// its entry leaves the mount table. CMediumWatch keeps the last table it read and, when the
// kernel flags a change (POLLPRI on /proc/self/mounts), reads it again and reports the mount
// points that are gone. The decisions that follow (close the source, which message, once only)
// are pure functions here so the main window only carries them out.


#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QSocketNotifier;
class QWidget;

// One line of a mount table: the mounted device (or share) and where it is mounted, with the
// table's octal escapes ("\040" for a blank) undone.
struct CMountEntry {
    std::string m_device;
    std::string m_mountPoint;
    bool operator==(const CMountEntry& other) const = default;
};

// Parses mount-table text (the /proc/self/mounts format). Lines with fewer than two fields or a
// mount point that is not absolute are skipped; never fails on odd input.
std::vector<CMountEntry> ParseMountTable(const std::string& text);

// The mount points of entries in `before` that are missing from `after` (each line counted, so a
// mount stacked on the same point, or a different device now mounted there, counts as removed).
// Each mount point is listed once, in the order of `before`.
std::vector<std::string> RemovedMountPoints(const std::vector<CMountEntry>& before,
                                            const std::vector<CMountEntry>& after);

// True when the two paths name the same place after lexical normalisation (a trailing separator
// does not count); an empty or relative path names nothing.
bool IsSamePath(const std::string& a, const std::string& b);

// True when `sourcePath` lies on (or is) one of the mount points. Compared by whole path
// components after lexical normalisation ("/media/sd" holds "/media/sd/DCIM" but not
// "/media/sd2"); letter case counts, as it does on Linux. An empty or relative path never matches.
bool IsSourceOnMountPoints(const std::string& sourcePath, const std::vector<std::string>& mountPoints);

class CMediumWatch {
public:
    using RemovedCallback = std::function<void(const std::vector<std::string>& removedMountPoints)>;

    static constexpr const char* kDefaultMountTable = "/proc/self/mounts";
    // A table larger than this is taken as unreadable (a real one is a few kilobytes).
    static constexpr size_t kMaxTableBytes = 16u * 1024u * 1024u;

    explicit CMediumWatch(std::string mountTablePath = kDefaultMountTable);
    ~CMediumWatch();
    CMediumWatch(const CMediumWatch&) = delete;
    CMediumWatch& operator=(const CMediumWatch&) = delete;

    // Opens the table read-only, takes the first reading and, when a Qt event loop will run,
    // watches it for changes (the callback runs on the thread that called Start). False when the
    // table cannot be opened or read; the watch is then not running.
    bool Start(RemovedCallback callback);
    void Stop();
    bool IsRunning() const { return m_fd >= 0; }

    // Reads the table again and reports (and returns) the mount points gone since the last
    // reading. A failed read, or a table without any mount, reports nothing and keeps the
    // previous reading, so a passing read error never looks like every medium removed.
    std::vector<std::string> Check();

    const std::vector<CMountEntry>& Mounts() const { return m_mounts; }
    // The entries that the last Check found gone (each line as it was read).
    const std::vector<CMountEntry>& LastRemoved() const { return m_lastRemoved; }

private:
    bool ReadTable(std::string& text) const;

    std::string m_path;
    int m_fd = -1;
    std::vector<CMountEntry> m_mounts;
    std::vector<CMountEntry> m_lastRemoved;
    RemovedCallback m_callback;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

// ---- What the main window does about a removal -----------------------------------------------

// Messages about a lost medium (modal box, caption kRemovalCaption, OK only, topmost).
extern const char* const kCardRemovedText;       // "SDカードが抜かれました。"
extern const char* const kNetDriveLostText;      // "ネットワークドライブが切断されました。"
extern const char* const kDriveRemovedText;      // "データフォルダのあるドライブが取り外されました。"
extern const char* const kRemovalCaption;        // "エラー"

enum RemovalMessage : uint8_t { RM_NONE = 0, RM_CARD_REMOVED = 1, RM_NETDRIVE_LOST = 2, RM_DRIVE_REMOVED = 3 };

// What the window knows about its open medium when a removal arrives.
struct CRemovalState {
    uint8_t m_sourceOpen = 0;       // CTarnwick_MFCDlg::m_sourceOpen
    uint8_t m_storeKind = 0;        // SourceKind of the recording store; 1 a raw SD card
    uint8_t m_channelOnCard = 0;    // the channel-folder store marks its medium as a card
    uint8_t m_removalReported = 0;  // CTarnwick_MFCDlg::m_removalReported
    // The mount that went away was a network share (IsNetworkShare of its device): whatever was
    // opened from it is told as a lost network drive.
    uint8_t m_networkMount = 1;
    // The medium's path is the removed mount itself (a card read whole through the folder where
    // it is mounted), not a file or folder on it (a card image file, a copy).
    uint8_t m_sourceIsMount = 1;
};

// The steps to carry out, in this order: tell the open popups, CloseSource, CSourceReader::Close,
// set m_removalReported to 1, show the message, invalidate the window without erase.
struct CRemovalActions {
    bool m_tellPopups = false;
    bool m_closeSource = false;
    bool m_closeReader = false;
    bool m_setReported = false;
    RemovalMessage m_message = RM_NONE;
    bool m_invalidate = false;
};

// Whether a mount-table device names a network share: "//host/share" (SMB) or "host:/path",
// "user@host:path" (NFS, SSH), that is a colon before the first slash. Local devices
// ("/dev/sdb1", "tmpfs") are not.
bool IsNetworkShare(const std::string& device);

// The mount holding the open medium is gone (`onRemovedMount` from IsSourceOnMountPoints); the
// medium is closed, as its files are gone. A card shows the card message once per opened medium;
// a medium on a network share the network drive message every time; any other (a backup, a data
// folder, a copied channel folder, a card image file on a drive) the removed drive message once.
// Nothing happens when the medium is not on a removed mount.
CRemovalActions DecideMediumRemoval(const CRemovalState& state, bool onRemovedMount);

// The source reader lost its network drive: close and tell, when a medium is open.
CRemovalActions DecideNetDriveLost(uint8_t sourceOpen);

// Posts UM_SOURCE_REMOVED to the modal popups the main window has open (the progress dialog, the
// password dialog): the active modal window when it is owned by `mainWindow`, and the owned
// modal window under it. Returns how many were told. Nothing is posted to `mainWindow` itself.
int TellOpenPopups(QWidget* mainWindow);

// Shows a lost-medium message box over `parent` (modal, OK only, topmost) and returns when closed.
void ShowRemovalMessage(QWidget* parent, RemovalMessage message);

// ---- Two small window rules ------------------------------------------------------------------

// After the seek bar was painted: true when the focus should move to the loaded-recordings list
// (recordings loaded and the shown frame is the first, or at or past the last; the count minus
// one is taken unsigned, as the frame index is).
bool SeekBarAtEnd(uint8_t loaded, uint32_t frameIndex, uint32_t frameCount);
// Applies the rule: gives `loadedList` (list box 1090) the keyboard focus when SeekBarAtEnd.
// Returns whether it did.
bool ApplySeekBarEndFocus(QWidget* loadedList, uint8_t loaded, uint32_t frameIndex, uint32_t frameCount);

// Which history-graph redraw the minimise button makes before the window is minimised.
enum HistoryRedraw : uint8_t { HR_NONE = 0, HR_CURVES = 1, HR_CURVES_WITH_RATE = 2, HR_GRID = 3 };
// Recordings loaded in the history layout (ViewMode 3): bits 0-1 of the device flags 1 draw the
// curves, 3 the curves with rate, anything else the grid. Otherwise no redraw.
HistoryRedraw MinimizeHistoryRedraw(uint8_t loaded, uint8_t viewMode, uint8_t deviceFlags);

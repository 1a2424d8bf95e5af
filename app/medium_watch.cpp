/*
 * Watches the kernel's mount table through a file descriptor polled by a QSocketNotifier, keeps
 * the last parsed table, and on each change hands the vanished mount points to a callback. Free
 * functions parse the table, diff two tables with duplicates counted, and test whether a data path
 * lies on a removed mount. Others decide what a removal does: which of source and reader close,
 * whether owned modal windows are told, and which message shows. Start must succeed before Check
 * finds anything, and Stop may run from inside the callback. A few window rules for the seek bar
 * and the minimized history view sit alongside.
 */
#include "app/medium_watch.h"

#include "app/prompts.h"

#include "platform/messages.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <unistd.h>
#include <utility>

const char* const kCardRemovedText = "SDカードが抜かれました。";
const char* const kNetDriveLostText = "ネットワークドライブが切断されました。";
const char* const kDriveRemovedText = "データフォルダのあるドライブが取り外されました。";
const char* const kRemovalCaption = "エラー";

namespace {

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

// Undoes the kernel's escapes of blank, tab, newline and backslash ("\040" ...). A backslash that
// does not start a valid three-digit escape is kept as it stands.
std::string Unescape(const std::string& field)
{
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        // Needs three digits after the backslash. So "a\040b" gives "a b", while a trailing "\04"
        // is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size() && IsOctal(field[i + 1]) && IsOctal(field[i + 2])
            && IsOctal(field[i + 3])) {
            const int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            // Three octal digits reach 511; a value above 255 keeps the backslash and digits as
            // text.
            if (value <= 0xFF) {
                out.push_back(static_cast<char>(value));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

// Lexically normalised absolute path without a trailing separator ("/" stays "/"); empty when the
// path is empty or relative.
std::string NormalisedAbsolute(const std::string& path)
{
    // "/media//sd/../card/" becomes "/media/card".
    if (path.empty() || path[0] != '/')
        return {};
    std::string norm = std::filesystem::path(path).lexically_normal().generic_string();
    while (norm.size() > 1 && norm.back() == '/')
        norm.pop_back();
    return norm;
}

} // namespace

// Each line gives its first two fields, device and mount point, both unescaped; the rest of the
// line is ignored. A line with fewer fields, or with a mount point not starting with '/', is
// dropped. A last line without a newline is read too.
std::vector<CMountEntry> ParseMountTable(const std::string& text)
{
    std::vector<CMountEntry> entries;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        // The first two blank-separated fields of the line.
        std::string fields[2];
        int count = 0;
        size_t i = pos;
        while (i < end && count < 2) {
            while (i < end && (text[i] == ' ' || text[i] == '\t'))
                ++i;
            const size_t start = i;
            while (i < end && text[i] != ' ' && text[i] != '\t')
                ++i;
            if (i > start)
                fields[count++] = text.substr(start, i - start);
        }
        if (count == 2) {
            CMountEntry entry{Unescape(fields[0]), Unescape(fields[1])};
            if (!entry.m_mountPoint.empty() && entry.m_mountPoint[0] == '/')
                entries.push_back(std::move(entry));
        }
        // Steps past the newline; on the last line it passes the end and stops the loop.
        pos = end + 1;
    }
    return entries;
}

// Matches device and mount point with counts, so a mount stacked twice and unmounted once is
// reported. A mount point whose device changed counts as removed. Each mount point is listed once,
// however many of its entries went.
std::vector<std::string> RemovedMountPoints(const std::vector<CMountEntry>& before,
                                            const std::vector<CMountEntry>& after)
{
    std::map<std::pair<std::string, std::string>, int> remaining;
    for (const CMountEntry& e : after)
        ++remaining[{e.m_device, e.m_mountPoint}];
    std::vector<std::string> removed;
    for (const CMountEntry& e : before) {
        int& left = remaining[{e.m_device, e.m_mountPoint}];
        if (left > 0) {
            --left;
            continue;
        }
        bool listed = false;
        for (const std::string& r : removed)
            listed = listed || r == e.m_mountPoint;
        if (!listed)
            removed.push_back(e.m_mountPoint);
    }
    return removed;
}

// Empty or relative paths never compare equal, not even to each other.
bool IsSamePath(const std::string& a, const std::string& b)
{
    const std::string left = NormalisedAbsolute(a);
    return !left.empty() && left == NormalisedAbsolute(b);
}

// True when the source is the mount point or lies below it, and a removed "/" matches every
// absolute source. The '/' check keeps "/mnt/sd" from matching "/mnt/sdcard".
bool IsSourceOnMountPoints(const std::string& sourcePath, const std::vector<std::string>& mountPoints)
{
    const std::string source = NormalisedAbsolute(sourcePath);
    if (source.empty())
        return false;
    for (const std::string& raw : mountPoints) {
        const std::string mount = NormalisedAbsolute(raw);
        if (mount.empty())
            continue;
        if (mount == "/" || source == mount)
            return true;
        if (source.size() > mount.size() && source.compare(0, mount.size(), mount) == 0
            && source[mount.size()] == '/')
            return true;
    }
    return false;
}

// ---- CMediumWatch ------------------------------------------------------------------------------

CMediumWatch::CMediumWatch(std::string mountTablePath) : m_path(std::move(mountTablePath)) {}

CMediumWatch::~CMediumWatch() { Stop(); }

// Any earlier watch is stopped first. The table is read once as the baseline, so only later
// changes are reported. The callback is stored before the notifier exists.
bool CMediumWatch::Start(RemovedCallback callback)
{
    Stop();
    m_fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0)
        return false;
    std::string text;
    if (!ReadTable(text)) {
        Stop();
        return false;
    }
    m_mounts = ParseMountTable(text);
    m_callback = std::move(callback);
    // The kernel marks a changed mount table as an exceptional condition (POLLPRI).
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Exception);
    // The notifier is the connection's context, so the connection ends when it is deleted.
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { Check(); });
    return true;
}

void CMediumWatch::Stop()
{
    // Stop may be called from the callback, that is from inside the notifier's own signal.
    if (QSocketNotifier* notifier = m_notifier.release()) {
        // Disabling and disconnecting stop further Check calls, and deleteLater keeps the object
        // alive until its signal has returned.
        notifier->setEnabled(false);
        notifier->disconnect();
        notifier->deleteLater();
    }
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_callback = nullptr;
}

// Rereads from offset 0 each time and retries on EINTR. It fails on any other error, or when the
// text would pass kMaxTableBytes; text may then hold a partial read.
bool CMediumWatch::ReadTable(std::string& text) const
{
    text.clear();
    if (m_fd < 0 || ::lseek(m_fd, 0, SEEK_SET) < 0)
        return false;
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (got == 0)
            return true;
        if (text.size() + static_cast<size_t>(got) > kMaxTableBytes)
            return false;
        text.append(buffer, static_cast<size_t>(got));
    }
}

std::vector<std::string> CMediumWatch::Check()
{
    std::string text;
    if (!ReadTable(text))
        return {};
    std::vector<CMountEntry> now = ParseMountTable(text);
    // A table without a single mount is not a real one (the root is always there): take it as
    // a failed read rather than as every medium gone.
    if (now.empty() && !m_mounts.empty())
        return {};
    // The return value lists mount points by count; m_lastRemoved keeps each old entry that find
    // does not meet in the new table.
    std::vector<std::string> removed = RemovedMountPoints(m_mounts, now);
    m_lastRemoved.clear();
    for (const CMountEntry& entry : m_mounts)
        if (std::find(now.begin(), now.end(), entry) == now.end())
            m_lastRemoved.push_back(entry);
    // The new table is the baseline before the callback runs, so a Check from inside it compares
    // against the new table.
    m_mounts = std::move(now);
    if (!removed.empty() && m_callback) {
        // The callback may stop this watch; keep it alive for the call.
        RemovedCallback callback = m_callback;
        callback(removed);
    }
    return removed;
}

// ---- Removal decisions ---------------------------------------------------------------------------

bool IsNetworkShare(const std::string& device)
{
    // "//host/share" counts when something follows the slashes. Otherwise a colon must come after
    // at least one character and before any '/': "srv:/export" counts, while "/dev/sdb1" and
    // "/a:b" do not.
    if (device.rfind("//", 0) == 0)
        return device.size() > 2;
    const size_t colon = device.find(':');
    return colon != std::string::npos && colon > 0 && device.find('/') > colon;
}

// Nothing happens unless the source is on a removed mount; then popups are told and the source is
// closed. A network mount that is not a card closes the reader, shows the network message and
// invalidates on every call. Any other medium does so only on the first report, setting the flag,
// with the card or drive message.
CRemovalActions DecideMediumRemoval(const CRemovalState& state, bool onRemovedMount)
{
    CRemovalActions a;
    if (!onRemovedMount)
        return a;
    a.m_tellPopups = true;
    // Every medium whose mount is gone is closed: reading on would only meet vanished files.
    a.m_closeSource = true;
    const bool card = (state.m_storeKind == 1 && state.m_sourceIsMount != 0) || state.m_channelOnCard != 0;
    if (!card && state.m_networkMount != 0) {
        a.m_closeReader = true;
        a.m_message = RM_NETDRIVE_LOST;
        a.m_invalidate = true;
        return a;
    }
    if (state.m_removalReported == 0) {
        a.m_closeReader = true;
        a.m_setReported = true;
        a.m_message = card ? RM_CARD_REMOVED : RM_DRIVE_REMOVED;
        a.m_invalidate = true;
    }
    return a;
}

CRemovalActions DecideNetDriveLost(uint8_t sourceOpen)
{
    CRemovalActions a;
    // Only a source open with value 1 is closed with the network message; any other value returns
    // no actions.
    if (sourceOpen == 1) {
        a.m_closeSource = true;
        a.m_message = RM_NETDRIVE_LOST;
    }
    return a;
}

// Posts the removal notice to the active modal window when it is a visible modal child of the main
// window, then to at most one other such window. Returns how many posts succeeded, 0 to 2.
int TellOpenPopups(QWidget* mainWindow)
{
    if (mainWindow == nullptr)
        return 0;
    auto ownedModal = [mainWindow](const QWidget* w) {
        return w != nullptr && w != mainWindow && w->isWindow() && w->isVisible() && w->isModal()
            && w->parentWidget() == mainWindow;
    };
    QWidget* top = QApplication::activeModalWidget();
    if (!ownedModal(top))
        return 0;
    int told = PostMessageTo(top, UM_SOURCE_REMOVED) ? 1 : 0;
    // The owned modal window under the top one (a password dialog over a progress dialog, or the
    // other way round); found among the owned windows, as Qt keeps no order of top-level windows.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w != top && ownedModal(w)) {
            told += PostMessageTo(w, UM_SOURCE_REMOVED) ? 1 : 0;
            break;
        }
    }
    return told;
}

void ShowRemovalMessage(QWidget* parent, RemovalMessage message)
{
    if (message == RM_NONE)
        return;
    CPromptCall call;
    call.m_text = QString::fromUtf8(message == RM_CARD_REMOVED    ? kCardRemovedText
                                    : message == RM_DRIVE_REMOVED ? kDriveRemovedText
                                                                  : kNetDriveLostText);
    call.m_caption = QString::fromUtf8(kRemovalCaption);
    call.m_icon = QMessageBox::Critical;
    call.m_topmost = true;
    ShowPrompt(parent, call);
}

// ---- Window rules ----------------------------------------------------------------------------------

bool SeekBarAtEnd(uint8_t loaded, uint32_t frameIndex, uint32_t frameCount)
{
    // A frame count of 0 makes the subtraction wrap, so only frame 0 and the largest value are
    // ends. With a count of 100, the ends are 0 and 99 upward.
    return loaded != 0 && (frameIndex == 0 || frameIndex >= frameCount - 1u);
}

bool ApplySeekBarEndFocus(QWidget* loadedList, uint8_t loaded, uint32_t frameIndex, uint32_t frameCount)
{
    if (loadedList == nullptr || !SeekBarAtEnd(loaded, frameIndex, frameCount))
        return false;
    loadedList->setFocus(Qt::OtherFocusReason);
    return true;
}

HistoryRedraw MinimizeHistoryRedraw(uint8_t loaded, uint8_t viewMode, uint8_t deviceFlags)
{
    // Needs data loaded and view mode 3. The low two bits of the flags then choose: 1 gives
    // curves, 3 curves with rate, and 0 or 2 the grid (flags 6 give the grid).
    if (loaded == 0 || viewMode != 3)
        return HR_NONE;
    switch (deviceFlags & 3u) {
    case 1: return HR_CURVES;
    case 3: return HR_CURVES_WITH_RATE;
    default: return HR_GRID;
    }
}

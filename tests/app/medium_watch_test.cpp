// Removal of the open medium: reading hostile mount tables, spotting vanished mounts, matching
// the source path by mount point, the decisions of the window (one card message per medium),
// telling open popups, and the seek-bar and minimise rules.

#include "app/medium_watch.h"

#include "platform/messages.h"
#include "tools/mediawriter/temp_dir.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

TEST(MountTable, ParsesFieldsEscapesAndSkipsBrokenLines)
{
    const std::string text =
        "/dev/sda1 / ext4 rw 0 0\n"
        "/dev/mmcblk0p1 /media/user/SD\\040CARD vfat rw 0 0\n"
        "server:/share\t/mnt/net\\011tab nfs rw 0 0\n"
        "lonely-field\n"
        "\n"
        "   \t \n"
        "none relative/point tmpfs rw 0 0\n"
        "/dev/sdb1 /mnt/bad\\04 vfat rw 0 0\n"   // a cut escape stays as it stands
        "/dev/sdb2 /mnt/big\\777 vfat rw 0 0\n"  // beyond a byte: kept literally
        "/dev/sdc1 /mnt/last";                   // no newline at the end
    const std::vector<CMountEntry> expected = {
        {"/dev/sda1", "/"},
        {"/dev/mmcblk0p1", "/media/user/SD CARD"},
        {"server:/share", "/mnt/net\ttab"},
        {"/dev/sdb1", "/mnt/bad\\04"},
        {"/dev/sdb2", "/mnt/big\\777"},
        {"/dev/sdc1", "/mnt/last"},
    };
    EXPECT_EQ(ParseMountTable(text), expected);
    EXPECT_TRUE(ParseMountTable("").empty());
    EXPECT_EQ(ParseMountTable("d /m\\"), (std::vector<CMountEntry>{{"d", "/m\\"}}));
}

TEST(MountTable, RandomBytesNeverCrash)
{
    std::mt19937 rng(7);
    const char alphabet[] = "/\\0127 \t\nab\x00\xff";
    // The fixed seed makes all 300 rounds repeatable. Each round builds 0 to 199 characters drawn
    // from a mix of separators, backslashes and digits for escapes, an embedded NUL and a high
    // byte.
    for (int round = 0; round < 300; ++round) {
        std::string text(rng() % 200, ' ');
        for (char& c : text)
            c = alphabet[rng() % (sizeof alphabet - 1)];
        // The only property checked is that every returned mount point starts with '/'. An empty
        // mount point would also fail, because `m_mountPoint[0]` is then the string's terminating
        // NUL.
        for (const CMountEntry& e : ParseMountTable(text))
            EXPECT_EQ(e.m_mountPoint[0], '/');
    }
}

// A mount point is reported when any (device, point) pair that had it before is gone. This holds
// even if other mounts remain at that point. Each point appears at most once in the result.
TEST(MountTable, RemovedMountPoints)
{
    const std::vector<CMountEntry> before = {
        {"/dev/sda1", "/"}, {"/dev/mmcblk0p1", "/media/sd"}, {"/dev/sdb1", "/media/usb"},
        {"overlay", "/media/usb"}, // stacked on the same point
    };
    EXPECT_TRUE(RemovedMountPoints(before, before).empty());
    // Dropping `before[1]` leaves "/media/sd" with no entry, so exactly {"/media/sd"} comes back.
    EXPECT_EQ(RemovedMountPoints(before, {before[0], before[2], before[3]}), std::vector<std::string>{"/media/sd"});
    // One of two stacked mounts gone: the point is reported once.
    EXPECT_EQ(RemovedMountPoints(before, {before[0], before[1], before[2]}), std::vector<std::string>{"/media/usb"});
    // Both stacked entries at "/media/usb" vanish, but the point is still listed once.
    EXPECT_EQ(RemovedMountPoints(before, {before[0], before[1]}), std::vector<std::string>{"/media/usb"});
    // Another card now mounted where the old one was: the old one is gone.
    EXPECT_EQ(RemovedMountPoints(before, {before[0], {"/dev/mmcblk0p2", "/media/sd"}, before[2], before[3]}),
              std::vector<std::string>{"/media/sd"});
    // New mounts are not removals.
    std::vector<CMountEntry> more = before;
    more.push_back({"/dev/sdd1", "/media/new"});
    EXPECT_TRUE(RemovedMountPoints(before, more).empty());
}

// A source matches when, after lexical normalisation, it equals a mount point or lies below one at
// a whole path component. The comparison is case-sensitive and ignores trailing slashes. Empty or
// relative sources never match, and an empty mount point matches nothing.
TEST(MountTable, SourceOnMountPoints)
{
    struct Case {
        const char* source;
        std::vector<std::string> mounts;
        bool on;
    };
    const Case cases[] = {
        {"/media/sd", {"/media/sd"}, true},
        {"/media/sd/", {"/media/sd"}, true},
        {"/media/sd/DCIM/100", {"/media/sd/"}, true},
        {"/media/sd2/DCIM", {"/media/sd"}, false},      // a longer name is not below it
        {"/media/SD/DCIM", {"/media/sd"}, false},       // letter case counts
        {"/media/x/../sd/DCIM", {"/media/sd"}, true},   // lexical normalisation
        {"/media/sd/DCIM", {"/mnt/a", "/media/sd"}, true},
        {"/anything", {"/"}, true},
        {"", {"/media/sd"}, false},
        {"media/sd", {"/media/sd"}, false},             // relative paths never match
        {"/media/sd", {""}, false},
        {"/media/sd", {}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsSourceOnMountPoints(c.source, c.mounts), c.on) << c.source;
}

// `Start` takes a first reading of the table as the baseline. Each `Check` rereads it, returns the
// points that vanished since the last accepted reading and passes the same list to the callback.
TEST(MediumWatch, ReportsVanishedMountsFromTheWatchedTable)
{
    mw::TempDir dir("medium_watch");
    ASSERT_TRUE(dir.IsValid());
    const std::string table = dir.Path("mounts").string();
    ASSERT_TRUE(dir.WriteText("mounts", "/dev/sda1 / ext4 rw 0 0\n/dev/mmcblk0p1 /media/sd vfat rw 0 0\n"));

    CMediumWatch watch(table);
    std::vector<std::vector<std::string>> reports;
    // `Start` succeeds because the file can be read. Its two entries become the baseline that
    // `Mounts()` reports.
    ASSERT_TRUE(watch.Start([&](const std::vector<std::string>& removed) { reports.push_back(removed); }));
    EXPECT_EQ(watch.Mounts().size(), 2u);

    EXPECT_TRUE(watch.Check().empty());
    // Rewritten in place: the open descriptor reads the new contents.
    ASSERT_TRUE(dir.WriteText("mounts", "/dev/sda1 / ext4 rw 0 0\n"));
    // The same single-point list is both returned and delivered once to the callback.
    EXPECT_EQ(watch.Check(), std::vector<std::string>{"/media/sd"});
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], std::vector<std::string>{"/media/sd"});

    // An empty table is not believed: nothing reported, the last reading kept.
    ASSERT_TRUE(dir.WriteText("mounts", ""));
    EXPECT_TRUE(watch.Check().empty());
    // The rejected empty reading leaves the baseline at the one entry from the previous check.
    EXPECT_EQ(watch.Mounts().size(), 1u);

    // The callback may stop the watch.
    ASSERT_TRUE(dir.WriteText("mounts", "/dev/sda1 / ext4 rw 0 0\n/dev/sdb1 /media/usb vfat rw 0 0\n"));
    // This check only adds "/media/usb", which is not a removal, but it becomes part of the
    // baseline for the next step.
    watch.Check();
    // A second `Start` on a running watch succeeds. This callback stops the watch from inside
    // `Check`.
    ASSERT_TRUE(watch.Start([&](const std::vector<std::string>&) { watch.Stop(); }));
    ASSERT_TRUE(dir.WriteText("mounts", "/dev/sda1 / ext4 rw 0 0\n"));
    // `Check` still returns the removal it found even though its callback stopped the watch.
    EXPECT_EQ(watch.Check(), std::vector<std::string>{"/media/usb"});
    EXPECT_FALSE(watch.IsRunning());
    // Once stopped, `Check` reports nothing.
    EXPECT_TRUE(watch.Check().empty());
    QCoreApplication::processEvents();
}

TEST(MediumWatch, MissingTableAndRealTable)
{
    CMediumWatch missing("/nonexistent/dir/mounts");
    // A table that cannot be opened makes `Start` fail and leaves the watch not running. `Check`
    // then returns an empty list.
    EXPECT_FALSE(missing.Start(nullptr));
    EXPECT_FALSE(missing.IsRunning());
    EXPECT_TRUE(missing.Check().empty());

    // The default constructor watches the system's own table. The test therefore expects "/" to be
    // mounted and no change between `Start` and the first `Check`.
    CMediumWatch real;
    ASSERT_TRUE(real.Start(nullptr));
    bool hasRoot = false;
    for (const CMountEntry& e : real.Mounts())
        hasRoot = hasRoot || e.m_mountPoint == "/";
    EXPECT_TRUE(hasRoot);
    EXPECT_TRUE(real.Check().empty());
}

// ---- Decisions -------------------------------------------------------------------------------------

bool Same(const CRemovalActions& a, const CRemovalActions& b)
{
    // All six fields are compared, in the same order as the brace lists below.
    return a.m_tellPopups == b.m_tellPopups && a.m_closeSource == b.m_closeSource
        && a.m_closeReader == b.m_closeReader && a.m_setReported == b.m_setReported && a.m_message == b.m_message
        && a.m_invalidate == b.m_invalidate;
}

TEST(RemovalDecision, ByMediumKindMountAndReportedFlag)
{
    // tell, closeSource, closeReader, setReported, message, invalidate
    const CRemovalActions none{};
    // In the order tell, closeSource, closeReader, setReported, message, invalidate: a first
    // removal does everything. A removal already told only tells popups and closes the source.
    const CRemovalActions cardFirst{true, true, true, true, RM_CARD_REMOVED, true};
    const CRemovalActions toldBefore{true, true, false, false, RM_NONE, false};
    const CRemovalActions driveFirst{true, true, true, true, RM_DRIVE_REMOVED, true};
    // A network share never sets the reported flag, so every later removal gives the message
    // again.
    const CRemovalActions network{true, true, true, false, RM_NETDRIVE_LOST, true};
    // Every state built here has an open source. The cases show that `storeKind` 1 with
    // `sourceIsMount` gives the card message, while `storeKind` 1 without it gives the drive
    // message.
    auto medium = [](uint8_t storeKind, uint8_t told, uint8_t networkMount, uint8_t sourceIsMount = 0) {
        CRemovalState state;
        state.m_sourceOpen = 1;
        state.m_storeKind = storeKind;
        state.m_removalReported = told;
        state.m_networkMount = networkMount;
        state.m_sourceIsMount = sourceIsMount;
        return state;
    };
    CRemovalState channelCard = medium(0, 0, 0);
    // A channel folder with `m_channelOnCard` set gets the card message although `storeKind` is 0.
    channelCard.m_channelOnCard = 1;
    struct Case {
        const char* what;
        CRemovalState state;
        bool onRemoved;
        CRemovalActions expected;
    };
    const Case cases[] = {
        {"card read through its mount", medium(1, 0, 0, 1), true, cardFirst},
        {"card, already told", medium(1, 1, 0, 1), true, toldBefore},
        {"channel folder on a card", channelCard, true, cardFirst},
        {"card image file on a removed drive", medium(1, 0, 0), true, driveFirst},
        {"backup on a removed drive", medium(0, 0, 0), true, driveFirst},
        {"backup, already told", medium(0, 1, 0), true, toldBefore},
        {"folder of block files on a removed drive", medium(0, 0, 0), true, driveFirst},
        // A network share: told every time, whatever was opened from it.
        {"folder of block files on a share", medium(0, 0, 1), true, network},
        {"folder of block files on a share, flag set", medium(0, 1, 1), true, network},
        {"backup on a share", medium(0, 0, 1), true, network},
        {"another medium removed", medium(1, 0, 0, 1), false, none},
    };
    // Whatever the state, a removal that is not on the source's mount gives no actions.
    for (const Case& c : cases)
        EXPECT_TRUE(Same(DecideMediumRemoval(c.state, c.onRemoved), c.expected)) << c.what;

    // A lost net drive that matters closes the source and shows the message. It does not tell
    // popups, close the reader, set the flag or invalidate.
    EXPECT_TRUE(Same(DecideNetDriveLost(1), CRemovalActions{false, true, false, false, RM_NETDRIVE_LOST, false}));
    EXPECT_TRUE(Same(DecideNetDriveLost(0), none));

    EXPECT_TRUE(IsSamePath("/media/sd/", "/media/sd"));
    EXPECT_TRUE(IsSamePath("/media/./sd", "/media/sd//"));
    EXPECT_FALSE(IsSamePath("/media/sd/card.img", "/media/sd"));
    // Empty paths, and relative paths below, are never the same path, not even as themselves.
    EXPECT_FALSE(IsSamePath("", ""));
    EXPECT_FALSE(IsSamePath("media/sd", "media/sd"));
}

// Two reports for one pulled card (both the card's mounts vanish) give one message; a card pulled
// again after it was reopened is told again.
TEST(RemovalDecision, OneCardMessagePerOpenedMedium)
{
    CRemovalState state;
    state.m_sourceOpen = 1;
    state.m_storeKind = 1;
    int messages = 0;
    // The lambda writes back `m_removalReported` only when the decision asks for it. That
    // write-back is what turns the second call into `toldBefore`, which carries RM_NONE.
    auto removal = [&] {
        const CRemovalActions a = DecideMediumRemoval(state, IsSourceOnMountPoints("/media/sd/DCIM", {"/media/sd"}));
        if (a.m_setReported)
            state.m_removalReported = 1;
        messages += a.m_message != RM_NONE ? 1 : 0;
    };
    removal();
    removal();
    EXPECT_EQ(messages, 1);
    // Clearing the flag re-arms the message, so the third call counts again.
    state.m_removalReported = 0; // a medium was opened again
    removal();
    EXPECT_EQ(messages, 2);
}

class CRemovalListener : public QDialog {
public:
    using QDialog::QDialog;
    int m_told = 0;

protected:
    // `UM_SOURCE_REMOVED` is counted and consumed here; every other event goes on to `QDialog`.
    bool event(QEvent* e) override
    {
        if (e->type() == static_cast<QEvent::Type>(UM_SOURCE_REMOVED)) {
            ++m_told;
            return true;
        }
        return QDialog::event(e);
    }
};

class CMainListener : public QWidget {
public:
    int m_told = 0;

protected:
    // Unlike the dialog listener, this one counts and still passes the event on. The test uses it
    // only to see whether the main window was told.
    bool event(QEvent* e) override
    {
        if (e->type() == static_cast<QEvent::Type>(UM_SOURCE_REMOVED))
            ++m_told;
        return QWidget::event(e);
    }
};

// `TellOpenPopups` counts the shown modal dialogs whose parent is the given window. It posts
// `UM_SOURCE_REMOVED` to each, which is why the counts change only after `processEvents`.
TEST(RemovalPopups, OwnedModalPopupsAreToldAndNothingElse)
{
    CMainListener main;
    main.show();
    EXPECT_EQ(TellOpenPopups(&main), 0);
    EXPECT_EQ(TellOpenPopups(nullptr), 0);

    CRemovalListener progress(&main);
    progress.setModal(true);
    progress.show();
    // `stranger` is not shown yet and has no owner. It stays untold even after it becomes modal
    // and visible below.
    CRemovalListener stranger; // modal but not owned by the main window
    EXPECT_EQ(TellOpenPopups(&main), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(progress.m_told, 1);

    CRemovalListener password(&main);
    password.setModal(true);
    password.show();
    // Both owned popups count now, and `progress` receives a second notice while `main` itself
    // gets none.
    EXPECT_EQ(TellOpenPopups(&main), 2);
    QCoreApplication::processEvents();
    EXPECT_EQ(password.m_told, 1);
    EXPECT_EQ(progress.m_told, 2);
    EXPECT_EQ(main.m_told, 0);

    password.hide();
    progress.hide();
    stranger.setModal(true);
    stranger.show();
    // Hidden popups drop out of the count, and an unowned modal dialog never enters it.
    EXPECT_EQ(TellOpenPopups(&main), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(stranger.m_told, 0);
    stranger.hide();
}

TEST(RemovalPopups, MessageBoxTextsCaptionAndStyle)
{
    const std::pair<RemovalMessage, const char*> texts[] = {
        {RM_CARD_REMOVED, "SDカードが抜かれました。"},
        {RM_NETDRIVE_LOST, "ネットワークドライブが切断されました。"},
        {RM_DRIVE_REMOVED, "データフォルダのあるドライブが取り外されました。"},
    };
    for (const auto& [message, expected] : texts) {
        QString text, caption;
        int buttons = -1;
        bool topmost = false;
        // `ShowRemovalMessage` blocks in the box's modal loop. This zero-delay timer is queued
        // first, so it fires inside that loop, records the box and clicks OK to end it.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            text = box->text();
            caption = box->windowTitle();
            // Exactly one button, OK, is expected, and the box must stay on top.
            buttons = static_cast<int>(box->buttons().size());
            topmost = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            box->button(QMessageBox::Ok)->click();
        });
        ShowRemovalMessage(nullptr, message);
        EXPECT_EQ(text, QString::fromUtf8(expected));
        EXPECT_EQ(caption, QString::fromUtf8("エラー"));
        EXPECT_EQ(buttons, 1);
        EXPECT_TRUE(topmost);
    }
}

// ---- Window rules --------------------------------------------------------------------------------

TEST(WindowRules, SeekBarEndsMoveTheFocus)
{
    struct Case {
        uint8_t loaded;
        uint32_t frame, count;
        bool atEnd;
    };
    // The cases show the bar is at its end when loaded and the frame is 0 or at least count minus
    // 1. With count 0, minus one wraps to the largest value, so only frame 0 counts. With count
    // 100, frame 150 counts because 150 ≥ 99.
    const Case cases[] = {
        {1, 0, 100, true},   {1, 50, 100, false}, {1, 99, 100, true}, {1, 150, 100, true},
        {1, 98, 100, false}, {0, 0, 100, false},  {1, 0, 0, true},    {1, 5, 0, false}, // count 0: minus one wraps
        {1, 0, 1, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SeekBarAtEnd(c.loaded, c.frame, c.count), c.atEnd) << c.frame << "/" << c.count;

    QWidget list;
    EXPECT_TRUE(ApplySeekBarEndFocus(&list, 1, 0, 10));
    EXPECT_FALSE(ApplySeekBarEndFocus(&list, 1, 5, 10));
    // Without a widget nothing can take the focus, so the call returns false even at an end.
    EXPECT_FALSE(ApplySeekBarEndFocus(nullptr, 1, 0, 10));
}

TEST(WindowRules, MinimizeRedrawsTheHistoryGraphOnlyInTheHistoryLayout)
{
    // Only the first argument 1 with the second argument 3 leads to a redraw. Then 0x01 gives
    // curves, 0xF3 gives curves with rate, and 0x02 or 0x00 give the grid.
    EXPECT_EQ(MinimizeHistoryRedraw(1, 3, 0x01), HR_CURVES);
    EXPECT_EQ(MinimizeHistoryRedraw(1, 3, 0xF3), HR_CURVES_WITH_RATE);
    EXPECT_EQ(MinimizeHistoryRedraw(1, 3, 0x02), HR_GRID);
    EXPECT_EQ(MinimizeHistoryRedraw(1, 3, 0x00), HR_GRID);
    EXPECT_EQ(MinimizeHistoryRedraw(1, 1, 0x01), HR_NONE);
    EXPECT_EQ(MinimizeHistoryRedraw(0, 3, 0x01), HR_NONE);
}

} // namespace

// A share is judged by its device text. The "//host/path" and "host:path" forms count, but a bare
// "//", an empty string, a leading colon and a colon after a '/' (as in the by-id path) do not.
TEST(RemovalDecision, NetworkSharesByTheirDevice)
{
    for (const char* share : {"//nas/recordings", "nas:/export/cards", "user@host:cards", "10.0.0.2:/srv"})
        EXPECT_TRUE(IsNetworkShare(share)) << share;
    for (const char* local : {"/dev/sdb1", "/dev/mmcblk0p1", "tmpfs", "", "//", "/dev/disk/by-id/usb-x:0", ":/x"})
        EXPECT_FALSE(IsNetworkShare(local)) << local;
}

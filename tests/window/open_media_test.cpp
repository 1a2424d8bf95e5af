// Opening media through the real main window: a raw card image, backup containers, a data folder
// of block files and a channel-folder card, all made by the media writer; the lists the window
// shows against what the writer wrote, tabs, ticks, tick all and untick all, sorting, the hint
// rows of a filtered-out event list, the card password (right, wrong, cancelled), the refusals,
// a removal while a medium is open and closing.

#include "tests/window/window_fixture.h"

#include "app/card_password.h"
#include "app/folder_chooser.h"
#include "app/main_window.h"
#include "app/medium_watch.h"
#include "app/password_dialog.h"
#include "app/skin_controls.h"
#include "sources/source_types.h"
#include "tools/mediawriter/blockfile_writer.h"
#include "tools/mediawriter/card_writer.h"
#include "tools/mediawriter/channel_writer.h"
#include "tools/mediawriter/container_writer.h"
#include "tools/mediawriter/temp_dir.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

namespace fs = std::filesystem;

namespace {

// PIN the locked raw card image is written with; the raw-card password case types its digits,
// "4721", as the right entry.
constexpr uint16_t kCardPin = 4721;
// PIN stored, scrambled, in the locked channel card's settings text; the channel-folder password
// case types "1234" as the right entry.
constexpr uint16_t kFolderPin = 1234;

// The expected window texts hold non-ASCII characters, so literals are decoded as UTF-8;
// fromLatin1 would turn each byte into its own character.
QString U(const char* text)
{
    return QString::fromUtf8(text);
}

// Zero-pads every field of the writer's DateTime, so month 3 and second 7 come out as "03" and
// "07", matching the window's start-time column.
QString DateText(const mw::DateTime& t)
{
    return QString::asprintf("%04d/%02d/%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

// Goes through localtime_r, so the text depends on TZ; SetUpTestSuite fixes it to Asia/Tokyo (+9),
// where unix time 0 comes out with hour 09.
QString LocalText(int64_t unixTime)
{
    const time_t t = static_cast<time_t>(unixTime);
    struct tm local {};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local);
    return QString::fromLatin1(text);
}

// Below one minute the length shows as seconds, otherwise as whole minutes with the rest dropped:
// 59 gives "59" with the seconds suffix, 125 gives "2" with the minutes suffix.
QString LengthText(int64_t seconds)
{
    return seconds < 60 ? QString::number(seconds) + U("秒") : QString::number(seconds / 60) + U("分");
}

// Every medium of the suite, written once.
struct Media {
    // All media files sit under this directory; the mount table written in SetUp mounts its
    // "media" subfolder, which holds every medium except the two card images.
    mw::TempDir dir{"open_media"};
    // Filled by the unlocked image's write; tests take the expected normal, event and log entries
    // from it.
    mw::CardManifest card;
    // Filled by the unlocked channel card's write; the locked channel card gets no record because
    // no test compares its rows.
    mw::ChannelCardRecord channel;
    std::string cardImage, lockedImage, backup, dataFolder, channelCard, lockedChannel;
    // Holds the first failure's message; SetUpTestSuite prints it.
    std::string error;

    // Stops at the first failure with error set. The order matters: the backup and the data folder
    // are exported from cardImage with its manifest, so that image is written first, and the
    // locked image reuses the same description after only its password fields change.
    bool Write()
    {
        if (!dir.IsValid())
            return Fail(dir.Error());
        mw::ExampleCardOptions options;
        options.encoded = false;
        options.twoCameras = false;
        mw::CardDescription d = mw::MakeExampleCardDescription(options);
        cardImage = dir.Path("card.img").string();
        if (!mw::WriteCard(cardImage, d, &card, &error))
            return false;
        // The locked image differs from card.img only in the password flag and the stored
        // scrambled PIN, so once opened it shows the same lists.
        d.header.passwordFlag = 1;
        d.header.storedPassword = ScramblePassword(kCardPin);
        lockedImage = dir.Path("locked.img").string();
        mw::CardManifest lockedManifest;
        if (!mw::WriteCard(lockedImage, d, &lockedManifest, &error))
            return false;

        // Kept under "media" so that removing the media mount line counts as removing this backup.
        backup = dir.Path("media/backup").string();
        fs::create_directories(backup);
        if (!mw::ExportCardAsContainer(cardImage, card, backup + "/card.bak", mw::CardContainerOptions{}, nullptr,
                                       &error))
            return false;
        dataFolder = dir.Path("media/datafolder").string();
        std::vector<mw::ExportedBlockFile> files;
        if (!mw::ExportCardAsDataFolder(cardImage, card, dataFolder, mw::CardFolderOptions{}, &files, &error))
            return false;

        // Three recordings: two normal ones, the second at hour 11, and an event recording at hour
        // 12 whose single file carries one event.
        mw::ChannelCardSpec plan;
        mw::ChannelRecordingSpec normal;
        normal.files = {mw::ChannelFileSpec{10, {}, true, true}};
        mw::ChannelRecordingSpec later = normal;
        later.hour = 11;
        mw::ChannelRecordingSpec event;
        event.event = true;
        event.hour = 12;
        event.files = {mw::ChannelFileSpec{10, {mw::ChannelEvent{2, 3, 0x1}}, true, true}};
        plan.recordings = {normal, later, event};
        // A log is part of the plan; a channel folder tree without one is refused in
        // RefusalsAreToldAndTheWindowStaysUsable.
        mw::ChannelLogSpec log;
        log.samples = 6;
        plan.logs = {log};
        channelCard = dir.Path("media/channel").string();
        if (!mw::WriteChannelCard(channelCard, plan, &channel, &error))
            return false;
        // Reusing the same plan with only a password line added gives a locked card whose
        // recordings match the open one.
        plan.setIni = "PASSWORD=" + std::to_string(ScramblePassword(kFolderPin)) + "\n";
        lockedChannel = dir.Path("media/locked_channel").string();
        return mw::WriteChannelCard(lockedChannel, plan, nullptr, &error);
    }

    // Returns false so callers can end with return Fail(...) and still leave the reason in error.
    bool Fail(const std::string& why)
    {
        error = why;
        return false;
    }
};

// Created once per suite in SetUpTestSuite and shared by every test; SetUp asserts it exists.
Media* g_media = nullptr;

class OpenMediaTest : public WindowTest {
public:
    // Texts of columns 1 to 5 of row r.
    static QStringList Row(QTreeWidget* list, int r)
    {
        // Column 0 holds only the tick box, so index 0 of the result is column 1, the entry
        // number, and index 2 is column 3.
        QStringList texts;
        for (int c = 1; c <= 5; ++c)
            texts << list->topLevelItem(r)->text(c);
        return texts;
    }

    static void SetUpTestSuite()
    {
        // The zone is set, and tzset called, before any medium is written or any LocalText runs,
        // so the local-time texts are the same on every machine.
        setenv("TZ", "Asia/Tokyo", 1);
        tzset();
        g_media = new Media;
        if (!g_media->Write())
            ADD_FAILURE() << "writing the media: " << g_media->error;
    }
    static void TearDownTestSuite()
    {
        // Suite-level teardown frees the shared media once all tests have run.
        delete g_media;
        g_media = nullptr;
    }

protected:
    const Media& M() const { return *g_media; }

    // The mount table path is set before OnInitDialog so the window reads this test's table from
    // the start, not the host's.
    void Start(CTarnwick_MFCDlg& window)
    {
        window.m_mountTablePath = m_mounts.toStdString();
        ASSERT_TRUE(window.OnInitDialog());
        ASSERT_TRUE(WindowTest::ShowAndActivate(window));
    }

    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_NE(g_media, nullptr);
        // A mount table of our own: the folder of the test media is a mounted medium.
        m_mounts = m_dir.path() + QStringLiteral("/mounts");
        WriteMounts(true);
    }

    void WriteMounts(bool withMedia)
    {
        // Rewrites the whole table. The root line is always present, and the media line is what
        // tests drop to simulate the medium's drive going away before they call
        // MediumWatch()->Check().
        std::ofstream out(m_mounts.toStdString(), std::ios::trunc);
        out << "/dev/root / ext4 rw 0 0\n";
        if (withMedia)
            out << "/dev/sdz1 " << M().dir.Path("media").string() << " vfat ro 0 0\n";
    }

    // Arms the dialog handler before the open that shows the dialog; it types the entry and
    // presses the button named "1". Tests read seen to learn whether the dialog came up at all.
    static void TypePassword(const char* entry, bool* seen = nullptr)
    {
        WhenModal<CPasswdDLG>(
            [entry](CPasswdDLG* dialog) {
                QTest::keyClicks(dialog->EntryEdit(), QString::fromLatin1(entry));
                QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("1")), Qt::LeftButton);
            },
            seen);
    }

    // Presses the button named "2"; the cancelled case expects no prompt and the earlier medium
    // kept.
    static void CancelPassword()
    {
        WhenModal<CPasswdDLG>([](CPasswdDLG* dialog) {
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("2")), Qt::LeftButton);
        });
    }

    // The chooser as the user meets it: the folder picked in its tree, then OK.
    static void ChooseInChooser(CTarnwick_MFCDlg& window, const std::string& path)
    {
        // Replaces the window's chooser run, so the next click on control 8000 picks path in the
        // real tree and returns the chooser's own result code.
        window.m_runChooser = [path](CFolderBrowser& browser) {
            browser.show();
            EXPECT_TRUE(browser.SelectPath(QString::fromStdString(path)));
            QTest::mouseClick(browser.findChild<QPushButton*>(QStringLiteral("ok")), Qt::LeftButton);
            return browser.result();
        };
    }

    static void Click(CTarnwick_MFCDlg& window, int id)
    {
        // A hidden or disabled control would swallow the click silently, so the asserts turn that
        // into a test failure with the id.
        QWidget* control = window.Control(id);
        ASSERT_NE(control, nullptr) << id;
        ASSERT_TRUE(control->isVisible() && control->isEnabled()) << id;
        QTest::mouseClick(control, Qt::LeftButton);
    }

    // Control 1080 is the single list every tab fills; tests read it after each tab change.
    static QTreeWidget* List(CTarnwick_MFCDlg& window) { return window.ControlAs<QTreeWidget>(1080); }

    static std::vector<bool> Ticks(QTreeWidget* list)
    {
        // One entry per top-level row in display order; rows without a check state, such as the
        // event hint rows, count as unticked.
        std::vector<bool> ticks;
        for (int r = 0; r < list->topLevelItemCount(); ++r)
            ticks.push_back(list->topLevelItem(r)->checkState(0) == Qt::Checked);
        return ticks;
    }

    QStringList PromptTexts() const
    {
        // Joined into failure messages so an unexpected refusal shows its text.
        QStringList texts;
        for (const CPromptCall& call : m_prompts)
            texts << call.m_text;
        return texts;
    }

    // The rows the writer's manifest says a block-stream list of this card holds.
    std::vector<QStringList> ExpectedNormalRows() const
    {
        // Entry numbers start at 1; the device and card ids are the fixed values the example card
        // carries, and the length goes through LengthText as the window shows it.
        std::vector<QStringList> rows;
        const auto& expected = M().card.normal.expected;
        for (size_t i = 0; i < expected.size(); ++i)
            rows.push_back({QString::number(i + 1), DateText(expected[i].startTime),
                            LengthText(expected[i].lengthSeconds), QStringLiteral("QV00000001"),
                            QStringLiteral("SD0123456789ABCDEF")});
        return rows;
    }

    QString m_mounts;
};

// Column 3 of a normal entry may carry the parking note after the length.
void ExpectRows(QTreeWidget* list, const std::vector<QStringList>& expected, const char* what)
{
    // Asserted, not just expected, so the row indexing below stays in range.
    ASSERT_EQ(list->topLevelItemCount(), static_cast<int>(expected.size())) << what;
    for (int r = 0; r < list->topLevelItemCount(); ++r) {
        const QStringList shown = OpenMediaTest::Row(list, r);
        for (int c = 0; c < 5; ++c) {
            // Index 2 is column 3, where a normal entry's length may be followed by a note, so
            // only its start is compared.
            if (c == 2)
                EXPECT_TRUE(shown[c].startsWith(expected[r][c])) << what << " row " << r << ": " << shown[c].toStdString();
            else
                EXPECT_EQ(shown[c], expected[r][c]) << what << " row " << r << " column " << c + 1;
        }
    }
}

} // namespace

TEST_F(OpenMediaTest, CardImageShowsItsThreeListsWithTabsTicksAndSorting)
{
    CTarnwick_MFCDlg window;
    Start(window);
    // `lumetra-dido card.img` opens the image the same way.
    window.OpenMediumPath(QString::fromStdString(M().cardImage));
    // The joined prompts put any refusal text into the failure output.
    ASSERT_EQ(window.m_sourceOpen, 1) << PromptTexts().join('|').toStdString();
    EXPECT_TRUE(m_prompts.empty());

    auto* list = List(window);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Lumetra Dido[Model 35]"));
    // Each tab sets its own low nibble (1 normal, 2 event, 4 history, as the tab clicks below
    // show) over the card family's high nibble.
    EXPECT_EQ(window.m_recordingFormat, 0x11);
    for (int id : {1020, 1021, 1022, 1070, 1110})
        EXPECT_TRUE(window.Control(id)->isEnabled()) << id;
    // Tab 1020 is the checked one right after opening, matching the normal list shown.
    EXPECT_EQ(window.ControlAs<CImageTab>(1020)->Checked(), 1);
    EXPECT_EQ(list->headerItem()->text(3), U("期間"));
    ExpectRows(list, ExpectedNormalRows(), "normal");
    SaveScreen(window, QStringLiteral("open_card_normal_list"));

    // Events: the trigger column and the event kinds the writer put in.
    Click(window, 1021);
    EXPECT_EQ(window.m_recordingFormat, 0x12);
    EXPECT_EQ(list->headerItem()->text(3), U("トリガ"));
    const auto& events = M().card.event.expected;
    std::vector<QStringList> eventRows;
    for (size_t i = 0; i < events.size(); ++i)
        eventRows.push_back({QString::number(i + 1), DateText(events[i].startTime), QString::fromStdString(events[i].kindText),
                             QStringLiteral("QV00000001"), QStringLiteral("SD0123456789ABCDEF")});
    ExpectRows(list, eventRows, "event");
    SaveScreen(window, QStringLiteral("open_card_event_list"));

    // History.
    Click(window, 1022);
    EXPECT_EQ(window.m_recordingFormat, 0x14);
    // Compared as a set: the list shows the sessions in the order the log search found them.
    const auto& logs = M().card.log.expected;
    // Asserted so Row(list, i) below never reads past the list.
    ASSERT_EQ(list->topLevelItemCount(), static_cast<int>(logs.size()));
    QStringList shownLogs, writtenLogs;
    for (size_t i = 0; i < logs.size(); ++i) {
        int64_t start = 0;
        // Log starts convert to unix time first so they can be shown in local time like the window
        // does.
        ASSERT_TRUE(logs[i].StartUnix(&start));
        writtenLogs << LocalText(start) + QLatin1Char('|') + LengthText(logs[i].lengthSeconds);
        const QStringList row = Row(list, static_cast<int>(i));
        EXPECT_EQ(row[0], QString::number(i + 1));
        shownLogs << row[1] + QLatin1Char('|') + row[2];
    }
    // Sorting both sides makes the comparison independent of the order the log search returned.
    shownLogs.sort();
    writtenLogs.sort();
    EXPECT_EQ(shownLogs, writtenLogs);
    // The history tab always offers "全てを選択".
    Click(window, 1110);
    EXPECT_TRUE(window.Control(1111)->isVisible());
    Click(window, 1020);
    EXPECT_TRUE(window.Control(1110)->isVisible());
    Click(window, 1022);
    EXPECT_TRUE(window.Control(1110)->isVisible());
    EXPECT_FALSE(window.Control(1111)->isVisible());
    for (bool tick : Ticks(list))
        EXPECT_TRUE(tick);
    SaveScreen(window, QStringLiteral("open_card_history_list"));

    // A tick on the normal list survives a sort and two tab changes, on the right entry.
    Click(window, 1020);
    const int rows = list->topLevelItemCount();
    // At least three rows, so after a descending sort entry 2 sits at rows - 2, a row other than
    // the top one.
    ASSERT_GE(rows, 3);
    TickRow(list, 1);
    ASSERT_TRUE(Ticks(list)[1]);
    // A click on the header of column 1, 10 pixels into the section, sorts by entry number.
    QTest::mouseClick(list->header()->viewport(), Qt::LeftButton, {},
                      QPoint(list->header()->sectionViewportPosition(1) + 10, list->header()->height() / 2));
    // The entry numbers, clicked once: from the first entry up.
    EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("1"));
    QTest::mouseClick(list->header()->viewport(), Qt::LeftButton, {},
                      QPoint(list->header()->sectionViewportPosition(1) + 10, list->header()->height() / 2));
    // The second click reverses the order: with 5 rows the list reads 5,4,3,2,1, so entry 2 is at
    // index 3, that is rows - 2, and its tick must have moved with it.
    EXPECT_EQ(list->topLevelItem(0)->text(1), QString::number(rows));
    EXPECT_EQ(list->topLevelItem(rows - 2)->text(1), QStringLiteral("2"));
    EXPECT_TRUE(Ticks(list)[static_cast<size_t>(rows - 2)]);
    // Changing tab and back rebuilds the list from the data set's flags, undoing the sort.
    Click(window, 1021);
    Click(window, 1020);
    // Filled again from the flags, in entry order: only entry 2 is ticked.
    EXPECT_EQ(list->topLevelItem(1)->text(1), QStringLiteral("2"));
    const std::vector<bool> ticks = Ticks(list);
    for (size_t r = 0; r < ticks.size(); ++r)
        EXPECT_EQ(ticks[r], r == 1) << r;
    // Flag indexes are entry order: index 1 is entry 2, the only one ticked.
    EXPECT_EQ(window.m_dataSet.GetNormalItemFlags(1), 1);
    EXPECT_EQ(window.m_dataSet.GetNormalItemFlags(0), 0);

    // Tick all, untick all.
    Click(window, 1110);
    EXPECT_TRUE(window.Control(1111)->isVisible());
    EXPECT_FALSE(window.Control(1110)->isVisible());
    for (uint16_t i = 0; i < window.m_dataSet.GetNormalListCount(); ++i)
        EXPECT_EQ(window.m_dataSet.GetNormalItemFlags(i), 1);
    Click(window, 1111);
    EXPECT_TRUE(window.Control(1110)->isVisible());
    for (bool tick : Ticks(list))
        EXPECT_FALSE(tick);

    // Closing the medium (menu 307) brings back the empty window.
    window.OnCommand(307);
    EXPECT_EQ(window.m_sourceOpen, 0);
    EXPECT_EQ(list->topLevelItemCount(), 0);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Lumetra Dido"));
    EXPECT_TRUE(window.m_dataSet.GetSourcePath().empty());
    for (int id : {1070, 1020, 1021, 1022, 1110})
        EXPECT_FALSE(window.Control(id)->isEnabled()) << id;
}

TEST_F(OpenMediaTest, EventsTheFilterHidesLeaveHintRowsWithoutTicks)
{
    CTarnwick_MFCDlg window;
    Start(window);
    window.OpenMediumPath(QString::fromStdString(M().cardImage));
    ASSERT_EQ(window.m_sourceOpen, 1);
    Click(window, 1021);
    auto* list = List(window);
    ASSERT_GT(list->topLevelItemCount(), 0);

    // Filter dialog from the trigger column: untick every kind, show.
    WhenModal<QDialog>([](QDialog* dialog) {
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("33001")), Qt::LeftButton);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("1")), Qt::LeftButton);
    });
    QTest::mouseClick(list->header()->viewport(), Qt::LeftButton, {},
                      QPoint(list->header()->sectionViewportPosition(3) + 10, list->header()->height() / 2));
    // With every kind hidden the list holds ten hint rows instead of entries.
    ASSERT_EQ(list->topLevelItemCount(), 10);
    EXPECT_EQ(list->topLevelItem(5)->text(2), U("表示できるイベント記録"));
    EXPECT_EQ(list->topLevelItem(9)->text(2), U("選択してください"));
    // No row carries a check state, so none shows a tick box.
    for (int r = 0; r < 10; ++r)
        EXPECT_FALSE(list->topLevelItem(r)->data(0, Qt::CheckStateRole).isValid()) << r;
    // Nothing to load or tick; the list is still the event list.
    EXPECT_FALSE(window.Control(1070)->isEnabled());
    // Only the low nibble is checked: the event list stays selected while nothing shows.
    EXPECT_EQ(window.m_recordingFormat & 0x0F, 2);
    // Sent as a command rather than clicked, bypassing Click's visible-and-enabled check; tick all
    // must still leave bit 0 of every event flag clear.
    window.OnCommand(1110);
    for (uint16_t e = 0; e < window.m_dataSet.GetEventListCount(); ++e)
        EXPECT_EQ(window.m_dataSet.GetEventItemFlags(e) & 0x01, 0) << e;
    SaveScreen(window, QStringLiteral("open_card_event_hint"));
}

TEST_F(OpenMediaTest, EveryKindOfMediumOpensThroughTheChooser)
{
    // family is the high nibble expected in m_recordingFormat; normals is the normal row count for
    // the channel card only.
    struct Case {
        const char* name;
        std::string path;
        uint8_t family;
        size_t normals;
    };
    // The backup and the data folder come from card.img, so they must show the image's normal
    // rows; the channel card is checked against its own record.
    const Case cases[] = {
        {"backup", M().backup, 0x10, M().card.normal.expected.size()},
        {"datafolder", M().dataFolder, 0x10, M().card.normal.expected.size()},
        {"channel", M().channelCard, 0x20, M().channel.normal.size()},
    };
    CTarnwick_MFCDlg window;
    Start(window);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case so a failure shows only this case's prompts.
        m_prompts.clear();
        ChooseInChooser(window, c.path);
        // Control 8000 runs m_runChooser, set just above.
        Click(window, 8000);
        ASSERT_EQ(window.m_sourceOpen, 1) << PromptTexts().join('|').toStdString();
        EXPECT_EQ(window.m_recordingFormat & 0xF0, c.family);
        auto* list = List(window);
        if (c.family == 0x10) {
            ExpectRows(list, ExpectedNormalRows(), c.name);
        } else {
            ASSERT_EQ(list->topLevelItemCount(), static_cast<int>(c.normals));
            for (size_t i = 0; i < c.normals; ++i) {
                const QStringList row = Row(list, static_cast<int>(i));
                EXPECT_EQ(row[0], QString::number(i + 1));
                // Channel start times are unix seconds, so they are shown in local time.
                EXPECT_EQ(row[1], LocalText(M().channel.normal[i].startTime));
                EXPECT_EQ(row[3], QString::fromStdString(M().channel.normal[i].deviceId));
                EXPECT_EQ(row[4], QString::fromStdString(M().channel.normal[i].cardId));
            }
            // Only the first event's label in column 3 is compared.
            Click(window, 1021);
            ASSERT_EQ(list->topLevelItemCount(), static_cast<int>(M().channel.event.size()));
            EXPECT_EQ(Row(list, 0)[2], QString::fromStdString(M().channel.event[0].label));
        }
        SaveScreen(window, QStringLiteral("open_chooser_") + QString::fromLatin1(c.name));
    }
    // Cancelling the chooser keeps the medium that is open.
    window.m_runChooser = [](CFolderBrowser& browser) {
        browser.show();
        QTest::mouseClick(browser.findChild<QPushButton*>(QStringLiteral("cancel")), Qt::LeftButton);
        return browser.result();
    };
    Click(window, 8000);
    EXPECT_EQ(window.m_sourceOpen, 1);
    EXPECT_EQ(window.m_dataSet.GetSourcePath(), M().channelCard);
}

TEST_F(OpenMediaTest, CardPasswordRightWrongAndCancelled)
{
    struct Case {
        const char* name;
        std::string path;
        const char* right;
    };
    // The right entries are the two PINs as typed digits.
    const Case cases[] = {{"raw card", M().lockedImage, "4721"}, {"channel folder", M().lockedChannel, "1234"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTarnwick_MFCDlg window;
        Start(window);
        // A medium is opened first so the cancelled case can show that it survives.
        window.OpenMediumPath(QString::fromStdString(M().backup));
        ASSERT_EQ(window.m_sourceOpen, 1);

        // Cancelled: nothing said, the medium that was open stays open.
        m_prompts.clear();
        CancelPassword();
        window.OpenMediumPath(QString::fromStdString(c.path));
        EXPECT_TRUE(m_prompts.empty());
        EXPECT_EQ(window.m_sourceOpen, 1);
        EXPECT_EQ(window.m_dataSet.GetSourcePath(), M().backup);

        // Wrong, also the right digits with a blank before them: refused, no medium.
        for (const QString& wrong : {QStringLiteral("9999"), QStringLiteral(" ") + QString::fromLatin1(c.right)}) {
            m_prompts.clear();
            const QByteArray entry = wrong.toLatin1();
            TypePassword(entry.constData());
            window.OpenMediumPath(QString::fromStdString(c.path));
            ASSERT_EQ(m_prompts.size(), 1u);
            EXPECT_EQ(m_prompts[0].m_text, U("パスワードが間違っています。"));
            EXPECT_EQ(m_prompts[0].m_caption, U("エラー"));
            EXPECT_EQ(window.m_sourceOpen, 0);
            EXPECT_EQ(List(window)->topLevelItemCount(), 0);
        }

        m_prompts.clear();
        bool asked = false;
        TypePassword(c.right, &asked);
        window.OpenMediumPath(QString::fromStdString(c.path));
        EXPECT_TRUE(asked);
        EXPECT_TRUE(m_prompts.empty()) << PromptTexts().join('|').toStdString();
        EXPECT_EQ(window.m_sourceOpen, 1);
        EXPECT_GT(List(window)->topLevelItemCount(), 0);

        // Opening the open card again does not ask; a channel-folder card always asks.
        asked = false;
        TypePassword(c.right, &asked);
        window.OpenMediumPath(QString::fromStdString(c.path));
        EXPECT_EQ(window.m_sourceOpen, 1);
        if (c.path == M().lockedImage) {
            EXPECT_FALSE(asked);
            // After closing the medium the card is asked for again.
            window.OnCommand(307);
            window.OpenMediumPath(QString::fromStdString(c.path));
            EXPECT_EQ(window.m_sourceOpen, 1);
        }
        EXPECT_TRUE(asked);
    }
}

TEST_F(OpenMediaTest, PathOnTheCommandLineOpensOnceTheWindowRuns)
{
    CTarnwick_MFCDlg window;
    // Start is not used: the window runs modally here, so the mount path is set by hand.
    window.m_mountTablePath = m_mounts.toStdString();
    // The path is only recorded here; the open happens once RunModal starts the event loop.
    window.OpenAtStart(QString::fromStdString(M().dataFolder));
    bool shown = false;
    int rows = -1;
    QTimer poll;
    // Every 20 ms; the first poll that sees a medium open records the row count once, saves the
    // screen and ends the window with reject.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (window.m_sourceOpen == 1 && !shown) {
            shown = true;
            rows = List(window)->topLevelItemCount();
            SaveScreen(window, QStringLiteral("open_command_line"));
            window.reject();
        }
    });
    poll.start(20);
    // Never left waiting: the window ends after a minute whatever happened.
    QTimer::singleShot(60000, &window, [&window] { window.reject(); });
    // reject from the poll or from the one-minute timer both end RunModal with IDCANCEL; shown
    // tells them apart.
    EXPECT_EQ(window.RunModal(), CTarnwick_MFCDlg::IDCANCEL);
    EXPECT_TRUE(shown);
    // The data folder is exported from card.img, so it lists that card's normal entries.
    EXPECT_EQ(rows, static_cast<int>(M().card.normal.expected.size()));
}

TEST_F(OpenMediaTest, RefusalsAreToldAndTheWindowStaysUsable)
{
    // Kept outside "media", so these paths lie outside the mounted medium.
    const fs::path root = M().dir.Path("refused");
    fs::create_directories(root / "empty");
    // Channel-style folders with no log folder, which the window refuses as not a valid drive or
    // folder.
    fs::create_directories(root / "nolog/CH1/normal");
    fs::create_directories(root / "nolog/CH1/event");
    for (const char* sub : {"normal", "event", "log"})
        fs::create_directories(root / "emptydata" / sub);
    fs::create_directories(root / "capitals");
    // Only a capitalised name with text inside; the test expects it refused like an empty folder.
    std::ofstream(root / "capitals/DATA.BAK") << "not a container";
    // 4096 bytes of one repeated value, with nothing a card image carries.
    std::ofstream(root / "junk.img", std::ios::binary) << std::string(4096, '\x5a');
    {
        // A card whose management checksum no longer holds.
        fs::copy_file(M().cardImage, root / "broken.img", fs::copy_options::overwrite_existing);
        std::fstream image(root / "broken.img", std::ios::in | std::ios::out | std::ios::binary);
        // Seeks to the first management sector times 512 bytes, plus 300, and overwrites one byte;
        // the stream closes at the brace, so the change is on disk before any open.
        image.seekp(static_cast<std::streamoff>(kCardManagementFirstSector) * 512 + 300);
        image.put('\x77');
    }

    const QString notValid = U("有効なドライブまたはフォルダではありません。");
    const struct {
        const char* name;
        fs::path path;
        QString message;
    } cases[] = {
        {"empty folder", root / "empty", notValid},
        {"channel folders without log", root / "nolog", notValid},
        {"container only in capitals", root / "capitals", notValid},
        {"nothing there", root / "gone", notValid},
        {"not a card image", root / "junk.img", U("有効なSDカードではありません。(5:1)")},
        {"checksum broken", root / "broken.img", U("有効なSDカードではありません。(5:6)")},
        {"data folder without files", root / "emptydata", U("記録データが見つかりませんでした。")},
    };
    CTarnwick_MFCDlg window;
    Start(window);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_prompts.clear();
        window.OpenMediumPath(QString::fromStdString(c.path.string()));
        ASSERT_EQ(m_prompts.size(), 1u) << PromptTexts().join('|').toStdString();
        EXPECT_EQ(m_prompts[0].m_text, c.message);
        EXPECT_EQ(m_prompts[0].m_caption, U("エラー"));
        EXPECT_EQ(window.m_sourceOpen, 0);
        EXPECT_EQ(window.windowTitle(), QStringLiteral("Lumetra Dido"));
        // The chooser button stays usable after each refusal.
        EXPECT_TRUE(window.Control(8000)->isEnabled());
    }
    SaveScreen(window, QStringLiteral("open_refused"));
    // Still usable: the next medium opens.
    m_prompts.clear();
    window.OpenMediumPath(QString::fromStdString(M().cardImage));
    EXPECT_EQ(window.m_sourceOpen, 1);
    EXPECT_TRUE(m_prompts.empty());

    // A list job that fails after the card was cleared leaves none of its rows behind.
    ASSERT_GT(List(window)->topLevelItemCount(), 0);
    // The card was open and listed; this open clears it and then fails, and must leave neither
    // rows nor loading behind.
    window.OpenMediumPath(QString::fromStdString((root / "emptydata").string()));
    ASSERT_EQ(m_prompts.size(), 1u);
    EXPECT_EQ(List(window)->topLevelItemCount(), 0);
    EXPECT_FALSE(window.Control(1070)->isEnabled());
    m_prompts.clear();

    // A channel-folder card without a single recording: said so, every tab and loading disabled,
    // nothing left over from the card before.
    for (const char* sub : {"CH1/normal", "CH1/event", "log"})
        fs::create_directories(root / "blank" / sub);
    window.OpenMediumPath(QString::fromStdString((root / "blank").string()));
    ASSERT_EQ(m_prompts.size(), 1u) << PromptTexts().join('|').toStdString();
    EXPECT_EQ(m_prompts[0].m_text, U("記録データが見つかりませんでした。"));
    EXPECT_EQ(window.m_sourceOpen, 0);
    EXPECT_EQ(List(window)->topLevelItemCount(), 0);
    for (int id : {1020, 1021, 1022, 1070, 1110})
        EXPECT_FALSE(window.Control(id)->isEnabled()) << id;
}

TEST_F(OpenMediaTest, RemovalWhileOpenClosesTheMediumWithOneMessage)
{
    CTarnwick_MFCDlg window;
    Start(window);
    // Checked first because the removal tests drive the watch directly through Check.
    ASSERT_NE(window.MediumWatch(), nullptr);
    window.OpenMediumPath(QString::fromStdString(M().backup));
    ASSERT_EQ(window.m_sourceOpen, 1);
    m_prompts.clear();

    // Another mount going away changes nothing.
    {
        std::ofstream out(m_mounts.toStdString(), std::ios::app);
        out << "/dev/sdy1 /mnt/other vfat rw 0 0\n";
    }
    window.MediumWatch()->Check();
    WriteMounts(true);
    window.MediumWatch()->Check();
    EXPECT_EQ(window.m_sourceOpen, 1);
    EXPECT_TRUE(m_prompts.empty());

    // Dropping the media line removes the drive under the open backup; one Check gives exactly one
    // message and clears everything, down to the drive reader's kind.
    WriteMounts(false);
    window.MediumWatch()->Check();
    ASSERT_EQ(m_prompts.size(), 1u);
    EXPECT_EQ(m_prompts[0].m_text, U("データフォルダのあるドライブが取り外されました。"));
    EXPECT_EQ(window.m_sourceOpen, 0);
    EXPECT_EQ(List(window)->topLevelItemCount(), 0);
    EXPECT_TRUE(window.m_dataSet.GetSourcePath().empty());
    EXPECT_EQ(window.m_driveReader.m_kind.load(), SOURCE_NONE);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Lumetra Dido"));
    SaveScreen(window, QStringLiteral("open_removed"));
}

TEST_F(OpenMediaTest, RemovalWhileThePasswordIsAskedEndsTheDialogAsCancelled)
{
    CTarnwick_MFCDlg window;
    Start(window);
    window.OpenMediumPath(QString::fromStdString(M().backup));
    ASSERT_EQ(window.m_sourceOpen, 1);
    m_prompts.clear();

    bool asked = false;
    // The locked channel card always asks, so this handler runs while the dialog is up: it removes
    // the media mount, which holds both the open backup and the card being opened.
    WhenModal<CPasswdDLG>(
        [this, &window](CPasswdDLG*) {
            WriteMounts(false);
            window.MediumWatch()->Check();
        },
        &asked);
    window.OpenMediumPath(QString::fromStdString(M().lockedChannel));
    EXPECT_TRUE(asked);
    // The open ends quietly; the removal closed what was open and said so once.
    ASSERT_EQ(m_prompts.size(), 1u) << PromptTexts().join('|').toStdString();
    EXPECT_EQ(m_prompts[0].m_text, U("データフォルダのあるドライブが取り外されました。"));
    EXPECT_EQ(window.m_sourceOpen, 0);
    EXPECT_TRUE(window.m_dataSet.GetSourcePath().empty());
    EXPECT_EQ(List(window)->topLevelItemCount(), 0);
}

// What was removed is what the message says: the card itself, a drive holding a folder or file
// that was opened, or a network share.
TEST_F(OpenMediaTest, RemovedMediaAreToldByWhatWasRemoved)
{
    const QString card = U("SDカードが抜かれました。");
    const QString drive = U("データフォルダのあるドライブが取り外されました。");
    const QString share = U("ネットワークドライブが切断されました。");
    const std::string media = M().dir.Path("media").string();
    // device and mountPoint form the one extra table line each window starts with; message is what
    // its removal must say.
    const struct {
        const char* what;
        std::string medium;
        const char* device;
        std::string mountPoint;
        QString message;
    } cases[] = {
        // The card's image stands for the card read whole where it is mounted.
        {"the card itself", M().cardImage, "/dev/sdz1", M().cardImage, card},
        {"a card image file on a drive", M().cardImage, "/dev/sdz1", M().dir.Path("").string(), drive},
        {"a backup on a drive", M().backup, "/dev/sdz1", media, drive},
        {"a data folder on a drive", M().dataFolder, "/dev/sdz1", media, drive},
        {"a data folder on a share", M().dataFolder, "nas:/export", media, share},
        {"a backup on a share", M().backup, "//nas/cards", media, share},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // Written before Start so the window's watch begins with this case's mount.
            std::ofstream out(m_mounts.toStdString(), std::ios::trunc);
            out << "/dev/root / ext4 rw 0 0\n" << c.device << " " << c.mountPoint << " vfat ro 0 0\n";
        }
        CTarnwick_MFCDlg window;
        Start(window);
        window.OpenMediumPath(QString::fromStdString(c.medium));
        ASSERT_EQ(window.m_sourceOpen, 1);
        m_prompts.clear();
        // Leaves only the root line, removing whichever mount the case wrote.
        WriteMounts(false);
        window.MediumWatch()->Check();
        ASSERT_EQ(m_prompts.size(), 1u);
        EXPECT_EQ(m_prompts[0].m_text, c.message);
        EXPECT_EQ(m_prompts[0].m_caption, U("エラー"));
        EXPECT_EQ(window.m_sourceOpen, 0);
        EXPECT_TRUE(window.m_dataSet.GetSourcePath().empty());
    }
}

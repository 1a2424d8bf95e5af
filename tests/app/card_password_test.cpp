// The card password: the stored value read from a channel-folder settings file and from the
// verified management records of raw cards (damaged and hand-made ones included), the check of
// what the user typed, and the masked dialog that asks for it.

#include "app/card_password.h"
#include "app/password_dialog.h"

#include "channel/recorder_settings.h"
#include "platform/messages.h"
#include "playback/playback_data_set.h"
#include "tools/mediawriter/card_writer.h"
#include "tools/mediawriter/channel_writer.h"
#include "tools/mediawriter/records_writer.h"
#include "tools/mediawriter/sparse_image.h"
#include "tools/mediawriter/temp_dir.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QKeyEvent>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

// ---------------------------------------------------------------------------------------------
// Raw cards

constexpr uint16_t kPin = 4721;

// A sparse 1 GiB card without recordings: the recorder partition at the management area's fixed
// first sector, two area tables per group and one further group, a password set.
mw::CardDescription ProtectedCard(uint8_t extraGroups = 1)
{
    mw::CardDescription d;
    d.cardBytes = 1ull << 30;
    d.header.areaTableCount = 2;
    d.header.extraGroupCount = extraGroups;
    d.header.passwordFlag = 1;
    d.header.storedPassword = ScramblePassword(kPin);
    return d;
}

class RawCardPasswordTest : public ::testing::Test {
public:
    void SetUp() override { ASSERT_TRUE(m_dir.IsValid()) << m_dir.Error(); }

    void Write(const mw::CardDescription& d)
    {
        m_path = m_dir.Path("card.img").string();
        std::string error;
        ASSERT_TRUE(mw::WriteCard(m_path, d, &m_manifest, &error)) << error;
        ASSERT_EQ(m_manifest.partitionFirst, kCardManagementFirstSector);
    }

    // Changes one sector of the image in place.
    void Patch(uint64_t sector, const std::function<void(uint8_t*)>& change)
    {
        mw::SparseImage image;
        ASSERT_TRUE(image.Open(m_path)) << image.LastError();
        uint8_t s[512];
        ASSERT_TRUE(image.ReadSector(sector, s));
        change(s);
        ASSERT_TRUE(image.WriteSector(sector, s));
    }

    // Changes the header copy of group 0 and puts the group's checksum right again, so that the
    // change is the only thing wrong with the card.
    void PatchCopyKeepingChecksum(const std::function<void(uint8_t*)>& change)
    {
        const mw::CardGroupPlacement& g = m_manifest.groups[0];
        uint16_t before = 0, after = 0;
        Patch(g.copy, [&](uint8_t* s) {
            before = mw::HeaderByteSum(s);
            change(s);
            after = mw::HeaderByteSum(s);
        });
        Patch(g.header, [&](uint8_t* s) {
            const uint16_t sum = static_cast<uint16_t>((s[18] | s[19] << 8) + after - before);
            s[18] = static_cast<uint8_t>(sum);
            s[19] = static_cast<uint8_t>(sum >> 8);
        });
    }

    void SetPartitionEntry(int k, uint32_t start, uint32_t count)
    {
        Patch(0, [&](uint8_t* s) {
            uint8_t* e = s + 446 + 16 * k;
            for (int i = 0; i < 4; ++i) {
                e[8 + i] = static_cast<uint8_t>(start >> (8 * i));
                e[12 + i] = static_cast<uint8_t>(count >> (8 * i));
            }
        });
    }

    uint8_t Read(CStoredPassword* out) { return ReadMediumPassword(m_path, SF_BLOCK_STREAM, out); }

    mw::TempDir m_dir{"card_password"};
    std::string m_path;
    mw::CardManifest m_manifest;
};

TEST_F(RawCardPasswordTest, IntactCardGivesItsStoredPassword)
{
    Write(ProtectedCard());
    CStoredPassword stored;
    EXPECT_EQ(Read(&stored), STORED_PASSWORD_SET);
    EXPECT_EQ(stored.m_diagnostic, "");
    EXPECT_EQ(stored.m_storedPassword, ScramblePassword(kPin));
    EXPECT_EQ(stored.m_storedPasswordCopy, ScramblePassword(kPin));
    EXPECT_TRUE(PasswordEntryMatches("4721", stored.m_storedPassword));

    // The flag decides, not the value: a card without the flag has no password.
    mw::CardDescription open = ProtectedCard();
    open.header.passwordFlag = 0;
    Write(open);
    EXPECT_EQ(Read(&stored), STORED_PASSWORD_NONE);
    EXPECT_EQ(stored.m_diagnostic, "");

    // The flag of the copy alone is enough.
    PatchCopyKeepingChecksum([](uint8_t* s) { s[136] = 1; });
    EXPECT_EQ(Read(&stored), STORED_PASSWORD_SET);
    EXPECT_EQ(stored.m_diagnostic, "");
}

TEST_F(RawCardPasswordTest, CopiesThatDisagreeOnThePasswordAreRefusedWithoutACode)
{
    Write(ProtectedCard());
    PatchCopyKeepingChecksum([](uint8_t* s) { s[137] ^= 0x01; });
    CStoredPassword stored;
    EXPECT_EQ(Read(&stored), STORED_PASSWORD_UNREADABLE);
    EXPECT_EQ(stored.m_diagnostic, "");
    EXPECT_EQ(stored.m_storedPassword, ScramblePassword(kPin));
    EXPECT_EQ(stored.m_storedPasswordCopy, ScramblePassword(kPin) ^ 0x01);
}

TEST_F(RawCardPasswordTest, DamagedManagementRecordsGiveTheirCodes)
{
    struct Case {
        const char* what;
        std::function<void(RawCardPasswordTest&)> damage;
        const char* diagnostic;
    };
    const Case cases[] = {
        {"no partition table signature", [](RawCardPasswordTest& t) { t.Patch(0, [](uint8_t* s) { s[510] = 0; }); }, "(5:1)"},
        {"sector 0 is a boot sector",
         [](RawCardPasswordTest& t) { t.Patch(0, [](uint8_t* s) { std::memcpy(s + 54, "FAT16   ", 8); }); }, "(5:1)"},
        {"one partition", [](RawCardPasswordTest& t) { t.SetPartitionEntry(1, 0, 0); }, "(5:2)"},
        {"first partition without boot sector",
         [](RawCardPasswordTest& t) { t.Patch(t.m_manifest.fatFirst, [](uint8_t* s) { std::memset(s, 0, 512); }); }, "(5:3)"},
        {"second partition starts past the card",
         [](RawCardPasswordTest& t) { t.SetPartitionEntry(1, 0xFFFFFF00u, 100); }, "(5:3)"},
        {"management area past the card's end",
         [](RawCardPasswordTest& t) {
             // The second partition starts at a boot sector, and the card ends before the
             // management area.
             t.SetPartitionEntry(1, t.m_manifest.fatFirst, 2000000);
             ASSERT_EQ(::truncate(t.m_path.c_str(), off_t(kCardManagementFirstSector) * 512), 0);
         },
         "(5:4)"},
        {"header copy past the card's end",
         [](RawCardPasswordTest& t) { t.SetPartitionEntry(1, kCardManagementFirstSector, 3000000); }, "(5:5)"},
        // The last sector is 931769 + 0xFFFFFFFF: no sector number holds it, and it must not be
        // taken as the wrapped-around sector 931768.
        {"header copy beyond every sector number",
         [](RawCardPasswordTest& t) { t.SetPartitionEntry(1, kCardManagementFirstSector, 0xFFFFFFFFu); }, "(5:5)"},
        {"group 0 table changed",
         [](RawCardPasswordTest& t) { t.Patch(t.m_manifest.groups[0].tables[1], [](uint8_t* s) { s[7] ^= 0x40; }); },
         "(5:6)"},
        {"group 0 mirror zeroed",
         [](RawCardPasswordTest& t) { t.Patch(t.m_manifest.groups[0].mirrors[0], [](uint8_t* s) { std::memset(s, 0, 512); }); },
         "(5:6)"},
        {"group 0 header copy password changed",
         [](RawCardPasswordTest& t) { t.Patch(t.m_manifest.groups[0].copy, [](uint8_t* s) { s[138] ^= 0x10; }); }, "(5:6)"},
        {"group 1 mirror changed",
         [](RawCardPasswordTest& t) { t.Patch(t.m_manifest.groups[1].mirrors[1], [](uint8_t* s) { s[300] ^= 1; }); },
         "(5:7,0)"},
        // Every group is checked; the code names the last failure.
        {"groups 0 and 1 changed",
         [](RawCardPasswordTest& t) {
             t.Patch(t.m_manifest.groups[0].tables[0], [](uint8_t* s) { s[0] ^= 1; });
             t.Patch(t.m_manifest.groups[1].header, [](uint8_t* s) { s[100] ^= 1; });
         },
         "(5:7,0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write(ProtectedCard());
        c.damage(*this);
        CStoredPassword stored;
        EXPECT_EQ(Read(&stored), STORED_PASSWORD_UNREADABLE);
        EXPECT_EQ(stored.m_diagnostic, c.diagnostic);
    }
}

TEST_F(RawCardPasswordTest, LastFailingFurtherGroupIsNamed)
{
    Write(ProtectedCard(3));
    Patch(m_manifest.groups[1].tables[0], [](uint8_t* s) { s[5] ^= 1; });
    Patch(m_manifest.groups[2].copy, [](uint8_t* s) { s[200] ^= 1; });
    CStoredPassword stored;
    EXPECT_EQ(Read(&stored), STORED_PASSWORD_UNREADABLE);
    EXPECT_EQ(stored.m_diagnostic, "(5:7,1)");
}

// The read system calls of this process so far (the "syscr" line of /proc/self/io), or -1 when
// the kernel does not count them.
long long ProcessReadCalls()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("syscr:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

TEST_F(RawCardPasswordTest, HandMadeGroupCountsStayInsideTheArea)
{
    // 255 tables per group and 255 further groups on a management area of a few thousand sectors:
    // the groups that do not fit are refused without being read, and the check ends quickly.
    mw::CardDescription d = ProtectedCard(0);
    d.recorderSectors = 4000;
    Write(d);
    Patch(m_manifest.groups[0].header, [](uint8_t* s) {
        s[20] = 255;
        s[23] = 255;
    });
    // The work done, not the time it took: the read calls of this process (all threads) stay in
    // the order of the area's sectors, far below the ~131,000 reads of every group's sectors.
    const long long readsBefore = ProcessReadCalls();
    CStoredPassword stored;
    EXPECT_EQ(Read(&stored), STORED_PASSWORD_UNREADABLE);
    EXPECT_EQ(stored.m_diagnostic, "(5:7,254)");
    const long long readsAfter = ProcessReadCalls();
    if (readsBefore >= 0 && readsAfter >= 0) {
        EXPECT_LT(readsAfter - readsBefore, 2 * static_cast<long long>(d.recorderSectors));
    }
}

TEST_F(RawCardPasswordTest, UnopenableMediaAndOtherFamilies)
{
    CStoredPassword stored;
    EXPECT_EQ(ReadMediumPassword(m_dir.Path("missing.img").string(), SF_BLOCK_STREAM, &stored), 0);
    EXPECT_EQ(stored.m_diagnostic, "(5:1)");

    // An empty image and one shorter than a sector.
    ASSERT_TRUE(m_dir.WriteText("empty.img", ""));
    EXPECT_EQ(ReadMediumPassword(m_dir.Path("empty.img").string(), SF_BLOCK_STREAM, &stored), 0);
    EXPECT_EQ(stored.m_diagnostic, "(5:1)");
    ASSERT_TRUE(m_dir.WriteText("short.img", std::string(300, '\x55')));
    EXPECT_EQ(ReadMediumPassword(m_dir.Path("short.img").string(), SF_BLOCK_STREAM, &stored), 0);
    EXPECT_EQ(stored.m_diagnostic, "(5:1)");

    Write(ProtectedCard());
    EXPECT_EQ(ReadMediumPassword(m_path, 0x30, &stored), STORED_PASSWORD_UNREADABLE);
    EXPECT_EQ(stored.m_diagnostic, "");
    EXPECT_EQ(stored.m_storedPassword, 0);
}

// ---------------------------------------------------------------------------------------------
// Channel-folder settings file

class ChannelPasswordTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.IsValid()) << m_dir.Error(); }
    std::string Root() const { return m_dir.Path("card").string(); }
    uint8_t Read(CStoredPassword* out) { return ReadMediumPassword(Root(), SF_CHANNEL_FOLDER, out); }

    mw::TempDir m_dir{"card_password"};
};

TEST_F(ChannelPasswordTest, PasswordLinesAndTheirValues)
{
    const std::string longLine(300, 'X');
    const struct {
        std::string text;
        uint8_t result;
        uint16_t stored;
    } cases[] = {
        {"PASSWORD=0\r\n", STORED_PASSWORD_NONE, 0},
        {"CODEID=52\r\nVERSION=2\r\n", STORED_PASSWORD_NONE, 0},
        {"", STORED_PASSWORD_NONE, 0},
        {"CODEID=52\r\nPASSWORD=9876\r\nVERSION=2\r\n", STORED_PASSWORD_SET, 9876},
        {"PASSWORD=1234", STORED_PASSWORD_SET, 1234},                // no final line end
        {"PASSWORD=1\r\nPASSWORD=2\r\n", STORED_PASSWORD_SET, 2},   // the last line wins
        {"PASSWORD=5\nPASSWORD=0\n", STORED_PASSWORD_NONE, 0},
        {"password=1234\r\n", STORED_PASSWORD_NONE, 0},             // the key is case-sensitive
        {" PASSWORD=1234\r\n", STORED_PASSWORD_NONE, 0},
        // Eight characters are compared: a longer key is a password line, and its value starts
        // at the tenth character ("=77" reads as 0).
        {"PASSWORDS=77\r\n", STORED_PASSWORD_NONE, 0},
        {"PASSWORD=5000\r\nPASSWORDX=77\r\n", STORED_PASSWORD_NONE, 0},
        {"PASSWORDX77\r\n", STORED_PASSWORD_SET, 77},
        {"PASSWORD:4321\r\n", STORED_PASSWORD_SET, 4321},            // the ninth character is skipped
        {"PASSWORD\r\n", STORED_PASSWORD_NONE, 0},
        {"PASSWORD=  -1\r\n", STORED_PASSWORD_SET, 0xFFFF},
        {"PASSWORD=70000\r\n", STORED_PASSWORD_SET, 70000 - 65536},
        {"PASSWORD=65536\r\n", STORED_PASSWORD_NONE, 0},
        {"PASSWORD=12ab\r\n", STORED_PASSWORD_SET, 12},
        {"PASSWORD=99999999999999999999\r\n", STORED_PASSWORD_SET, 0xFFFF}, // stops at the 32-bit limit
        {"PASSWORD=-99999999999999999999\r\n", STORED_PASSWORD_NONE, 0},
        // A long line is cut, not split: its tail is no line of its own.
        {longLine + "\r\nPASSWORD=5\r\n", STORED_PASSWORD_SET, 5},
        {std::string(259, 'A') + "PASSWORD=9\r\n", STORED_PASSWORD_NONE, 0},
        {"PASSWORD=3\r\n" + std::string(100000, '#'), STORED_PASSWORD_SET, 3},
        {std::string("PASSWORD=1\0\r\n", 13), STORED_PASSWORD_SET, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        ASSERT_TRUE(m_dir.WriteText("card/config/set.ini", c.text));
        CStoredPassword stored;
        EXPECT_EQ(Read(&stored), c.result);
        EXPECT_EQ(stored.m_storedPassword, c.stored);
        EXPECT_EQ(stored.m_diagnostic, "");
    }
}

TEST_F(ChannelPasswordTest, MissingOrUnusableFileOpensWithoutPassword)
{
    CStoredPassword stored;
    EXPECT_EQ(Read(&stored), STORED_PASSWORD_NO_SETTINGS); // no card folder at all
    ASSERT_TRUE(m_dir.MakeDir("card/config"));
    EXPECT_EQ(Read(&stored), STORED_PASSWORD_NO_SETTINGS);
    EXPECT_EQ(ReadMediumPassword("", SF_CHANNEL_FOLDER, &stored), STORED_PASSWORD_NO_SETTINGS);

    // A folder or a named pipe in place of the file: no read, and no wait for a writer.
    ASSERT_TRUE(m_dir.MakeDir("card/config/set.ini"));
    EXPECT_EQ(Read(&stored), STORED_PASSWORD_NO_SETTINGS);
    ASSERT_EQ(::rmdir(m_dir.Path("card/config/set.ini").c_str()), 0);
    ASSERT_EQ(::mkfifo(m_dir.Path("card/config/set.ini").c_str(), 0600), 0);
    EXPECT_EQ(Read(&stored), STORED_PASSWORD_NO_SETTINGS);
}

TEST_F(ChannelPasswordTest, NamesOfTheFatCardMatchWithoutCase)
{
    ASSERT_TRUE(m_dir.WriteText("card/CONFIG/SET.INI", "PASSWORD=300\r\n"));
    CStoredPassword stored;
    EXPECT_EQ(Read(&stored), STORED_PASSWORD_SET);
    EXPECT_EQ(stored.m_storedPassword, 300);
}

TEST_F(ChannelPasswordTest, TheRecorderSettingsAndThePasswordCheckAgreeWhetherTheCardIsProtected)
{
    const std::string stored = std::to_string(ScramblePassword(kPin));
    for (const std::string& text : {"CODEID=13\r\nPASSWORD=" + stored + "\r\n", "PASSWORD=" + stored + "\r\nPASSWORD=0\r\n",
                                    std::string("CODEID=13\r\n")}) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(m_dir.WriteText("card/config/set.ini", text));
        CStoredPassword password;
        CRecorderSettings settings;
        settings.ReadSetIni(Root());
        EXPECT_EQ(settings.m_passwordSet, Read(&password) == STORED_PASSWORD_SET);
    }
}

TEST_F(ChannelPasswordTest, WrittenChannelCardAsksForItsPassword)
{
    mw::ChannelCardSpec plan;
    plan.recordings.push_back(mw::ChannelRecordingSpec{});
    plan.setIni = "CODEID=13\nVERSION=1\nPASSWORD=" + std::to_string(ScramblePassword(2468)) + "\n";
    std::string error;
    ASSERT_TRUE(mw::WriteChannelCard(m_dir.Path("card"), plan, nullptr, &error)) << error;

    CPasswdDLG dialog;
    ASSERT_EQ(dialog.ReadStoredPassword(Root(), SF_CHANNEL_FOLDER), STORED_PASSWORD_SET);
    dialog.m_entry = "2468";
    EXPECT_TRUE(dialog.CompareEntry());
    EXPECT_TRUE(dialog.m_entry.empty());
    dialog.m_entry = "2469";
    EXPECT_FALSE(dialog.CompareEntry());
}

// ---------------------------------------------------------------------------------------------
// Checking the entry

TEST(PasswordEntry, FourDigitNumbersMustBeTypedAsFourCharacters)
{
    const struct {
        const char* entry;
        uint32_t password; // the number whose scrambled form is stored
        bool right;
    } cases[] = {
        {"1234", 1234, true},
        {"4321", 1234, false},
        {" 1234", 1234, false}, // the same number, five characters
        {"1234 ", 1234, false},
        {"+1234", 1234, false},
        {"1234x", 1234, false},
        {"66770", 1234, false}, // 66770 wraps to 1234 but is five characters
        {"0123", 123, true},    // below 1000: the leading zero does not matter
        {"123", 123, true},
        {"  0123", 123, true},
        {"", 0, true},          // an empty entry reads as 0
        {"abc", 0, true},
        {"12345", 12345, true}, // above 9999: compared as it is
        {"-1", 0xFFFF, true},
        {"\t\n 42", 42, true},
        {"9999", 9999, true},
        {"1000", 1000, true},
        {"1000", 999, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(PasswordEntryMatches(c.entry, ScramblePassword(c.password)), c.right);
    }
}


// ---------------------------------------------------------------------------------------------
// The dialog

void Key(QWidget* target, int key, const QString& text = QString())
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

void Type(QWidget* target, const QString& text)
{
    for (QChar c : text)
        Key(target, c.unicode(), QString(c));
}

TEST(PasswordDialog, TemplateControlsAndMaskedEntry)
{
    CPasswdDLG dialog;
    EXPECT_EQ(dialog.windowTitle().toStdString(), "パスワード");
    EXPECT_EQ(dialog.size(), QSize(316, 154));
    auto* prompt = dialog.findChild<QLabel*>("18100");
    auto* edit = dialog.findChild<QLineEdit*>("18010");
    auto* ok = dialog.findChild<QPushButton*>("1");
    auto* cancel = dialog.findChild<QPushButton*>("2");
    ASSERT_TRUE(prompt && edit && ok && cancel);
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    EXPECT_EQ(edit->geometry(), QRect(12, 62, 292, 28));
    EXPECT_EQ(ok->text().toStdString(), "OK");
    EXPECT_EQ(cancel->text().toStdString(), "キャンセル");
    EXPECT_EQ(cancel->geometry(), QRect(204, 114, 100, 28));
    EXPECT_EQ(dialog.m_storedPassword, 0);
    EXPECT_TRUE(dialog.m_entry.empty());
    EXPECT_TRUE(dialog.m_diagnostic.empty());

    dialog.DoDataExchange(false);
    EXPECT_EQ(prompt->text().toStdString(), "SDカードのパスワードを入力してください。");
}

TEST(PasswordDialog, OkTakesTheEntryAndClearsTheField)
{
    CPasswdDLG dialog;
    dialog.m_storedPassword = ScramblePassword(5150);
    QTimer::singleShot(0, &dialog, [&dialog] {
        QLineEdit* edit = dialog.EntryEdit();
        Type(edit, QStringLiteral("5150"));
        EXPECT_EQ(edit->text(), QStringLiteral("5150"));
        EXPECT_NE(edit->displayText(), QStringLiteral("5150")); // masked
        Key(edit, Qt::Key_Return);                              // the default button
    });
    QTimer::singleShot(10000, &dialog, [&dialog] { dialog.done(99); }); // never hang the suite
    EXPECT_EQ(dialog.DoModal(), CPasswdDLG::kResultOk);
    EXPECT_EQ(dialog.m_entry, "5150");
    EXPECT_TRUE(dialog.EntryEdit()->text().isEmpty());
    EXPECT_TRUE(dialog.CompareEntry());
    EXPECT_TRUE(dialog.m_entry.empty());
}

TEST(PasswordDialog, CancelEscapeAndRemovedMediumEndAsCancel)
{
    const std::function<void(CPasswdDLG&)> ends[] = {
        [](CPasswdDLG& d) { d.findChild<QPushButton*>("2")->click(); },
        [](CPasswdDLG& d) { Key(d.EntryEdit(), Qt::Key_Escape); },
        [](CPasswdDLG& d) { PostMessageTo(&d, UM_SOURCE_REMOVED); },
    };
    for (const auto& end : ends) {
        CPasswdDLG dialog;
        QTimer::singleShot(0, &dialog, [&] {
            Type(dialog.EntryEdit(), QStringLiteral("1111"));
            end(dialog);
        });
        QTimer::singleShot(10000, &dialog, [&dialog] { dialog.done(99); });
        EXPECT_EQ(dialog.DoModal(), CPasswdDLG::kResultCancel);
        EXPECT_TRUE(dialog.m_entry.empty());
        EXPECT_TRUE(dialog.EntryEdit()->text().isEmpty());
    }
}

TEST_F(RawCardPasswordTest, DialogReadsTheCardsValues)
{
    Write(ProtectedCard());
    Patch(m_manifest.groups[0].tables[0], [](uint8_t* s) { s[1] ^= 2; });
    CPasswdDLG dialog;
    EXPECT_EQ(dialog.ReadStoredPassword(m_path, SF_BLOCK_STREAM), STORED_PASSWORD_UNREADABLE);
    EXPECT_EQ(dialog.m_diagnostic, "(5:6)");
    EXPECT_EQ(dialog.m_storedPassword, ScramblePassword(kPin));
    EXPECT_EQ(dialog.m_storedPasswordCopy, ScramblePassword(kPin));
}

} // namespace

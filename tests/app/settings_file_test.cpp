// qelt.ini / qemo.ini / data folder: exact text written, every key's reading rule, and damaged or
// hostile files that must leave the defaults in place.

#include "app/settings_file.h"

#include "playback/graph_series.h"
#include "render/view_transform.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <random>
#include <string>

namespace {

// Screen size handed to every reading; the fuzz test below expects window positions and separator
// positions to stay inside it, which is why "[WPos] 5000, 50, 1, 1" does not move the window.
const QSize kScreen(1920, 1080);

// Points HOME and XDG_CONFIG_HOME into a fresh temporary folder so that SettingsFilePath and
// DefaultDataFolder resolve inside it, and puts the variables back after each test.
class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
            const char* old = std::getenv(name);
            // An unset variable is kept as nullopt so TearDown can unset it again rather than set
            // it to an empty value.
            m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        }
        setenv("HOME", QFile::encodeName(m_dir.path() + "/home").constData(), 1);
        setenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path() + "/config").constData(), 1);
        // Only home is created here; config appears when Write or WriteSettingsFile first puts a
        // file there.
        QDir().mkpath(m_dir.path() + "/home");
    }
    void TearDown() override
    {
        for (auto& [name, value] : m_saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

    // Creates missing parent folders. The QFile closes when the function returns, so the bytes are
    // on disk before the caller reads the path. A failed open only records a failure, and the path
    // is still returned.
    QString Write(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.path() + "/" + name;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    // Every reading starts from the same known window rectangle and must report that the file
    // opened. Each call overwrites qelt.ini, so no earlier case leaks into the next.
    ST_SHELL_SETTINGS ReadText(const QByteArray& text)
    {
        ST_SHELL_SETTINGS s;
        s.m_windowRect = QRect(0, 0, 1170, 1024);
        EXPECT_TRUE(ReadSettingsFile(Write("qelt.ini", text), s, kScreen));
        return s;
    }

    QTemporaryDir m_dir;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// The writer emits every key in a fixed order with CRLF endings, even at its default; the
// untouched defaults show as volume 33 and event filter 4294967295 (0xFFFFFFFF).
TEST_F(SettingsFileTest, WritesExactTextAndReadsItBack)
{
    ST_SHELL_SETTINGS s;
    s.m_windowRect = QRect(10, 20, 1170, 1024);
    s.m_dataFolder = "/data/ドライブ/Kestrion/Lumetra/";
    EXPECT_EQ(FormatSettingsFile(s).toStdString(),
              "[WPos] 10, 20, 1170, 1024\r\n[SPos] 0\r\n[IDir] /data/ドライブ/Kestrion/Lumetra/\r\n[SVol] 33\r\n"
              "[Mute] 0\r\n[SPVM] 0\r\n[GVSz] 2\r\n[RSTS] 0\r\n[RAng] 0, 0\r\n[MMod] 1\r\n[GMPV] 1\r\n"
              "[AVCV] 0\r\n[EVTF] 4294967295\r\n[AWVP] 0, 0, 0, 0\r\n[UPLD] \r\n[CamH] 200\r\n");

    // Every key away from its default survives a write and a read.
    s.m_subCorner = 3;
    s.m_volume = 58;
    s.m_muted = 1;
    s.m_speedPulsePref = 1;
    s.m_graphScaleLevel = 4;
    s.m_packedCodes = 0x51;
    s.m_angle = 359;
    s.m_subAngle = 360;
    s.m_dragTool = 0x85; // only the tool bits are stored
    s.m_mapFlags = 3;    // only the wish bit is stored
    s.m_projModes = 0x92;
    s.m_eventFilter = 0x0001FFFF;
    s.m_separatePos[0] = 100;
    s.m_separatePos[1] = 200;
    s.m_separatePos[2] = 300;
    s.m_separatePos[3] = 400;
    s.m_uploadText = "up load";
    s.m_camH = 65535;
    // The path comes from XDG_CONFIG_HOME as set in SetUp, so the write stays inside the temporary
    // folder.
    const QString path = SettingsFilePath();
    ASSERT_TRUE(path.startsWith(m_dir.path() + "/config/")) << path.toStdString();
    ASSERT_TRUE(WriteSettingsFile(path, s));

    ST_SHELL_SETTINGS r;
    ASSERT_TRUE(ReadSettingsFile(path, r, kScreen));
    // (10, 20) lies inside kScreen, so the reader asks for the window to be moved there.
    EXPECT_TRUE(r.m_moveWindow);
    EXPECT_EQ(r.m_windowRect.topLeft(), QPoint(10, 20));
    EXPECT_EQ(r.m_subCorner, 3);
    EXPECT_EQ(r.m_dataFolder, s.m_dataFolder);
    EXPECT_EQ(r.m_volume, 58);
    EXPECT_EQ(r.m_muted, 1);
    EXPECT_EQ(r.m_speedPulsePref, 1);
    EXPECT_EQ(r.m_graphScaleLevel, 4);
    EXPECT_EQ(r.m_packedCodes, 0x51);
    EXPECT_EQ(r.m_angle, 359);
    EXPECT_EQ(r.m_subAngle, 360);
    EXPECT_EQ(r.m_dragTool, 0x85);
    // Worked: 3 written keeps only bit 0 and reads back as 1.
    EXPECT_EQ(r.m_mapFlags, 1);
    EXPECT_EQ(r.m_projModes, 0x92);
    EXPECT_EQ(r.m_eventFilter, 0x0001FFFFu);
    EXPECT_EQ(r.m_separatePos[3], 400);
    EXPECT_EQ(r.m_uploadText, "up load");
    EXPECT_EQ(r.m_camH, 65535);
}

// One file line, an accessor that widens the field under test to int64 so that fields of different
// types share one table, and the value expected after reading.
struct LineCase {
    const char* line;
    std::function<int64_t(const ST_SHELL_SETTINGS&)> field;
    int64_t expected;
};

int64_t Volume(const ST_SHELL_SETTINGS& s) { return s.m_volume; }
int64_t Corner(const ST_SHELL_SETTINGS& s) { return s.m_subCorner; }
int64_t Angle(const ST_SHELL_SETTINGS& s) { return s.m_angle; }
int64_t SubAngle(const ST_SHELL_SETTINGS& s) { return s.m_subAngle; }
int64_t Tool(const ST_SHELL_SETTINGS& s) { return s.m_dragTool; }
int64_t Map(const ST_SHELL_SETTINGS& s) { return s.m_mapFlags; }
int64_t Filter(const ST_SHELL_SETTINGS& s) { return s.m_eventFilter; }
int64_t Level(const ST_SHELL_SETTINGS& s) { return s.m_graphScaleLevel; }
int64_t Muted(const ST_SHELL_SETTINGS& s) { return s.m_muted; }
int64_t Pulse(const ST_SHELL_SETTINGS& s) { return s.m_speedPulsePref; }
int64_t Proj(const ST_SHELL_SETTINGS& s) { return s.m_projModes; }
int64_t Codes(const ST_SHELL_SETTINGS& s) { return s.m_packedCodes; }
int64_t CamH(const ST_SHELL_SETTINGS& s) { return s.m_camH; }
// Packs the position as x * 10000 + y when the reader chose to move the window and -1 when not;
// "[WPos] 100, 50, 1, 1" gives 1000050.
int64_t Moved(const ST_SHELL_SETTINGS& s) { return s.m_moveWindow ? s.m_windowRect.x() * 10000 + s.m_windowRect.y() : -1; }
// Packs the four separator positions as base-10000 digits, which cannot collide because each is
// below 1920. "[AWVP] 10" with no further values gives 10 * 10000^3.
int64_t Sep(const ST_SHELL_SETTINGS& s)
{
    return ((int64_t(s.m_separatePos[0]) * 10000 + s.m_separatePos[1]) * 10000 + s.m_separatePos[2]) * 10000 +
           s.m_separatePos[3];
}

TEST_F(SettingsFileTest, EachKeyFollowsItsReadingRule)
{
    // Out-of-range values are clamped or replaced, not rejected. Volume 99 becomes the top end 58
    // and 3 becomes 8. An event filter whose upper 16 bits are zero gets them set, so 255 reads as
    // 0xFFFF00FF while 65536 is kept. A scale level outside 1..4, such as 7 or 0, falls back to 2.
    const LineCase cases[] = {
        {"[SVol] 99", Volume, 58},
        {"[SVol] 40", Volume, 40},
        {"[SVol] 12abc", Volume, 12},
        {"[SVol] 3", Volume, 8},            // below the knob's range: its silent end
        {"[SVol] -2147483649", Volume, 8},  // beyond 32 bits, and 2 x v - 16 must not overflow
        {"[SVol]", Volume, 8},
        {"[svol] 40", Volume, 33},          // keys are case-sensitive
        {"[SVol]40", Volume, 8},            // the value starts at the eighth character: "0"
        {"[SPos] 4", Corner, 0},
        {"[SPos] -1", Corner, 0},
        {"[SPos] 2", Corner, 2},
        {"[SPos] 259", Corner, 3},          // low byte 3
        {"[RAng] 720, -5", Angle, 0},
        {"[RAng] 720, -5", SubAngle, 0},
        {"[RAng] 361, 360", Angle, 1},
        {"[RAng] 361, 360", SubAngle, 360},
        {"[RAng] 45", SubAngle, 0},
        {"[MMod] 4", Tool, 0x82},
        {"[MMod] 0", Tool, 0x81},
        {"[MMod] 3", Tool, 0x83},
        {"[MMod] 37", Tool, 0x85},
        {"[GMPV] 0", Map, 0},
        {"[GMPV] 1", Map, 1},
        {"[GMPV] 2", Map, 1},
        {"[GMPV] 3", Map, 0},
        {"[EVTF] 4294967295", Filter, 0xFFFFFFFF},
        {"[EVTF] 255", Filter, 0xFFFF00FF},
        {"[EVTF] 65536", Filter, 65536},
        {"[EVTF] 99999999999", Filter, 0xFFFFFFFF},
        {"[EVTF] none", Filter, 0xFFFF0000},
        {"[GVSz] 7", Level, 2},
        {"[GVSz] 3", Level, 3},
        {"[GVSz] 0", Level, 2},
        {"[Mute] 1", Muted, 1},
        {"[Mute] 256", Muted, 0},
        {"[SPVM] 0", Pulse, 0},
        {"[SPVM] 5", Pulse, 1},
        {"[AVCV] 146", Proj, 0x92},         // camera 2 tall fisheye, camera 1 flat
        {"[AVCV] 200", Proj, 0},            // 0xC8: no projection has either number
        {"[AVCV] 27", Proj, 0x10 | 0x0},    // 0x1B: camera 1's 11 is unknown
        {"[RSTS] 21", Codes, 0x15},
        {"[RSTS] 255", Codes, 0x77},        // the zoom bits are never stored
        {"[CamH] 70000", CamH, 4464},
        {"[WPos] 100, 50, 1, 1", Moved, 100 * 10000 + 50},
        {"[WPos] 0, 0, 1170, 1024", Moved, -1},
        {"[WPos] 5000, 50, 1, 1", Moved, -1},
        {"[WPos] 100", Moved, -1},
        {"[wpos] 100, 50, 1, 1", Moved, -1},
        {"[AWVP] 10, 20, -5, 99999", Sep, ((10LL * 10000 + 20) * 10000 + 0) * 10000 + 0},
        {"[AWVP] 10", Sep, 10LL * 10000 * 10000 * 10000},
    };
    for (const LineCase& c : cases) {
        // A CRLF is added so every case also checks that the carriage return is not taken into the
        // value.
        const ST_SHELL_SETTINGS s = ReadText(QByteArray(c.line) + "\r\n");
        EXPECT_EQ(c.field(s), c.expected) << c.line;
    }
}

TEST_F(SettingsFileTest, TextValuesAreTakenWholeAndOnlyAsCleanUtf8)
{
    // The value is everything after the seven characters "[IDir] ", so "  /a b " keeps its leading
    // and trailing spaces and only the line end is dropped.
    EXPECT_EQ(ReadText("[IDir]   /a b \n").m_dataFolder, "  /a b ");
    EXPECT_EQ(ReadText("[UPLD] テキスト\n").m_uploadText, "テキスト");
    // A path in the legacy code page, broken UTF-8 or a NUL byte is not a path we can use.
    EXPECT_EQ(ReadText("[IDir] C:\\\x83\x66\x81\x5B\x83\x5E\n").m_dataFolder, "");
    // A rejected line leaves the value from an earlier good line in place.
    EXPECT_EQ(ReadText("[IDir] /ok\n[IDir] /bad\xC3\n").m_dataFolder, "/ok");
    // The explicit length of 12 keeps the NUL and what follows; the const char* constructor would
    // stop at the NUL.
    EXPECT_EQ(ReadText(QByteArray("[IDir] /a\0b\n", 12)).m_dataFolder, "");
}

TEST_F(SettingsFileTest, LaterLinesWinAndALongLineEndsTheReading)
{
    // The byte-order mark makes the last line start with something other than "[SVol]", so it is
    // skipped and the last matching line (40) wins.
    ST_SHELL_SETTINGS s = ReadText("\n[SVol] 20\r\nnoise\r\n[SVol] 40\r\n\xEF\xBB\xBF[SVol] 50\n");
    EXPECT_EQ(s.m_volume, 40);

    // Over 259 characters: the first 259 are handled (the value is 252 characters) and the
    // [SVol] after it is never read. Characters, not bytes: "é" is two bytes.
    const QByteArray longValue = QByteArray(300, 'a');
    // The [IDir] line is 307 characters. The first 259 give a 252-character value, the rest of
    // that line is never read, and the final [SVol] 50 is not reached.
    s = ReadText("[SVol] 20\n[IDir] " + longValue + "\n[SVol] 50\n");
    EXPECT_EQ(s.m_volume, 20);
    EXPECT_EQ(s.m_dataFolder, QString(252, 'a'));
    // 252 copies of é are 504 bytes but only 259 characters, so this line stays within the limit
    // and the next line is still read.
    const QByteArray accents = QString(252, QChar(0xE9)).toUtf8();
    s = ReadText("[IDir] " + accents + "\n[SVol] 50\n");
    EXPECT_EQ(s.m_volume, 50);
    EXPECT_EQ(s.m_dataFolder.size(), 252);
}

TEST_F(SettingsFileTest, DamagedFilesLeaveUsableValues)
{
    ST_SHELL_SETTINGS s;
    // A missing file, a folder and an empty path each report failure and leave the defaults
    // untouched, as the volume of 33 shows.
    EXPECT_FALSE(ReadSettingsFile(m_dir.path() + "/missing.ini", s, kScreen));
    QDir().mkpath(m_dir.path() + "/folder.ini");
    EXPECT_FALSE(ReadSettingsFile(m_dir.path() + "/folder.ini", s, kScreen));
    EXPECT_FALSE(ReadSettingsFile(QString(), s, kScreen));
    EXPECT_EQ(s.m_volume, 33);

    // A huge file: only its first megabyte is looked at.
    QByteArray huge;
    // Ten-byte lines up to 3 MiB; the differing line comes only after that, beyond the first
    // megabyte.
    while (huge.size() < 3 * (1 << 20))
        huge += "[SVol] 40\n";
    huge += "[SVol] 50\n";
    EXPECT_EQ(ReadText(huge).m_volume, 40);

    // Random bytes mixed with key prefixes never crash and never give a value out of its range.
    std::mt19937 rng(1234);
    const char* keys[] = {"[WPos] ", "[SPos] ", "[IDir] ", "[SVol] ", "[RAng] ", "[MMod] ", "[AVCV] ",
                          "[EVTF] ", "[AWVP] ", "[GVSz] ", "[MENU] ", "[VIMG] "};
    for (int round = 0; round < 200; ++round) {
        QByteArray text;
        const int lines = static_cast<int>(rng() % 20);
        for (int l = 0; l < lines; ++l) {
            if (rng() % 2)
                text += keys[rng() % std::size(keys)];
            const int n = static_cast<int>(rng() % 300);
            for (int i = 0; i < n; ++i)
                text += static_cast<char>(rng() % 4 ? "0123456789-, "[rng() % 13] : static_cast<char>(rng()));
            text += rng() % 2 ? "\r\n" : "\n";
        }
        s = ReadText(text);
        // These bounds must hold whatever the bytes were; they match the clamping seen in the
        // table of reading rules.
        EXPECT_GE(s.m_volume, 8);
        EXPECT_LE(s.m_volume, 58);
        EXPECT_LE(s.m_subCorner, 3);
        EXPECT_GE(s.m_graphScaleLevel, 1);
        EXPECT_LE(s.m_graphScaleLevel, 4);
        EXPECT_NE(s.m_eventFilter >> 16, 0u);
        EXPECT_TRUE(s.m_angle >= 0 && s.m_angle <= 360 && s.m_subAngle >= 0 && s.m_subAngle <= 360);
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(s.m_separatePos[i] >= 0 && s.m_separatePos[i] < 1920);
        if (s.m_moveWindow) {
            EXPECT_TRUE(s.m_windowRect.x() > 0 && s.m_windowRect.x() < 1920 && s.m_windowRect.y() > 0 &&
                        s.m_windowRect.y() < 1080);
        }
        // The same random text, read as a customisation file with the temporary folder as the
        // program folder, must never yield a device picture.
        ReadCustomisationFile(m_dir.path() + "/qelt.ini", m_dir.path(), s);
        EXPECT_TRUE(s.m_deviceImagePath.isEmpty());
    }
}

TEST_F(SettingsFileTest, WritingNeverProducesALineThatReadsBackWrong)
{
    ST_SHELL_SETTINGS s;
    // The writer must not let these values through as written; the next lines expect an empty
    // [IDir] and [UPLD] with the following keys intact.
    s.m_dataFolder = "/x\n[SVol] 8";   // a newline would start a key of its own
    s.m_uploadText = QString(260, 'u'); // a line over the limit would end the next reading early
    const QByteArray text = FormatSettingsFile(s);
    EXPECT_TRUE(text.contains("\r\n[IDir] \r\n"));
    EXPECT_TRUE(text.contains("\r\n[UPLD] \r\n[CamH] 200\r\n"));
    // 252 is 259 minus the seven characters of "[UPLD] ", so this line is exactly as long as a
    // reading allows.
    s.m_uploadText = QString(252, 'u'); // exactly at the limit: kept
    const ST_SHELL_SETTINGS r = ReadText(FormatSettingsFile(s));
    EXPECT_EQ(r.m_uploadText, s.m_uploadText);
    EXPECT_EQ(r.m_camH, 200);
}

TEST_F(SettingsFileTest, WritingReplacesTheFileWholeOrNotAtAll)
{
    ST_SHELL_SETTINGS s;
    const QString path = Write("cfg/qelt.ini", "[SVol] 40\r\n");
    s.m_volume = 12;
    ASSERT_TRUE(WriteSettingsFile(path, s));
    ST_SHELL_SETTINGS r;
    ReadSettingsFile(path, r, kScreen);
    EXPECT_EQ(r.m_volume, 12);
    // Exactly one file in the folder means the temporary the write went through was renamed into
    // place or removed.
    EXPECT_EQ(QDir(m_dir.path() + "/cfg").entryList(QDir::Files).size(), 1); // no temporary left

    // A folder in the file's place, or a parent that is a file: nothing written, nothing reported.
    QDir().mkpath(m_dir.path() + "/dir.ini");
    // In both cases the target cannot be created as a file, so the write reports failure.
    EXPECT_FALSE(WriteSettingsFile(m_dir.path() + "/dir.ini", s));
    EXPECT_FALSE(WriteSettingsFile(path + "/qelt.ini", s));
    EXPECT_FALSE(WriteSettingsFile(QString(), s));
}

TEST_F(SettingsFileTest, StaleTemporariesOfAnInterruptedWriteAreRemovedAtTheNextWrite)
{
    // What an interrupted write leaves: the save file's temporaries, the file's name and six
    // letters or digits. Everything else in the folder is not ours and stays.
    const QString path = Write("cfg/qelt.ini", "[SVol] 40\r\n");
    // Only the save file's own name plus a dot and exactly six letters or digits counts as stale.
    // The kept names differ by suffix length, a hyphen, another base name or a different case.
    const QStringList stale = {"qelt.ini.a1B2c3", "qelt.ini.ZZZZZZ", "qelt.ini.000000"};
    const QStringList kept = {"qelt.ini.bak",     "qelt.ini.abcdefg", "qelt.ini.abc-ef", "other.ini.a1B2c3",
                              "QELT.INI.a1B2c3",  "qelt.ini",         "notes.txt"};
    for (const QString& name : stale + kept)
        if (name != "qelt.ini")
            Write("cfg/" + name, "x");
    QDir().mkpath(m_dir.path() + "/cfg/qelt.ini.dir123"); // a folder of that name is not ours
    // A link named like a temporary is still not a regular file of ours and must survive the
    // cleanup.
    ASSERT_TRUE(QFile::link(m_dir.path() + "/cfg/notes.txt", m_dir.path() + "/cfg/qelt.ini.link12"));

    ST_SHELL_SETTINGS s;
    s.m_volume = 12;
    ASSERT_TRUE(WriteSettingsFile(path, s));
    // Hidden and system entries are listed too, so any leftover shows up in the comparison.
    QStringList left = QDir(m_dir.path() + "/cfg").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                                              QDir::System);
    left.sort();
    QStringList want = kept + QStringList{"qelt.ini.dir123", "qelt.ini.link12"};
    want.sort();
    EXPECT_EQ(left, want);
    ST_SHELL_SETTINGS r;
    ReadSettingsFile(path, r, kScreen);
    EXPECT_EQ(r.m_volume, 12);
}

TEST_F(SettingsFileTest, MenuListSetsTheToolsMenuMask)
{
    // From the cases: items are comma-separated and may carry spaces. "1" sets bit 0 and "A" bit
    // 8, giving 0x101 for "1, A , ZZ", where the unknown "ZZ" adds nothing. "T" or an empty list
    // selects all bits.
    struct {
        const char* line;
        uint32_t mask;
    } cases[] = {
        {"[MENU] 1, A , ZZ", 0x101},
        {"[MENU] T", 0xFFFFFFFF},
        {"[MENU] T,V", 0xFFFFFFFF},
        {"[MENU] 3,4,H,I,N,O,P,Q", 0xFF},
        {"[MENU] A,B,U,Y,E,X,Z,J,S,W,R", 0x7FF00},
        {"[MENU] a, 1", 0x1},     // lower-case letters select nothing
        {"[MENU] ,,1,", 0x1},
        {"[MENU]", 0xFFFFFFFF},
        {"[MENU] 1\n[MENU] 2", 0x2}, // a second line starts again
    };
    for (const auto& c : cases) {
        ST_SHELL_SETTINGS s;
        // Each case rewrites qemo.ini and reads into fresh settings, so masks never accumulate
        // across cases.
        ASSERT_TRUE(ReadCustomisationFile(Write("qemo.ini", QByteArray(c.line) + "\r\n"), m_dir.path(), s));
        EXPECT_EQ(s.m_menuMask, c.mask) << c.line;
    }
}

TEST_F(SettingsFileTest, DevicePictureMustBeAFileInsideTheProgramFolder)
{
    const QString base = m_dir.path() + "/prog";
    Write("prog/img/dev.png", "x");
    Write("outside.png", "x");
    QDir().mkpath(base + "/img/sub");
    // A link that sits inside the program folder but leads outside it.
    QFile::link(m_dir.path() + "/outside.png", base + "/img/link.png");
    // The expected value is canonical, so a value containing ".." that stays inside the folder
    // reads back as the plain path.
    const QString inside = QFileInfo(base + "/img/dev.png").canonicalFilePath();
    struct {
        const char* value;
        QString expected;
    } cases[] = {
        {"\\img\\dev.png", inside},
        {"/img/dev.png", inside},
        {"\\img\\..\\img\\dev.png", inside},
        {"\\img\\none.png", QString()},
        {"img\\dev.png", QString()},        // no separator: "progimg/dev.png" is not ours
        {"\\..\\outside.png", QString()},
        {"\\img\\link.png", QString()},     // a link leading out of the folder
        {"\\img\\sub", QString()},          // a folder is no picture
        {"", QString()},
        {"\\img\\\x83\x66.png", QString()}, // not UTF-8
    };
    for (const auto& c : cases) {
        ST_SHELL_SETTINGS s;
        // A rejected value must clear the earlier path rather than leave it in place.
        s.m_deviceImagePath = "stale";
        ReadCustomisationFile(Write("prog/qemo.ini", QByteArray("[VIMG] ") + c.value + "\n"), base, s);
        EXPECT_EQ(s.m_deviceImagePath, c.expected) << c.value;
    }
}

TEST_F(SettingsFileTest, DataFolderFallsBackToTheDocumentsFolder)
{
    const QString docs = m_dir.path() + "/docs";
    QDir().mkpath(docs);

    QString folder;
    // An empty folder setting is replaced by a fixed subfolder of the documents folder, created on
    // disk and given a trailing slash.
    EXPECT_TRUE(SecureDataFolder(folder, docs));
    EXPECT_EQ(folder, docs + "/Kestrion/Lumetra/");
    EXPECT_TRUE(QFileInfo(docs + "/Kestrion/Lumetra").isDir());
    // A configured folder that no longer exists gets the same fallback.
    EXPECT_TRUE(SecureDataFolder(folder = m_dir.path() + "/gone", docs)); // a folder that vanished
    EXPECT_EQ(folder, docs + "/Kestrion/Lumetra/");

    folder = m_dir.path();
    // An existing folder stays as it is and the call reports false.
    EXPECT_FALSE(SecureDataFolder(folder, docs));
    EXPECT_EQ(folder, m_dir.path());
    folder.clear();
    EXPECT_FALSE(SecureDataFolder(folder, QString())); // no documents folder known
    EXPECT_TRUE(folder.isEmpty());

    // A documents folder that does not exist is not created; the path is still taken.
    const QString noDocs = m_dir.path() + "/nodocs";
    // The fallback path is still returned here even though neither it nor the documents folder
    // gets created.
    EXPECT_TRUE(SecureDataFolder(folder, noDocs));
    EXPECT_EQ(folder, noDocs + "/Kestrion/Lumetra/");
    EXPECT_FALSE(QFileInfo::exists(noDocs));
}

TEST_F(SettingsFileTest, StartUpWithoutIDirCreatesTheDefaultFolderAndCloseWritesIt)
{
    const QString docs = m_dir.path() + "/home/Documents";
    QDir().mkpath(docs);
    ASSERT_EQ(DefaultDataFolder(), docs + "/Kestrion/Lumetra/");
    const QString settings = SettingsFilePath();
    ASSERT_TRUE(settings.startsWith(m_dir.path() + "/config/"));
    // Write takes a path relative to the temporary folder, so the folder and its slash are cut
    // from the front.
    Write(settings.mid(m_dir.path().size() + 1), "[SVol] 44\r\n");

    ST_SHELL_SETTINGS s;
    LoadShellSettings(s, kScreen);
    EXPECT_EQ(s.m_volume, 44);
    // With no qemo.ini present, the menu mask keeps all bits set.
    EXPECT_EQ(s.m_menuMask, 0xFFFFFFFFu);
    EXPECT_TRUE(QFileInfo(docs + "/Kestrion/Lumetra").isDir());
    ASSERT_TRUE(WriteSettingsFile(SettingsFilePath(), s));
    QFile f(SettingsFilePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The written folder is the documents fallback that LoadShellSettings chose, in the
    // file-system encoding.
    EXPECT_TRUE(f.readAll().contains("\r\n[IDir] " + QFile::encodeName(docs) + "/Kestrion/Lumetra/\r\n[SVol] 44\r\n"));
}

TEST_F(SettingsFileTest, ViewStateGoesToTheTransformAndGraphAndBack)
{
    // 19 is 0x13, which has none of the bits that "[RSTS] 255" (read as 0x77) showed are dropped,
    // so it reaches the transform unchanged.
    ST_SHELL_SETTINGS s = ReadText("[RSTS] 19\n[RAng] 45, 90\n[GVSz] 3\n");
    CViewTransform vt;
    CGraphSeries graph;
    ApplySettingsToViews(s, vt, graph);
    EXPECT_EQ(vt.m_storedCodes, 0x13);
    EXPECT_EQ(vt.m_storedAngle, 45);
    EXPECT_EQ(vt.m_storedSubAngle, 90);
    EXPECT_EQ(graph.m_scaleLevel, 3);

    // Keys absent from the file leave the transform's stored state alone.
    CViewTransform untouched;
    untouched.m_storedCodes = 5;
    untouched.m_storedAngle = 30;
    CGraphSeries otherGraph;
    ApplySettingsToViews(ReadText("[SVol] 40\n"), untouched, otherGraph);
    EXPECT_EQ(untouched.m_storedCodes, 5);
    EXPECT_EQ(untouched.m_storedAngle, 30);

    // At close with a recording loaded the current turn is stored first (without the zoom bit).
    ASSERT_TRUE(vt.InitCamera1(640, 480, 0));
    vt.m_code = 9;
    vt.m_angle = 45;
    ST_SHELL_SETTINGS out;
    CollectViewSettings(out, vt, graph, true);
    // Worked: code 9 is 0b1001, and dropping bit 3 (the bit the earlier comment calls zoom) leaves
    // 1.
    EXPECT_EQ(out.m_packedCodes, 1);
    EXPECT_EQ(out.m_angle, 45);
    EXPECT_EQ(out.m_graphScaleLevel, 3);
}

} // namespace

// Folder chooser: the raw-access probe and its messages, the removable-root test and the removable
// mount points against a made-up /sys and mount table, and the browser's OK rule and path limit,
// all on temporary folders and image files.

#include "app/folder_chooser.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const QString kRawText = QStringLiteral(
    "このSDカードの記録データを読み込むことができません。\n実行ユーザの権限などを確認してください。");

void WriteFile(const fs::path& p, const std::string& bytes)
{
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

struct Recorded {
    std::vector<QString> messages;
    std::vector<std::string> probed;
};

// Hooks that record instead of showing or touching devices; `removable` names the one removable
// drive root and `readable` is the probe's answer.
FolderChooserHooks TestHooks(Recorded& rec, const std::string& removable, const bool& readable)
{
    FolderChooserHooks hooks;
    hooks.isRemovableRoot = [removable](const std::string& p) { return p == removable; };
    hooks.probe = [&rec, &readable](const std::string& p) {
        rec.probed.push_back(p);
        return readable;
    };
    hooks.message = [&rec](const QString& text, const QString& caption) {
        rec.messages.push_back(caption + QLatin1Char('|') + text);
    };
    return hooks;
}

} // namespace

TEST(RawProbe, FailureMessagesCarryStageAndLowerCaseHexError)
{
    struct Case {
        int stage, error;
        const char* suffix; // empty: no message
    };
    const Case cases[] = {
        {1, EACCES, "(1:d)\n"}, {1, 5, "(1:5)\n"},        {2, 61, "(2:3d)\n"}, {3, EACCES, "(3:d)\n"},
        {4, EIO, "(4:5)\n"},    {4, ENOMEDIUM, ""},        {3, ENOMEDIUM, ""},  {0, 0, ""},
    };
    for (const Case& c : cases) {
        const QString text = RawAccessFailureMessage(RawDriveFailure{c.stage, c.error});
        if (c.suffix[0] == '\0')
            EXPECT_TRUE(text.isEmpty()) << c.stage << ":" << c.error;
        else
            EXPECT_EQ(text, kRawText + QString::fromLatin1(c.suffix)) << c.stage << ":" << c.error;
    }
}

TEST(RawProbe, ImageFilesStandForDisks)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string card = dir.filePath(QStringLiteral("card.img")).toStdString();
    const std::string blank = dir.filePath(QStringLiteral("blank.img")).toStdString();
    const std::string content(4096, '\x5a');
    WriteFile(card, content);
    WriteFile(blank, "");
    ::chmod(card.c_str(), 0444);

    std::vector<QString> told;
    auto report = [&told](const QString& t) { told.push_back(t); };
    EXPECT_TRUE(ProbeRawDriveAccess(card, report));
    // The root path comes with its trailing separator and is opened without it.
    EXPECT_TRUE(ProbeRawDriveAccess(card + "/", report));
    // A disk of size 0 is refused without a word.
    EXPECT_FALSE(ProbeRawDriveAccess(blank, report));
    EXPECT_TRUE(told.empty());
    // Nothing there: the volume stage fails with "no such file".
    EXPECT_FALSE(ProbeRawDriveAccess(dir.filePath(QStringLiteral("gone/")).toStdString(), report));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], kRawText + QStringLiteral("(1:2)\n"));
    // The probe only reads: the medium is left as it was.
    std::ifstream in(card, std::ios::binary);
    const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(after, content);
}

TEST(RemovableRoot, OnlyTheRootOfARemovableDiskCounts)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The mount root that holds the temporary folder: walk up while the device stays the same.
    fs::path root = fs::path(dir.path().toStdString());
    struct stat st = {};
    ASSERT_EQ(::stat(root.c_str(), &st), 0);
    const dev_t dev = st.st_dev;
    while (root.has_parent_path() && root != root.parent_path()) {
        struct stat up = {};
        if (::stat(root.parent_path().c_str(), &up) != 0 || up.st_dev != dev)
            break;
        root = root.parent_path();
    }
    const std::string majMin = std::to_string(major(dev)) + ":" + std::to_string(minor(dev));

    // A made-up /sys in which that file system lives on partition 1 of disk "name".
    auto makeSys = [&](const std::string& sysName, const std::string& disk, const std::string& part,
                       const char* removable) {
        const fs::path sys = fs::path(dir.path().toStdString()) / sysName;
        WriteFile(sys / "dev" / "block" / majMin / "uevent", "MAJOR=8\nDEVNAME=" + part + "\n");
        WriteFile(sys / "devices" / disk / part / "partition", "1\n");
        if (removable != nullptr)
            WriteFile(sys / "devices" / disk / "removable", std::string(removable) + "\n");
        fs::create_directories(sys / "class" / "block");
        fs::create_directory_symlink(fs::path("../../devices") / disk, sys / "class" / "block" / disk);
        fs::create_directory_symlink(fs::path("../../devices") / disk / part, sys / "class" / "block" / part);
        return sys.string();
    };
    const std::string noMounts = (fs::path(dir.path().toStdString()) / "mountinfo").string();
    WriteFile(noMounts, "");

    const std::string cardSys = makeSys("sys_card", "sdz", "sdz1", "1");
    const std::string fixedSys = makeSys("sys_fixed", "sdy", "sdy1", "0");
    const std::string slotSys = makeSys("sys_slot", "mmcblk9", "mmcblk9p1", nullptr);

    EXPECT_TRUE(IsRemovableDriveRoot(root.string(), cardSys, noMounts));
    EXPECT_TRUE(IsRemovableDriveRoot(root.string() == "/" ? "/" : root.string() + "/", cardSys, noMounts));
    EXPECT_TRUE(IsRemovableDriveRoot(root.string(), slotSys, noMounts));
    EXPECT_FALSE(IsRemovableDriveRoot(root.string(), fixedSys, noMounts));
    // A folder below the root is not a drive root.
    EXPECT_FALSE(IsRemovableDriveRoot(dir.path().toStdString(), cardSys, noMounts));
    EXPECT_FALSE(IsRemovableDriveRoot(dir.filePath(QStringLiteral("missing")).toStdString(), cardSys, noMounts));
    EXPECT_FALSE(IsRemovableDriveRoot("", cardSys, noMounts));

    // The side bar's removable drives: the mount points of the table that are such roots, once
    // each. A folder listed as a mount point counts; a missing one does not, nor a share.
    const fs::path sub = fs::path(dir.path().toStdString()) / "media" / "SD CARD";
    fs::create_directories(sub);
    const std::string table = (fs::path(dir.path().toStdString()) / "mountinfo_cards").string();
    const auto line = [&majMin](const std::string& point) {
        return "36 25 " + majMin + " / " + point + " rw - vfat /dev/sdz1 rw\n";
    };
    std::string escaped = sub.string();
    escaped.replace(escaped.find(' '), 1, "\\040");
    WriteFile(table, line(root.string()) + line(escaped) + line(escaped) + line(dir.filePath("gone").toStdString()) +
                         "37 25 " + majMin + " / " + dir.path().toStdString() + " rw - nfs server:/export rw\n" +
                         "short line\n");
    EXPECT_EQ(RemovableMountPoints(cardSys, table), (std::vector<std::string>{root.string(), sub.string()}));
    EXPECT_TRUE(RemovableMountPoints(fixedSys, table).empty());
    EXPECT_TRUE(RemovableMountPoints(cardSys, noMounts).empty());
}

TEST(FolderChooser, RemovableRootEnablesOkOnlyWhenReadableAndIsProbedAgainEachTime)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("card/DCIM")));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("data")));
    const QString card = dir.filePath(QStringLiteral("card"));
    Recorded rec;
    bool readable = false;
    CDirectoryDialog chooser(nullptr, TestHooks(rec, card.toStdString(), readable));
    chooser.SetTitle("SDカードまたはフォルダを選択してください");

    ASSERT_TRUE(chooser.SetInitialPath(dir.path()));
    CFolderBrowser browser(&chooser, nullptr);
    EXPECT_TRUE(rec.probed.empty());

    // No card in the reader (or unreadable): OK off.
    ASSERT_TRUE(browser.SelectPath(card)) << browser.SelectedPath().toStdString();
    ASSERT_EQ(rec.probed.size(), 1u);
    EXPECT_EQ(rec.probed[0], card.toStdString());
    EXPECT_FALSE(browser.IsOkEnabled());

    // Other folders (a sub-folder of the card, a fixed folder) are never probed.
    ASSERT_TRUE(browser.SelectPath(card + QStringLiteral("/DCIM")));
    EXPECT_TRUE(browser.IsOkEnabled());
    ASSERT_TRUE(browser.SelectPath(dir.filePath(QStringLiteral("data"))));
    EXPECT_TRUE(browser.IsOkEnabled());
    EXPECT_EQ(rec.probed.size(), 1u);

    // A card inserted meanwhile: selecting the root again probes anew.
    readable = true;
    ASSERT_TRUE(browser.SelectPath(card));
    EXPECT_EQ(rec.probed.size(), 2u);
    EXPECT_TRUE(browser.IsOkEnabled());
    EXPECT_TRUE(rec.messages.empty());

    // A typed name that names nothing keeps the browser open with a message.
    EXPECT_EQ(BrowseFolderCallback(&browser, BFFM_VALIDATEFAILED, QStringLiteral("x"), &chooser), 1);
    ASSERT_EQ(rec.messages.size(), 1u);
    EXPECT_EQ(rec.messages[0], QStringLiteral("エラー|無効なフォルダ名です"));
}

TEST(FolderChooser, DoModalAnswersAndPathLimit)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString base = QDir::cleanPath(dir.path());
    // Folders whose full paths are exactly 240 and 241 characters long.
    const int room = CDirectoryDialog::kMaxPathChars - static_cast<int>(base.size()) - 1;
    ASSERT_GT(room, 10);
    ASSERT_LT(room, 250);
    const QString at240 = base + QLatin1Char('/') + QString(room, QLatin1Char('a'));
    const QString at241 = base + QLatin1Char('/') + QString(room + 1, QLatin1Char('b'));
    ASSERT_TRUE(QDir().mkpath(at240));
    ASSERT_TRUE(QDir().mkpath(at241));
    ASSERT_EQ(at240.size(), 240);

    Recorded rec;
    bool readable = true;
    // The user picks `pick` and presses OK when it is allowed.
    auto run = [&rec, &readable](const QString& pick, int* answer) {
        CDirectoryDialog chooser(nullptr, TestHooks(rec, std::string(), readable));
        chooser.runBrowser = [pick](CFolderBrowser& b) {
            if (!pick.isEmpty())
                b.SelectPath(pick);
            return QDialog::Accepted;
        };
        *answer = chooser.DoModal();
        return chooser.Path();
    };

    int answer = 0;
    EXPECT_EQ(run(at240, &answer), at240);
    EXPECT_EQ(answer, CDirectoryDialog::IDOK);
    EXPECT_TRUE(rec.messages.empty());

    EXPECT_EQ(run(at241, &answer), at241); // kept, but refused
    EXPECT_EQ(answer, CDirectoryDialog::IDCANCEL);
    ASSERT_EQ(rec.messages.size(), 1u);
    EXPECT_EQ(rec.messages[0], QStringLiteral("エラー|無効なフォルダです。別のフォルダを選択してください。"));

    // Cancel.
    CDirectoryDialog cancelled(nullptr, TestHooks(rec, std::string(), readable));
    cancelled.runBrowser = [](CFolderBrowser&) { return QDialog::Rejected; };
    EXPECT_EQ(cancelled.DoModal(), CDirectoryDialog::IDCANCEL);
    EXPECT_TRUE(cancelled.Path().isEmpty());
}

TEST(FolderChooser, SettersAndInitialSelection)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("start")));
    const QString start = QDir::cleanPath(dir.filePath(QStringLiteral("start")));
    Recorded rec;
    bool readable = true;
    CDirectoryDialog chooser(nullptr, TestHooks(rec, std::string(), readable));
    EXPECT_EQ(chooser.Flags(), CDirectoryDialog::BIF_RETURNONLYFSDIRS);
    chooser.UseNewStyle();
    EXPECT_EQ(chooser.Flags(), 0x41u);
    chooser.SetTitle(static_cast<const char*>(nullptr));
    EXPECT_TRUE(chooser.Title().isEmpty());

    EXPECT_FALSE(chooser.SetRootPath(dir.filePath(QStringLiteral("missing"))));
    EXPECT_TRUE(chooser.RootPath().isEmpty());
    EXPECT_FALSE(chooser.SetRootFolder(0x7777));
    EXPECT_TRUE(chooser.SetRootFolder(0));
    EXPECT_TRUE(chooser.SetRootFolder(0x11));
    EXPECT_EQ(chooser.RootPath(), QStringLiteral("/"));
    EXPECT_TRUE(chooser.SetRootPath(dir.path()));
    EXPECT_TRUE(chooser.SetInitialPath(start + QLatin1Char('/')));

    QString selectedAtOpen;
    chooser.runBrowser = [&selectedAtOpen](CFolderBrowser& b) {
        selectedAtOpen = b.SelectedPath();
        return QDialog::Accepted;
    };
    EXPECT_EQ(chooser.DoModal(), CDirectoryDialog::IDOK);
    EXPECT_EQ(selectedAtOpen, start);
    EXPECT_EQ(chooser.Path(), start);
    EXPECT_EQ(chooser.DisplayName(), QStringLiteral("start"));
}

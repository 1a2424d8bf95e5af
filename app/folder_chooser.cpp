#include "app/folder_chooser.h"

#include "app/prompts.h"

#include "platform/raw_device.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QIcon>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

const char kInvalidFolderText[] = "無効なフォルダです。別のフォルダを選択してください。";
const char kInvalidNameText[] = "無効なフォルダ名です";
const char kErrorCaption[] = "エラー";
const char kRawAccessText[] = "このSDカードの記録データを読み込むことができません。\n実行ユーザの権限などを確認してください。";

void ShowMessageBox(const QString& text, const QString& caption)
{
    ShowPrompt(nullptr, text, caption);
}

std::string StripTrailingSlash(std::string path)
{
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// One mount of the mount table: where it is mounted and what is mounted there, with the table's
// escapes undone.
struct ListedMount {
    std::string m_point;
    std::string m_source;
};

// The mounts of the mount table (/proc/self/mountinfo format), in its order.
std::vector<ListedMount> ListedMounts(const std::string& mountInfoPath)
{
    std::vector<ListedMount> mounts;
    std::ifstream in(mountInfoPath);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, majMin, root, mountPoint, field, type, source;
        if (!(fields >> id >> parent >> majMin >> root >> mountPoint))
            continue;
        // Optional fields end at a lone "-"; the file-system type and the source follow.
        while (fields >> field && field != "-") {
        }
        fields >> type >> source;
        mounts.push_back({UnescapeMountField(mountPoint), UnescapeMountField(source)});
    }
    return mounts;
}

bool IsListedMountPoint(const std::string& path, const std::string& mountInfoPath)
{
    const std::vector<ListedMount> mounts = ListedMounts(mountInfoPath);
    return std::any_of(mounts.begin(), mounts.end(), [&path](const ListedMount& m) { return m.m_point == path; });
}

// The file of the chooser's own memory between runs, beside the settings file.
QString ChooserStateFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/folder_chooser.conf");
}

// A card image file, or the card's block device named directly.
bool IsCardImageOrDevice(const QString& path)
{
    struct stat st = {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode));
}

std::string ReadFirstLine(const fs::path& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

} // namespace

FolderChooserHooks DefaultFolderChooserHooks()
{
    FolderChooserHooks hooks;
    hooks.isRemovableRoot = [](const std::string& path) { return IsRemovableDriveRoot(path); };
    hooks.probe = [](const std::string& path) { return ProbeRawDriveAccess(path); };
    hooks.message = ShowMessageBox;
    hooks.removableMounts = [] { return RemovableMountPoints(); };
    return hooks;
}

QString RawAccessFailureMessage(const RawDriveFailure& failure)
{
    if (failure.stage < 1 || failure.stage > 4)
        return QString();
    // A reader without a card simply cannot be chosen; there is nothing to explain.
    if (failure.error == ENOMEDIUM && failure.stage >= 3)
        return QString();
    return QString::fromUtf8(kRawAccessText) +
           QString::asprintf("(%d:%x)\n", failure.stage, static_cast<unsigned>(failure.error));
}

bool ProbeRawDriveAccess(std::string path, const std::function<void(const QString&)>& report)
{
    path = StripTrailingSlash(path);
    // The reader opens the disk read-only and closes it when it goes.
    CRawDiskReader reader;
    if (!reader.Open(path)) {
        const QString text = RawAccessFailureMessage(reader.LastFailure());
        if (!text.isEmpty()) {
            if (report)
                report(text);
            else
                ShowMessageBox(text, QCoreApplication::applicationName());
        }
        return false;
    }
    const int64_t size = static_cast<int64_t>(reader.DiskSize());
    reader.Close();
    return size > 0;
}

bool IsRemovableDriveRoot(const std::string& pathIn, const std::string& sysRoot, const std::string& mountInfoPath)
{
    if (pathIn.empty())
        return false;
    const std::string path = StripTrailingSlash(pathIn);
    struct stat st = {};
    struct stat up = {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    const std::string parent = path == "/" ? path : path + "/..";
    if (::stat(parent.c_str(), &up) != 0)
        return false;
    const bool fsRoot = st.st_dev == up.st_dev && st.st_ino == up.st_ino;
    if (!fsRoot && st.st_dev == up.st_dev && !IsListedMountPoint(path, mountInfoPath))
        return false; // a folder inside a file system, not the root of one

    std::string device;
    std::string disk;
    if (!FolderToBlockDevice(path, &device, nullptr, sysRoot, mountInfoPath))
        return false;
    if (!PartitionToWholeDisk(device, &disk, nullptr, sysRoot))
        return false;
    const std::string name = fs::path(disk).filename().string();
    if (name.empty() || name == "." || name == "..")
        return false;
    // SD slots are removable whatever their flag says.
    if (name.rfind("mmcblk", 0) == 0)
        return true;
    return ReadFirstLine(fs::path(sysRoot) / "class" / "block" / name / "removable") == "1";
}

std::vector<std::string> RemovableMountPoints(const std::string& sysRoot, const std::string& mountInfoPath)
{
    std::vector<std::string> removable;
    for (const ListedMount& mount : ListedMounts(mountInfoPath)) {
        // Only what a device holds: a network or virtual file system is never a drive, and a
        // share that stopped answering must not hold the chooser up while it is looked at.
        if (mount.m_source.rfind("/dev/", 0) != 0 ||
            std::find(removable.begin(), removable.end(), mount.m_point) != removable.end())
            continue;
        if (IsRemovableDriveRoot(mount.m_point, sysRoot, mountInfoPath))
            removable.push_back(mount.m_point);
    }
    return removable;
}

QString LastChosenPath()
{
    return QSettings(ChooserStateFile(), QSettings::IniFormat).value(QStringLiteral("last")).toString();
}

QString SpecialFolderPath(int csidl)
{
    switch (csidl) {
    case 0x05: // documents
        return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    case 0x10: // desktop folder
        return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    case 0x11: // the drives: the whole file system
        return QStringLiteral("/");
    case 0x28: // the user's profile
        return QDir::homePath();
    default:
        return QString();
    }
}

QString PathToPidl(const QString& path)
{
    if (path.isEmpty())
        return QString();
    const QFileInfo info(path);
    if (!info.exists() || !info.isDir())
        return QString();
    return QDir::cleanPath(info.absoluteFilePath());
}

// ---------------------------------------------------------------------------------------------
// CFolderBrowser

CFolderBrowser::CFolderBrowser(CDirectoryDialog* chooser, QWidget* parent)
    : QFileDialog(parent), m_chooser(chooser)
{
    // Qt's own dialog: the desktop's could not hold OK back for a card that cannot be read. The
    // media are only read: no new folders, renames or deletes.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setOption(QFileDialog::ReadOnly, true);
    setFileMode(QFileDialog::Directory);
    setNameFilters({QStringLiteral("カードイメージ (*.img *.dd *.raw *.bin)"), QStringLiteral("すべてのファイル (*)")});
    const QString title = chooser != nullptr ? chooser->Title() : QString();
    setWindowTitle(title.isEmpty() ? QStringLiteral("フォルダの参照") : title);
    setLabelText(QFileDialog::FileName, QStringLiteral("フォルダ/ファイル:"));

    // OK is ours alone: the dialog's own accept button follows rules of its own (folders only in
    // this mode), so it is replaced.
    if (auto* buttons = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))) {
        buttons->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        m_ok = buttons->button(QDialogButtonBox::Ok);
        m_ok->setObjectName(QStringLiteral("ok"));
        m_ok->setDefault(true);
        buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancel"));
        for (QAbstractButton* button : buttons->buttons())
            button->setIcon(QIcon());
    }

    // Qt keeps the side bar in the settings every Qt program's file dialog shares: ours, with
    // this moment's cards, is put back to what was there when the browser goes.
    m_sharedPlaces = sidebarUrls();
    QList<QUrl> places{QUrl::fromLocalFile(QDir::homePath())};
    if (chooser != nullptr && chooser->Hooks().removableMounts)
        for (const std::string& mount : chooser->Hooks().removableMounts())
            places.append(QUrl::fromLocalFile(QString::fromStdString(mount)));
    places.append(QUrl(QStringLiteral("file:"))); // the whole file system
    setSidebarUrls(places);
    // Wide enough for the places' names (a card's label can be long).
    if (auto* sidebar = findChild<QListView*>(QStringLiteral("sidebar")))
        sidebar->setMinimumWidth(sidebar->sizeHintForColumn(0) + 2 * sidebar->frameWidth() + 4);

    // The choice changes with the path field, the selection and the folder shown. The dialog's
    // own handlers run first (they were connected first), so the choice read here is current; a
    // change of folder is read once the dialog has finished showing it.
    m_pathField = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (m_pathField != nullptr)
        connect(m_pathField, &QLineEdit::textChanged, this, [this] { OnChoiceChanged(); });
    // Both views of the items (list and details) share this selection.
    if (auto* list = findChild<QListView*>(QStringLiteral("listView"))) {
        m_selection = list->selectionModel();
        connect(m_selection, &QItemSelectionModel::selectionChanged, this, [this] { OnChoiceChanged(); });
    }
    connect(this, &QFileDialog::directoryEntered, this, [this] { OnChoiceChanged(); });
    if (auto* model = findChild<QFileSystemModel*>())
        connect(model, &QFileSystemModel::rootPathChanged, this, [this] { OnChoiceChanged(); }, Qt::QueuedConnection);

    BrowseFolderCallback(this, BFFM_INITIALIZED, QString(), m_chooser);
    OnChoiceChanged();
}

CFolderBrowser::~CFolderBrowser()
{
    setSidebarUrls(m_sharedPlaces);
}

bool CFolderBrowser::SelectPath(const QString& path)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return false;
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QFileInfo info(clean);
    if (m_selection != nullptr)
        m_selection->clearSelection();
    setDirectory(info.isRoot() ? clean : info.absolutePath());
    // Through the path field, as typed: the dialog selects the item it names.
    if (m_pathField != nullptr)
        m_pathField->setText(info.isRoot() ? QString() : info.fileName());
    OnChoiceChanged();
    return SelectedPath() == clean;
}

QString CFolderBrowser::SelectedPath() const
{
    // The path field names the choice: the dialog writes a selected item's name there, and a
    // typed path may lead elsewhere than the selection the field's completion left behind.
    QString path = m_pathField != nullptr ? m_pathField->text() : QString();
    if (path.isEmpty()) {
        path = selectedFiles().value(0); // the selected item, else the folder shown
    } else if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/"))) {
        path.replace(0, 1, QDir::homePath());
    } else if (QDir::isRelativePath(path)) {
        path = directory().absoluteFilePath(path);
    }
    return path.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QString CFolderBrowser::SelectedDisplayName() const
{
    const QFileInfo info(SelectedPath());
    return info.isRoot() ? info.filePath() : info.fileName();
}

void CFolderBrowser::EnableOk(bool enable)
{
    m_okAllowed = enable;
    if (m_ok != nullptr)
        m_ok->setEnabled(enable);
}

void CFolderBrowser::OnChoiceChanged()
{
    const QString path = SelectedPath();
    if (path == m_judged)
        return;
    m_judged = path;
    // What can be chosen at all: a folder, a card image or the card's device.
    EnableOk(!path.isEmpty() && (QFileInfo(path).isDir() || IsCardImageOrDevice(path)));
    BrowseFolderCallback(this, BFFM_SELCHANGED, path, m_chooser);
}

void CFolderBrowser::accept()
{
    OnChoiceChanged();
    if (IsOkEnabled()) {
        QDialog::accept();
        return;
    }
    const QString path = SelectedPath();
    if (!path.isEmpty() && !QFileInfo::exists(path))
        BrowseFolderCallback(this, BFFM_VALIDATEFAILED, path, m_chooser);
}

// ---------------------------------------------------------------------------------------------
// BrowseFolderCallback

int BrowseFolderCallback(CFolderBrowser* browser, int message, const QString& path, CDirectoryDialog* chooser)
{
    if (browser == nullptr || chooser == nullptr)
        return 0;
    FolderChooserHooks& hooks = chooser->Hooks();
    switch (message) {
    case BFFM_INITIALIZED: {
        // The folder asked for, else the last choice; else where removable drives are mounted
        // (or the root asked for), else home.
        if (!chooser->InitialPath().isEmpty() && browser->SelectPath(chooser->InitialPath()))
            return 0;
        if (browser->SelectPath(LastChosenPath()))
            return 0;
        QString start = chooser->RootPath();
        if (start.isEmpty() && hooks.removableMounts) {
            const std::vector<std::string> mounts = hooks.removableMounts();
            if (!mounts.empty())
                start = QFileInfo(QString::fromStdString(mounts.front())).absolutePath();
        }
        browser->setDirectory(start.isEmpty() ? QDir::homePath() : start);
        return 0;
    }
    case BFFM_SELCHANGED: {
        if (path.isEmpty())
            return 0;
        const std::string local = path.toStdString();
        if (hooks.isRemovableRoot && hooks.isRemovableRoot(local)) {
            const bool readable = hooks.probe ? hooks.probe(local) : false;
            browser->EnableOk(readable);
        }
        return 0;
    }
    case BFFM_VALIDATEFAILED:
        if (hooks.message)
            hooks.message(QString::fromUtf8(kInvalidNameText), QString::fromUtf8(kErrorCaption));
        return 1;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------------------------
// CDirectoryDialog

CDirectoryDialog::CDirectoryDialog(QWidget* owner, FolderChooserHooks hooks)
    : m_owner(owner != nullptr ? owner : QApplication::activeWindow()), m_hooks(std::move(hooks))
{
}

void CDirectoryDialog::SetTitle(const char* text)
{
    m_title = text != nullptr ? QString::fromUtf8(text) : QString();
}

bool CDirectoryDialog::SetRootPath(const QString& path)
{
    if (path.isEmpty()) {
        m_root.clear();
        return true;
    }
    m_root = PathToPidl(path);
    return !m_root.isEmpty();
}

bool CDirectoryDialog::SetRootFolder(int csidl)
{
    if (csidl == 0) {
        m_root.clear();
        return true;
    }
    m_root = PathToPidl(SpecialFolderPath(csidl));
    return !m_root.isEmpty();
}

bool CDirectoryDialog::SetInitialPath(const QString& path)
{
    if (path.isEmpty()) {
        m_initial.clear();
        return true;
    }
    m_initial = PathToPidl(path);
    return !m_initial.isEmpty();
}

bool CDirectoryDialog::SetInitialFolder(int csidl)
{
    if (csidl == 0) {
        m_initial.clear();
        return true;
    }
    m_initial = PathToPidl(SpecialFolderPath(csidl));
    return !m_initial.isEmpty();
}

int CDirectoryDialog::DoModal()
{
    int result = IDCANCEL;
    {
        CFolderBrowser browser(this, m_owner);
        const int answer = runBrowser ? runBrowser(browser) : browser.exec();
        if (answer == QDialog::Accepted) {
            m_path = browser.SelectedPath();
            m_displayName = browser.SelectedDisplayName();
            // Nothing chosen is no choice: an empty path would later be taken for the file-system
            // root once names are joined to it.
            result = m_path.isEmpty() ? IDCANCEL : IDOK;
        }
    }
    if (m_path.toUcs4().size() > kMaxPathChars) {
        if (m_hooks.message)
            m_hooks.message(QString::fromUtf8(kInvalidFolderText), QString::fromUtf8(kErrorCaption));
        return IDCANCEL;
    }
    if (result == IDOK)
        QSettings(ChooserStateFile(), QSettings::IniFormat).setValue(QStringLiteral("last"), m_path);
    return result;
}

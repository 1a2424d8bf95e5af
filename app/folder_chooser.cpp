#include "app/folder_chooser.h"

#include "app/prompts.h"

#include "platform/raw_device.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QTreeView>
#include <QVBoxLayout>

#include <sys/stat.h>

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

// Whether the path is listed as a mount point in the mount table.
bool IsListedMountPoint(const std::string& path, const std::string& mountInfoPath)
{
    std::ifstream in(mountInfoPath);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, majMin, root, mountPoint;
        if (!(fields >> id >> parent >> majMin >> root >> mountPoint))
            continue;
        // Blanks and the like are written as octal escapes; compare the plain form.
        std::string plain;
        for (size_t i = 0; i < mountPoint.size(); ++i) {
            if (mountPoint[i] == '\\' && i + 3 < mountPoint.size() && mountPoint[i + 1] >= '0' &&
                mountPoint[i + 1] <= '3' && mountPoint[i + 2] >= '0' && mountPoint[i + 2] <= '7' &&
                mountPoint[i + 3] >= '0' && mountPoint[i + 3] <= '7') {
                plain.push_back(static_cast<char>((mountPoint[i + 1] - '0') * 64 + (mountPoint[i + 2] - '0') * 8 +
                                                  (mountPoint[i + 3] - '0')));
                i += 3;
            } else {
                plain.push_back(mountPoint[i]);
            }
        }
        if (plain == path)
            return true;
    }
    return false;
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
    : QDialog(parent), m_chooser(chooser)
{
    setWindowTitle(QStringLiteral("フォルダの参照"));
    resize(360, 420);
    m_titleLabel = new QLabel(this);
    m_titleLabel->setWordWrap(true);
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setText(chooser != nullptr ? chooser->Title() : QString());

    m_model = new QFileSystemModel(this);
    m_model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    m_model->setReadOnly(true);
    const QString root = chooser != nullptr ? chooser->RootPath() : QString();
    m_model->setRootPath(root.isEmpty() ? QStringLiteral("/") : root);

    m_tree = new QTreeView(this);
    m_tree->setObjectName(QStringLiteral("tree"));
    m_tree->setModel(m_model);
    m_tree->setHeaderHidden(true);
    for (int c = 1; c < m_model->columnCount(); ++c)
        m_tree->hideColumn(c);
    if (!root.isEmpty())
        m_tree->setRootIndex(m_model->index(root));

    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("ok"));
    m_ok->setDefault(true);
    m_ok->setEnabled(false);
    m_cancel = new QPushButton(QStringLiteral("キャンセル"), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_titleLabel);
    layout->addWidget(m_tree, 1);
    layout->addLayout(buttons);

    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex&, const QModelIndex&) { OnCurrentChanged(); });

    BrowseFolderCallback(this, BFFM_INITIALIZED, QString(), m_chooser);
}

CFolderBrowser::~CFolderBrowser() = default;

bool CFolderBrowser::SelectPath(const QString& path)
{
    const QString clean = PathToPidl(path);
    if (clean.isEmpty())
        return false;
    const QModelIndex index = m_model->index(clean);
    if (!index.isValid())
        return false;
    m_tree->setCurrentIndex(index);
    m_tree->scrollTo(index);
    return true;
}

QString CFolderBrowser::SelectedPath() const
{
    const QModelIndex index = m_tree->currentIndex();
    return index.isValid() ? m_model->filePath(index) : QString();
}

QString CFolderBrowser::SelectedDisplayName() const
{
    const QModelIndex index = m_tree->currentIndex();
    return index.isValid() ? m_model->fileName(index) : QString();
}

void CFolderBrowser::EnableOk(bool enable)
{
    m_ok->setEnabled(enable);
}

bool CFolderBrowser::IsOkEnabled() const
{
    return m_ok->isEnabled();
}

void CFolderBrowser::OnCurrentChanged()
{
    // The tree's own rule first: only an existing folder can be chosen.
    const QString path = SelectedPath();
    EnableOk(!path.isEmpty() && QFileInfo(path).isDir());
    BrowseFolderCallback(this, BFFM_SELCHANGED, path, m_chooser);
}

// ---------------------------------------------------------------------------------------------
// BrowseFolderCallback

int BrowseFolderCallback(CFolderBrowser* browser, int message, const QString& path, CDirectoryDialog* chooser)
{
    if (browser == nullptr || chooser == nullptr)
        return 0;
    FolderChooserHooks& hooks = chooser->Hooks();
    switch (message) {
    case BFFM_INITIALIZED:
        if (!chooser->InitialPath().isEmpty())
            browser->SelectPath(chooser->InitialPath());
        return 0;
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
    return result;
}

#pragma once
// The folder chooser: Qt's file dialog, in which the user picks the folder, drive or card image
// that holds a medium. It opens where the user's media are: the last choice selected, the home
// folder and the mount points of removable drives in its side bar, a path field for a typed path,
// and the card image files (a dd copy stands for the card) among the folders. Choosing the root of
// a removable drive checks at once that its disk can be read raw (read-only) and allows OK only
// when it can, so a card we cannot read is refused before anything else looks at it; the user is
// told why with a diagnostic code.
//
// CDirectoryDialog is built on the caller's stack for one choice: set the title (and, where
// wanted, flags, root and initial folder), DoModal, read Path().

#include "sources/raw_disk_reader.h"

#include <QFileDialog>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <string>
#include <vector>

class QItemSelectionModel;
class QLineEdit;
class QPushButton;
class CDirectoryDialog;

// What the chooser asks of the system; each may be replaced (tests, other front ends).
struct FolderChooserHooks {
    // True for the root folder of a mounted removable drive.
    std::function<bool(const std::string& path)> isRemovableRoot;
    // The raw-access probe of a removable drive root.
    std::function<bool(const std::string& path)> probe;
    // A modal message with an OK button.
    std::function<void(const QString& text, const QString& caption)> message;
    // The mount points of the removable drives, shown in the side bar.
    std::function<std::vector<std::string>()> removableMounts;
};
// The hooks that act on the real system.
FolderChooserHooks DefaultFolderChooserHooks();

// The text shown when a removable drive cannot be read raw: the fixed explanation followed by the
// stage code with the error number in lower-case hexadecimal, e.g. "(1:d)\n". Empty when nothing
// is to be shown (no failure, or a reader without a card).
QString RawAccessFailureMessage(const RawDriveFailure& failure);

// Whether the disk behind the drive root `path` can be read raw and holds a medium. One trailing
// slash is dropped first. A failure other than "no card" is told through `report` (the
// application's message box when empty) with its stage code. Opens nothing for writing.
bool ProbeRawDriveAccess(std::string path, const std::function<void(const QString&)>& report = {});

// Whether `path` is the root folder of a mounted file system whose whole disk is removable (a card
// reader, an SD slot). Sub-folders, fixed disks, network and virtual file systems are not.
bool IsRemovableDriveRoot(const std::string& path, const std::string& sysRoot = "/sys",
                          const std::string& mountInfoPath = "/proc/self/mountinfo");

// The mount points of the mount table that are removable drive roots (IsRemovableDriveRoot), in
// the table's order, each once. Only mounts of a device ("/dev/...") are looked at.
std::vector<std::string> RemovableMountPoints(const std::string& sysRoot = "/sys",
                                              const std::string& mountInfoPath = "/proc/self/mountinfo");

// The last path chosen in the chooser (kept in the configuration folder); empty when there is none.
QString LastChosenPath();

// The browser window of the chooser: Qt's own file dialog (never the desktop's, which could not
// keep the raw-access rule), read-only, with OK and Cancel. What OK chooses is the typed or
// selected item, or else the folder shown; OK is enabled only for an existing folder, card image
// or block device, and for a removable drive root only when its probe succeeded. Object names of
// the buttons: "ok", "cancel".
class CFolderBrowser : public QFileDialog {
public:
    CFolderBrowser(CDirectoryDialog* chooser, QWidget* parent);
    ~CFolderBrowser() override;

    // Shows the folder that holds `path` with `path` selected ("/" shows the root itself). False
    // when there is nothing at `path`.
    bool SelectPath(const QString& path);
    // The absolute, clean path OK would choose; empty when there is none.
    QString SelectedPath() const;
    QString SelectedDisplayName() const;
    void EnableOk(bool enable);
    bool IsOkEnabled() const { return m_okAllowed; }

    // Takes the choice only when OK allows it; a typed name that names nothing is told and the
    // browser stays open.
    void accept() override;

private:
    // Works out whether OK is allowed when the choice has changed.
    void OnChoiceChanged();

    CDirectoryDialog* m_chooser;
    QPushButton* m_ok = nullptr;
    QLineEdit* m_pathField = nullptr;
    QItemSelectionModel* m_selection = nullptr;
    bool m_okAllowed = false;
    QString m_judged; // the choice the OK state was worked out for
    QList<QUrl> m_sharedPlaces;
};

class CDirectoryDialog {
public:
    static constexpr int IDOK = 1;
    static constexpr int IDCANCEL = 2;
    static constexpr unsigned BIF_RETURNONLYFSDIRS = 0x1;
    static constexpr unsigned BIF_NEWDIALOGSTYLE = 0x40;
    // The longest chosen path that is accepted, in characters.
    static constexpr int kMaxPathChars = 240;

    // `owner` owns the browser window; null takes the application's active window.
    explicit CDirectoryDialog(QWidget* owner = nullptr, FolderChooserHooks hooks = DefaultFolderChooserHooks());
    virtual ~CDirectoryDialog() = default;
    CDirectoryDialog(const CDirectoryDialog&) = delete;
    CDirectoryDialog& operator=(const CDirectoryDialog&) = delete;

    // Runs the browser; IDOK with Path() set (and kept as the last choice), or IDCANCEL
    // (cancelled, nothing chosen, or a path longer than 240 characters, which is told to the user
    // and kept in Path()).
    virtual int DoModal();
    // Where the browser starts when there is neither an initial path nor a last choice; empty
    // leaves it to the removable drives and the home folder. False (and no root) for a path that
    // is not an existing folder.
    virtual bool SetRootPath(const QString& path);
    // The same by special-folder id: 0 none, 5 documents, 0x10 desktop, 0x11 the drives (the
    // file-system root), 0x28 the home folder. False (and no root) for other ids.
    virtual bool SetRootFolder(int csidl);
    virtual bool SetInitialPath(const QString& path);
    virtual bool SetInitialFolder(int csidl);
    virtual void SetTitle(const char* text);
    void SetTitle(const QString& text) { m_title = text; }
    virtual void SetFlags(unsigned flags) { m_flags = flags; }
    virtual void UseNewStyle() { m_flags |= BIF_NEWDIALOGSTYLE; }

    const QString& Path() const { return m_path; }
    const QString& DisplayName() const { return m_displayName; }
    const QString& Title() const { return m_title; }
    unsigned Flags() const { return m_flags; }
    const QString& RootPath() const { return m_root; }
    const QString& InitialPath() const { return m_initial; }
    FolderChooserHooks& Hooks() { return m_hooks; }

    // Runs the browser window (exec by default); tests drive it here instead.
    std::function<int(CFolderBrowser& browser)> runBrowser;

private:
    unsigned m_flags = BIF_RETURNONLYFSDIRS;
    QString m_title;
    QWidget* m_owner;
    QString m_root;    // empty: start by the removable drives or at home
    QString m_initial; // empty: the last choice selected at first
    QString m_path;
    QString m_displayName;
    FolderChooserHooks m_hooks;
};

// Browser events handed to BrowseFolderCallback.
enum BrowseFolderMessage {
    BFFM_INITIALIZED = 1,
    BFFM_SELCHANGED = 2,
    BFFM_VALIDATEFAILED = 3,
};

// Reacts to the browser: selects the initial folder (else the last choice) when it opens, probes a
// chosen removable drive root and allows OK by the result, tells the user about a typed name that
// names nothing.
// 1 keeps the browser open after a failed validation, 0 otherwise.
int BrowseFolderCallback(CFolderBrowser* browser, int message, const QString& path, CDirectoryDialog* chooser);

// The path of a special folder (see SetRootFolder); empty when there is none.
QString SpecialFolderPath(int csidl);
// The absolute, clean form of an existing folder; empty otherwise.
QString PathToPidl(const QString& path);

// Opening a medium: the open command, the folder test, the card password gate, clearing what
// belonged to the previous medium and the list job; and what the user is told when a medium is
// refused. The medium is only ever read.

#include "app/main_window.h"

#include "app/folder_chooser.h"
#include "app/folder_scan.h"
#include "app/password_dialog.h"
#include "app/progress_dialog.h"
#include "app/prompts.h"
#include "app/seek_bar.h"
#include "sources/raw_disk_reader.h"
#include "sources/source_types.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cerrno>

namespace {

const char kChooseTitle[] = "SDカードまたは、バックアップフォルダを選択してください";
const char kErrorCaption[] = "エラー";
const char kNotValidText[] = "有効なドライブまたはフォルダではありません。";
const char kNotCardText[] = "有効なSDカードではありません。";
const char kWrongPasswordText[] = "パスワードが間違っています。";
const char kInvalidFolderText[] = "無効なフォルダです。別のフォルダを選択してください。";
const char kNoRecordingsText[] = "記録データが見つかりませんでした。";
const char kCardUnreadableText[] = "SDカードの記録データを読み込めませんでした。";
// Said after the raw-access failure when the user may not read the card's block device.
const char kAccessHintText[] =
    "\nカードのブロックデバイスを読み取る権限がありません(読み取りだけで、書き込みはしません)。"
    "ユーザを disk グループに加える(sudo usermod -aG disk ユーザ名、再ログイン後に有効)か、"
    "カードリーダーに読み取り権限を与える udev ルールを置いてください。";

QString Utf8(const char* text)
{
    return QString::fromUtf8(text);
}

// The raw-access failure as the user reads it; empty when there is nothing to say.
QString RawAccessText(const RawDriveFailure& failure)
{
    QString text = RawAccessFailureMessage(failure);
    if (!text.isEmpty() && (failure.error == EACCES || failure.error == EPERM))
        text += Utf8(kAccessHintText);
    return text;
}

// The chooser's raw-access probe of a removable drive root, telling the user how to get read
// access when the device may not be read.
bool ProbeCardAccess(std::string path)
{
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    CRawDiskReader reader;
    if (!reader.Open(path)) {
        const QString text = RawAccessText(reader.LastFailure());
        if (!text.isEmpty())
            ShowPrompt(nullptr, text, QCoreApplication::applicationName());
        return false;
    }
    const bool hasMedium = reader.DiskSize() > 0;
    reader.Close();
    return hasMedium;
}

FolderChooserHooks OpenChooserHooks()
{
    FolderChooserHooks hooks = DefaultFolderChooserHooks();
    hooks.probe = ProbeCardAccess;
    return hooks;
}

QString CardOpenFailureText(const CRecordStore& store)
{
    const char* why = nullptr;
    switch (store.m_cardOpenFailure) {
    case CardOpenFailure::NoDrive: {
        const QString text = RawAccessText(store.m_rawDriveFailure);
        if (!text.isEmpty())
            return text;
        why = "カードのディスクを開けません";
        break;
    }
    case CardOpenFailure::Unreadable: why = "読み取りエラー"; break;
    case CardOpenFailure::NoPartitionTable: why = "パーティションテーブルがありません"; break;
    case CardOpenFailure::TooFewPartitions: why = "パーティションが足りません"; break;
    case CardOpenFailure::PartitionRefused: why = "記録用のパーティションではありません"; break;
    case CardOpenFailure::BadLayout: why = "管理領域の配置が正しくありません"; break;
    case CardOpenFailure::ChecksumMismatch: why = "管理情報のチェックサムが一致しません"; break;
    case CardOpenFailure::NoReader:
    case CardOpenFailure::None: return QString();
    }
    return Utf8(kCardUnreadableText) + QStringLiteral("\n(") + Utf8(why) + QStringLiteral(")");
}

} // namespace

void CTarnwick_MFCDlg::OnOpenDataFolder()
{
    StopPlaybackForOpen();
    CFolderScan scan;
    CDirectoryDialog chooser(this, OpenChooserHooks());
    if (m_runChooser)
        chooser.runBrowser = m_runChooser;
    const uint8_t found = scan.BrowseAndClassify(Utf8(kChooseTitle), chooser);
    if (found == CFolderScan::SCAN_CANCELLED)
        return;
    if (found != CFolderScan::SCAN_FOUND) {
        ShowPrompt(this, Utf8(kNotValidText), Utf8(kErrorCaption));
        CloseSource();
        return;
    }
    OpenScannedMedium(scan);
}

void CTarnwick_MFCDlg::OpenMediumPath(const QString& path)
{
    if (RefusedWhileJobEnds(300))
        return;
    StopPlaybackForOpen();
    // The same checks the chooser makes of a choice: an absolute path of limited length, and a
    // removable drive's root only when its disk can be read.
    const QString clean = path.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (clean.toUcs4().size() > CDirectoryDialog::kMaxPathChars) {
        ShowPrompt(this, Utf8(kInvalidFolderText), Utf8(kErrorCaption));
        return;
    }
    const FolderChooserHooks hooks = OpenChooserHooks();
    const std::string local = clean.toStdString();
    if (!local.empty() && hooks.isRemovableRoot(local) && !hooks.probe(local))
        return;
    CFolderScan scan;
    if (scan.Classify(local, hooks.isRemovableRoot) != CFolderScan::SCAN_FOUND) {
        ShowPrompt(this, Utf8(kNotValidText), Utf8(kErrorCaption));
        CloseSource();
        return;
    }
    OpenScannedMedium(scan);
}

void CTarnwick_MFCDlg::StopPlaybackForOpen()
{
    KillPlayTimer();
    m_playState = 0;
    m_audio.Stop();
    m_speedLabel.clear();
    SetControlText(1031, m_speedLabel);
    // The camera windows close before the choice, whatever it is: the medium they show may be
    // closed by it.
    CloseSeparateWindows();
}

void CTarnwick_MFCDlg::OpenScannedMedium(CFolderScan& scan)
{
    const uint8_t oldArea = m_recordingFormat & 0x0F;
    const uint32_t oldFlags = m_deviceFlags;
    // A card whose disk may not be read is told so, with how to get read access, before its
    // password check would call it no card at all.
    if (scan.m_kind == SOURCE_RAW_CARD) {
        CRawDiskReader disk;
        if (!disk.Open(scan.m_path)) {
            const QString text = RawAccessText(disk.LastFailure());
            if (!text.isEmpty()) {
                ShowPrompt(this, text, Utf8(kErrorCaption));
                CloseSource();
                return;
            }
        }
    }
    if (CheckCardPassword(scan) != 1)
        return;

    ClearPreviousMedium();
    RestoreListControls(oldArea, oldFlags);

    int result = 0;
    {
        CComProgDLG progress;
        progress.PrepareListJob(&m_dataSet, scan.JobSource(), &m_driveReader);
        result = RunJob(progress);
    }
    if (result != 1) {
        TellListJobFailure(scan, result);
        return;
    }
    SetupAfterOpen(scan.m_family);
    if (m_sourceOpen == 0 && ListCount(1) == 0 && ListCount(2) == 0 && ListCount(4) == 0)
        ShowPrompt(this, Utf8(kNoRecordingsText), Utf8(kErrorCaption));
    update();
}

int CTarnwick_MFCDlg::CheckCardPassword(const CFolderScan& scan)
{
    bool ask = false;
    if (scan.m_family == SF_BLOCK_STREAM && scan.m_kind == SOURCE_RAW_CARD)
        // The card that is open now is not asked for again.
        ask = !(scan.m_path == m_dataSet.GetSourcePath() && m_dataSet.m_store.m_kind == SOURCE_RAW_CARD);
    else if (scan.m_family == SF_CHANNEL_FOLDER)
        ask = true;
    if (!ask)
        return 1;

    CPasswdDLG dialog(this);
    switch (dialog.ReadStoredPassword(scan.m_path, scan.m_family)) {
    case STORED_PASSWORD_UNREADABLE:
        ShowPrompt(this, Utf8(kNotCardText) + QString::fromStdString(dialog.m_diagnostic), Utf8(kErrorCaption));
        CloseSource();
        return 0;
    case STORED_PASSWORD_SET:
        if (dialog.DoModal() == CPasswdDLG::kResultCancel)
            return 2;
        if (!dialog.CompareEntry()) {
            ShowPrompt(this, Utf8(kWrongPasswordText), Utf8(kErrorCaption));
            CloseSource();
            return 0;
        }
        return 1;
    default:
        return 1;
    }
}

void CTarnwick_MFCDlg::ClearPreviousMedium()
{
    m_removalReported = 0;
    m_showTriggerMarks = 0;
    m_speedFromPulse = 0;
    m_audio.StopAndClose();
    CloseSourceData();
    // Its lists are gone with it: until the new lists are set up no medium is open. (A loaded
    // recording's controls are put away by the set-up, or by the close when the open fails.)
    m_sourceOpen = 0;
    if (auto* seek = ControlAs<CPSliderCtrl>(1040))
        seek->ClearMarks();
    TearDownRenderers(true, true);
    m_viewMode = 1;
    m_mainCameraSel = 0;
    m_subInMainPane = 0;
}

void CTarnwick_MFCDlg::RestoreListControls(uint8_t oldArea, uint32_t oldFlags)
{
    if (oldArea == AREA_LOG) {
        ApplyFamilyListLayout(oldFlags);
        SetShown({1010}, true);
        SetShown({6000, 6100, 6102, 6101}, false);
        SetEnabled({6020}, false);
        SetShown({6020}, false);
        SetShown({1050, 4000}, true);
        SetShown({6010, 6200, 6201, 6202, 6203, 6204, 6500, 6501, 6510, 6511, 6512, 6400, 6410, 6411, 6412, 6420,
                  6110, 6111, 6112, 6120, 6121, 6122, 6123, 6124, 6125, 6126, 6127, 6128, 6129, 6300, 6310, 6311,
                  6312, 6313, 6320, 6140, 6141, 6142, 6143, 6144, 6145},
                 false);
    } else {
        SetShown({1010}, true);
        SetShown({1011, 3020, 3021, 3022, 3023, 3024, 3034, 3025, 1185, 1189}, false);
    }
    if (m_map.IsPageLoaded())
        m_map.ShowView(false);
    SetShown({1062}, false);
    m_sidePaneState &= static_cast<uint8_t>(~0x03);
    SetShown({1072}, false);
}

void CTarnwick_MFCDlg::TellListJobFailure(const CFolderScan& scan, int result)
{
    // What to say is read from the store before the close forgets it (not while a late worker
    // still fills it). A cancel says nothing; a removal was told by the removal.
    QString text;
    if (result != 2 && result != 4) {
        if (scan.m_kind == SOURCE_RAW_CARD && !JobStillEnding())
            text = CardOpenFailureText(m_dataSet.m_store);
        if (text.isEmpty())
            text = Utf8(kNoRecordingsText);
    }
    CloseSource();
    if (!text.isEmpty())
        ShowPrompt(this, text, Utf8(kErrorCaption));
}

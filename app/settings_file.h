#pragma once
// The program's settings between runs (qelt.ini, read at start and rewritten at close), the
// optional customisation file of an installation (qemo.ini, only read) and the data folder.
//
// qelt.ini lives in the per-user configuration folder (the program folder is read-only), is UTF-8
// with the historical line format "[KEY] value" and CR LF line ends, and is replaced atomically so
// that a crash or a full disk never leaves half a file. Both files can be edited by hand, so every
// value is read defensively: a line that cannot be used is skipped and the value keeps what it had;
// nothing is ever reported.
//
// The main window keeps the values in its own members. It fills an ST_SHELL_SETTINGS from them
// (the defaults below are its construction values), lets the readers change it, copies it back and
// hands the view-transform and graph parts on with ApplySettingsToViews. At close it fills the
// structure again (CollectViewSettings for the view-transform and graph parts) and writes it.

#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>

class CGraphSeries;
class CViewTransform;

struct ST_SHELL_SETTINGS {
    // [WPos]. Reading: m_moveWindow is set when the stored top-left corner lies on the virtual
    // desktop; the window then moves there and keeps its size. Writing: the window's rectangle.
    QRect m_windowRect;
    bool m_moveWindow = false;

    uint8_t m_subCorner = 0;            // [SPos] corner 0..3 of camera 2's inset picture
    QString m_dataFolder;               // [IDir]
    int32_t m_volume = 33;              // [SVol] volume knob position 8..58
    uint8_t m_muted = 0;                // [Mute]; when a read sets it the window shows the mute
                                        // button on and silences the audio player
    uint8_t m_speedPulsePref = 0;       // [SPVM]
    uint8_t m_graphScaleLevel = 2;      // [GVSz] 1..4
    uint8_t m_packedCodes = 0;          // [RSTS] stored orientation codes, one nibble a camera
    int32_t m_angle = 0;                // [RAng] stored angle of camera 1
    int32_t m_subAngle = 0;             //        and of camera 2
    uint8_t m_dragTool = 0x81;          // [MMod] tool in the low five bits
    uint8_t m_mapFlags = 1;             // [GMPV] bit 0: map display wanted
    uint8_t m_projModes = 0;            // [AVCV] ProjectionMode, camera 1 low nibble
    uint32_t m_eventFilter = 0xFFFFFFFFu; // [EVTF]
    int32_t m_separatePos[4] = {};      // [AWVP] x, y of camera 1's window, then of camera 2's
    QString m_uploadText;               // [UPLD] kept only
    uint16_t m_camH = 200;              // [CamH] kept only

    // Which of the view-transform keys the last read met; ApplySettingsToViews passes only these.
    bool m_hasPackedCodes = false;
    bool m_hasAngles = false;

    // qemo.ini
    uint32_t m_menuMask = 0xFFFFFFFFu;  // [MENU] Tools-menu items kept
    QString m_deviceImagePath;          // [VIMG] absolute path of the device picture, or empty
};

// Lines are cut at this many characters; a longer line is handled cut and ends the reading.
constexpr int kSettingsLineLimit = 259;
// Bytes of a settings or customisation file that are looked at; the rest is ignored.
constexpr qint64 kSettingsFileByteLimit = 1 << 20;

// <configuration folder>/qelt.ini.
QString SettingsFilePath();
// The qemo.ini of the program folder, else the one of the configuration folder, else empty.
// The folder it lies in is returned in *baseFolder: [VIMG] paths are relative to it.
QString CustomisationFilePath(QString* baseFolder);
// The user's documents folder + "/Kestrion/Lumetra/" (empty when there is no documents folder).
QString DefaultDataFolder();

// Reads qelt.ini into s. A missing or unreadable file changes nothing. virtualScreen is the size
// of the virtual desktop: stored window positions off it are not used. True when the file was read.
bool ReadSettingsFile(const QString& path, ST_SHELL_SETTINGS& s, QSize virtualScreen);

// Reads qemo.ini into s; [VIMG] is resolved in baseFolder and must name an existing file inside
// it. True when the file was read.
bool ReadCustomisationFile(const QString& path, const QString& baseFolder, ST_SHELL_SETTINGS& s);

// When dataFolder is empty or does not exist and documentsFolder is known, dataFolder becomes
// documentsFolder + "/Kestrion/Lumetra/", whose two levels are created when missing (a failure is
// ignored). True when dataFolder was replaced.
bool SecureDataFolder(QString& dataFolder, const QString& documentsFolder);

// The three start-up steps with the standard locations: qelt.ini, qemo.ini, data folder.
void LoadShellSettings(ST_SHELL_SETTINGS& s, QSize virtualScreen);

// Passes the graph level (always: the caller fills it from the graph or leaves the default 2) and
// the stored orientation codes and angles that the read met on to the graph and the view transform.
void ApplySettingsToViews(const ST_SHELL_SETTINGS& s, CViewTransform& viewTransform, CGraphSeries& graph);

// Before writing: when recordings are loaded the view transform first stores its current codes
// and angles (StoreAndReset); then the stored codes, angles and the graph level are copied into s.
void CollectViewSettings(ST_SHELL_SETTINGS& s, CViewTransform& viewTransform, const CGraphSeries& graph,
                         bool loaded);

// The complete file text that WriteSettingsFile writes (UTF-8, CR LF).
QByteArray FormatSettingsFile(const ST_SHELL_SETTINGS& s);
// Replaces the file at path (creating its folder) atomically. Temporary files of an earlier write
// that was interrupted (the file's name, ".", six letters or digits) are removed first. False when
// nothing was written; callers ignore it, the next start then reads the old file or none.
bool WriteSettingsFile(const QString& path, const ST_SHELL_SETTINGS& s);

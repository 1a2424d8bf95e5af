#include "app/settings_file.h"

#include "playback/graph_series.h"
#include "render/view_transform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>

#include <cstdio>
#include <limits>
#include <string_view>
#include <vector>

namespace {

bool IsContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Characters of UTF-8 text (every byte that does not continue a sequence starts one, so damaged
// text is still counted, and counted finitely).
int CountCharacters(std::string_view text)
{
    int n = 0;
    for (char c : text)
        if (!IsContinuationByte(c))
            ++n;
    return n;
}

// Byte offset just after the first `count` characters (the whole text when it is shorter).
size_t OffsetAfterCharacters(std::string_view text, int count)
{
    size_t i = 0;
    int seen = 0;
    while (i < text.size()) {
        if (!IsContinuationByte(text[i])) {
            if (seen == count)
                return i;
            ++seen;
        }
        ++i;
    }
    return i;
}

// The lines of a file as the settings readers see them: line ends (LF or CR LF) removed, a line of
// more than kSettingsLineLimit characters cut there and made the last line. At most
// kSettingsFileByteLimit bytes are read; a path that is not a regular file (a folder, a pipe that
// would block, a device) reads as no file.
bool ReadSettingsLines(const QString& path, std::vector<std::string>& lines)
{
    lines.clear();
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = file.read(kSettingsFileByteLimit);
    std::string_view rest(data.constData(), static_cast<size_t>(data.size()));
    // Cut off at the limit: the last line is incomplete and is dropped rather than read short
    // (a single line that long is cut at the line limit below anyway).
    if (data.size() == kSettingsFileByteLimit && !file.atEnd()) {
        const size_t nl = rest.rfind('\n');
        if (nl != std::string_view::npos)
            rest = rest.substr(0, nl + 1);
    }
    if (rest.substr(0, 3) == "\xEF\xBB\xBF") // a byte-order mark left by an editor
        rest.remove_prefix(3);
    while (!rest.empty()) {
        const size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (CountCharacters(line) > kSettingsLineLimit) {
            lines.emplace_back(line.substr(0, OffsetAfterCharacters(line, kSettingsLineLimit)));
            break;
        }
        lines.emplace_back(line);
    }
    return true;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Decimal conversion: leading blanks, an optional sign, digits up to the first other character;
// 0 without digits; beyond the 32-bit range the largest or smallest value.
int32_t ParseInt(std::string_view s)
{
    size_t i = 0;
    while (i < s.size() && IsBlank(s[i]))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        negative = s[i++] == '-';
    int64_t v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        v = v * 10 + (s[i] - '0');
        if (v > int64_t(std::numeric_limits<int32_t>::max()) + 1)
            v = int64_t(std::numeric_limits<int32_t>::max()) + 1;
    }
    if (negative)
        return static_cast<int32_t>(-v);
    return v > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                   : static_cast<int32_t>(v);
}

// Unsigned 32-bit decimal conversion as the C library's strtoul on a 32-bit long: an overflow
// gives all bits set, a minus sign negates.
uint32_t ParseUInt32(std::string_view s)
{
    size_t i = 0;
    while (i < s.size() && IsBlank(s[i]))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        negative = s[i++] == '-';
    uint64_t v = 0;
    bool overflow = false;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        v = v * 10 + static_cast<uint64_t>(s[i] - '0');
        if (v > 0xFFFFFFFFu) {
            overflow = true;
            v = 0xFFFFFFFFu;
        }
    }
    if (overflow)
        return 0xFFFFFFFFu;
    const uint32_t u = static_cast<uint32_t>(v);
    return negative ? 0u - u : u;
}

uint8_t LowByte(int32_t v)
{
    return static_cast<uint8_t>(static_cast<uint32_t>(v) & 0xFF);
}

// The value of a line: the text after its seventh character (key, brackets and the blank).
std::string_view ValueOf(std::string_view line)
{
    const size_t at = OffsetAfterCharacters(line, 7);
    return line.substr(at);
}

// The n comma-separated numbers after the first ']' (a missing number reads as 0).
void ParseNumberList(std::string_view line, int32_t* out, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = 0;
    const size_t bracket = line.find(']');
    if (bracket == std::string_view::npos)
        return;
    std::string_view rest = line.substr(bracket + 1);
    for (int i = 0; i < n; ++i) {
        const size_t comma = rest.find(',');
        out[i] = ParseInt(rest.substr(0, comma));
        if (comma == std::string_view::npos)
            break;
        rest = rest.substr(comma + 1);
    }
}

// Text values must be clean UTF-8 without NUL bytes; anything else leaves the value as it was
// (an old file in the legacy code page would otherwise turn into a wrong path).
bool DecodeText(std::string_view bytes, QString* out)
{
    if (bytes.find('\0') != std::string_view::npos)
        return false;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (decoder.hasError())
        return false;
    *out = std::move(text);
    return true;
}

int32_t NormaliseStoredAngle(int32_t a)
{
    if (a < 0)
        return 0;
    if (a > 360)
        return a % 360;
    return a;
}

// ProjectionMode nibbles that name a projection; 8 and 11 to 13 name none.
uint8_t KnownProjection(uint8_t nibble)
{
    return (nibble <= 7 || nibble == 9 || nibble == 10 || nibble == 14 || nibble == 15) ? nibble : 0;
}

bool OnVirtualScreen(int32_t v, int32_t extent)
{
    return v >= 0 && v < extent;
}

void HandleSettingsLine(std::string_view line, ST_SHELL_SETTINGS& s, QSize screen)
{
    if (line.size() < 6)
        return;
    const std::string_view key = line.substr(0, 6);
    const std::string_view value = ValueOf(line);
    if (key == "[WPos]") {
        int32_t v[4];
        ParseNumberList(line, v, 4);
        if (v[0] > 0 && v[0] < screen.width() && v[1] > 0 && v[1] < screen.height()) {
            s.m_windowRect = QRect(v[0], v[1], s.m_windowRect.width(), s.m_windowRect.height());
            s.m_moveWindow = true;
        }
    } else if (key == "[SPos]") {
        const uint8_t b = LowByte(ParseInt(value));
        s.m_subCorner = b > 3 ? 0 : b;
    } else if (key == "[IDir]") {
        DecodeText(value, &s.m_dataFolder);
    } else if (key == "[SVol]") {
        // The knob runs from 8 (silent) to 58; below 8 the knob would be drawn off the slider and
        // the volume sum 2 x v - 16 could overflow, so low values take the silent end.
        const int32_t v = ParseInt(value);
        s.m_volume = v > 58 ? 58 : (v < 8 ? 8 : v);
    } else if (key == "[Mute]") {
        s.m_muted = LowByte(ParseInt(value)) != 0 ? 1 : 0;
    } else if (key == "[SPVM]") {
        if (LowByte(ParseInt(value)) != 0)
            s.m_speedPulsePref = 1;
    } else if (key == "[GVSz]") {
        const uint8_t b = LowByte(ParseInt(value));
        if (b >= 1 && b <= 4)
            s.m_graphScaleLevel = b;
    } else if (key == "[RSTS]") {
        // The system stores only turn and mirror bits (0..7 a nibble); a zoom bit from a hand-edited
        // file would bring a picture back "zoomed" at scale one.
        s.m_packedCodes = LowByte(ParseInt(value)) & 0x77;
        s.m_hasPackedCodes = true;
    } else if (key == "[RAng]") {
        int32_t v[2];
        ParseNumberList(line, v, 2);
        s.m_angle = NormaliseStoredAngle(v[0]);
        s.m_subAngle = NormaliseStoredAngle(v[1]);
        s.m_hasAngles = true;
    } else if (key == "[MMod]") {
        const uint8_t b = LowByte(ParseInt(value));
        if (b == 4)
            s.m_dragTool = static_cast<uint8_t>((s.m_dragTool & 0xE0) | 2);
        else if (b != 0)
            s.m_dragTool = static_cast<uint8_t>((s.m_dragTool & 0xE0) | (b & 0x1F));
    } else if (key == "[GMPV]") {
        const uint8_t b = LowByte(ParseInt(value));
        s.m_mapFlags = (b == 1 || b == 2) ? 1 : 0;
    } else if (key == "[AVCV]") {
        const uint8_t b = LowByte(ParseInt(value));
        s.m_projModes = static_cast<uint8_t>(KnownProjection(b & 0x0F) | (KnownProjection(b >> 4) << 4));
    } else if (key == "[EVTF]") {
        uint32_t v = ParseUInt32(value);
        if ((v >> 16) == 0)
            v |= 0xFFFF0000u;
        s.m_eventFilter = v;
    } else if (key == "[AWVP]") {
        int32_t v[4];
        ParseNumberList(line, v, 4);
        // A window placed off the desktop could not be reached; such a coordinate takes 0.
        for (int i = 0; i < 4; ++i) {
            const int32_t extent = (i % 2 == 0) ? screen.width() : screen.height();
            s.m_separatePos[i] = OnVirtualScreen(v[i], extent) ? v[i] : 0;
        }
    } else if (key == "[UPLD]") {
        DecodeText(value, &s.m_uploadText);
    } else if (key == "[CamH]") {
        s.m_camH = static_cast<uint16_t>(static_cast<uint32_t>(ParseInt(value)) & 0xFFFF);
    }
}

// Bit of the Tools menu each single character of [MENU] keeps; 0 for none.
uint32_t MenuBitOf(char c)
{
    switch (c) {
    case '1': case '3': return 0x1;
    case '2': case '4': return 0x2;
    case '5': case 'H': return 0x4;
    case '6': case 'I': return 0x8;
    case '7': case 'N': return 0x10;
    case '8': case 'O': return 0x20;
    case '9': case 'P': return 0x40;
    case '0': case 'Q': return 0x80;
    case 'A': return 0x100;
    case 'B': return 0x200;
    case 'C': case 'U': return 0x400;
    case 'D': case 'Y': return 0x800;
    case 'E': return 0x1000;
    case 'F': case 'X': return 0x2000;
    case 'G': case 'Z': return 0x4000;
    case 'J': return 0x8000;
    case 'K': case 'S': return 0x10000;
    case 'L': case 'W': return 0x20000;
    case 'M': case 'R': return 0x40000;
    default: return 0;
    }
}

uint32_t ParseMenuMask(std::string_view line)
{
    uint32_t mask = 0;
    const size_t bracket = line.find(']');
    size_t pos = bracket == std::string_view::npos ? line.size() : bracket + 2;
    while (pos < line.size()) {
        const size_t comma = line.find(',', pos);
        const std::string_view token = line.substr(pos, comma == std::string_view::npos ? line.size() - pos
                                                                                        : comma - pos);
        std::string kept;
        for (char c : token)
            if (c != ' ' && c != '\t')
                kept.push_back(c);
        if (kept.size() == 1)
            mask |= MenuBitOf(kept[0]);
        if (comma == std::string_view::npos)
            break;
        pos = comma + 1;
    }
    return mask == 0 ? 0xFFFFFFFFu : mask;
}

// base + value (the value carries its own leading separator, written as a backslash) when that
// names an existing regular file that stays inside base after resolving "..", links and the like;
// else empty.
QString ResolveDeviceImage(const QString& baseFolder, std::string_view value)
{
    QString relative;
    if (baseFolder.isEmpty() || !DecodeText(value, &relative))
        return {};
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QFileInfo file(baseFolder + relative);
    if (!file.exists() || !file.isFile())
        return {};
    const QString canonicalBase = QFileInfo(baseFolder).canonicalFilePath();
    const QString canonical = file.canonicalFilePath();
    if (canonicalBase.isEmpty() || canonical.isEmpty())
        return {};
    const QString prefix = canonicalBase.endsWith(QLatin1Char('/')) ? canonicalBase : canonicalBase + QLatin1Char('/');
    if (!canonical.startsWith(prefix))
        return {};
    return canonical;
}

// A text value goes out only when it reads back unchanged: no line break that would start a new
// key, and short enough that its line stays within the read limit (a cut line would end the
// reading before the keys after it).
QByteArray TextLine(const char* key, const QString& text)
{
    QByteArray value = text.toUtf8();
    const std::string_view v(value.constData(), static_cast<size_t>(value.size()));
    if (v.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos ||
        7 + CountCharacters(v) > kSettingsLineLimit)
        value.clear();
    return QByteArray(key) + ' ' + value + "\r\n";
}

QByteArray NumberLine(const char* format, long long a)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, format, a);
    return QByteArray(buf) + "\r\n";
}

} // namespace

QString SettingsFilePath()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    return dir.isEmpty() ? QString() : dir + QStringLiteral("/qelt.ini");
}

QString CustomisationFilePath(QString* baseFolder)
{
    const QString candidates[2] = {QCoreApplication::applicationDirPath(),
                                   QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)};
    for (const QString& dir : candidates) {
        if (dir.isEmpty())
            continue;
        const QString path = dir + QStringLiteral("/qemo.ini");
        if (QFileInfo(path).isFile()) {
            if (baseFolder)
                *baseFolder = dir;
            return path;
        }
    }
    if (baseFolder)
        baseFolder->clear();
    return {};
}

QString DefaultDataFolder()
{
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return docs.isEmpty() ? QString() : docs + QStringLiteral("/Kestrion/Lumetra/");
}

bool ReadSettingsFile(const QString& path, ST_SHELL_SETTINGS& s, QSize virtualScreen)
{
    std::vector<std::string> lines;
    if (!ReadSettingsLines(path, lines))
        return false;
    for (const std::string& line : lines)
        HandleSettingsLine(line, s, virtualScreen);
    return true;
}

bool ReadCustomisationFile(const QString& path, const QString& baseFolder, ST_SHELL_SETTINGS& s)
{
    std::vector<std::string> lines;
    if (!ReadSettingsLines(path, lines))
        return false;
    for (const std::string& l : lines) {
        const std::string_view line(l);
        if (line.size() < 6)
            continue;
        if (line.substr(0, 6) == "[VIMG]")
            s.m_deviceImagePath = ResolveDeviceImage(baseFolder, ValueOf(line));
        else if (line.substr(0, 6) == "[MENU]")
            s.m_menuMask = ParseMenuMask(line);
    }
    return true;
}

bool SecureDataFolder(QString& dataFolder, const QString& documentsFolder)
{
    if (!dataFolder.isEmpty() && QFileInfo::exists(dataFolder))
        return false;
    if (documentsFolder.isEmpty())
        return false;
    const QString kestrion = documentsFolder + QStringLiteral("/Kestrion");
    dataFolder = kestrion + QStringLiteral("/Lumetra/");
    if (!QFileInfo::exists(dataFolder)) {
        // Two levels only: a missing documents folder is not ours to create.
        QDir().mkdir(kestrion);
        QDir().mkdir(dataFolder);
    }
    return true;
}

void LoadShellSettings(ST_SHELL_SETTINGS& s, QSize virtualScreen)
{
    ReadSettingsFile(SettingsFilePath(), s, virtualScreen);
    QString base;
    const QString custom = CustomisationFilePath(&base);
    if (!custom.isEmpty())
        ReadCustomisationFile(custom, base, s);
    SecureDataFolder(s.m_dataFolder, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

void ApplySettingsToViews(const ST_SHELL_SETTINGS& s, CViewTransform& viewTransform, CGraphSeries& graph)
{
    graph.SetScaleLevel(s.m_graphScaleLevel);
    if (s.m_hasPackedCodes)
        viewTransform.SetPackedCodes(s.m_packedCodes);
    if (s.m_hasAngles) {
        viewTransform.SetAngle(s.m_angle);
        viewTransform.SetSubAngle(s.m_subAngle, 0);
    }
}

void CollectViewSettings(ST_SHELL_SETTINGS& s, CViewTransform& viewTransform, const CGraphSeries& graph,
                         bool loaded)
{
    if (loaded)
        viewTransform.StoreAndReset();
    s.m_packedCodes = viewTransform.m_storedCodes;
    s.m_angle = viewTransform.m_storedAngle;
    s.m_subAngle = viewTransform.m_storedSubAngle;
    s.m_graphScaleLevel = graph.m_scaleLevel;
}

QByteArray FormatSettingsFile(const ST_SHELL_SETTINGS& s)
{
    char buf[160];
    QByteArray out;
    const QRect& r = s.m_windowRect;
    std::snprintf(buf, sizeof buf, "[WPos] %d, %d, %d, %d\r\n", r.x(), r.y(), r.width(), r.height());
    out += buf;
    out += NumberLine("[SPos] %lld", s.m_subCorner);
    out += TextLine("[IDir]", s.m_dataFolder);
    out += NumberLine("[SVol] %lld", s.m_volume);
    out += NumberLine("[Mute] %lld", s.m_muted ? 1 : 0);
    out += NumberLine("[SPVM] %lld", s.m_speedPulsePref ? 1 : 0);
    out += NumberLine("[GVSz] %lld", s.m_graphScaleLevel);
    out += NumberLine("[RSTS] %lld", s.m_packedCodes);
    std::snprintf(buf, sizeof buf, "[RAng] %d, %d\r\n", static_cast<int>(s.m_angle), static_cast<int>(s.m_subAngle));
    out += buf;
    out += NumberLine("[MMod] %lld", s.m_dragTool & 0x1F);
    out += NumberLine("[GMPV] %lld", s.m_mapFlags & 1);
    out += NumberLine("[AVCV] %lld", s.m_projModes);
    out += NumberLine("[EVTF] %lld", static_cast<long long>(s.m_eventFilter));
    std::snprintf(buf, sizeof buf, "[AWVP] %d, %d, %d, %d\r\n", static_cast<int>(s.m_separatePos[0]),
                  static_cast<int>(s.m_separatePos[1]), static_cast<int>(s.m_separatePos[2]),
                  static_cast<int>(s.m_separatePos[3]));
    out += buf;
    out += TextLine("[UPLD]", s.m_uploadText);
    out += NumberLine("[CamH] %lld", s.m_camH);
    return out;
}

namespace {

// Removes what an interrupted write left beside the settings file: QSaveFile's temporary files,
// named as the file followed by "." and six letters or digits. Only regular files of that name.
void RemoveStaleTemporaries(const QFileInfo& info)
{
    const QString prefix = info.fileName() + QLatin1Char('.');
    const QDir folder = info.absoluteDir();
    const QStringList names = folder.entryList({prefix + QStringLiteral("??????")}, QDir::Files | QDir::Hidden |
                                                                                        QDir::System | QDir::NoSymLinks);
    for (const QString& name : names) {
        bool ours = name.size() == prefix.size() + 6 && name.startsWith(prefix);
        for (qsizetype k = prefix.size(); ours && k < name.size(); ++k) {
            const char16_t c = name.at(k).unicode();
            ours = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
        }
        const QFileInfo file(folder.filePath(name));
        if (ours && file.isFile() && !file.isSymLink())
            QFile::remove(file.filePath());
    }
}

} // namespace

bool WriteSettingsFile(const QString& path, const ST_SHELL_SETTINGS& s)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        return false;
    RemoveStaleTemporaries(info);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray text = FormatSettingsFile(s);
    if (file.write(text) != text.size())
        return false; // the temporary file is dropped; the old file stays
    return file.commit();
}

#include "app/version_dialog.h"

#include "app/control_fonts.h"
#include "channel/medium_path.h"
#include "platform/codepage.h"

#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

#include <QShowEvent>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Reads at most kVersionFileByteLimit bytes of a regular file, read-only. Opening without
// blocking keeps a pipe or device put in place of a card file from hanging the dialog.
bool ReadCardFile(const std::string& path, std::string& data)
{
    data.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    char buf[8192];
    while (data.size() < static_cast<size_t>(kVersionFileByteLimit)) {
        const size_t want = std::min(sizeof buf, static_cast<size_t>(kVersionFileByteLimit) - data.size());
        const ssize_t n = ::read(fd, buf, want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        data.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

// Lines of a card file with their line ends removed. A line longer than the limit ends the list
// (it is not part of it), so a damaged file cannot make the reader go round without end.
std::vector<std::string_view> SplitCardLines(std::string_view data)
{
    std::vector<std::string_view> lines;
    while (!data.empty()) {
        const size_t nl = data.find('\n');
        std::string_view line = data.substr(0, nl);
        data = nl == std::string_view::npos ? std::string_view() : data.substr(nl + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.size() > static_cast<size_t>(kVersionLineLimit))
            break;
        lines.push_back(line);
    }
    return lines;
}

// The value of a value line (UTF-8): the text after its first '=', or the whole line without one.
std::string ValueOfLine(const std::string& line)
{
    const size_t eq = line.find('=');
    return eq == std::string::npos ? line : line.substr(eq + 1);
}

void ReplaceAll(std::string& s, std::string_view from, std::string_view to)
{
    size_t pos = 0;
    while ((pos = s.find(from, pos)) != std::string::npos) {
        s.replace(pos, from.size(), to);
        pos += to.size();
    }
}

// Every value a file announces, in file order: the line after each "[INFO]" line (empty when the
// file ends first). Lines are decoded before they are searched, so a double-byte character whose
// second byte looks like a letter is never taken apart.
std::vector<std::string> ReadAnnouncedValues(const std::string& data, bool firstFile)
{
    std::vector<std::string_view> raw;
    const std::vector<std::string_view> lines = SplitCardLines(data);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].substr(0, 6) != "[INFO]")
            continue;
        if (i + 1 >= lines.size()) {
            raw.emplace_back();
            break;
        }
        raw.push_back(lines[i + 1]);
        ++i; // the value line is not looked at as an "[INFO]" line
    }
    // One conversion for all value lines ('\n' is never part of a double-byte character); should
    // the line count not come back the same, each line is converted on its own.
    std::string joined;
    for (std::string_view line : raw) {
        joined.append(line);
        joined.push_back('\n');
    }
    const std::string decoded = Cp932ToUtf8(joined);
    std::vector<std::string> values;
    size_t pos = 0;
    for (size_t nl; (nl = decoded.find('\n', pos)) != std::string::npos; pos = nl + 1)
        values.push_back(decoded.substr(pos, nl - pos));
    if (values.size() != raw.size() || pos != decoded.size()) {
        values.clear();
        for (std::string_view line : raw)
            values.push_back(Cp932ToUtf8(line));
    }
    for (std::string& line : values) {
        std::string value = ValueOfLine(line);
        if (firstFile && value.compare(0, 8, "QZDR_AC_") == 0)
            ReplaceAll(value, "QZDR_AC_", "QZDR_R_");
        line = std::move(value);
    }
    return values;
}

// Our stand-in for the program icon: a dark tile with a camera lens.
QPixmap ProgramIcon()
{
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(61, 61, 61));
    p.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
    p.setBrush(QColor(50, 50, 205));
    p.drawEllipse(QRectF(7, 7, 18, 18));
    p.setBrush(QColor(20, 20, 20));
    p.drawEllipse(QRectF(11, 11, 10, 10));
    p.end();
    return QPixmap::fromImage(image);
}

QLabel* MakeStatic(QWidget* parent, const QString& text, const QRect& rect, const char* id = nullptr)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setGeometry(rect);
    if (id)
        label->setObjectName(QString::fromLatin1(id));
    return label;
}

} // namespace

CVersionDLG::CVersionDLG(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Lumetra Dido 情報"));
    setModal(true);
    setFixedSize(480, 236);
    setFont(DialogFont());

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("19200"));
    icon->setGeometry(20, 20, 32, 32);
    icon->setPixmap(ProgramIcon());

    // The three values stand in one column, where the version number begins in its text: the
    // blanks after "製品名" are counted for it, and the firmware field is placed there.
    const QFontMetrics metrics(font());
    const int valueX = metrics.horizontalAdvance(QStringLiteral("バージョン番号     "));
    QString product = QStringLiteral("製品名 ");
    while (std::abs(metrics.horizontalAdvance(product + QLatin1Char(' ')) - valueX) <
           std::abs(metrics.horizontalAdvance(product) - valueX))
        product += QLatin1Char(' ');
    MakeStatic(this, product + QStringLiteral("Lumetra Dido"), QRect(72, 18, 390, 22));
    MakeStatic(this, QStringLiteral("バージョン番号     1.1.1.0"), QRect(72, 44, 390, 22), "19100");
    MakeStatic(this, QStringLiteral("ファームウェア"), QRect(72, 70, valueX - 4, 22));
    // Text from the card: plain text only, clipped to its field.
    m_firmwareLabel = MakeStatic(this, QString(), QRect(72 + valueX, 70, 390 - valueX, 100), "19101");
    MakeStatic(this, QStringLiteral("SDカードの記録を読み取って表示します。\nSDカードの内容は変更しません。"),
               QRect(20, 182, 330, 44));

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setGeometry(372, 196, 90, 26);
    ok->setDefault(true);
    ok->setAutoDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

QString CVersionDLG::BuildFirmwareText(const QString& mediumPath)
{
    struct FileRule {
        const char* name;
        const char* before;  // appended before each value
        const char* after;   // appended after each value
        const char* missing; // appended when the file is missing
    };
    static const FileRule kFiles[5] = {
        {"Version.ini", "", "\n", "\n"},
        {"Version1.ini", "", "\n", "\n"},
        {"Version2.ini", "", "\n", "\n"},
        {"Version3.ini", "", ", ", ""},
        {"Version4.ini", ", ", "\n", "\n"},
    };
    const std::string root = QFile::encodeName(mediumPath).toStdString();
    std::string text;
    for (int f = 0; f < 5; ++f) {
        const FileRule& rule = kFiles[f];
        std::string path, data;
        // The card is a FAT medium: its names match without regard to case.
        const bool present = !root.empty() &&
                             ResolveMediumPath(root, std::string("config/") + rule.name, &path) &&
                             ReadCardFile(path, data);
        if (!present) {
            text += rule.missing;
            continue;
        }
        for (const std::string& value : ReadAnnouncedValues(data, f == 0)) {
            text += rule.before;
            text += value;
            text += rule.after;
        }
    }
    return QString::fromUtf8(text);
}

bool CVersionDLG::OnInitDialog()
{
    m_firmwareText = BuildFirmwareText(m_mediumPath);
    m_firmwareLabel->setText(m_firmwareText);
    return true;
}

void CVersionDLG::showEvent(QShowEvent* event)
{
    // Each run of the dialog reads the card afresh (a window-system re-show does not).
    if (!event->spontaneous())
        OnInitDialog();
    QDialog::showEvent(event);
}

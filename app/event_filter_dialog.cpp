/*
 * Builds the event-kind filter dialog at run time. BoxesFor picks the boxes a recorder model
 * offers, and OnInitDialog makes one check box per entry, laid out in a single column or, for code
 * 22, a four-row grid with the column continuing below it, then sizes the dialog to fit.
 * m_boxChecked mirrors the check marks, so clicks, select all and clear all keep both in step.
 * OnOK reads the boxes back and turns them into m_mask through BuildMask. OnInitDialog runs on the
 * first show; ClearBoxes lets a later call rebuild from changed inputs.
 */
#include "app/event_filter_dialog.h"

#include "app/control_fonts.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>


namespace {

constexpr int kDialogWidth = 500;
constexpr int kNumberedBoxes = 22;     // code 22: boxes "0" to "21" in columns of four
constexpr uint32_t kAllKinds = 0xFFFFFFFFu;
// Clears bit 31 of every mask the dialog returns.
constexpr uint32_t kResultMask = 0x7FFFFFFFu;

struct KindLabel {
    int bit;
    const char* label;
};

// Linear search of the table; a bit with no entry gets an empty label, and AddBits only passes
// bits that have one.
const char* LabelOfBit(int bit) {
    static const KindLabel kLabels[] = {
        {0, "衝撃"}, {1, "急発進/急ブレーキ"}, {2, "急ハンドル"}, {3, "急旋回"},
        {4, "ワンタッチ"}, {5, "急発進"}, {6, "急ブレーキ"}, {8, "外部トリガ1"},
        {9, "外部トリガ2"}, {17, "わき見"}, {18, "居眠り"}, {19, "ACCスイッチ"},
        {20, "キーOFF忘れ"}, {21, "エリアA検知"}, {22, "エリアB検知"}, {23, "イベント"},
    };
    for (const KindLabel& k : kLabels)
        if (k.bit == bit) return k.label;
    return "";
}

void AddBits(std::vector<EventFilterBox>& boxes, std::initializer_list<int> bits) {
    for (int b : bits) boxes.push_back({QString::fromUtf8(LabelOfBit(b)), b});
}

bool IsNumberedBox(const EventFilterBox& b) { return b.bit < 0; }

// Box places as left/top/right/bottom edges in client pixels (right and bottom outside the box).
struct Edges {
    int left, top, right, bottom;
    QRect rect() const { return QRect(left, top, right - left, bottom - top); }
};

// Rows are 40 pixels apart but 50 tall; row 0 spans 40 to 90 and row 1 spans 80 to 130.
Edges SingleColumnPlace(int row) { return {50, 40 + 40 * row, 470, 90 + 40 * row}; }

// Fills down four rows, then moves right; k = 5 is column 1, row 1, with edges 120, 80, 180, 130.
Edges GridPlace(int k) {
    const int col = k / 4, row = k % 4;
    return {50 + 70 * col, 40 + 40 * row, 110 + 70 * col, 90 + 40 * row};
}

QPushButton* MakeButton(QWidget* parent, const QString& text, const char* id) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(id));
    // With auto-default off, Enter goes only to the button marked default, not to whichever button
    // has focus.
    b->setAutoDefault(false);
    return b;
}

}  // namespace

CEvtListSelDLG::CEvtListSelDLG(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("トリガ種類選択"));
    setModal(true);
    setFont(DialogFont());
    setFixedSize(kDialogWidth, 330);

    auto* prompt = new QLabel(QStringLiteral("表示するトリガ種類を選択してください"), this);
    prompt->setTextFormat(Qt::PlainText);
    prompt->setGeometry(20, 10, 460, 24);

    m_selectAllButton = MakeButton(this, QStringLiteral("全て選択する"), "33000");
    m_clearAllButton = MakeButton(this, QStringLiteral("全て解除する"), "33001");
    m_sortButton = MakeButton(this, QStringLiteral("並び替え"), "33003");
    m_okButton = MakeButton(this, QStringLiteral("表示"), "1");
    m_cancelButton = MakeButton(this, QStringLiteral("キャンセル"), "2");
    // Enter closes the dialog without changing the filter.
    m_cancelButton->setDefault(true);
    QPushButton* dummy = MakeButton(this, QStringLiteral("Dummy"), "33002");
    dummy->hide();

    connect(m_selectAllButton, &QPushButton::clicked, this, [this] { OnSelectAll(); });
    connect(m_clearAllButton, &QPushButton::clicked, this, [this] { OnClearAll(); });
    connect(m_sortButton, &QPushButton::clicked, this, [this] { OnSortRequest(); });
    connect(m_okButton, &QPushButton::clicked, this, [this] { OnOK(); });
    // reject() ends with QDialog::Rejected, which is kFilterResultCancel.
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

std::vector<EventFilterBox> CEvtListSelDLG::BoxesFor(int deviceCode, uint32_t eventKinds)
{
    std::vector<EventFilterBox> boxes;
    // Adds the boxes only if the medium has at least one kind in the mask.
    auto when = [&](uint32_t mask, std::initializer_list<int> bits) {
        if (eventKinds & mask) AddBits(boxes, bits);
    };
    switch (deviceCode) {
    case 15: case 60: AddBits(boxes, {4}); break;
    // Returns before the "other" box is added, so code 16 gets no boxes and the dialog shows its
    // empty-list label.
    case 16: return boxes;
    case 21: case 26: case 30: AddBits(boxes, {0, 1, 2, 4, 8}); break;
    case 22:
        for (int k = 0; k < kNumberedBoxes; ++k) boxes.push_back({QString::number(k), -1});
        break;
    // With eventKinds 0x800010, code 31 gets bits 0, 1, 2, 3, 9, then 4, then 23: seven boxes.
    case 31: case 34: AddBits(boxes, {0, 1, 2, 3, 9}); when(0x10, {4}); break;
    case 32: case 33: AddBits(boxes, {8}); break;
    case 38: case 58: case 59: AddBits(boxes, {0, 5, 6, 2, 4, 8}); break;
    case 43: case 45: case 49: case 51: case 54: case 55: case 64:
        AddBits(boxes, {0, 5, 6, 2, 4});
        break;
    case 52: case 53: case 62: case 63:
        AddBits(boxes, {0, 5, 6, 2, 3});
        when(0x100, {8});
        when(0x200, {9});
        when(0x10, {4});
        when(0x80000, {19});
        // If any one of these three kinds is present, all three boxes are added.
        when(0x700000, {20, 21, 22});
        break;
    case 56: AddBits(boxes, {0, 5, 6, 2, 4}); when(0x20000, {17}); when(0x40000, {18}); break;
    default: AddBits(boxes, {0, 1, 2, 4}); break;
    }
    // Every code except 16 ends with this box, so it always comes last.
    when(kEventKindOther, {23});
    return boxes;
}

uint32_t CEvtListSelDLG::BuildMask(int deviceCode, const std::vector<EventFilterBox>& boxes,
                                   const int* checked)
{
    // Starts with every bit set, so kinds that no box stands for still pass.
    uint32_t mask = kAllKinds;
    bool allNumbered = true;
    // The cap keeps k within the checked array, which has kFilterMaxBoxes entries.
    for (size_t k = 0; k < boxes.size() && k < static_cast<size_t>(kFilterMaxBoxes); ++k) {
        const bool ticked = checked[k] != 0;
        if (IsNumberedBox(boxes[k])) allNumbered = allNumbered && ticked;
        else if (!ticked) mask &= ~(1u << boxes[k].bit);
    }
    // Code 22's numbered boxes select all or nothing: the recorder's kinds have no single bit.
    if (deviceCode == 22 && !allNumbered) mask = 0;
    // For the default model with only box bit 2 unticked, the mask becomes 0xFFFFFFFB, and
    // 0x7FFFFFFB after this line.
    return mask & kResultMask;
}

void CEvtListSelDLG::ClearBoxes()
{
    // Deletes the boxes made by an earlier build and zeroes their states, so a rebuild starts from
    // nothing.
    for (QCheckBox*& b : m_boxes) {
        delete b;
        b = nullptr;
    }
    for (int& c : m_boxChecked) c = 0;
    delete m_noKindsLabel;
    m_noKindsLabel = nullptr;
    m_offered.clear();
    m_boxCount = 0;
}

bool CEvtListSelDLG::OnInitDialog()
{
    ClearBoxes();
    m_initialised = true;
    m_offered = BoxesFor(m_deviceCode, m_eventKinds);
    // Code 22 can offer 22 numbered boxes plus the "other" box, which is exactly the 23 that the
    // arrays hold.
    if (m_offered.size() > static_cast<size_t>(kFilterMaxBoxes)) m_offered.resize(kFilterMaxBoxes);

    // Code 22 stores only "all kinds" or "none"; open with the boxes ticked when the mask lets
    // everything through, so "表示" without a change keeps the list as it was.
    const bool numberedStartTicked = (m_mask | 0x80800000u) == kAllKinds;

    int numberedCount = 0;
    for (const EventFilterBox& box : m_offered) numberedCount += IsNumberedBox(box) ? 1 : 0;
    // Below the grid of numbered boxes the single column goes on at its first free row, so the
    // "イベント" box of code 22 sits under the grid instead of far below it.
    const int firstSingleRow = numberedCount > 0 ? 4 : 0;
    int bottom = numberedCount > 0 ? 210 : 0;   // grid bottom 130 plus 80

    for (size_t i = 0; i < m_offered.size(); ++i) {
        const int k = static_cast<int>(i);
        const EventFilterBox& box = m_offered[i];
        Edges place;
        if (IsNumberedBox(box)) {
            place = GridPlace(k);
            // All numbered boxes open in the same state, because the mask cannot record them one
            // by one.
            m_boxChecked[k] = numberedStartTicked ? 1 : 0;
        } else {
            // For code 22 with the "other" box, k is 22 and the row is 4, so the box spans 200 to
            // 250.
            place = SingleColumnPlace(k - numberedCount + firstSingleRow);
            bottom = place.bottom;
            // A single-column box opens ticked when its bit is set in the current mask.
            m_boxChecked[k] = (m_mask >> box.bit) & 1;
        }
        auto* cb = new QCheckBox(box.label, this);
        cb->setObjectName(QString::number(kFilterFirstBoxId + k));
        cb->setGeometry(place.rect());
        cb->setChecked(m_boxChecked[k] != 0);
        cb->show();
        // The check box has already flipped its own mark when clicked fires; OnBoxCommand flips
        // m_boxChecked to match and sets the mark to the same state.
        connect(cb, &QCheckBox::clicked, this, [this, k] { OnBoxCommand(k); });
        m_boxes[k] = cb;
    }
    // Never more than 23, so the count fits in uint8_t.
    m_boxCount = static_cast<uint8_t>(m_offered.size());

    if (m_offered.empty()) {
        // A model without selectable kinds: say so where the first box would be.
        const Edges place = SingleColumnPlace(0);
        m_noKindsLabel = new QLabel(QStringLiteral("選択できるトリガ種類はありません"), this);
        m_noKindsLabel->setTextFormat(Qt::PlainText);
        m_noKindsLabel->setGeometry(place.rect());
        m_noKindsLabel->show();
        bottom = place.bottom;
    }

    const int w = kDialogWidth;
    // The 120 pixels hold two button rows, at h - 110 and h - 70. Four single-column boxes end at
    // 210, which gives 330, the constructor's height.
    const int h = bottom + 120;
    setFixedSize(w, h);
    m_selectAllButton->setGeometry(w / 2 - 105, h - 110, 100, 30);
    m_clearAllButton->setGeometry(w / 2 + 5, h - 110, 100, 30);
    m_sortButton->setGeometry(w - 340, h - 70, 100, 30);
    m_okButton->setGeometry(w - 230, h - 70, 100, 30);
    m_cancelButton->setGeometry(w - 120, h - 70, 100, 30);
    // With no boxes there is nothing to sort by.
    m_sortButton->setEnabled(!m_offered.empty());
    return false;
}

void CEvtListSelDLG::showEvent(QShowEvent* event)
{
    // Builds on the first show only; a later show keeps the existing boxes.
    if (!m_initialised) OnInitDialog();
    QDialog::showEvent(event);
}

void CEvtListSelDLG::OnBoxCommand(int k)
{
    // Ignores indexes beyond the current build and slots without a box.
    if (k < 0 || k >= m_boxCount || !m_boxes[k]) return;
    m_boxChecked[k] = m_boxChecked[k] ? 0 : 1;
    m_boxes[k]->setChecked(m_boxChecked[k] != 0);
}

void CEvtListSelDLG::OnSelectAll()
{
    for (int k = 0; k < m_boxCount; ++k) {
        m_boxChecked[k] = 1;
        if (m_boxes[k]) m_boxes[k]->setChecked(true);
    }
}

void CEvtListSelDLG::OnClearAll()
{
    for (int k = 0; k < m_boxCount; ++k) {
        m_boxChecked[k] = 0;
        if (m_boxes[k]) m_boxes[k]->setChecked(false);
    }
}

void CEvtListSelDLG::OnSortRequest() { done(kFilterResultSort); }

void CEvtListSelDLG::OnOK()
{
    // Takes the final states from the widgets themselves, not from the mirror.
    for (int k = 0; k < m_boxCount; ++k)
        if (m_boxes[k]) m_boxChecked[k] = m_boxes[k]->isChecked() ? 1 : 0;
    m_mask = BuildMask(m_deviceCode, m_offered, m_boxChecked);
    done(kFilterResultShow);
}

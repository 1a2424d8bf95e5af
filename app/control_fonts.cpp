#include "app/control_fonts.h"

#include <QString>
#include <QWidget>

#include <initializer_list>
#include <utility>

namespace {

// One row: controls, face, weight, pixel size in the standard, wide and tall list layouts, and
// whether the list layouts set it (the others are set once at start-up with the standard size).
struct FontRow {
    std::initializer_list<std::pair<int, int>> ranges;
    FontFace face;
    bool bold;
    int standard, wide, tall;
    bool byLayout;
    qreal letterSpacing = 0; // pixels added after every character
};

constexpr FontFace P = FontFace::Proportional;
constexpr FontFace F = FontFace::FixedPitch;

const FontRow kFonts[] = {
    // Graph scale labels of the sensor graph and of the history graph.
    {{{5010, 5014}}, P, true, 10, 12, 12, true},
    {{{5015, 5019}}, P, true, 10, 10, 10, true},
    {{{6125, 6129}}, P, true, 10, 10, 10, false},
    {{{6120, 6124}}, P, true, 12, 12, 12, false},
    // Graph time labels.
    {{{5030, 5032}}, P, true, 12, 12, 12, true},
    {{{6110, 6112}}, P, true, 12, 12, 12, false},
    // Recorder time and the transport's speed label.
    {{{1030, 1030}}, P, true, 19, 19, 19, false},
    {{{1031, 1031}}, P, true, 20, 20, 20, false},
    // Speed, acceleration, the lamp panels' and turn-rate panels' values.
    {{{2010, 2010}}, P, false, 36, 26, 36, true},
    {{{2020, 2022}}, P, false, 23, 11, 23, true},
    {{{2030, 2032}, {2034, 2034}}, P, false, 15, 15, 15, false},
    {{{2023, 2026}}, P, false, 18, 18, 18, false},
    // The numbers of the input lamps, one above each lamp: small enough for the room above the
    // lamps, spaced to the lamps' pitch (10 pixels a character).
    {{{2033, 2033}, {2035, 2035}}, F, true, 13, 13, 13, false, 3.5},
    // Latitude and longitude.
    {{{2040, 2041}}, F, true, 18, 12, 18, true},
    // History search captions, the recording list and the search fields.
    {{{6200, 6204}}, P, true, 12, 12, 12, false},
    {{{1080, 1080}, {6510, 6512}, {6500, 6501}}, P, false, 12, 12, 12, false},
    // The lists of loaded recordings and of trigger marks.
    {{{1090, 1090}, {1100, 1100}}, P, true, 16, 16, 16, false},
    // The information lines of the history view.
    {{{6140, 6145}}, F, true, 12, 12, 12, false},
};

int SizeIn(const FontRow& row, ControlLayout layout)
{
    switch (layout) {
    case ControlLayout::ListWide: return row.wide;
    case ControlLayout::ListTall: return row.tall;
    default: return row.standard;
    }
}

QFont RowFont(const FontRow& row, ControlLayout layout)
{
    QFont font = ControlFont(SizeIn(row, layout), row.bold, row.face);
    if (row.letterSpacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, row.letterSpacing);
    return font;
}

} // namespace

QFont ControlFont(int pixelSize, bool bold, FontFace face)
{
    QFont font(face == FontFace::FixedPitch ? QStringLiteral("IPAGothic") : QStringLiteral("IPAPGothic"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

QFont DialogFont()
{
    return ControlFont(16, false, FontFace::Proportional);
}

QFont TitleFont()
{
    return ControlFont(15, true, FontFace::Proportional);
}

void SetControlFonts(QWidget* parent, ControlLayout layout, FontScope scope)
{
    if (parent == nullptr)
        return;
    for (const FontRow& row : kFonts) {
        if (scope == FontScope::ListLayout && !row.byLayout)
            continue;
        const QFont font = RowFont(row, layout);
        for (const auto& [first, last] : row.ranges)
            for (int id = first; id <= last; ++id)
                if (auto* w = parent->findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly))
                    w->setFont(font);
    }
}

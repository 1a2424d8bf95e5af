/*
 * Checks DecideViewCarryOver, which takes the stored view mode, camera mode, device family bits,
 * surround flag, projection pair and pane state. It returns whether the carry-over applies, the
 * resulting mode and pane state, control updates and an ordered list of renderer steps. Table rows
 * go through MakeInput, and CheckRow compares the mode, the steps and the controls. Expand turns a
 * Work code into the exact step vector, and ExpectControls reads a compact flag string. Further
 * tests cover camera-button enabling, the corner layout, inputs that leave the state alone, and
 * ApplyCarryRendererSteps with missing renderers.
 */
#include "app/view_carry_over.h"

#include <gtest/gtest.h>

#include <sstream>

#include "render/sphere_renderer.h"
#include "render/view_transform.h"

namespace {

// NONE sets no family bit, so such rows take the path for a device of no known family.
constexpr uint16_t STD = kCarryFamilyStandard, WIDE = kCarryFamilyWide, TALL = kCarryFamilyTall,
                   NONE = 0;

// Expected renderer work, expanded with the row's stored pair.
enum Work { kNone, kBuildLow, kReposeMain, kReposeBoth, kSwapReposeBoth, kReposeBoth00, kSide,
            kSwapSide };

// low drives the main renderer and high the side renderer; the order matters because CheckRow
// compares the whole vector.
std::vector<CarryStep> Expand(Work w, uint8_t low, uint8_t high) {
    using O = CarryOp;
    std::vector<CarryStep> v;
    // Cameras and poses are reset first, then both renderers sync, then meshes are built, with the
    // main renderer before the side one at each stage.
    auto both = [&](uint8_t l, uint8_t h) {
        v.insert(v.end(), {{O::MainResetCamera, 0}, {O::MainResetPose, l}, {O::SideResetCamera, 0},
                           {O::SideResetPose, h}, {O::MainSync, l}, {O::SideSync, h},
                           {O::MainBuildMesh, l}, {O::SideBuildMesh, h}});
    };
    auto side = [&] {
        // As both(), but the side device is created between the main pose and the side camera
        // reset, always with the row's own pair.
        v.insert(v.end(), {{O::MainResetCamera, 0}, {O::MainResetPose, low}, {O::SideCreateDevice, 0},
                           {O::SideResetCamera, 0}, {O::SideResetPose, high}, {O::MainSync, low},
                           {O::SideSync, high}, {O::MainBuildMesh, low}, {O::SideBuildMesh, high}});
    };
    switch (w) {
    case kNone: break;
    // Only the main mesh is rebuilt, from the low nibble; no camera or pose is reset.
    case kBuildLow: v.push_back({O::MainBuildMesh, low}); break;
    case kReposeMain:
        v = {{O::MainResetCamera, 0}, {O::MainResetPose, low}, {O::MainSync, low},
             {O::MainBuildMesh, low}};
        break;
    case kReposeBoth: both(low, high); break;
    // The lens-circle swap comes before every reset.
    case kSwapReposeBoth: v.push_back({O::SwapLensCircle, 0}); both(low, high); break;
    // Poses 0 and 0 instead of the row's pair, for rows whose result clears the stored pair.
    case kReposeBoth00: both(0, 0); break;
    case kSide: side(); break;
    case kSwapSide: v.push_back({O::SwapLensCircle, 0}); side(); break;
    }
    return v;
}

// Control expectations: "id:flags", C/c checked on/off, E/e enabled, V/v visible, I/i invalidated
// or not, R repainted, ? none of check, enable and visibility touched.
void ExpectControls(const ViewCarryResult& r, const char* expected, const std::string& where) {
    std::istringstream in(expected);
    std::string tok;
    while (in >> tok) {
        // The id is the text before ':'; without a ':', npos + 1 wraps to 0, so the whole token
        // would be read as flags and its digits reported as bad flags.
        const int id = std::stoi(tok.substr(0, tok.find(':')));
        const CarryControl* c = r.Control(id);
        // ASSERT returns from ExpectControls only, so tokens after an unknown id go unchecked
        // while the test carries on.
        ASSERT_NE(c, nullptr) << where << " " << tok;
        for (char f : tok.substr(tok.find(':') + 1)) {
            const std::string at = where + " " + tok;
            switch (f) {
            // checked, enabled and visible hold 1, 0 or -1, where -1 means the field is left
            // untouched.
            case 'C': EXPECT_EQ(c->checked, 1) << at; break;
            case 'c': EXPECT_EQ(c->checked, 0) << at; break;
            case 'E': EXPECT_EQ(c->enabled, 1) << at; break;
            case 'e': EXPECT_EQ(c->enabled, 0) << at; break;
            case 'V': EXPECT_EQ(c->visible, 1) << at; break;
            case 'v': EXPECT_EQ(c->visible, 0) << at; break;
            case 'I': EXPECT_TRUE(c->invalidate) << at; break;
            case 'i': EXPECT_FALSE(c->invalidate) << at; break;
            // Repaint has no lowercase flag; its absence is checked with EXPECT_FALSE directly in
            // the tests.
            case 'R': EXPECT_TRUE(c->repaint) << at; break;
            case '?':
                EXPECT_EQ(c->checked, -1) << at;
                EXPECT_EQ(c->enabled, -1) << at;
                EXPECT_EQ(c->visible, -1) << at;
                break;
            default: ADD_FAILURE() << "bad flag in " << at;
            }
        }
    }
}

// p, cam, family, surround, proj, subInMain and mainSel form the input; vm, work and controls are
// the expectations. proj holds the main pose in its low nibble and the side pose in its high
// nibble.
struct Row {
    uint8_t p, cam;
    uint16_t family;
    bool surround;
    uint8_t proj, subInMain, mainSel;
    uint8_t vm;         // expected ViewMode
    Work work;
    const char* controls;
};

// Fields not taken from the row are fixed, so every table row starts from side-pane state 0x05,
// corner 1 and one extra camera.
ViewCarryInput MakeInput(const Row& row) {
    ViewCarryInput in;
    in.viewMode = row.p;
    in.cameraMode = row.cam;
    // A NONE row therefore passes 0x0005 alone.
    in.deviceFlags = static_cast<uint16_t>(row.family | 0x0005);  // other flag bits are ignored
    in.surround = row.surround;
    in.projModes = row.proj;
    in.subInMainPane = row.subInMain;
    in.mainCameraSel = row.mainSel;
    in.subCorner = 1;
    in.sidePaneState = 0x05;
    in.extraCameraCount = 1;
    return in;
}

std::string Name(const Row& row) {
    std::ostringstream o;
    // Family and proj print in hex so that each nibble of the pair can be read in a failure
    // message.
    o << "P=" << int(row.p) << " cam=" << int(row.cam) << " family=0x" << std::hex << row.family
      << std::dec << " surround=" << row.surround << " proj=0x" << std::hex << int(row.proj)
      << std::dec << " subInMain=" << int(row.subInMain) << " mainSel=" << int(row.mainSel);
    return o.str();
}

// These checks are shared by every table row: the carry-over applies, and the mode, the step
// vector and the listed controls match. The result is returned for each table's own checks.
ViewCarryResult CheckRow(const Row& row) {
    const ViewCarryResult r = DecideViewCarryOver(MakeInput(row));
    const std::string at = Name(row);
    EXPECT_TRUE(r.applies) << at;
    EXPECT_EQ(r.viewMode, row.vm) << at;
    // For proj 0x23 the main renderer gets pose 3 and the side renderer pose 2.
    EXPECT_EQ(r.rendererSteps, Expand(row.work, row.proj & 0x0F, row.proj >> 4)) << at;
    ExpectControls(r, row.controls, at);
    return r;
}

// Camera mode 1 shows only the first camera.
TEST(ViewCarryOver, OneExtraCameraAloneTable) {
    // WIDE and TALL rows always end in mode 14 with only a mesh rebuild, even from unknown mode
    // 200. STD keeps modes 0, 5, 7, 8 and 200, while NONE sends 0 and 7 to 5.
    const Row rows[] = {
        {12, 1, WIDE, true, 0x23, 1, 1, 14, kBuildLow, ""},
        {4, 1, TALL, false, 0x03, 0, 0, 14, kBuildLow, ""},
        {200, 1, WIDE, false, 0x00, 0, 0, 14, kBuildLow, ""},
        {4, 1, STD, true, 0x03, 0, 0, 5, kNone, ""},
        {6, 1, STD, false, 0x03, 0, 0, 5, kNone, ""},
        {4, 1, NONE, true, 0x03, 0, 0, 13, kNone, ""},
        {6, 1, NONE, false, 0x03, 0, 0, 5, kNone, ""},
        {9, 1, STD, true, 0x03, 0, 0, 13, kNone, ""},
        {9, 1, NONE, false, 0x03, 0, 0, 9, kNone, ""},
        {9, 1, NONE, true, 0x03, 0, 0, 9, kNone, ""},
        {10, 1, STD, true, 0x03, 0, 1, 13, kNone, "1010:? 3020:?"},
        {10, 1, STD, true, 0x20, 1, 0, 13, kNone, "1010:V 1011:v 3020:CI 3021:cI 3034:cI"},
        {10, 1, STD, true, 0x03, 1, 0, 14, kReposeMain,
         "1010:v 1011:V 3020:cI 3022:CI 3021:cI 3023:c 3024:c 3034:c"},
        {10, 1, NONE, false, 0x03, 1, 0, 5, kNone, ""},
        {10, 1, NONE, true, 0x03, 0, 0, 13, kNone, ""},
        {11, 1, STD, true, 0x03, 0, 1, 14, kReposeMain, "1010:? 1011:?"},
        {11, 1, STD, true, 0x03, 1, 0, 13, kReposeMain, "1010:V 1011:v 3020:CI 3022:c"},
        {11, 1, NONE, false, 0x03, 1, 0, 5, kNone, ""},
        {11, 1, NONE, true, 0x03, 1, 0, 13, kReposeMain, "1010:V"},
        {12, 1, STD, true, 0x05, 0, 0, 14, kReposeMain, "3024:CI 3020:cI 3021:c"},
        {12, 1, NONE, true, 0x05, 0, 0, 14, kReposeMain, "3024:C"},
        {12, 1, NONE, false, 0x05, 0, 0, 5, kNone, ""},
        {13, 1, STD, true, 0x06, 0, 0, 14, kReposeMain, "3034:CI 3020:c 1011:V 1010:v"},
        {14, 1, STD, true, 0x0E, 0, 0, 14, kReposeMain, "3034:CI 3020:c"},
        {14, 1, STD, true, 0x30, 0, 0, 13, kNone, "1010:V 1011:v 3020:CI 3022:cI"},
        {13, 1, NONE, false, 0x06, 0, 0, 5, kNone, ""},
        {14, 1, NONE, true, 0x03, 0, 0, 14, kReposeMain, "3022:C"},
        // a projection without its own button leaves the five marks alone
        {13, 1, STD, true, 0x07, 0, 0, 14, kReposeMain, "3020:cI 3021:I 3034:I"},
        {5, 1, STD, true, 0x03, 0, 0, 5, kNone, ""},
        {7, 1, STD, true, 0x03, 0, 0, 7, kNone, ""},
        {8, 1, STD, false, 0x03, 0, 0, 8, kNone, ""},
        {0, 1, STD, false, 0x03, 0, 0, 0, kNone, ""},
        {200, 1, STD, false, 0x03, 0, 0, 200, kNone, ""},
        {5, 1, NONE, true, 0x03, 0, 0, 5, kNone, ""},
        {7, 1, NONE, false, 0x03, 0, 0, 5, kNone, ""},
        {0, 1, NONE, false, 0x03, 0, 0, 5, kNone, ""},
    };
    for (const Row& row : rows) {
        const ViewCarryResult r = CheckRow(row);
        const std::string at = Name(row);
        // What every family gets after the table: camera 1 alone, the single layout, no side pane.
        EXPECT_EQ(r.mainCameraSel, 0) << at;
        EXPECT_EQ(r.subInMainPane, 0) << at;
        EXPECT_EQ(r.projModes, row.proj) << at;
        EXPECT_EQ(r.sidePaneState, 0x05) << at;
        // Button 3010 is checked, enabled and repainted while 3011 to 3013 are unchecked and
        // disabled; 1062 is shown and 1063 and 1064 are hidden.
        ExpectControls(r,
                       "3000:CI 3010:CER 3011:ce 3012:ce 3013:ce 3025:e 1063:v 1064:v 1062:V",
                       at);
        // Of the camera buttons only 3010 is repainted here.
        EXPECT_FALSE(r.Control(3011)->repaint) << at;
        // Projection buttons are shown (1) only when mode 10, 13 or 14 ends in 14 on STD or NONE;
        // -1 means the call is not made. {13, STD, 0x06} gives 1, but {12, STD, 0x05}, also ending
        // in 14, gives -1.
        EXPECT_EQ(r.showProjectionButtons,
                  (row.vm == 14 && (row.p == 10 || row.p == 13 || row.p == 14) && row.family != WIDE &&
                   row.family != TALL)
                      ? 1
                      : -1)
            << at;
    }
}

// Camera mode 2 shows only the second camera.
TEST(ViewCarryOver, SecondCameraAloneTable) {
    // pip checks button 3011 and side checks 3012, each unchecking the other three camera buttons.
    const char* pip = "3011:CER 3010:ce 3012:ce 3013:ce";
    const char* side = "3012:CE 3010:ce 3011:ceR 3013:ce";
    // Rows ending in 5 use pip, and those ending in 13 or 14 use side. Modes 0, 7, 8 and 200 keep
    // their mode and leave each camera button's state alone, only repainting 3011.
    const Row rows[] = {
        {5, 2, WIDE, false, 0x03, 0, 0, 14, kNone, side},
        {13, 2, TALL, true, 0x03, 0, 0, 14, kNone, side},
        {4, 2, STD, true, 0x03, 0, 0, 5, kNone, pip},
        {6, 2, STD, false, 0x03, 0, 0, 5, kNone, pip},
        {6, 2, NONE, true, 0x03, 0, 0, 13, kNone, side},
        {4, 2, NONE, false, 0x03, 0, 0, 5, kNone, pip},
        {9, 2, STD, true, 0x03, 0, 0, 13, kNone, side},
        {9, 2, NONE, false, 0x03, 0, 0, 13, kNone, side},
        // the 2-D-and-360 layout asks which camera was chosen, not which fills the main pane
        {10, 2, STD, true, 0x03, 1, 0, 14, kReposeMain, side},
        {10, 2, STD, true, 0x03, 0, 1, 13, kReposeMain, "1010:V 1011:v 3020:CI 3022:cI"},
        {10, 2, NONE, false, 0x03, 0, 0, 5, kNone, pip},
        {10, 2, NONE, true, 0x03, 1, 0, 14, kReposeMain, side},
        {11, 2, STD, true, 0x03, 0, 1, 14, kReposeMain, side},
        {11, 2, STD, true, 0x03, 1, 0, 13, kReposeMain, "1010:V 1011:v 3020:CI"},
        {11, 2, NONE, false, 0x03, 1, 0, 5, kNone, pip},
        {12, 2, STD, true, 0x03, 0, 0, 14, kReposeMain, "3020:? 3022:?"},
        {12, 2, NONE, false, 0x03, 0, 0, 5, kNone, pip},
        {12, 2, NONE, true, 0x03, 0, 0, 14, kReposeMain, side},
        {5, 2, STD, true, 0x03, 0, 0, 5, kNone, pip},
        {13, 2, STD, true, 0x03, 0, 0, 13, kNone, side},
        {14, 2, NONE, false, 0x03, 0, 0, 14, kNone, side},
        {7, 2, STD, true, 0x03, 0, 0, 7, kNone, "3010:? 3011:?R 3012:? 3013:?"},
        {8, 2, NONE, false, 0x03, 0, 0, 8, kNone, "3010:? 3011:?R"},
        {0, 2, STD, false, 0x03, 0, 0, 0, kNone, "3010:? 3011:?R"},
        {200, 2, NONE, false, 0x03, 0, 0, 200, kNone, "3010:? 3011:?R"},
    };
    for (const Row& row : rows) {
        const ViewCarryResult r = CheckRow(row);
        const std::string at = Name(row);
        // Here the second camera fills the main pane, both by selection and by the pane flag.
        EXPECT_EQ(r.mainCameraSel, 1) << at;
        EXPECT_EQ(r.subInMainPane, 1) << at;
        EXPECT_EQ(r.projModes, row.proj) << at;
        // 3011 is repainted in each row, even where its state is untouched, and 3010 never is.
        ExpectControls(r, "3000:CI 3025:e 1063:v 1064:v 1062:V 3011:R", at);
        EXPECT_FALSE(r.Control(3010)->repaint) << at;
    }
}

// Expectations that only the two-camera tables add to a Row.
struct BothExtra {
    int8_t sidePane;   // expected side-pane state (input 0x05)
    int8_t projBtns;   // expected ShowProjectionButtons argument, -1 none
    CarryTips tips;
    bool hideMap;
    // When set, the result's projModes must be 0 whatever the row's pair.
    bool clearsPair;
};

// Both cameras on a STD device; rows with camera modes 3, 9 and 255 give the same
// picture-in-picture result as camera mode 0 with other unknown view modes.
TEST(ViewCarryOver, BothCamerasStandardTable) {
    const char* pip = "3000:cI 3010:cE 3011:CE 3012:cE 3013:cE 1063:v 1064:v 1010:V 1011:v";
    const char* sideOn = "3025:E 1063:V 1064:V 1062:v 3010:CE 3011:ce 3012:cE 3013:ce";
    // Modes 4, 6, 7, 8, 0 and 200 fall back to picture-in-picture mode 4, with the move tips and
    // projection buttons hidden (0). Mode 5 also ends in 4 but moves the side pane to 0x04. Modes
    // 13 and 14 open the side pane at 0x06 and create the side device.
    const std::pair<Row, BothExtra> rows[] = {
        {{5, 0, STD, true, 0x23, 1, 1, 4, kNone,
          "3010:CE 3011:cE 3012:cE 3013:cE 1010:V 1011:v 3025:? 1063:?"},
         {0x04, -1, CarryTips::None, false, false}},
        {{9, 0, STD, true, 0x23, 1, 1, 9, kReposeBoth, "3010:CE 3012:cE 3011:? 3013:?"},
         {0x05, -1, CarryTips::None, true, false}},
        {{10, 0, STD, true, 0x23, 1, 0, 11, kSwapReposeBoth,
          "1011:V 1010:v 3022:CI 3020:cI 3010:CE 3012:cE"},
         {0x05, -1, CarryTips::None, true, false}},
        {{10, 0, STD, true, 0x23, 0, 1, 10, kReposeBoth, "1010:V 1011:v 3020:?"},
         {0x05, -1, CarryTips::None, true, false}},
        {{10, 0, STD, true, 0x23, 2, 0, 10, kReposeBoth, "1010:V"},
         {0x05, -1, CarryTips::None, true, false}},
        {{11, 0, STD, true, 0x23, 1, 0, 10, kSwapReposeBoth,
          "1010:V 1011:v 3020:CI 3022:cI 3010:CE 3011:ce 3012:cE 3013:ce"},
         {0x05, -1, CarryTips::None, true, false}},
        {{11, 0, STD, true, 0x23, 0, 0, 11, kReposeBoth, "1011:V 1010:v 3020:? 3012:cE"},
         {0x05, -1, CarryTips::None, true, false}},
        {{12, 0, STD, true, 0x23, 2, 0, 12, kSwapReposeBoth, "1011:V 1010:v 3011:ce"},
         {0x05, -1, CarryTips::None, true, false}},
        {{12, 0, STD, false, 0x23, 0, 0, 12, kReposeBoth, "1011:V 3013:ce"},
         {0x05, -1, CarryTips::None, true, false}},
        {{13, 0, STD, true, 0x23, 0, 0, 12, kSide, sideOn},
         {0x06, -1, CarryTips::None, true, false}},
        {{14, 0, STD, false, 0x03, 0, 0, 11, kSide, sideOn},
         {0x06, -1, CarryTips::None, true, false}},
        {{13, 0, STD, true, 0x00, 0, 0, 9, kSide, "1010:V 1011:v 3020:?"},
         {0x06, -1, CarryTips::None, true, false}},
        {{14, 0, STD, true, 0x30, 1, 1, 10, kSwapSide, "1010:V 3020:CI 3022:cI"},
         {0x06, -1, CarryTips::None, true, false}},
        {{14, 0, STD, true, 0x02, 1, 1, 11, kSwapSide, "1010:? 3021:CI 3020:cI"},
         {0x06, -1, CarryTips::None, true, false}},
        {{14, 0, STD, true, 0x07, 1, 1, 11, kSwapSide, "3020:?I 3021:?I"},
         {0x06, -1, CarryTips::None, true, false}},
        {{4, 0, STD, true, 0x23, 1, 1, 4, kNone, pip}, {0x05, 0, CarryTips::Move, false, false}},
        {{6, 3, STD, false, 0x23, 0, 0, 4, kNone, pip}, {0x05, 0, CarryTips::Move, false, false}},
        {{7, 0, STD, true, 0x23, 0, 0, 4, kNone, pip}, {0x05, 0, CarryTips::Move, false, false}},
        {{8, 9, STD, true, 0x23, 0, 0, 4, kNone, pip}, {0x05, 0, CarryTips::Move, false, false}},
        {{0, 255, STD, true, 0x23, 0, 0, 4, kNone, pip}, {0x05, 0, CarryTips::Move, false, false}},
        {{200, 0, STD, true, 0x23, 0, 0, 4, kNone, pip}, {0x05, 0, CarryTips::Move, false, false}},
    };
    for (const auto& [row, x] : rows) {
        const ViewCarryResult r = CheckRow(row);
        const std::string at = Name(row);
        EXPECT_EQ(r.mainCameraSel, 0) << at;
        EXPECT_EQ(r.subInMainPane, 0) << at;
        EXPECT_EQ(r.projModes, row.proj) << at;
        EXPECT_EQ(r.sidePaneState, x.sidePane) << at;
        EXPECT_EQ(r.showProjectionButtons, x.projBtns) << at;
        EXPECT_EQ(r.cameraTips, x.tips) << at;
        EXPECT_EQ(r.hideMap, x.hideMap) << at;
        // The 3025 tip text is set exactly in rows whose steps create the side device, and is
        // empty otherwise.
        EXPECT_EQ(r.tip3025, row.work == kSide || row.work == kSwapSide ? "1画面表示" : "") << at;
        EXPECT_TRUE(r.tip3000.empty()) << at;
        // A STD device never fetches the multi-camera view or loads tiles, and the 3000 tip stays
        // empty.
        EXPECT_FALSE(r.fetchMultiCamera || r.loadTiles) << at;
        // All four camera buttons are repainted in each row.
        ExpectControls(r, "3010:R 3011:R 3012:R 3013:R", at);
    }
}

// Both cameras on NONE, WIDE and TALL devices, where the result may also fetch multiple cameras,
// load tiles or clear the projection pair.
TEST(ViewCarryOver, BothCamerasOtherFamiliesTable) {
    const char* pip = "3000:cI 3011:CE 3010:cE 3020:Ci 3021:ci 3034:ci 1063:v 1064:v 1010:V 1011:v";
    const char* sideOn = "3025:E 1063:V 1064:V 1062:v 3010:CE 3011:ce 3012:cE 3013:ce";
    const char* firstThird = "3010:CE 3012:cE 1063:V 1064:V 1062:v 3011:? 3013:? 3025:?";
    // Without surround, modes 5, 13 and 14 keep their mode with row-order tips, and mode 6 stays
    // with button 3001 checked. With surround, 5, 13 and 14 move to the side pane. The last two
    // rows end in 9 with the pair cleared, so their steps pose with 0 and 0.
    const std::pair<Row, BothExtra> rows[] = {
        {{5, 0, NONE, false, 0x23, 1, 1, 5, kNone,
          "3010:CEI 3011:cEI 3012:ceI 3013:ceI 3000:? 1010:?"},
         {0x05, -1, CarryTips::RowOrder, false, false}},
        {{13, 3, WIDE, false, 0x23, 0, 0, 13, kNone, "3010:CE 3011:cE"},
         {0x05, -1, CarryTips::RowOrder, false, false}},
        {{14, 0, TALL, false, 0x23, 0, 0, 14, kNone, "3010:CE 3011:cE"},
         {0x05, -1, CarryTips::RowOrder, false, false}},
        {{5, 0, NONE, true, 0x03, 0, 0, 11, kSide, sideOn},
         {0x06, -1, CarryTips::ColumnOrder, true, false}},
        {{13, 0, WIDE, true, 0x30, 0, 0, 10, kSide, sideOn},
         {0x06, -1, CarryTips::None, true, false}},
        {{14, 0, TALL, true, 0x23, 1, 0, 12, kSwapSide, sideOn},
         {0x06, -1, CarryTips::None, true, false}},
        {{6, 0, TALL, true, 0x23, 1, 1, 6, kNone, "3001:CI 3000:cI 3010:CEI 3011:cEI 3012:ce 3013:ce"},
         {0x05, -1, CarryTips::RowOrder, false, false}},
        {{6, 0, NONE, false, 0x23, 0, 0, 6, kNone, "3001:CI 3000:cI"},
         {0x05, -1, CarryTips::RowOrder, false, false}},
        {{9, 0, NONE, false, 0x23, 1, 1, 4, kNone, pip}, {0x00, 0, CarryTips::Move, false, true}},
        {{10, 0, WIDE, false, 0x23, 1, 1, 4, kNone, pip}, {0x00, 0, CarryTips::Move, false, true}},
        {{9, 0, WIDE, true, 0x23, 1, 1, 9, kReposeBoth, firstThird},
         {0x06, -1, CarryTips::None, true, false}},
        {{10, 0, TALL, true, 0x23, 1, 0, 11, kSwapReposeBoth, "1011:V 1010:v 3022:CI 3020:cI"},
         {0x06, -1, CarryTips::None, true, false}},
        {{10, 0, NONE, true, 0x23, 0, 0, 10, kReposeBoth, "1010:V 1011:v 3020:?"},
         {0x06, -1, CarryTips::None, true, false}},
        {{11, 0, NONE, false, 0x23, 1, 1, 4, kNone, pip}, {0x05, 0, CarryTips::None, false, true}},
        {{12, 0, WIDE, false, 0x23, 0, 0, 4, kNone, pip}, {0x05, 0, CarryTips::None, false, true}},
        {{11, 0, NONE, true, 0x23, 1, 0, 10, kSwapReposeBoth, "1010:V 3020:CI 3012:cE"},
         {0x05, -1, CarryTips::None, true, false}},
        {{12, 0, WIDE, true, 0x23, 1, 0, 12, kSwapReposeBoth, "1011:V 3012:cE"},
         {0x05, -1, CarryTips::None, true, false}},
        {{7, 0, NONE, false, 0x23, 0, 0, 7, kNone,
          "3000:cI 3011:CE 3020:Ci 1010:V 1011:v 1063:v 1064:v"},
         {0x05, -1, CarryTips::None, false, true}},
        {{4, 0, TALL, false, 0x23, 0, 0, 4, kNone, "3011:CE 3020:Ci"},
         {0x05, -1, CarryTips::None, false, true}},
        {{200, 0, NONE, false, 0x23, 0, 0, 200, kNone, "3011:CE"},
         {0x05, -1, CarryTips::None, false, true}},
        {{8, 0, WIDE, true, 0x23, 1, 1, 9, kReposeBoth00, firstThird},
         {0x06, -1, CarryTips::None, true, true}},
        {{4, 7, NONE, true, 0x23, 0, 0, 9, kReposeBoth00, firstThird},
         {0x06, -1, CarryTips::None, true, true}},
    };
    for (const auto& [row, x] : rows) {
        const ViewCarryResult r = CheckRow(row);
        const std::string at = Name(row);
        EXPECT_EQ(r.mainCameraSel, 0) << at;
        EXPECT_EQ(r.subInMainPane, 0) << at;
        EXPECT_EQ(r.projModes, x.clearsPair ? 0 : row.proj) << at;
        EXPECT_EQ(r.sidePaneState, x.sidePane) << at;
        EXPECT_EQ(r.showProjectionButtons, x.projBtns) << at;
        EXPECT_EQ(r.cameraTips, x.tips) << at;
        EXPECT_EQ(r.hideMap, x.hideMap) << at;
        // The fetch happens exactly when surround is off and the input mode is 5, 13 or 14: {5,
        // NONE, false} fetches, {14, TALL, true} does not.
        const bool multi = !row.surround && (row.p == 5 || row.p == 13 || row.p == 14);
        EXPECT_EQ(r.fetchMultiCamera, multi) << at;
        EXPECT_EQ(r.loadTiles, row.p == 6) << at;
        // tip3000 takes one text in the multi-camera rows and another in mode 6 rows, and stays
        // empty otherwise.
        EXPECT_EQ(r.tip3000, multi ? "複数カメラ表示" : row.p == 6 ? "1画面表示" : "") << at;
        ExpectControls(r, "3010:R 3011:R 3012:R 3013:R", at);
    }
}

// Which camera buttons are enabled depends on the extra-camera count and on the two time scales.
TEST(ViewCarryOver, CameraButtonsFollowExtraCameraCountAndTimeScales) {
    struct Case { uint8_t p; int32_t count, scale, subScale; const char* controls; };
    // One extra camera enables 3010 and 3011, two add 3012 and three enable all four. Counts of 4,
    // 9 and 0x7FFFFFFF leave only 3010 enabled. In mode 6 with one camera, scales 5/1 disable
    // 3010, 1/30 disable 3011 and 0/0 disable both.
    const Case cases[] = {
        {5, 1, 1, 1, "3010:E 3011:E 3012:e 3013:e"},
        {5, 2, 1, 1, "3010:E 3011:E 3012:E 3013:e"},
        {5, 3, 1, 1, "3010:E 3011:E 3012:E 3013:E"},
        {5, 4, 1, 1, "3010:E 3011:e 3012:e 3013:e"},
        {6, 1, 1, 1, "3010:CE 3011:cE 3012:ce 3013:ce"},
        {6, 1, 5, 1, "3010:Ce 3011:cE 3012:e 3013:e"},
        {6, 1, 1, 30, "3010:E 3011:e"},
        {6, 1, 0, 0, "3010:Ce 3011:e"},
        {6, 2, 7, 7, "3010:E 3011:E 3012:E 3013:e"},
        {6, 3, 1, 1, "3010:E 3011:E 3012:E 3013:E"},
        {6, 9, 2, 2, "3010:CE 3011:ce 3012:ce 3013:ce"},
        {6, 0x7FFFFFFF, 1, 1, "3010:E 3011:e"},
    };
    for (const Case& c : cases) {
        ViewCarryInput in;
        in.viewMode = c.p;
        // Fields not set here keep ViewCarryInput's defaults.
        in.deviceFlags = NONE;
        in.extraCameraCount = c.count;
        in.timeScale = c.scale;
        in.subTimeScale = c.subScale;
        ExpectControls(DecideViewCarryOver(in), c.controls,
                       "P=" + std::to_string(c.p) + " count=" + std::to_string(c.count) + " scales=" +
                           std::to_string(c.scale) + "/" + std::to_string(c.subScale));
    }
}

// In mode 4 on STD with one extra camera, all four corner buttons are enabled and only the one at
// index subCorner is checked; corners 4 and 255 leave every check untouched.
TEST(ViewCarryOver, CornerLayoutChecksTheStoredCornerOnly) {
    for (int corner : {0, 1, 2, 3, 4, 255}) {
        ViewCarryInput in;
        in.viewMode = 4;
        in.deviceFlags = STD;
        in.extraCameraCount = 1;
        in.subCorner = static_cast<uint8_t>(corner);
        const ViewCarryResult r = DecideViewCarryOver(in);
        EXPECT_EQ(r.viewMode, 4);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(r.Control(3010 + i)->enabled, 1) << corner;
            EXPECT_EQ(r.Control(3010 + i)->checked, corner > 3 ? -1 : (i == corner ? 1 : 0))
                << "corner " << corner << " button " << 3010 + i;
        }
    }
}

// Mode 16, list kind 4 and extra-camera counts of 0 or -3 each stop the carry-over from applying.
TEST(ViewCarryOver, ReloadsThatKeepNothingLeaveTheStateAlone) {
    struct Case { uint8_t p; uint8_t listKind; int32_t count; };
    for (const Case& c : {Case{16, 0, 1}, Case{12, 4, 1}, Case{12, 0, 0}, Case{12, 0, -3}}) {
        ViewCarryInput in;
        in.viewMode = c.p;
        in.cameraMode = 1;
        in.deviceFlags = STD;
        in.listKind = c.listKind;
        in.extraCameraCount = c.count;
        in.projModes = 0x35;
        in.mainCameraSel = 1;
        in.subInMainPane = 1;
        in.sidePaneState = 0x0A;
        const ViewCarryResult r = DecideViewCarryOver(in);
        // Each stored value comes back as given, with no renderer step or control change.
        EXPECT_FALSE(r.applies);
        EXPECT_EQ(r.viewMode, c.p);
        EXPECT_EQ(r.projModes, 0x35);
        EXPECT_EQ(r.mainCameraSel, 1);
        EXPECT_EQ(r.subInMainPane, 1);
        EXPECT_EQ(r.sidePaneState, 0x0A);
        EXPECT_TRUE(r.rendererSteps.empty());
        for (const CarryControl& ctl : r.controls) {
            EXPECT_EQ(ctl.checked, -1);
            EXPECT_EQ(ctl.enabled, -1);
            EXPECT_EQ(ctl.visible, -1);
            EXPECT_FALSE(ctl.invalidate || ctl.repaint);
        }
    }
    // The result never turns into the separate windows, whatever the input.
    for (int p = 0; p < 256; ++p)
        if (p != 16)
            for (int cam : {0, 1, 2, 3, 255})
            for (uint16_t fam : {NONE, STD, WIDE, TALL})
                for (bool s : {false, true}) {
                    ViewCarryInput in;
                    in.viewMode = static_cast<uint8_t>(p);
                    in.cameraMode = static_cast<uint8_t>(cam);
                    in.deviceFlags = fam;
                    in.surround = s;
                    in.projModes = 0xFF;
                    in.subCorner = 0xFF;
                    in.extraCameraCount = 3;
                    // Mode 16 is never produced from any other mode, across every family, both
                    // surround flags and the listed camera modes, out-of-range ones included.
                    EXPECT_NE(DecideViewCarryOver(in).viewMode, 16);
                }
    // Control returns nullptr for an id the result does not hold.
    EXPECT_EQ(ViewCarryResult().Control(4242), nullptr);
}

// ApplyCarryRendererSteps returns false when a step cannot run, and true for an empty list even
// with no renderers.
TEST(ViewCarryOver, RendererStepsTolerateMissingRenderersAndBadSizes) {
    // Mode 13 on STD with one extra camera and the second camera in the main pane yields a
    // non-empty step list.
    const ViewCarryResult side = [] {
        ViewCarryInput in;
        in.viewMode = 13;
        in.deviceFlags = STD;
        in.extraCameraCount = 1;
        in.projModes = 0x23;
        in.subInMainPane = 1;
        return DecideViewCarryOver(in);
    }();
    ASSERT_FALSE(side.rendererSteps.empty());
    // With every renderer null, the steps fail and the call returns false.
    EXPECT_FALSE(ApplyCarryRendererSteps(side.rendererSteps, nullptr, nullptr, nullptr, nullptr, 0, 0));

    CSphereRenderer mainRenderer, sideRenderer;
    CViewTransform transform;
    // No extra-camera size: no device and no lens circle divided by zero; the rest still runs.
    EXPECT_FALSE(ApplyCarryRendererSteps(side.rendererSteps, &mainRenderer, &sideRenderer, &transform,
                                         nullptr, 0, 480));
    // A zero width leaves the side renderer without a device.
    EXPECT_FALSE(sideRenderer.HasDevice());
    // An empty step list needs no renderer and succeeds.
    EXPECT_TRUE(ApplyCarryRendererSteps({}, nullptr, nullptr, nullptr, nullptr, 0, 0));
}

}  // namespace

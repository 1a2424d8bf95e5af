#pragma once
// 2-D placement of every camera picture in the video area: which part of the picture is shown
// (source), where and with which signs it is drawn in its pane (destination), and for a picture
// turned by an arbitrary angle the three corner points inside a square rotation canvas plus the
// part of that canvas (cut-out) that is stretched into the pane.
//
// Pure integer code on plain rectangles; everything runs on the window's thread. Operations never
// throw: a camera that is missing or has no valid picture size is left alone and the call reports
// its current code (0 for a missing extra camera).

#include <cstdint>
#include <vector>

// left, top, right, bottom (right and bottom exclusive).
struct VtRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const VtRect&) const = default;
};

struct VtPoint {
    int32_t x = 0, y = 0;
    bool operator==(const VtPoint&) const = default;
};

// x, y, width, height; a negative width mirrors, a negative height flips.
struct VtBox {
    int32_t x = 0, y = 0, width = 0, height = 0;
    bool operator==(const VtBox&) const = default;
};

// TransformCode: bits 0-1 the turn, bit 2 mirrored, bit 3 zoomed.
constexpr uint8_t TC_ANY_ANGLE = 1;
constexpr uint8_t TC_TURNED = 2;
constexpr uint8_t TC_RECTS = 3;
constexpr uint8_t TC_MIRRORED = 4;
constexpr uint8_t TC_ZOOMED = 8;

constexpr int32_t ZOOM_SCALE_ONE = 2048;

constexpr uint8_t VTF_SUB_IN_MAIN = 0x10;
constexpr uint8_t VTF_TILES = 0x20;

// Largest picture side accepted; larger or non-positive sizes are refused so that no product
// of the fixed-point formulas can overflow.
constexpr int32_t VT_MAX_PICTURE_SIDE = 16384;

class CViewTransform {
public:
    CViewTransform() = default;
    ~CViewTransform() = default;
    CViewTransform(const CViewTransform&) = default;
    CViewTransform& operator=(const CViewTransform&) = default;

    // ---- read accessors (camera 1) ----
    uint8_t GetTransformCode() const { return m_code; }
    int32_t GetDestX() const { return m_dst.x; }
    int32_t GetDestY() const { return m_dst.y; }
    int32_t GetDestWidth() const { return m_dst.width; }
    int32_t GetDestHeight() const { return m_dst.height; }
    int32_t GetSrcLeft() const { return m_src.left; }
    int32_t GetSrcTop() const { return m_src.top; }
    int32_t GetSrcWidth() const { return m_src.right - m_src.left; }
    int32_t GetSrcHeight() const { return m_src.bottom - m_src.top; }
    int32_t GetCanvasX() const { return m_cutOut.x; }
    int32_t GetCanvasY() const { return m_cutOut.y; }
    int32_t GetCanvasWidth() const { return m_cutOut.width; }
    int32_t GetCanvasHeight() const { return m_cutOut.height; }
    const VtPoint* GetPlgPoints() const { return m_plgPoints; }

    // ---- read accessors (camera 2 = extra camera 0; the index is ignored except by the code) ----
    // Without an extra camera these return 0 (and the points a zero triple).
    uint8_t GetSubTransformCode(int index) const;
    int32_t GetSubDestX(int index = 0) const;
    int32_t GetSubDestY(int index = 0) const;
    int32_t GetSubDestWidth(int index = 0) const;
    int32_t GetSubDestHeight(int index = 0) const;
    int32_t GetSubSrcLeft(int index = 0) const;
    int32_t GetSubSrcTop(int index = 0) const;
    int32_t GetSubSrcWidth(int index = 0) const;
    int32_t GetSubSrcHeight(int index = 0) const;
    const VtPoint* GetSubPlgPoints(int index = 0) const { (void)index; return m_subPlgPoints; }
    int32_t GetSubCanvasX(int index = 0) const;
    int32_t GetSubCanvasY(int index = 0) const;
    int32_t GetSubCanvasWidth(int index = 0) const;
    int32_t GetSubCanvasHeight(int index = 0) const;

    // Bit 0 camera 1, bit i+1 extra camera i; OR'ed with m_flags.
    uint8_t GetUnzoomedCameraMask() const;
    uint8_t GetPlainCameraMask() const;

    // ---- settings ----
    bool SetPackedCodes(uint8_t codes);
    bool SetAngle(int32_t degrees);
    bool SetSubAngle(int32_t degrees, int index);

    // ---- placement ----
    bool InitCamera1(int32_t w, int32_t h, uint8_t smallPane);
    bool InitExtraCameras(int count, int32_t w, int32_t h, uint8_t largePicture, uint8_t fullPane);
    bool StoreAndReset();
    uint8_t UpdateRects();
    uint8_t UpdateSubRects(int index);
    bool SetSubAsMain(uint8_t on);
    uint8_t FitCamera1ToTile(uint8_t on);
    uint8_t FitCamera1ToMultiTile(uint8_t on);
    uint8_t FitSubToMultiTile(uint8_t on, int index);
    bool PlaceCamera1InPane(uint8_t sideCamera1, uint8_t sidePane, uint8_t keepZoom);
    VtRect GetPictureRect(uint8_t smallPane) const;
    VtRect GetSubPictureRect(uint8_t smallPane) const;

    // ---- picture operations ----
    // layoutType: 0 main pane, 1 small pane, 2 16-split tile (others act as 0).
    uint8_t Mirror(uint8_t paneScaled, int layoutType);
    uint8_t MirrorSub(int layoutType, int index);
    uint8_t Rotate180(uint8_t paneScaled, int layoutType);
    uint8_t Rotate180Sub(int layoutType, int index);
    uint8_t RotateByAngle(int32_t delta, uint8_t smallPane);
    uint8_t RotateByAngleSub(int32_t delta, uint8_t smallPane, int index);
    uint8_t ApplyDragRotation(int32_t baseAngle, int32_t dragAngle, uint8_t smallPane, uint8_t keepRects);
    uint8_t ApplyDragRotationSub(int32_t baseAngle, int32_t dragAngle, uint8_t smallPane, int index,
                                 uint8_t keepRects);
    uint8_t ZoomIn(int layoutType);
    uint8_t ZoomInSub(int layoutType, int index);
    uint8_t ZoomOut(uint8_t paneScaled, int layoutType);
    uint8_t ZoomOutSub(int layoutType, int index);
    uint8_t PanCamera1(int32_t dx, int32_t dy);
    uint8_t PanSub(int32_t dx, int32_t dy, int index = 0);
    // dx, dy: drag start minus current mouse position. m_savedRect holds the drag-start cut-out
    // (x, y, width, height) for codes 1 and 5, else the drag-start source as
    // (left, top, right, bottom). cutOut and src are written; the result is code.
    uint8_t TrackDragFullPane(int32_t dx, int32_t dy, int32_t w, int32_t h, uint8_t code, VtBox& cutOut,
                              const VtRect& bounds, VtRect& src);
    uint8_t TrackDragSmallPane(int32_t dx, int32_t dy, int32_t w, int32_t h, uint8_t code, VtBox& cutOut,
                               const VtRect& bounds, VtRect& src);
    // Selection (x0, y0, x1, y1) in pane pixels is read from m_savedRect. 1 when zoomed.
    uint8_t ApplyRangeZoom(uint8_t smallPane);
    uint8_t ApplyRangeZoomSub(uint8_t smallPane);

    // ---- state (public: the mouse tools fill m_savedRect, the painting reads the rest) ----
    uint8_t m_extraCount = 0;
    uint8_t m_storedCodes = 0;
    uint8_t m_flags = 0;
    int32_t m_storedAngle = 0;
    int32_t m_storedSubAngle = 0;
    int32_t m_picWidth = 0, m_picHeight = 0;
    VtBox m_savedRect;
    VtRect m_src;
    VtBox m_dst;
    VtPoint m_plgPoints[3];
    uint8_t m_code = 0;
    int32_t m_zoomScale = 0;
    VtBox m_cutOut;
    VtRect m_bounds;
    int32_t m_angle = 0;
    std::vector<int32_t> m_subWidths, m_subHeights;
    std::vector<VtRect> m_subSrc;
    std::vector<VtBox> m_subDst;
    std::vector<uint8_t> m_subCodes;
    std::vector<int32_t> m_subZoomScales;
    std::vector<VtBox> m_subCutOuts;
    std::vector<VtRect> m_subBounds;
    std::vector<int32_t> m_subAngles;
    VtPoint m_subPlgPoints[3];

    // One camera's members seen together, so that every operation is written once.
    struct Cam {
        int32_t& w;
        int32_t& h;
        VtRect& src;
        VtBox& dst;
        VtPoint* plg;
        uint8_t& code;
        int32_t& zoom;
        VtBox& cut;
        VtRect& bounds;
        int32_t& angle;
        bool sub;
    };

private:
    Cam Camera1();
    bool HasSub(int index) const;
    Cam Sub(int index);
    void FreeExtra();
    void PlaceInitial(Cam c, int32_t w, int32_t h, int32_t W, int32_t H2, int32_t PW, int32_t PH, bool sub);
    uint8_t FitToMultiTile(Cam c, uint8_t on);
    uint8_t DoMirror(Cam c, uint8_t paneScaled, int layoutType);
    uint8_t DoRotate180(Cam c, uint8_t paneScaled, int layoutType);
    uint8_t DoTurn(Cam c, int32_t delta, uint8_t smallPane, bool drag, int32_t baseAngle, uint8_t keepRects);
    uint8_t DoZoomIn(Cam c, int layoutType);
    uint8_t DoZoomOut(Cam c, uint8_t paneScaled, int layoutType);
    uint8_t DoPan(Cam c, int32_t dx, int32_t dy);
    uint8_t TrackDrag(int32_t dx, int32_t dy, int32_t w, int32_t h, uint8_t code, VtBox& cutOut,
                      const VtRect& bounds, VtRect& src, bool smallPane);
};

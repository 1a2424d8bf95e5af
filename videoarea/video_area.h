#pragma once
// CVideoArea: composes the main window's video area for the current frame. It takes the pictures
// the data set holds for the frame, places each with its camera's 2-D placement or hands it to a
// 360-degree renderer, lays them out by the ViewMode, writes the frame counter or the tile
// numbers over them, and keeps the composed surfaces for the pane controls (1010, 6000, 1063),
// which draw them when they paint. The renderers present into their own controls.
//
// A paint keeps no window state: every surface is composed anew from the state object and the
// data set. Only the history graph keeps its back buffer between paints, because its painter
// redraws the cursor strips only, and the stored pictures shown keep their decode, held against
// their bytes, so that the repaints of a frame do not decode it again. Use on the user-interface
// thread.

#include "playback/graph_series.h"
#include "render/stored_picture.h"
#include "videoarea/video_area_state.h"

#include <QImage>
#include <QRawFont>
#include <QRect>
#include <QString>

#include <cstdint>

class QFont;
class QPainter;

class CVideoArea {
public:
    // Composes the video area of the state's ViewMode and draws the renderer panes.
    void Paint(const CVideoAreaState& s);

    // Draws the last composed surface of pane `id` (1010, 6000, 1063) and the history graph's
    // controls (6100, 6101, 6102) into their painter. False for any other id, and for a surface
    // the last paint did not compose.
    bool PaintControl(int id, QPainter& painter) const;

    // The surfaces of the last paint (null when that paint had none). The pane of a picture the
    // pane control takes straight to the window is composed here when asked for.
    const QImage& PaneImage() const;
    const QImage& HistoryImage() const { return m_history; }
    const QImage& SideImage() const { return m_side; }
    const QImage& HistoryGraphImage() const { return m_historyGraph; }

    // Drops the surfaces and the history graph's back buffer (a new recording or a closed one).
    void Clear();

    // ---- The arithmetic of the overlays ---------------------------------------------------------

    // "%d/%d" of the frame counter: the 1-based frame over the count, or, for a recording with
    // sound, of the time-lapse step (scale / fps frames) over the steps.
    static QString FrameCounterText(uint32_t frameIndex, uint32_t frameCount, uint16_t timeScale, uint8_t frameRate,
                                    uint8_t hasAudio);
    // Layout rectangles of the texts; n is the text's length with its terminating null.
    static QRect FrameCounterRect(int n, int y) { return QRect(625 - 10 * n, y, 21 * n, 21); }
    static QRect HistoryCounterRect(int n) { return QRect(310 - 8 * n, 220, 15 * n, 15); }
    static QRect TileNumberRect(int n, int tileX, int tileY) { return QRect(tileX + 160 - 6 * n, tileY + 104, 11 * n, 15); }
    // The counter's y in the picture-in-picture layouts (10 when the inset lies in a lower corner
    // and the side pane is not in use, else 455).
    static int FrameCounterY(uint8_t viewMode, uint8_t subCorner, uint8_t sidePaneState);
    // Size of the pane buffer of a family (device flags & 0x3000).
    static QSize PaneSize(uint32_t deviceFlags);
    static QSize HistorySize(uint32_t deviceFlags);

    // Grey text with a black border, drawn as an outlined path into a surface.
    static void DrawOutlinedText(QPainter& painter, const QString& text, const QRect& layout, int emSize, int penWidth);
    // The face those texts take their outlines from: that of `font` (sized in pixels), loaded for
    // them alone.
    static QRawFont OutlinedTextFace(const QFont& font);

    // Draws the `part` of a BGR24 picture at `at` (source pixels outside the picture draw nothing)
    // by converting its rows straight into the RGB32 image the painter paints on, when the painter
    // paints there plainly (no transform, clip, opacity or other composition): the same pixels as
    // the painter's drawImage, without the converted copy of the whole picture (and the helper
    // threads) that takes for every frame. False, drawing nothing, when the copy is not so plain.
    static bool CopyPictureRows(QPainter& painter, const QImage& picture, const QPoint& at, const QRect& part);
    // The same into the window a widget's painter paints on: rows converted straight into its
    // backing store image (RGB32 or premultiplied ARGB32), within the region being painted. False,
    // drawing nothing, when the painter paints into anything else (a scaled window, another pixel
    // format) or not plainly.
    static bool CopyPictureRowsToWindow(QPainter& painter, const QImage& picture, const QPoint& at, const QRect& part);

private:
    struct Camera {
        QImage bitmap;
        int32_t width = 0, height = 0;
        bool present = false;
    };
    Camera CameraPicture(const CVideoAreaState& s, int camera) const;
    void PlaceCamera(const CVideoAreaState& s, QPainter& painter, QImage& canvas, int camera, const Camera& picture,
                     int slot, int ox, int oy, bool clearCanvas, bool smooth) const;
    Camera SinglePicture(const CPlaybackDataSet& d);
    static bool CopiesOverPane(const QImage& picture, const QRect& source, const QRect& dest, const QSize& pane);
    // Whether the picture the single view (or the multi view, of `camera`) places writes every
    // pixel of the pane.
    // Where it lands then: `part` of the picture at `at`.
    static bool CoversPane(const CVideoAreaState& s, bool single, int camera, const Camera& picture, const QSize& pane,
                           QPoint* at = nullptr, QRect* part = nullptr);
    static void DrawCounterText(QPainter& painter, const QString& text, int y);
    void ComposeSingle(const CVideoAreaState& s, QPainter& painter, bool smooth, const Camera& single);
    void ComposeSplit16(const CVideoAreaState& s, QPainter& painter, bool smooth);
    void ComposeSplit16Multi(const CVideoAreaState& s, QPainter& painter, bool smooth);
    void ComposeHistory(const CVideoAreaState& s);
    void DrawCounter(const CVideoAreaState& s, QPainter& painter, int y) const;
    void DrawRenderer(CSphereRenderer* renderer, uint8_t mode, const Camera& picture) const;

    // A single or multi view whose unscaled picture covers the whole pane is not composed when
    // the frame is painted: the pane control converts the picture straight into the window and
    // writes the counter over it, sparing the pane surface and its copy to the window.
    struct DirectPane {
        QImage picture;
        QPoint at;
        QRect part;
        QString counter;
        QSize paneSize;
        bool valid = false;
        bool composed = false; // m_pane holds it
    };
    void ComposeDirectPane() const;

    mutable DirectPane m_direct;
    mutable QImage m_pane;
    mutable CStoredPicture m_storedCameras[2]; // the stored pictures of camera 1 and 2 shown last
    // The stored picture at its own size that the single and history views showed last, and that
    // of each picture slot the 16-split showed last (a step brings one slot a new picture).
    CStoredPicture m_storedFrame;
    CStoredPicture m_storedTiles[16];
    QImage m_history;
    QImage m_side;
    QImage m_mainCanvas;
    QImage m_sideCanvas;
    QImage m_historyGraph;
    HistoryPane m_cursorPane;
    HistoryPane m_erasePane;
};

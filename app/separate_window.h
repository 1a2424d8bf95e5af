#pragma once
// A camera of the loaded recording in a window of its own, outside the main window. The window
// draws its camera through a renderer of its own and keeps no playback state: it reads the main
// window's data set, view transform, ProjectionMode byte and frame index, and hands every
// transport command to the main window. When it closes, the main window takes its renderer state
// back (CTarnwick_MFCDlg::OnSeparateWindowClosed).

#include "app/window_placement.h"
#include "render/sphere_renderer.h"
#include "render/stored_picture.h"

#include <QDialog>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <atomic>
#include <cstdint>

class CPlaybackDataSet;
class CTarnwick_MFCDlg;
class CViewTransform;

// Which side of the window a resize moved: the sides and bottom corners fit the height to the
// width, the top and bottom edges fit the width to the height.
enum class SeparateSizingEdge : uint8_t { Side, TopOrBottom };

// The client size a resize to `proposed` ends at, for a camera shown in ProjectionMode p whose
// picture is picW x picH: the picture's own aspect for the plain picture, 4:3 for the renderer
// projections, 1000:480 for the wide picture and 485:690 for the tall family's views. A picture
// without a size keeps 4:3.
QSize FitSeparateWindowSize(SeparateSizingEdge edge, QSize proposed, uint8_t p, int32_t picW, int32_t picH);

class CAWViewDLG : public QDialog {
public:
    explicit CAWViewDLG(CTarnwick_MFCDlg* owner);
    ~CAWViewDLG() override;
    CAWViewDLG(const CAWViewDLG&) = delete;
    CAWViewDLG& operator=(const CAWViewDLG&) = delete;

    // Takes the main window's state before the window is shown; always true.
    bool Setup(CPlaybackDataSet* dataSet, const CSphereRenderer* source, CViewTransform* transform,
               uint8_t fullDragRedraw, int32_t deviceCode, uint32_t deviceFlags, uint8_t viewMode,
               uint8_t recordingFormat, uint8_t* projModes, uint8_t tool, const std::atomic<uint32_t>* frameIndex,
               int32_t* posSlot, int32_t* rectSlot, uint8_t cameraIndex);
    // Title, size, renderer and position; shows nothing by itself.
    bool OnInitDialog();
    uint8_t GetSavedViewMode() const { return m_savedViewMode; }
    bool SetSavedViewMode(uint8_t mode)
    {
        m_savedViewMode = mode;
        return true;
    }
    // A new recording was loaded while the window is open: fits it to the new picture.
    bool ReinitForRecording();
    // The close box, Esc and the menu's "ウィンドウを閉じる": hands the state back and goes.
    void OnCancel();
    // A command of the window's context menu.
    void OnMenuCommand(int id);
    // The context menu for the window's state (menu 215 for the wide picture, else 214), with
    // its items greyed, checked and retitled; null in the layouts without one.
    QMenu* BuildContextMenu(int* menuId);

    // Camera 1's window takes camera 2's mask when camera 2's window closes first.
    void TakeSavedCameraMask(uint8_t mask) { m_savedCameraMask = mask; }
    uint8_t CameraIndex() const { return m_cameraIndex; }
    uint8_t ProjectionMode() const;
    uint8_t Tool() const { return m_tool; }
    uint8_t UserResized() const { return m_userResized; }
    QWidget* Picture() const { return m_picture; }
    CSphereRenderer& Renderer() { return m_renderer; }
    // The camera's picture size as the data set holds it (before the tall family's exchange).
    QSize CameraPictureSize() const;

    void reject() override;
    // Draws the camera's current picture through the window's renderer; false when there was
    // none to draw (also for camera 2 of a recording without one). Repaint also repaints the
    // window.
    bool DrawPicture();
    void Repaint();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QSize ShownPictureSize() const;
    // The recording shown has the window's camera.
    bool RecordingHasCamera() const;
    bool DrawWhole(uint8_t p, const QImage& bitmap, const QByteArray& jpeg);
    void SetClientSize(QSize size);
    // The available area of the screen that holds the main window.
    QRect DesktopArea() const;
    // Moves the window, of client size `client`, to its saved place or its first place, and the
    // other camera's window with it where they have to share the room over the main window.
    void PlaceOnScreen(QSize client);
    void TakePlace(const CCameraWindowPlace& place);
    void HandOverTransform(uint8_t p, uint8_t code, bool initial);
    void StartDrag(QPoint point, bool stopPlayback);
    void StopPlayback();
    void RunTransport(int id);
    int32_t CameraAngle() const;
    uint8_t CameraCode() const;
    void ResetViewCommand();
    void ZoomCommand(bool in);
    void MirrorCommand();
    void UpsideDownCommand();
    void TurnCommand(bool clockwise);
    void ProjectionCommand(int id);
    void TurnAboutVertical();

    CTarnwick_MFCDlg* m_owner = nullptr;
    CPlaybackDataSet* m_dataSet = nullptr;
    CViewTransform* m_viewTransform = nullptr;
    CSphereRenderer m_renderer;
    QSize m_deviceSize;      // the picture size the renderer was made for
    CStoredPicture m_stored; // the stored picture drawn last
    int32_t m_deviceCode = 0;
    uint32_t m_deviceFlags = 0;
    std::atomic<uint8_t> m_savedViewMode{0}; // also read by the playback ticks
    uint8_t m_cameraIndex = 0;
    uint8_t m_savedCameraMask = 0;
    uint8_t m_recordingFormat = 0;
    int32_t* m_posSlot = nullptr;
    int32_t* m_rectSlot = nullptr;
    CCameraWindowRequest m_placeRequest; // how it opened, for placing it again with the other
    uint8_t* m_projModes = nullptr;
    uint8_t m_tool = 0;
    int32_t m_dragStartAngle = 0;
    const std::atomic<uint32_t>* m_frameIndex = nullptr;
    uint8_t m_userResized = 0;
    uint8_t m_fullDragRedraw = 0;
    QWidget* m_picture = nullptr;
    bool m_sizing = false;   // a size set by the window itself, not by the user
    bool m_closing = false;
};

#pragma once
// Frameless modal popup in which the user picks the 360-degree projection of the camera shown by
// the main renderer. The owner sets the inputs, runs it and on OK reads m_mode; the dialog itself
// changes no renderer state. Its buttons are the window's skinned image buttons: the mode buttons
// are tabs whose checked image marks the current projection.

#include <QDialog>

#include <cstdint>

class QKeyEvent;
class QPaintEvent;
class CImageButton;
class CImageTab;
class QShowEvent;

class CDXViewDLG : public QDialog {
public:
    explicit CDXViewDLG(QWidget* parent = nullptr);
    ~CDXViewDLG() override;

    // Runs the dialog modally: 1 (OK, m_mode holds the choice) or 2 (cancel).
    int DoModal();

    uint8_t m_viewMode = 0;     // owner's view mode, kept for the owner
    uint32_t m_deviceFlags = 0; // owner's device flags; family bits 0x3000 all set = tall layout
    uint8_t m_mode = 0;         // in: the current projection; out: the chosen one

    // Builds the layout for the inputs; runs by itself when the dialog is first shown.
    void OnInitDialog();

    void OnFisheye();
    void OnFlat();
    void OnPanorama();
    void OnRing();
    void OnDome();
    void OnHalfSphere();

    bool IsTallLayout() const;

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void Choose(uint8_t mode);
    void SetImages(CImageButton* button, int normalId, int hoverId, int pressedId);

    CImageTab* m_modeButtons[6] = {};
    CImageButton* m_closeButton = nullptr;
    bool m_initDone = false;
};

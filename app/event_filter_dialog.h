#pragma once
// The event-kind filter dialog: one check box per kind of event the recorder model can report,
// and the filter mask of the event list that the ticks build.
//
// Use: construct, set m_deviceCode, m_eventKinds (kinds present on the medium, 0 for a channel
// folder) and m_mask (the current filter), exec(). Results: kFilterResultShow with the new mask in
// m_mask, kFilterResultSort when the user asks to sort the list by its trigger column instead,
// kFilterResultCancel for nothing.
//
// Mask bits that no box stands for stay set, so kinds a model does not offer keep passing; bit 31
// is always clear in a mask the dialog returns.

#include <QDialog>
#include <QString>

#include <cstdint>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class QShowEvent;

constexpr int kFilterResultCancel = QDialog::Rejected;
constexpr int kFilterResultShow = QDialog::Accepted;
constexpr int kFilterResultSort = 6;

constexpr int kFilterMaxBoxes = 23;
constexpr int kFilterFirstBoxId = 33004;
constexpr uint32_t kEventKindOther = 0x800000;  // the "イベント" kind, offered after a model's own

// One box of the dialog: its label and the mask bit it stands for (-1: one of the numbered boxes
// of code 22, which stand for no single bit).
struct EventFilterBox {
    QString label;
    int bit = -1;
};

class CEvtListSelDLG : public QDialog {
public:
    explicit CEvtListSelDLG(QWidget* parent = nullptr);
    ~CEvtListSelDLG() override = default;

    // Creates the boxes for m_deviceCode / m_eventKinds, sets them from m_mask, sizes the dialog
    // and places its buttons. Runs when the dialog is shown; may be called again to rebuild.
    bool OnInitDialog();

    void OnBoxCommand(int k);   // a click on box k: toggles its state and its check mark
    void OnSelectAll();
    void OnClearAll();
    void OnSortRequest();       // ends with kFilterResultSort
    void OnOK();                // builds m_mask from the boxes, ends with kFilterResultShow

    // Boxes offered for a model, top to bottom, the "イベント" box last when present.
    static std::vector<EventFilterBox> BoxesFor(int deviceCode, uint32_t eventKinds);
    // Mask built from the box states (checked[k] != 0: box k ticked), bit 31 cleared.
    static uint32_t BuildMask(int deviceCode, const std::vector<EventFilterBox>& boxes,
                              const int* checked);

    int32_t m_deviceCode = 0;
    uint32_t m_eventKinds = 0;
    uint8_t m_boxCount = 0;
    uint32_t m_mask = 0xFFFFFFFFu;
    QCheckBox* m_boxes[kFilterMaxBoxes] = {};
    int m_boxChecked[kFilterMaxBoxes] = {};

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ClearBoxes();

    std::vector<EventFilterBox> m_offered;
    QLabel* m_noKindsLabel = nullptr;
    QPushButton* m_selectAllButton = nullptr;
    QPushButton* m_clearAllButton = nullptr;
    QPushButton* m_sortButton = nullptr;
    QPushButton* m_okButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    bool m_initialised = false;
};

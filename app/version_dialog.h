#pragma once
// The modal "about" dialog: program name and version and, for an open SD card, the firmware
// versions the recorder left in the card's config folder (Version.ini, Version1.ini .. Version4.ini).
//
// The card files are read only, bounded and decoded from code page 932; what they hold is shown as
// plain text, never as markup. The dialog changes nothing on the card or in the settings.
//
// Use: construct, set m_mediumPath (the card's root folder, or leave it empty when the medium is
// not an SD card), exec(). The firmware text is built each time the dialog is shown.

#include <QDialog>
#include <QString>

class QLabel;
class QShowEvent;

// Bytes of one firmware file that are looked at; the rest is ignored.
constexpr long kVersionFileByteLimit = 64 * 1024;
// Longest line of a firmware file, in bytes as stored; a longer line ends the reading of its file.
constexpr int kVersionLineLimit = 259;

class CVersionDLG : public QDialog {
public:
    explicit CVersionDLG(QWidget* parent = nullptr);
    ~CVersionDLG() override = default;

    // Builds m_firmwareText from the card and shows it in static 19101. Always true.
    bool OnInitDialog();

    // The firmware text of a medium: one group per file, four line ends with nothing else when
    // mediumPath is empty. Used by OnInitDialog; public for the tests.
    static QString BuildFirmwareText(const QString& mediumPath);

    QString m_mediumPath;
    QString m_firmwareText;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* m_firmwareLabel = nullptr;
};

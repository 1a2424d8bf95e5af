// The version dialog: firmware text built from the card's Version*.ini files (separators, missing
// files, value rules, code page 932) and damaged or hostile card files.

#include "app/version_dialog.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>
#include <sys/stat.h>

namespace {

class VersionDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QDir().mkpath(Root() + "/config");
    }
    QString Root() const { return m_dir.path() + "/card"; }
    void Card(const char* name, const QByteArray& bytes)
    {
        QFile f(Root() + "/config/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    std::string Text() const { return CVersionDLG::BuildFirmwareText(Root()).toStdString(); }

    QTemporaryDir m_dir;
};

TEST_F(VersionDialogTest, EveryFileAddsItsValuesWithItsSeparators)
{
    EXPECT_EQ(CVersionDLG::BuildFirmwareText(QString()).toStdString(), "\n\n\n\n");
    EXPECT_EQ(Text(), "\n\n\n\n"); // a card without the files

    Card("Version.ini", "[INFO]\r\nFW=A\r\n");
    Card("Version1.ini", "[INFO]\r\nFW=B\r\n");
    Card("Version2.ini", "x\r\n[INFO]\r\nFW=C\r\ny\r\n");
    Card("Version3.ini", "[INFO]\r\nFW=D\r\n");
    Card("Version4.ini", "[INFO]\r\nFW=E\r\n");
    EXPECT_EQ(Text(), "A\nB\nC\nD, , E\n");

    // Two values in Version3.ini and no Version4.ini.
    QFile::remove(Root() + "/config/Version4.ini");
    Card("Version3.ini", "[INFO]\nK=X\n[INFO]\nK=Y\n");
    EXPECT_EQ(Text(), "A\nB\nC\nX, Y, \n");
}

TEST_F(VersionDialogTest, ValueLinesFollowTheirRules)
{
    struct {
        const char* file;
        QByteArray bytes;
        std::string expected;
    } cases[] = {
        {"Version.ini", "[INFO]\nFW=QZDR_AC_1.02\n", "QZDR_R_1.02\n\n\n\n"},
        {"Version.ini", "[INFO]\nFW=QZDR_AC_1 QZDR_AC_2\n", "QZDR_R_1 QZDR_R_2\n\n\n\n"},
        {"Version.ini", "[INFO]\nFW=v QZDR_AC_1\n", "v QZDR_AC_1\n\n\n\n"},  // only as a prefix
        {"Version1.ini", "[INFO]\nFW=QZDR_AC_1\n", "\nQZDR_AC_1\n\n\n"},    // only in Version.ini
        {"Version1.ini", "[INFO]\nVersion 2.0\n", "\nVersion 2.0\n\n\n"},   // no '=': whole line
        {"Version1.ini", "[INFO]\na=b=c\n", "\nb=c\n\n\n"},
        {"Version1.ini", "[INFO]SUB\nK=v\n", "\nv\n\n\n"},                  // six characters compared
        {"Version1.ini", "[INFO]\n\n", "\n\n\n\n"},                        // empty value line
        {"Version1.ini", "K=v\n[INFO]", "\n\n\n\n"},                       // [INFO] last: empty value
        {"Version1.ini", "[INFO]\n[INFO]\nK=v\n", "\n[INFO]\n\n\n"},        // a value line is a value
        {"Version1.ini", "[info]\nK=v\n", "\n\n\n"},                        // no value announced
        {"Version3.ini", "[INFO]\n", "\n\n\n, \n"},
        // Code page 932: "ＡＢ", and a double-byte character whose second byte is 'Q' must not be
        // taken for the start of the prefix.
        {"Version1.ini", "[INFO]\nK=\x82\x60\x82\x61\n", "\nＡＢ\n\n\n"},
        {"Version.ini", "[INFO]\nK=QZDR_AC_1\x83QZDR_AC_\n", "QZDR_R_1ゲZDR_AC_\n\n\n\n"},
    };
    for (const auto& c : cases) {
        for (const char* n : {"Version.ini", "Version1.ini", "Version2.ini", "Version3.ini", "Version4.ini"})
            QFile::remove(Root() + "/config/" + n);
        Card(c.file, c.bytes);
        EXPECT_EQ(Text(), c.expected) << c.bytes.toStdString();
    }
}

TEST_F(VersionDialogTest, CardNamesMatchWithoutRegardToCase)
{
    QDir(Root()).rename("config", "CONFIG");
    QFile f(Root() + "/CONFIG/VERSION2.INI");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[INFO]\nK=v2\n");
    f.close();
    EXPECT_EQ(Text(), "\n\nv2\n\n");
}

TEST_F(VersionDialogTest, DamagedOrHostileFilesEndTheirReading)
{
    // An over-long line ends the reading of its file; values before it stay.
    Card("Version1.ini", "[INFO]\nK=v1\n" + QByteArray(300, 'x') + "\n[INFO]\nK=v2\n");
    Card("Version2.ini", "[INFO]\n" + QByteArray(300, 'x') + "\n");
    EXPECT_EQ(Text(), "\nv1\n\n\n");

    // A folder or a pipe in a file's place reads as a missing file, without blocking.
    QDir().mkpath(Root() + "/config/Version.ini");
    ASSERT_EQ(mkfifo(QFile::encodeName(Root() + "/config/Version4.ini").constData(), 0600), 0);
    EXPECT_EQ(Text(), "\nv1\n\n\n");

    // A huge file is read only up to its limit.
    QByteArray huge;
    while (huge.size() < 4 * kVersionFileByteLimit)
        huge += "[INFO]\nv\n";
    Card("Version3.ini", huge);
    const QString text = CVersionDLG::BuildFirmwareText(Root());
    EXPECT_LT(text.size(), kVersionFileByteLimit);
    EXPECT_TRUE(text.startsWith("\nv1\n\nv, v, "));

    // Random bytes: no crash, and the text stays bounded.
    std::mt19937 rng(99);
    for (int round = 0; round < 100; ++round) {
        QByteArray bytes;
        const int n = static_cast<int>(rng() % 2000);
        for (int i = 0; i < n; ++i)
            bytes += rng() % 8 == 0 ? QByteArray("[INFO]\n") : QByteArray(1, static_cast<char>(rng()));
        Card("Version1.ini", bytes);
        EXPECT_LE(CVersionDLG::BuildFirmwareText(Root()).size(), 3 * kVersionFileByteLimit);
    }
}

TEST_F(VersionDialogTest, DialogShowsCardTextAsPlainText)
{
    Card("Version.ini", "[INFO]\nFW=<b>1.0</b>\n");
    CVersionDLG dlg;
    dlg.m_mediumPath = Root();
    EXPECT_EQ(dlg.windowTitle(), "Lumetra Dido 情報");
    dlg.show(); // builds the text as the dialog starts
    auto* firmware = dlg.findChild<QLabel*>("19101");
    ASSERT_NE(firmware, nullptr);
    EXPECT_EQ(firmware->textFormat(), Qt::PlainText);
    EXPECT_EQ(firmware->text(), "<b>1.0</b>\n\n\n\n");
    EXPECT_EQ(dlg.m_firmwareText, firmware->text());
    auto* version = dlg.findChild<QLabel*>("19100");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text(), "バージョン番号     1.1.1.0");
    auto* ok = dlg.findChild<QPushButton*>("1");
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(ok->isDefault());
    ok->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_FALSE(dlg.isVisible());
}

} // namespace

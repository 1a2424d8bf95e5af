// The program's dialogs as the user meets them: message boxes in Japanese with the icon of their
// kind.

#include "app/application.h"
#include "tests/window/window_fixture.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QTimer>

namespace {

// The button texts of a box as the user reads them (mnemonic markers dropped), sorted.
QStringList ButtonTexts(const QMessageBox& box)
{
    QStringList texts;
    for (QAbstractButton* button : box.buttons())
        texts.append(button->text().remove(QLatin1Char('&')));
    texts.sort();
    return texts;
}

} // namespace

class DialogsTest : public WindowTest {};

TEST_F(DialogsTest, MessageBoxesSpeakJapaneseAndShowTheIconOfTheirKind)
{
    // Loaded by the program's start whatever the locale (the tests run under LANG=C.UTF-8).
    ASSERT_TRUE(InstallQtTranslations());
    const CPromptHandler recorder = SetPromptHandler({});
    struct Case {
        const char* name;
        QMessageBox::StandardButtons buttons;
        const char* caption;
        QMessageBox::Icon named;
        QMessageBox::Icon shown;
        QStringList texts;
        QMessageBox::StandardButton press;
    };
    const Case cases[] = {
        {"question", QMessageBox::Yes | QMessageBox::No, "Lumetra Dido", QMessageBox::NoIcon, QMessageBox::Question,
         {QStringLiteral("いいえ(N)"), QStringLiteral("はい(Y)")}, QMessageBox::Yes},
        {"error", QMessageBox::Ok, "エラー", QMessageBox::NoIcon, QMessageBox::Critical, {QStringLiteral("OK")},
         QMessageBox::Ok},
        {"warning", QMessageBox::Ok, "Lumetra Dido", QMessageBox::NoIcon, QMessageBox::Warning,
         {QStringLiteral("OK")}, QMessageBox::Ok},
        {"information", QMessageBox::Ok, "履歴検索", QMessageBox::Information, QMessageBox::Information,
         {QStringLiteral("OK")}, QMessageBox::Ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool seen = false;
        // The box is the modal widget once its own loop runs.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) {
                ADD_FAILURE() << "no message box";
                return;
            }
            seen = true;
            EXPECT_EQ(box->icon(), c.shown);
            EXPECT_FALSE(box->iconPixmap().isNull());
            EXPECT_EQ(ButtonTexts(*box), c.texts);
            // The buttons carry their text alone, as every other dialog of the program.
            for (QAbstractButton* button : box->buttons())
                EXPECT_TRUE(button->icon().isNull()) << button->text().toStdString();
            SaveScreen(*box, QStringLiteral("message_box_") + QString::fromLatin1(c.name));
            QTest::mouseClick(box->button(c.press), Qt::LeftButton);
        });
        EXPECT_EQ(ShowPrompt(nullptr, QStringLiteral("テキスト"), QString::fromUtf8(c.caption), c.buttons, c.named),
                  c.press);
        EXPECT_TRUE(seen);
    }
    SetPromptHandler(recorder);

    // The handler sees the icon the box would show.
    m_prompts.clear();
    ShowPrompt(nullptr, QStringLiteral("よろしいですか？"), QStringLiteral("Lumetra Dido"),
               QMessageBox::Yes | QMessageBox::No);
    ShowPrompt(nullptr, QStringLiteral("有効なドライブまたはフォルダではありません。"), QStringLiteral("エラー"));
    ASSERT_EQ(m_prompts.size(), 2u);
    EXPECT_EQ(m_prompts[0].m_icon, QMessageBox::Question);
    EXPECT_EQ(m_prompts[1].m_icon, QMessageBox::Critical);
}

// The program's dialogs as the user meets them: message boxes in Japanese with the icon of their
// kind, and the folder chooser (where it starts, its side bar, a typed path, a card image, the OK
// rule at a removable drive root, cancel). The chooser is shown and driven with mouse and keys.

#include "app/application.h"
#include "app/folder_chooser.h"
#include "tests/window/window_fixture.h"

#include <QAbstractButton>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QUrl>

#include <functional>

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

// A small tree of places: a removable card's mount point (with a sub-folder), a backup folder and
// a card image, with hooks that stand for the system's removable-drive test and raw probe.
class FolderChooserTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        const QDir base(m_dir.path());
        ASSERT_TRUE(base.mkpath(QStringLiteral("media/user/CARD/DCIM")));
        ASSERT_TRUE(base.mkpath(QStringLiteral("backup")));
        ASSERT_TRUE(base.mkpath(QStringLiteral("images")));
        QFile image(base.filePath(QStringLiteral("images/card.img")));
        ASSERT_TRUE(image.open(QIODevice::WriteOnly));
        image.write(QByteArray(4096, '\x5a'));
        image.close();
        m_card = base.filePath(QStringLiteral("media/user/CARD"));
        m_backup = base.filePath(QStringLiteral("backup"));
        m_image = base.filePath(QStringLiteral("images/card.img"));
    }

    FolderChooserHooks Hooks()
    {
        FolderChooserHooks hooks;
        hooks.isRemovableRoot = [this](const std::string& p) { return QString::fromStdString(p) == m_card; };
        hooks.probe = [this](const std::string&) {
            ++m_probes;
            return m_readable;
        };
        hooks.message = [this](const QString& text, const QString& caption) {
            m_messages.append(caption + QLatin1Char('|') + text);
        };
        hooks.removableMounts = [this] { return std::vector<std::string>{m_card.toStdString()}; };
        return hooks;
    }

    // Runs a chooser whose browser is shown and then handed to `drive`; returns DoModal's answer.
    int Choose(const std::function<void(CFolderBrowser&)>& drive, QString* path = nullptr)
    {
        CDirectoryDialog chooser(nullptr, Hooks());
        chooser.SetTitle("SDカードまたは、バックアップフォルダを選択してください");
        chooser.runBrowser = [&drive](CFolderBrowser& browser) {
            EXPECT_TRUE(ShowAndActivate(browser));
            drive(browser);
            return browser.result();
        };
        const int answer = chooser.DoModal();
        if (path != nullptr)
            *path = chooser.Path();
        return answer;
    }

    // The view of the folder's items the user sees (a list, or the detail view).
    static QAbstractItemView* Items(CFolderBrowser& browser)
    {
        return browser.findChild<QAbstractItemView*>(
            browser.viewMode() == QFileDialog::Detail ? QStringLiteral("treeView") : QStringLiteral("listView"));
    }

    // Waits until the view shows the item at `path` (the model lists folders in the background)
    // and returns its rectangle.
    static QRect ItemRect(CFolderBrowser& browser, const QString& path)
    {
        QAbstractItemView* view = Items(browser);
        auto* model = browser.findChild<QFileSystemModel*>();
        QRect rect;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                rect = view->visualRect(view->model() == model ? model->index(path) : QModelIndex());
                return rect.isValid() && !rect.isEmpty();
            },
            kWindowWaitMs))
            << path.toStdString();
        return rect;
    }

    static void ClickItem(CFolderBrowser& browser, const QString& path)
    {
        QTest::mouseClick(Items(browser)->viewport(), Qt::LeftButton, {}, ItemRect(browser, path).center());
    }

    // Clicks the side-bar place named `name`; false when the side bar has none.
    static bool ClickPlace(CFolderBrowser& browser, const QString& name)
    {
        auto* sidebar = browser.findChild<QListView*>(QStringLiteral("sidebar"));
        for (int row = 0; sidebar != nullptr && row < sidebar->model()->rowCount(); ++row) {
            const QModelIndex index = sidebar->model()->index(row, 0);
            if (index.data().toString() == name) {
                QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {}, sidebar->visualRect(index).center());
                return true;
            }
        }
        return false;
    }

    static QPushButton* Ok(CFolderBrowser& browser) { return browser.findChild<QPushButton*>(QStringLiteral("ok")); }
    static QLineEdit* PathField(CFolderBrowser& browser)
    {
        return browser.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    }

    QString m_card, m_backup, m_image;
    bool m_readable = false;
    int m_probes = 0;
    QStringList m_messages;
};

TEST_F(FolderChooserTest, StartsByTheRemovableDrivesTakesATypedPathAndStartsAtTheLastChoice)
{
    // First run: the folder that holds the removable drives' mount points is shown, and the side
    // bar has home and the drives. Cancel chooses nothing.
    QString path = QStringLiteral("unset");
    int answer = Choose(
        [this](CFolderBrowser& browser) {
            EXPECT_EQ(browser.windowTitle(), QStringLiteral("SDカードまたは、バックアップフォルダを選択してください"));
            EXPECT_EQ(browser.directory().absolutePath().toStdString(), QFileInfo(m_card).absolutePath().toStdString());
            const QList<QUrl> places = browser.sidebarUrls();
            EXPECT_TRUE(places.contains(QUrl::fromLocalFile(QDir::homePath())));
            EXPECT_TRUE(places.contains(QUrl::fromLocalFile(m_card)));
            ItemRect(browser, m_card);
            SaveScreen(browser, QStringLiteral("folder_chooser_start"));
            QTest::mouseClick(browser.findChild<QPushButton*>(QStringLiteral("cancel")), Qt::LeftButton);
        },
        &path);
    EXPECT_EQ(answer, CDirectoryDialog::IDCANCEL);
    EXPECT_TRUE(path.isEmpty());
    EXPECT_EQ(m_probes, 0);
    // The side bar Qt keeps for every Qt program's file dialog is not left with this moment's cards.
    const QStringList shared =
        QSettings(QSettings::UserScope, QStringLiteral("QtProject")).value("FileDialog/shortcuts").toStringList();
    EXPECT_FALSE(shared.contains(QUrl::fromLocalFile(m_card).toString()));

    // A typed path: one that names nothing is refused with a message and the browser stays open;
    // an existing folder is chosen.
    answer = Choose(
        [this](CFolderBrowser& browser) {
            QLineEdit* field = PathField(browser);
            field->setFocus();
            QTest::keyClicks(field, m_dir.filePath(QStringLiteral("nothing/here")));
            QTest::keyClick(field, Qt::Key_Return);
            EXPECT_TRUE(browser.isVisible());
            EXPECT_EQ(m_messages.join(QLatin1Char('\n')).toStdString(), "エラー|無効なフォルダ名です");
            field->clear();
            QTest::keyClicks(field, m_backup);
            EXPECT_TRUE(Ok(browser)->isEnabled());
            QTest::mouseClick(Ok(browser), Qt::LeftButton);
        },
        &path);
    EXPECT_EQ(answer, CDirectoryDialog::IDOK);
    EXPECT_EQ(path.toStdString(), m_backup.toStdString());
    EXPECT_EQ(LastChosenPath().toStdString(), m_backup.toStdString());

    // The next run starts in the folder of the last choice, with it selected.
    answer = Choose([this](CFolderBrowser& browser) {
        EXPECT_EQ(browser.directory().absolutePath().toStdString(), m_dir.path().toStdString());
        EXPECT_EQ(browser.SelectedPath().toStdString(), m_backup.toStdString());
        ItemRect(browser, m_backup);
        EXPECT_TRUE(Items(browser)->selectionModel()->isSelected(browser.findChild<QFileSystemModel*>()->index(m_backup)));
        QTest::mouseClick(browser.findChild<QPushButton*>(QStringLiteral("cancel")), Qt::LeftButton);
    });
    EXPECT_EQ(answer, CDirectoryDialog::IDCANCEL);
    EXPECT_EQ(m_messages.size(), 1);
}

TEST_F(FolderChooserTest, ACardImageFileCanBeChosen)
{
    QString path;
    const int answer = Choose(
        [this](CFolderBrowser& browser) {
            browser.setDirectory(QFileInfo(m_image).absolutePath());
            ClickItem(browser, m_image);
            EXPECT_EQ(PathField(browser)->text(), QStringLiteral("card.img"));
            EXPECT_EQ(browser.SelectedPath().toStdString(), m_image.toStdString());
            EXPECT_TRUE(Ok(browser)->isEnabled());
            SaveScreen(browser, QStringLiteral("folder_chooser_image"));
            QTest::mouseClick(Ok(browser), Qt::LeftButton);
        },
        &path);
    EXPECT_EQ(answer, CDirectoryDialog::IDOK);
    EXPECT_EQ(path.toStdString(), m_image.toStdString());
    EXPECT_EQ(m_probes, 0);
}

TEST_F(FolderChooserTest, OkAtARemovableDriveRootOnlyWhenItCanBeReadRaw)
{
    QString path;
    const int answer = Choose(
        [this](CFolderBrowser& browser) {
            // The card's place in the side bar: its root is probed, and it cannot be read.
            ASSERT_TRUE(ClickPlace(browser, QStringLiteral("CARD")));
            EXPECT_EQ(browser.directory().absolutePath().toStdString(), m_card.toStdString());
            EXPECT_EQ(m_probes, 1);
            EXPECT_FALSE(Ok(browser)->isEnabled());
            ItemRect(browser, m_card + QLatin1String("/DCIM"));
            SaveScreen(browser, QStringLiteral("folder_chooser_card_unreadable"));
            // Enter does not get past the rule either.
            QTest::keyClick(PathField(browser), Qt::Key_Return);
            EXPECT_TRUE(browser.isVisible());

            // A folder on the card is no drive root: not probed, OK allowed.
            ClickItem(browser, m_card + QLatin1String("/DCIM"));
            EXPECT_EQ(m_probes, 1);
            EXPECT_TRUE(Ok(browser)->isEnabled());

            // The card readable now: choosing its root again (from another place) probes anew and
            // allows OK.
            m_readable = true;
            ASSERT_TRUE(ClickPlace(browser, QStringLiteral("home")));
            ASSERT_TRUE(ClickPlace(browser, QStringLiteral("CARD")));
            EXPECT_EQ(m_probes, 2);
            EXPECT_TRUE(Ok(browser)->isEnabled());
            SaveScreen(browser, QStringLiteral("folder_chooser_card_readable"));
            QTest::mouseClick(Ok(browser), Qt::LeftButton);
        },
        &path);
    EXPECT_EQ(answer, CDirectoryDialog::IDOK);
    EXPECT_EQ(path.toStdString(), m_card.toStdString());
    EXPECT_TRUE(m_messages.isEmpty());
}

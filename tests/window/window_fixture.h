#pragma once
// What every end-to-end window test needs: a configuration folder of its own (settings files,
// the network check and the map tiles pointed at a closed port of this machine), a record of the message boxes
// with their answers, and screenshots saved for review.

#include "app/prompts.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QListWidget>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
            const char* old = std::getenv(name);
            m_saved.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
        }
        setenv("HOME", QFile::encodeName(m_dir.path() + "/home").constData(), 1);
        setenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path() + "/config").constData(), 1);
        QDir().mkpath(m_dir.path() + "/home/Documents");
        QDir().mkpath(ConfigFolder());
        QFile conf(ConfigFolder() + "/lumetra.conf");
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write("[network]\nprobe_host=127.0.0.1\nprobe_port=9\n"
                   "[map]\ntile_url=http://127.0.0.1:9/tiles/{z}/{x}/{y}.png\n");
        conf.close();
        m_previousHandler = SetPromptHandler([this](const CPromptCall& call) {
            m_prompts.push_back(call);
            return m_answer;
        });
    }

    void TearDown() override
    {
        SetPromptHandler(m_previousHandler);
        for (const auto& [name, value] : m_saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

    // Shows a window and waits until it is on screen and has the keyboard (so that its keys
    // reach it). The wait is long only to ride out a machine busy with other work; it never
    // measures speed.
    static bool ShowAndActivate(QWidget& window)
    {
        window.show();
        return QTest::qWaitForWindowExposed(&window, kWindowWaitMs) && Activate(window);
    }

    // Gives a shown window the keyboard.
    static bool Activate(QWidget& window)
    {
        // Without a window manager an activation request can be lost (another top-level window
        // of an earlier step may still hold the focus): ask again until the window has it.
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < kWindowWaitMs) {
            window.raise();
            window.activateWindow();
            QApplication::setActiveWindow(&window);
            if (QTest::qWaitForWindowActive(&window, 1000))
                return true;
        }
        return false;
    }
    static constexpr int kWindowWaitMs = 120000;

    // Presses a key on `target` as the user does: only once its window is the active one. The
    // window's own keys (the arrows, Ctrl and Alt keys of its accelerator table) are shortcuts of
    // the window and are lost while another window, such as a dialog that has just closed, still
    // holds the activation.
    [[nodiscard]] static bool PressKey(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        if (target == nullptr)
            return false;
        QWidget* window = target->window();
        if (QApplication::activeWindow() != window && !Activate(*window))
            return false;
        QTest::keyClick(target, key, modifiers);
        return true;
    }

    // Runs `act` on the first modal dialog of type T to open (from the event loop, as the user
    // would answer it).
    template <class T>
    static void WhenModal(std::function<void(T*)> act, bool* seen = nullptr)
    {
        auto* timer = new QTimer;
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [timer, act, seen] {
            if (auto* dialog = dynamic_cast<T*>(QApplication::activeModalWidget()); dialog != nullptr &&
                                                                                  dialog->isVisible()) {
                timer->stop();
                timer->deleteLater();
                if (seen != nullptr)
                    *seen = true;
                act(dialog);
            }
        });
        timer->start();
    }

    QString ConfigFolder() const
    {
        return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    }

    // Saves a grab of the widget as <build>/screens/<name>.png and returns it.
    static QImage SaveScreen(QWidget& widget, const QString& name)
    {
        const QImage image = widget.grab().toImage();
        QDir().mkpath(QStringLiteral(DIDO_SCREENS_DIR));
        image.save(QStringLiteral(DIDO_SCREENS_DIR "/") + name + QStringLiteral(".png"));
        return image;
    }

    // Clicks line `row` of a list box.
    static void ClickListLine(QListWidget* list, int row)
    {
        ASSERT_NE(list, nullptr);
        ASSERT_LT(row, list->count());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
        QCoreApplication::processEvents();
    }

    // Ticks row r of a list as the user does: a click on its check box.
    static void TickRow(QTreeWidget* list, int r)
    {
        const QModelIndex index = list->model()->index(r, 0);
        QStyleOptionViewItem option;
        option.initFrom(list);
        option.rect = list->visualRect(index);
        option.features = QStyleOptionViewItem::HasCheckIndicator;
        const QRect box = list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, box.center());
    }

    // How many different colours a picture has (a blank grab has one or two).
    static int ColourCount(const QImage& image, int limit = 64)
    {
        std::vector<QRgb> seen;
        for (int y = 0; y < image.height(); y += 3)
            for (int x = 0; x < image.width(); x += 3) {
                const QRgb c = image.pixel(x, y);
                if (std::find(seen.begin(), seen.end(), c) == seen.end()) {
                    seen.push_back(c);
                    if (static_cast<int>(seen.size()) >= limit)
                        return limit;
                }
            }
        return static_cast<int>(seen.size());
    }

    // WCAG contrast of two colours: (lighter + 0.05) / (darker + 0.05) of their relative luminances.
    static double Contrast(const QColor& a, const QColor& b)
    {
        const auto luminance = [](const QColor& c) {
            const auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
        };
        const double la = luminance(a), lb = luminance(b);
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    }

    QTemporaryDir m_dir;
    std::vector<CPromptCall> m_prompts;
    QMessageBox::StandardButton m_answer = QMessageBox::Ok;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
    CPromptHandler m_previousHandler;
};

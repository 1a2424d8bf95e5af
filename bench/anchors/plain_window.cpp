// The plain window the viewer's start is set against: a Qt window of the viewer's size with a list
// and four buttons, shown at once. It runs until it is ended.

#include <QApplication>
#include <QPushButton>
#include <QTreeWidget>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setFixedSize(1024, 768);
    auto* list = new QTreeWidget(&window);
    list->setGeometry(650, 40, 360, 400);
    list->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Time")});
    for (int i = 0; i < 4; ++i) {
        auto* button = new QPushButton(QStringLiteral("Button %1").arg(i + 1), &window);
        button->setGeometry(650 + i * 90, 460, 80, 30);
    }
    window.show();
    return app.exec();
}

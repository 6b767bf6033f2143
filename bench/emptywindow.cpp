// The reference of the idle and start benchmarks: an empty frameless,
// always-on-top Qt window with four buttons, about the bar's size, and
// nothing else. Writes "Window shown" once the window is up, then idles
// until it is ended.
#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    auto *row = new QHBoxLayout(&window);
    for (int i = 1; i <= 4; ++i)
        row->addWidget(new QPushButton(QStringLiteral("Button %1").arg(i)));
    window.resize(183, 50);
    window.show();
    QTimer::singleShot(0, []() {
        std::printf("Window shown\n");
        std::fflush(stdout);
    });
    return app.exec();
}

// The yardstick of the start-up benchmark: a plain Qt Widgets program that
// shows a main window of the client's size with one line of text and nothing
// else. Built only for scripts/bench; it links Qt and nothing of the client.

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Bare window"));
    window.setMinimumSize(940, 600);
    window.resize(1280, 800);
    auto *label = new QLabel(QStringLiteral("Добро пожаловать"));
    label->setAlignment(Qt::AlignCenter);
    window.setCentralWidget(label);
    window.show();
    return app.exec();
}

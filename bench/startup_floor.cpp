// The floor for start-up time: the least a Qt Widgets program does to put a
// window of the same size on screen.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle("Form1");
    window.setGeometry(192, 107, 338, 226);
    window.show();
    return application.exec();
}

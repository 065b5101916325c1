/*
 * Starts Qt, sets the title that failure boxes use, and runs the main window's event loop.
 */
#include <QApplication>

#include "app/FailureBox.h"
#include "app/Unit1.h"

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(ApplicationTitleFor(QApplication::applicationFilePath()));
    TForm1 form;
    Form1 = &form;
    form.show();
    return application.exec();
}

/*
 * Derives the application title and shows failures in a modal box captioned with it.
 */
#include "app/FailureBox.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>

#include "package/RawText.h"

QString ApplicationTitleFor(const QString& programPath)
{
    QString name = QFileInfo(programPath).fileName();
    // "MyTool.v2.exe" is cut to "MyTool" and ends as "Mytool".
    name.truncate(name.indexOf('.') < 0 ? name.size() : name.indexOf('.'));
    return name.left(1) + name.mid(1).toLower();
}

std::string WithFullStop(std::string message)
{
    // Where char is signed, byte 0xE9 would be negative without the cast and get no stop.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        message += '.';
    return message;
}

void ShowFailure(const std::string& message)
{
    QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(),
                    QString::fromStdString(MessageToUtf8(WithFullStop(message))), QMessageBox::Ok);
    box.exec();
}

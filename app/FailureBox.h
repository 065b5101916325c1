#pragma once
#include <QString>
#include <string>

class QWidget;

// The application title: the program file's name without its folder, cut
// at its first ".", every character after the first in lower case.
QString ApplicationTitleFor(const QString& programPath);

// The message as the failure box shows it: a full stop is added when the
// last byte sorts after "." (so bytes above 127 count as after).
std::string WithFullStop(std::string message);

// The one place where failures raised during an action reach the user: a
// modal box owned by the application, error icon, one OK button, captioned
// with the application title.
void ShowFailure(const std::string& message);

#pragma once
// Answers the real modal dialogs and boxes the window opens, from inside
// their own event loop, the way a person at the screen would.
#include <QApplication>
#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>
#include <functional>
#include <memory>

namespace fixtures {

// Calls answer with the first visible modal widget of type W to appear.
template <class W>
void WhenModal(std::function<void(W*)> answer, int triesLeft = 1000)
{
    QTimer::singleShot(5, [answer = std::move(answer), triesLeft]() mutable {
        auto* w = qobject_cast<W*>(QApplication::activeModalWidget());
        if (w && w->isVisible())
            answer(w);
        else if (triesLeft > 0)
            WhenModal<W>(std::move(answer), triesLeft - 1);
    });
}

// What a message box showed before it was closed with OK.
struct BoxSeen {
    bool shown = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QWidget* parent = nullptr;
    QMessageBox::StandardButtons buttons;
};

// Closes the next message box with OK; what it showed arrives in the
// result, which outlives the test if the box never comes.
inline std::shared_ptr<BoxSeen> CloseNextBox()
{
    auto seen = std::make_shared<BoxSeen>();
    WhenModal<QMessageBox>([seen](QMessageBox* box) {
        *seen = {true, box->windowTitle(), box->text(), box->icon(), box->parentWidget(), box->standardButtons()};
        box->button(QMessageBox::Ok)->click();
    });
    return seen;
}

}  // namespace fixtures

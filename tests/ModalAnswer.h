#pragma once
// Answers the real modal dialogs and boxes the window opens, from inside
// their own event loop, the way a person at the screen would.
#include <QApplication>
#include <QAbstractButton>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QTimer>
#include <functional>
#include <memory>

namespace fixtures {

// Calls answer with the first visible modal widget of type W to appear
// within a minute. A deadline, not a count of tries: on a machine busy with
// other builds a dialog may take seconds to come up, and one left unanswered
// would block its test for good.
template <class W>
void WhenModal(std::function<void(W*)> answer, QDeadlineTimer deadline = QDeadlineTimer(60'000))
{
    QTimer::singleShot(5, [answer = std::move(answer), deadline]() mutable {
        auto* w = qobject_cast<W*>(QApplication::activeModalWidget());
        if (w && w->isVisible())
            answer(w);
        else if (!deadline.hasExpired())
            WhenModal<W>(std::move(answer), deadline);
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

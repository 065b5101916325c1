#pragma once
// One click on the real window, with whatever modal window it brings
// answered as a person would: the Open dialog gets a typed name and Enter
// (or Cancel), every message box its OK. Unlike WhenModal, which waits for
// one expected window, this answers anything that comes, records it, and
// never leaves a click waiting: a modal window still open after the time
// limit is closed and the click marked as hung.
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <filesystem>
#include <string>
#include <vector>

namespace fixtures {

struct BoxShown {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QWidget* parent = nullptr;
};

struct ClickResult {
    std::vector<BoxShown> boxes;
    bool dialogShown = false;
    // The dialog did not take the typed name (it opened it as a folder
    // instead) and was then cancelled.
    bool dialogStayedOpen = false;
    bool hung = false;
};

// How the Open dialog is answered: the name typed and confirmed, or Cancel.
struct DialogAnswer {
    bool cancel = true;
    std::string typed;
};

inline DialogAnswer Typed(std::string path) { return {false, std::move(path)}; }

// A file that a click may write into the program's folder, removed before
// the test and after it, whatever the test's outcome.
struct RemovedFile {
    std::string path;
    explicit RemovedFile(std::string p) : path(std::move(p)) { Remove(); }
    ~RemovedFile() { Remove(); }
    void Remove() const
    {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
    RemovedFile(const RemovedFile&) = delete;
    RemovedFile& operator=(const RemovedFile&) = delete;
};

class ClickScript {
public:
    // Long enough for any one action on a loaded machine; only a window
    // that nobody answers ever reaches it.
    static constexpr qint64 kLimitMs = 30'000;

    ClickResult Click(QPushButton& button, const DialogAnswer& answer = {})
    {
        ClickResult result;
        QElapsedTimer clock;
        clock.start();
        QTimer timer;
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, [&] { Answer(result, answer, clock); });
        timer.start();
        QTest::mouseClick(&button, Qt::LeftButton);
        return result;
    }

private:
    static void Answer(ClickResult& result, const DialogAnswer& answer, const QElapsedTimer& clock)
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible())
            return;
        auto* dialog = qobject_cast<QDialog*>(modal);
        if (clock.elapsed() > kLimitMs) {
            result.hung = true;
            dialog ? dialog->reject() : void(modal->close());
            return;
        }
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            result.boxes.push_back({box->windowTitle(), box->text(), box->icon(), box->parentWidget()});
            box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->reject();
            return;
        }
        auto* open = qobject_cast<QFileDialog*>(modal);
        if (open == nullptr || result.dialogShown) {
            // No click of this window brings such a window: shown as a box
            // of its own so that whatever expected none fails.
            result.boxes.push_back({QString("unexpected ") + modal->metaObject()->className(), modal->windowTitle()});
            dialog ? dialog->reject() : void(modal->close());
            return;
        }
        // A person types into the name field of the dialog in front. Only
        // then does the dialog drop the file it had selected from the last
        // Open; without the focus, that file would win over the typed name.
        if (!open->isActiveWindow()) {
            open->activateWindow();
            return;
        }
        result.dialogShown = true;
        if (answer.cancel) {
            open->reject();
            return;
        }
        auto* name = open->findChild<QLineEdit*>("fileNameEdit");
        name->setFocus(Qt::MouseFocusReason);
        name->setText(QString::fromStdString(answer.typed));
        // As Enter in the name field: the dialog's own accept decides.
        static_cast<QDialog*>(open)->accept();
        if (open->isVisible()) {
            result.dialogStayedOpen = true;
            open->reject();
        }
    }
};

}  // namespace fixtures

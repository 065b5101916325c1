#include "app/Unit1.h"

#include <QFile>
#include <QFileInfo>
#include <QScrollBar>
#include <new>

#include "app/FailureBox.h"
#include "package/Failure.h"
#include "package/PackageSummary.h"
#include "package/RawText.h"

TForm1* Form1 = nullptr;

namespace {

constexpr QPoint kWindowPos{192, 107};
constexpr QSize kWindowSize{338, 226};  // outer size, frame included
constexpr QSize kMinClient{330, 193};   // holds every control whole

void Place(QWidget& control, int left, int top, int width, int height)
{
    control.setGeometry(left, top, width, height);
}

}  // namespace

TForm1::TForm1()
{
    setWindowTitle("Form1");
    QFont font("MS Sans Serif");
    font.setPointSize(8);
    setFont(font);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Button));
    setPalette(pal);
    setAutoFillBackground(true);
    setMinimumSize(kMinClient);
    move(kWindowPos);
    resize(kWindowSize);

    // Absolute places: resizing the window moves and resizes nothing.
    Place(Memo1, 0, 0, 329, 145);
    Place(Button1, 8, 160, 57, 25);
    Place(Button2, 72, 160, 57, 25);
    Place(Button3, 136, 160, 57, 25);
    Place(Button4, 200, 160, 57, 25);
    Place(Button5, 264, 160, 57, 25);
    Memo1.setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1.setTabChangesFocus(true);
    setTabOrder(&Memo1, &Button1);
    setTabOrder(&Button1, &Button2);
    setTabOrder(&Button2, &Button3);
    setTabOrder(&Button3, &Button4);
    setTabOrder(&Button4, &Button5);

    connect(&Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
}

QFileDialog& TForm1::OpenDialog1()
{
    if (!openDialog_) {
        QFileDialog& dialog = openDialog_.emplace(this);
        // Qt's own dialog everywhere: it confirms names that do not exist.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setNameFilter("Unreal music (*.umx)");
        dialog.setSizeGripEnabled(true);
    }
    return *openDialog_;
}

void TForm1::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (placed_)
        return;
    placed_ = true;
    // Where the window system draws a frame, the frame is part of the outer size.
    const QSize frame = frameGeometry().size() - size();
    if (!frame.isEmpty())
        resize((kWindowSize - frame).expandedTo(kMinClient));
}

void TForm1::RunAction(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Failure& f) {
        ShowFailure(f.what());
    } catch (const std::bad_alloc&) {
        ShowFailure("Out of memory");
    } catch (const std::exception& e) {
        ShowFailure(e.what());
    }
}

void TForm1::Button1Click()
{
    if (!packagePath_.empty()) {
        const QFileInfo last(QFile::decodeName(QByteArray::fromStdString(packagePath_)));
        OpenDialog1().setDirectory(last.absolutePath());
        OpenDialog1().selectFile(last.fileName());
    }
    if (OpenDialog1().exec() != QDialog::Accepted)
        return;
    const QStringList chosen = OpenDialog1().selectedFiles();
    packagePath_ = chosen.isEmpty() ? std::string() : QFile::encodeName(chosen.first()).toStdString();
    RunAction([this] {
        ReadPackageSummary(packagePath_);
        Memo1.clear();
        SummaryLines(PackageSummary, [this](const std::string& line) {
            Memo1.appendPlainText(QString::fromStdString(RawTextToUtf8(line)));
        });
    });
}

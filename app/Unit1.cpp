/*
 * Drives a window of five buttons over one chosen package. Open keeps the confirmed path in
 * packagePath_ and lists the package's summary; Play and Save work from that path and the shared
 * PackageSummary. Play also replaces the module behind MusicHandle, which Stop and Restart then
 * act on. The package work of Open, Play and Save runs inside RunAction, which turns exceptions
 * into a failure box, while a false from Sound_Init or Sound_MusicPlay goes to ShowSoundError.
 */
#include "app/Unit1.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <new>

#include "app/FailureBox.h"
#include "extract/Extract.h"
#include "package/Failure.h"
#include "package/PackageSummary.h"
#include "package/RawText.h"
#include "playback/Sound.h"

TForm1* Form1 = nullptr;

namespace {

constexpr QPoint kWindowPos{192, 107};
constexpr QSize kWindowSize{338, 226};  // outer size, frame included
constexpr QSize kMinClient{330, 193};   // holds every control whole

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
    Memo1.setGeometry(0, 0, 329, 145);
    Button1.setGeometry(8, 160, 57, 25);
    Button2.setGeometry(72, 160, 57, 25);
    Button3.setGeometry(136, 160, 57, 25);
    Button4.setGeometry(200, 160, 57, 25);
    Button5.setGeometry(264, 160, 57, 25);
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
    connect(&Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(&Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(&Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
    connect(&Button5, &QPushButton::clicked, this, &TForm1::Button5Click);
    FormCreate();
}

// Closing the window releases every module and the output, so nothing
// plays on after the window is gone.
TForm1::~TForm1()
{
    Sound_Free();
}

void TForm1::FormCreate()
{
    // winId() makes the native window if there is none yet, so a handle exists before the first
    // show. A failed start is reported but does not end the constructor: the window still opens.
    if (!Sound_Init(-1, 44100, 0, reinterpret_cast<void*>(winId())))
        ShowSoundError("Can't initialize digital sound system");
    Sound_Start();
}

void TForm1::ShowSoundError(const std::string& message)
{
    const std::uint32_t code = Sound_ErrorGetCode();
    const std::string text = message + "\r\n(error code: " + std::to_string(code) + ")";
    QMessageBox box(QMessageBox::Critical, "Error", QString::fromStdString(text), QMessageBox::Ok, this);
    box.exec();
}

QFileDialog& TForm1::OpenDialog1()
{
    // Built and set up once, then reused. The dialog is a child of the form yet owned by the
    // optional, which is destroyed before QWidget deletes its children, so it is not deleted
    // twice.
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
    // Show events come again when a hidden window is shown; only the first sets the size, so a
    // later resize by the user is kept.
    if (placed_)
        return;
    placed_ = true;
    // Where the window system draws a frame, the frame is part of the outer size.
    const QSize frame = frameGeometry().size() - size();
    // A frame of 8 by 30 gives a client of 330 by 196. One of 10 by 40 would give 328 by 186,
    // which is raised to 330 by 193, so the outer size then exceeds kWindowSize.
    if (!frame.isEmpty())
        resize((kWindowSize - frame).expandedTo(kMinClient));
}

void TForm1::RunAction(const std::function<void()>& action)
{
    // Exceptions must not pass from a slot into Qt's event loop. bad_alloc derives from
    // std::exception, so its handler has to stand before the general one.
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
    // Stopped, not freed: MusicHandle is kept, so Restart still means the earlier module until the
    // next Play loads another.
    Sound_ChannelStop(MusicHandle);
    RunAction([this] {
        ReadPackageSummary(packagePath_);
        // Cleared only after the read: if that raises, the old listing stays, though packagePath_
        // already holds the new path.
        Memo1.clear();
        SummaryLines(PackageSummary, [this](const std::string& line) {
            Memo1.appendPlainText(QString::fromStdString(RawTextToUtf8(line)));
        });
    });
}

void TForm1::Init()
{
    const std::string path = packagePath_;
    const TModuleRange range = ModuleRange(PackageSummary);
    // Done before the old module is freed, so a raise here leaves MusicHandle and its module as
    // they were.
    CheckSamePackage(path, PackageSummary);
    // Only the newest module is kept: the one an earlier Play loaded would
    // otherwise sound on under the new one with no way left to stop it.
    if (MusicHandle != 0)
        Sound_MusicFree(MusicHandle);
    MusicHandle = Sound_MusicLoad(0, path.c_str(), range.Offset, range.Length, SOUND_MUSIC_RAMP);
}

void TForm1::Button2Click()
{
    RunAction([this] {
        Init();
        if (!Sound_MusicPlay(MusicHandle))
            ShowSoundError("Can't play music");
    });
}

void TForm1::Button3Click()
{
    Sound_ChannelStop(MusicHandle);
}

void TForm1::Button4Click()
{
    Sound_MusicPlayEx(MusicHandle, 0, -1, -1);
}

void TForm1::Button5Click()
{
    RunAction([this] {
        SaveModule(PackageSummary, packagePath_, QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString());
    });
}

#pragma once
#include <QFileDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// The main window. It only shows and forwards clicks: reading, playing and
// saving live in package/, playback/ and extract/.
class TForm1 : public QWidget {
    Q_OBJECT

public:
    TForm1();
    ~TForm1() override;

    QPlainTextEdit Memo1{this};
    QPushButton Button1{"Open", this};
    QPushButton Button2{"Play", this};
    QPushButton Button3{"Stop", this};
    QPushButton Button4{"Restart", this};
    QPushButton Button5{"Save", this};
    // Made on first use: building a file dialog costs more than the rest
    // of the window together, and a window that is only looked at needs none.
    QFileDialog& OpenDialog1();

    // The path last confirmed in OpenDialog1, as 8-bit text; empty at start.
    const std::string& PackagePath() const { return packagePath_; }

    // The sound library's handle of the module loaded by the last Play; 0: none.
    std::uint32_t MusicHandle = 0;

public slots:
    void Button1Click();  // Open
    void Button2Click();  // Play
    void Button3Click();  // Stop
    void Button4Click();  // Restart
    void Button5Click();  // Save

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    // Loads the current package's module for Play.
    void Init();
    // The sound error box: the message and the library's error code.
    void ShowSoundError(const std::string& message);

    // Runs one button action; a failure it raises ends it and is shown once.
    void RunAction(const std::function<void()>& action);

    std::optional<QFileDialog> openDialog_;
    std::string packagePath_;
    bool placed_ = false;
};

// The one window of the program.
extern TForm1* Form1;

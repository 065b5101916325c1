/*
 * Drives the real form with clicks, keys and file dialogs over packages written to a temporary
 * folder, and checks the memo, the boxes shown, the global PackageSummary and the files saved.
 * QtTest runs initTestCase once, then init and cleanup around each test and each data row, so
 * every one begins with a new form. Many tests open a good package first and a bad one after it,
 * because what the form keeps from the first is the point. The last two tests need no window: they
 * check the functions that word a failure box and its title.
 */
#include <QFileDialog>
#include <QtTest>

#include "Fixtures.h"
#include "WindowDriver.h"
#include "app/FailureBox.h"
#include "app/Unit1.h"
#include "package/PackageSummary.h"

using namespace fixtures;

class WindowTest : public QObject, WindowDriver {
    Q_OBJECT

private:
    // What the memo lists for MakePackage({}), a package of 900 bytes. By the sum in
    // longNameShowsItsFirst4096Bytes, File Pos is 119 + 4 + 1 + 2 * 900 - 850 - 800 - 28 = 246,
    // and File Size is the rest, 900 - 246 = 654.
    static QStringList WorkedLines()
    {
        return {QString::fromUtf8("ID= \u00C1\u0192*\u017E="), "File Name= Song", "File Type= it", "File Size= 654",
                "File Pos= 246"};
    }

private slots:
    void initTestCase()
    {
        QApplication::setApplicationName(ApplicationTitleFor(QApplication::applicationFilePath()));
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE", QByteArray::fromStdString(dir / "heard.raw"));
    }

    void init() { ShowNewForm(); }
    void cleanup() { form.reset(); }

    void window()
    {
        QCOMPARE(form->windowTitle(), QString("Form1"));
        QCOMPARE(form->pos(), QPoint(192, 107));
        QCOMPARE(form->frameGeometry().size(), QSize(338, 226));
        QCOMPARE(form->font().family(), QString("MS Sans Serif"));
        QCOMPARE(form->font().pointSize(), 8);
        QCOMPARE(form->palette().color(QPalette::Window), form->palette().color(QPalette::Button));
        QVERIFY(form->Memo1.toPlainText().isEmpty());
        QCOMPARE(form->Memo1.lineWrapMode(), QPlainTextEdit::WidgetWidth);
        QCOMPARE(form->Memo1.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(form->Memo1.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QVERIFY(!form->Memo1.isReadOnly());
    }

    void controls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("nextInTabOrder");
        QTest::newRow("Memo1") << "Memo1" << QRect(0, 0, 329, 145) << "" << "Button1";
        QTest::newRow("Button1") << "Button1" << QRect(8, 160, 57, 25) << "Open" << "Button2";
        QTest::newRow("Button2") << "Button2" << QRect(72, 160, 57, 25) << "Play" << "Button3";
        QTest::newRow("Button3") << "Button3" << QRect(136, 160, 57, 25) << "Stop" << "Button4";
        QTest::newRow("Button4") << "Button4" << QRect(200, 160, 57, 25) << "Restart" << "Button5";
        QTest::newRow("Button5") << "Button5" << QRect(264, 160, 57, 25) << "Save" << "Memo1";
    }

    void controls()
    {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(QString, caption);
        QFETCH(QString, nextInTabOrder);
        const std::map<QString, QWidget*> byName = {
            {"Memo1", &form->Memo1},     {"Button1", &form->Button1}, {"Button2", &form->Button2},
            {"Button3", &form->Button3}, {"Button4", &form->Button4}, {"Button5", &form->Button5}};
        QWidget* control = byName.at(name);

        QCOMPARE(control->geometry(), geometry);
        if (auto* button = qobject_cast<QPushButton*>(control))
            QCOMPARE(button->text(), caption);
        form->resize(600, 400);  // resizing moves and resizes nothing
        QCOMPARE(control->geometry(), geometry);

        form->activateWindow();
        // Qt gives the keyboard focus to a widget only in the active window, so without this wait
        // focusWidget() could be null below.
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        control->setFocus();
        // A QPlainTextEdit takes Tab as text unless told otherwise, so Memo1's row also checks
        // that Tab leaves the memo. Button5's row checks that the order closes into a ring.
        QTest::keyClick(control, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), byName.at(nextInTabOrder));
    }

    void openListsTheFiveLines()
    {
        const std::string path = Write("song.umx", MakePackage({}));
        Open(path);
        QCOMPARE(Lines(), WorkedLines());
        QCOMPARE(form->PackagePath(), path);
        QCOMPARE(PackageSummary.FilePos, 246);
    }

    void dialogOffersUnrealMusicAndTheLastPath()
    {
        const std::string path = Write("song.umx", MakePackage({}));
        QCOMPARE(form->OpenDialog1().nameFilters(), QStringList{"Unreal music (*.umx)"});
        // AnyFile lets the dialog return a path that does not exist, which the tests of missing
        // files need.
        QCOMPARE(form->OpenDialog1().fileMode(), QFileDialog::AnyFile);
        Open(path);
        QString shown;
        // The first Open sets the path the dialog remembers; this second one catches the name the
        // dialog offers. That is the bare file name, so the folder is checked separately.
        Open(path, &shown);
        QCOMPARE(shown, QString("song.umx"));
        QCOMPARE(form->OpenDialog1().directory().absolutePath(), QString::fromStdString(dir.Path().string()));
    }

    void cancelChangesNothing()
    {
        const std::string path = Write("song.umx", MakePackage({}));
        Open(path);
        form->Memo1.appendPlainText("typed by the user");
        const QString before = form->Memo1.toPlainText();

        // Set up before the click, which returns only once the dialog is closed.
        WhenModal<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
        QTest::mouseClick(&form->Button1, Qt::LeftButton);

        QCOMPARE(form->Memo1.toPlainText(), before);
        QCOMPARE(form->PackagePath(), path);
        QCOMPARE(PackageSummary.FileName, std::string("Song"));
    }

    void secondOpenReplacesTheLines()
    {
        Open(Write("a.umx", MakePackage({.name = "First"})));
        form->Memo1.appendPlainText("typed");
        Open(Write("b.umx", MakePackage({.size = 1000, .type = "s3m", .name = "Second"})));
        QCOMPARE(Lines().size(), 5);
        QCOMPARE(Lines()[1], QString("File Name= Second"));
        QCOMPARE(Lines()[2], QString("File Type= s3m"));
    }

    // A name of megabytes once took minutes to wrap in the text box: only its
    // first 4,096 bytes are shown, and File Pos still counts all of it.
    void longNameShowsItsFirst4096Bytes()
    {
        const std::size_t length = 1 << 20;
        Open(Write("long.umx", MakePackage({.size = length + 1000, .name = std::string(length, 'n')})));
        QCOMPARE(Lines().size(), 5);
        // The name has 1,048,576 bytes, yet FilePos counts it whole: 119 + 1,048,576 + 1 + 2 *
        // 1,049,576 - 850 - 800 - 28 = 3,146,170. A position worked out from the shortened text
        // would be far too small.
        QCOMPARE(Lines()[1], QString("File Name= ") + QString(4096, 'n'));
        // An "it" name starts at 119.
        QCOMPARE(PackageSummary.FilePos, static_cast<std::int32_t>(119 + length + 1 + 2 * (length + 1000) - 850 -
                                                                   800 - 28));
    }

    void missingPathShowsTheFailureBox()
    {
        Open(Write("song.umx", MakePackage({})));
        const std::string missing = dir / "missing.umx";
        const BoxSeen box = OpenFailing(missing);

        QVERIFY(box.shown);
        QCOMPARE(box.text, QString::fromStdString("Cannot open file " + missing + "."));
        QCOMPARE(box.title, QString("window_test"));
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(box.parent, nullptr);
        // The lines are still those of song.umx, but the form's path is already the missing one:
        // an Open that fails changes the path and leaves the rest. Save and Play therefore cannot
        // take path and summary to belong together.
        QCOMPARE(Lines(), WorkedLines());
        QCOMPARE(form->PackagePath(), missing);
    }

    void pathEndingInABlankGetsNoFullStop()
    {
        const std::string missing = dir / "name ";
        QCOMPARE(OpenFailing(missing).text, QString::fromStdString("Cannot open file " + missing));
    }

    void overflowInTheFormulaKeepsTheLines()
    {
        Open(Write("song.umx", MakePackage({})));
        // The export offset is subtracted in the formula, and taking away INT32_MIN adds
        // 2,147,483,648, more than 32 signed bits hold. The failure comes before the memo is
        // touched.
        const BoxSeen box = OpenFailing(Write("bad.umx", MakePackage({.exportOffset = INT32_MIN})));
        QCOMPARE(box.text, QString("Integer overflow."));
        QCOMPARE(Lines(), WorkedLines());
    }

    void overflowInTheSizeLineLeavesThreeLines()
    {
        Open(Write("song.umx", MakePackage({.name = "Old"})));
        // Both offsets are 1,073,742,700, so FilePos is 119 + 4 + 1 + 1800 - 2,147,485,400 - 28 =
        // -2,147,483,504, which still fits. File Size would be 900 + 2,147,483,504 =
        // 2,147,484,404, past the largest 2,147,483,647. By then the ID, name and type lines of
        // the new package have replaced the old ones.
        const BoxSeen box = OpenFailing(
            Write("bad.umx", MakePackage({.exportOffset = 900 + 1'073'741'800, .importOffset = 900 + 1'073'741'800})));
        QCOMPARE(box.text, QString("Integer overflow."));
        QCOMPARE(Lines(), WorkedLines().mid(0, 3));
    }

    // A failed Open leaves the older package's FilePos behind: Save and Play
    // must not apply it to the new file, nor to a package changed on disk.
    void saveAndPlayRefuseAPackageThatIsNotTheOneRead()
    {
        // Removed first, for a file left by an earlier run would fail the checks that nothing was
        // saved.
        const std::string saved = QCoreApplication::applicationDirPath().toStdString() + "/Song.it";
        std::filesystem::remove(saved);
        const std::string good = Write("song.umx", MakePackage({}));
        Open(good);
        const std::string huge = Write("huge.umx", "");
        std::filesystem::resize_file(huge, 3ull << 30);  // a hole: nothing is written
        // 3 GiB is 3,221,225,472 bytes, more than a signed 32-bit size can hold, so the Open fails
        // after the form has taken the path and before the summary is replaced.
        QCOMPARE(OpenFailing(huge).text, QString("Integer overflow."));

        const QString notRead = QString::fromStdString(huge + " is not the package that was opened.");
        QCOMPARE(ClickFailing(form->Button5).text, notRead);
        QCOMPARE(ClickFailing(form->Button2).text, notRead);
        QVERIFY(!std::filesystem::exists(saved));
        std::filesystem::remove(huge);

        Open(good);
        // The same path now holds a package one byte longer than the one read, so comparing paths
        // alone would not notice the change.
        WriteFile(good, MakePackage({.size = 901}));
        QCOMPARE(ClickFailing(form->Button5).text, QString::fromStdString(good + " is not the package that was opened."));
        QVERIFY(!std::filesystem::exists(saved));
    }

    void saveWritesTheModuleBesideTheProgram()
    {
        // The process id keeps the name apart from that of another run using the same program
        // folder.
        const std::string name = "SaveTest" + std::to_string(QCoreApplication::applicationPid());
        const std::string saved = QCoreApplication::applicationDirPath().toStdString() + "/" + name + ".s3m";
        // The module fills the package from 1500 to its end at 2000, so the saved file has to be
        // exactly these 500 bytes.
        PackageSpec spec = SpecWithFilePos(2000, 1500, name, "s3m");
        const std::string module(500, '\x42');
        spec.module = module;
        Open(Write("song.umx", MakePackage(spec)));
        const QString before = form->Memo1.toPlainText();

        QTest::mouseClick(&form->Button5, Qt::LeftButton);
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        QCOMPARE(ReadFile(saved), module);
        QCOMPARE(form->Memo1.toPlainText(), before);
        std::filesystem::remove(saved);
    }

    void saveFailures_data()
    {
        QTest::addColumn<QString>("package");  // "" for no Open at all
        QTest::addColumn<QString>("box");
        QTest::newRow("no Open yet") << "" << "Cannot open file ";
        QTest::newRow("FilePos past the end") << "past" << "Range check error.";
        // The expected text holds the program's folder, known only at run time, so the test fills
        // it in.
        QTest::newRow("name leading elsewhere") << "slash" << "";
    }

    void saveFailures()
    {
        QFETCH(QString, package);
        QFETCH(QString, box);
        const std::string programDir = QCoreApplication::applicationDirPath().toStdString();
        if (package == "past")
            Open(Write("past.umx", MakePackage(SpecWithFilePos(900, 901))));
        if (package == "slash") {
            Open(Write("slash.umx", MakePackage(SpecWithFilePos(900, 800, "../Escaped", "mod"))));
            box = QString::fromStdString("Cannot open file " + programDir + "/../Escaped.mod.");
        }
        QCOMPARE(ClickFailing(form->Button5).text, box);
        // Checked after each row: a failed Save must leave no file, neither beside the program nor
        // in the folder above it.
        for (const char* left : {"/Song.it", "/../Escaped.mod"})
            QVERIFY(!std::filesystem::exists(programDir + left));
    }

    // The last byte decides, and the rows stand on both sides of the full stop, 46: a blank (32),
    // a comma (44) and the stop itself get nothing added, a slash (47) does. 0xE9 is -23 as a
    // signed char but must count as 233, above 46. An empty message has no last byte and stays
    // empty.
    void fullStopRule_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("shown");
        QTest::newRow("letter") << QByteArray("Integer overflow") << QByteArray("Integer overflow.");
        QTest::newRow("blank") << QByteArray("Cannot open file ") << QByteArray("Cannot open file ");
        QTest::newRow("full stop") << QByteArray("a.") << QByteArray("a.");
        QTest::newRow("slash") << QByteArray("dir/") << QByteArray("dir/.");
        QTest::newRow("comma") << QByteArray("a,") << QByteArray("a,");
        QTest::newRow("byte above 127") << QByteArray("caf\xE9") << QByteArray("caf\xE9.");
        QTest::newRow("empty") << QByteArray("") << QByteArray("");
    }

    void fullStopRule()
    {
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, shown);
        QCOMPARE(QByteArray::fromStdString(WithFullStop(message.toStdString())), shown);
    }

    // The title is the file name without its folder, cut at the first dot, so my.tool.bin gives
    // "my". PROJECT1 keeps its first capital and has the rest lowered, while a small first letter,
    // as in umxview, stays small.
    void applicationTitle_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("title");
        QTest::newRow("plain") << "/opt/umx/Project1" << "Project1";
        QTest::newRow("extension") << "C:/Games/PROJECT1.EXE" << "Project1";
        QTest::newRow("first dot") << "/x/my.tool.bin" << "my";
        QTest::newRow("lower") << "umxview" << "umxview";
    }

    void applicationTitle()
    {
        QFETCH(QString, program);
        QFETCH(QString, title);
        QCOMPARE(ApplicationTitleFor(program), title);
    }
};

// The class with Q_OBJECT is declared in a .cpp, so the .moc made from this file has to be
// included after it, or its meta-object code would be missing from the build.
QTEST_MAIN(WindowTest)
#include "window_test.moc"

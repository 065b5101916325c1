// What the real window shows for each kind of bad input: the box of Open,
// Play and Save in turn, its caption and text, and what the text box lists.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QtTest>

#include "BadInputRows.h"
#include "ClickScript.h"
#include "WindowDriver.h"
#include "app/FailureBox.h"

using namespace fixtures;

namespace {

void Replace(std::string& text, const std::string& key, const std::string& value)
{
    // The search resumes after the inserted value, so a value that itself contains the key is not
    // expanded again and the loop ends. The key must not be empty: an empty one matches at every
    // position and the text would grow without end.
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
}

// A disk that takes only the first `bytes` bytes of any file, for as long
// as it lives: a file size limit, its signal ignored so that writes fail.
struct FullDisk {
    rlimit before{};
    explicit FullDisk(rlim_t bytes)
    {
        ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &before);
        // Only the soft limit drops. The hard limit stays as it was, because an unprivileged
        // process that lowered it could not raise it again in the destructor.
        const rlimit limit{bytes, before.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The limit is lifted before the signal gets its default action back; in the other order, a
    // write past the limit in between would kill the process. Both settings are process-wide, so
    // two of these must not overlap.
    ~FullDisk()
    {
        ::setrlimit(RLIMIT_FSIZE, &before);
        ::signal(SIGXFSZ, SIG_DFL);
    }
};

}  // namespace

// Each data row gets its own window from init(), and the clicks within a row build on one another:
// Play and Save act on what Open left behind, so a failed step ends the row.
class BadInputTest : public QObject, WindowDriver {
    Q_OBJECT

private:
    ClickScript script;
    std::string prog = QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString();
    // Process 1234 gives "Bad0001234". The process number keeps test runs going on at the same
    // time from sharing a file in the program's folder.
    std::string name = "Bad" + QString::number(QCoreApplication::applicationPid()).rightJustified(7, '0').toStdString();
    std::string module = MakeMod();

    // The path goes in first, so a path that contained "{prog}" or "{name}" would be expanded by
    // the later steps.
    std::string Fill(std::string text, const std::string& path) const
    {
        Replace(text, "{path}", path);
        Replace(text, "{prog}", prog);
        Replace(text, "{name}", name);
        return text;
    }

    // A failed QVERIFY or QCOMPARE returns from this function only, so a caller with more steps
    // must ask QTest::currentTestFailed() before going on.
    void Check(const char* step, const ClickResult& result, const Shown& want, const std::string& path)
    {
        QVERIFY2(!result.hung, step);
        if (want.box == Box::None) {
            QVERIFY2(result.boxes.empty(), qPrintable(QString(step) + ": " + (result.boxes.empty() ? QString()
                                                                                                    : result.boxes[0].text)));
            return;
        }
        QCOMPARE(result.boxes.size(), std::size_t{1});
        const BoxShown& box = result.boxes[0];
        QCOMPARE(box.text, QString::fromStdString(Fill(want.text, path)));
        QCOMPARE(box.icon, QMessageBox::Critical);
        const bool sound = want.box == Box::Sound;
        QCOMPARE(box.title, sound ? QString("Error") : QApplication::applicationName());
        QCOMPARE(box.parent, sound ? static_cast<QWidget*>(form.get()) : nullptr);
    }

private slots:
    void initTestCase()
    {
        QApplication::setApplicationName(ApplicationTitleFor(QApplication::applicationFilePath()));
        // These must be set before SDL opens its audio device. The disk driver writes the sound to
        // a file, so no sound card is needed.
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE", QByteArray::fromStdString(dir / "heard.raw"));
        qputenv("SDL_DISKAUDIODELAY", "5");
        // The rows' numbers are worked out for a module of this length.
        QCOMPARE(module.size(), std::size_t{3388});
    }

    void init() { ShowNewForm(); }
    void cleanup() { form.reset(); }

    void inputs_data()
    {
        QTest::addColumn<int>("row");
        for (std::size_t i = 0; i < BadInputs().size(); ++i)
            QTest::newRow(BadInputs()[i].label) << static_cast<int>(i);
    }

    void inputs()
    {
        QFETCH(int, row);
        const BadInput& input = BadInputs()[static_cast<std::size_t>(row)];
        const std::string path = input.make(Made{dir, name, module});
        // Root is not stopped by permission bits, so such a row is then held to the expectations
        // of row 0, while the path still comes from the row itself. Reordering the table changes
        // what root runs check.
        const BadInput& want = input.byPermissionBits && ::geteuid() == 0 ? BadInputs()[0] : input;

        const ClickResult opened = script.Click(form->Button1, Typed(path));
        QVERIFY(opened.dialogShown);
        QCOMPARE(opened.dialogStayedOpen, !want.dialogTakesIt);
        Check("Open", opened, want.open, path);
        if (QTest::currentTestFailed())
            return;
        QStringList lines;
        for (const std::string& line : want.lines)
            lines << QString::fromStdString(Fill(line, path));
        QCOMPARE(form->Memo1.toPlainText(), lines.join('\n'));

        Check("Play", script.Click(form->Button2), want.play, path);
        if (QTest::currentTestFailed())
            return;

        const RemovedFile saved(want.saved.empty() ? prog + "/" + name + ".mod" : prog + "/" + Fill(want.saved, path));
        // One folder above the program's, where a module name that climbs out with "../" would
        // land.
        const RemovedFile outside(prog + "/../" + name + ".mod");
        Check("Save", script.Click(form->Button5), want.save, path);
        if (QTest::currentTestFailed())
            return;
        // Otherwise the saved file must equal the input from savedFrom to its end: with savedFrom
        // 4000, a 7388-byte input must yield its last 3388 bytes.
        if (want.saved.empty())
            QVERIFY(!std::filesystem::exists(saved.path));
        else
            QCOMPARE(ReadFile(saved.path), ReadFile(path).substr(static_cast<std::size_t>(want.savedFrom)));
        QVERIFY(!std::filesystem::exists(outside.path));
    }

    // A file of the module's name is already in the program's folder.
    void destinations_data()
    {
        QTest::addColumn<bool>("fullDisk");
        QTest::addColumn<QString>("box");
        // An empty box text means the save must succeed without a box, replacing the old file
        // although it is read-only.
        QTest::newRow("read-only file of that name") << false << "";
        QTest::newRow("disk full") << true << "Cannot write file {prog}/{name}.mod.";
    }

    void destinations()
    {
        QFETCH(bool, fullDisk);
        QFETCH(QString, box);
        const std::string path = Whole(Made{dir, name, module}, name, "mod", module);
        const RemovedFile saved(prog + "/" + name + ".mod");
        // 2000 bytes differs from both the 1000-byte limit and the 3388-byte module, so a cut-off
        // write cannot pass for the old file.
        const std::string old(2000, 'o');
        WriteFile(saved.path, old);
        std::filesystem::permissions(saved.path, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                                     std::filesystem::perms::others_read);
        QVERIFY(script.Click(form->Button1, Typed(path)).boxes.empty());

        ClickResult result;
        if (fullDisk) {
            // The limit covers the click alone; it is gone again before the results are checked.
            const FullDisk disk(1000);
            result = script.Click(form->Button5);
        } else {
            result = script.Click(form->Button5);
        }
        Check("Save", result, {box.isEmpty() ? Box::None : Box::Failure, box.toStdString()}, path);
        QCOMPARE(ReadFile(saved.path), fullDisk ? old : module);
    }
};

QTEST_MAIN(BadInputTest)
#include "bad_input_test.moc"

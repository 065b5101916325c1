// Two thousand random clicks on the real window, every box answered, each
// outcome compared with a model of what a person should see; and nothing
// (open files, memory) may pile up while it goes on. The seed is fixed so a
// failure can be replayed; UMX_STORM_SEED picks another.
#include <QtTest>
#include <cstdlib>
#include <map>

#include "ClickScript.h"
#include "ModuleWriter.h"
#include "ProcessUsage.h"
#include "StormModel.h"
#include "WindowDriver.h"
#include "app/FailureBox.h"

using namespace fixtures;

namespace {

constexpr int kActions = 2000;
constexpr int kSettled = 100;  // from this action on, nothing may pile up
constexpr std::uint32_t kDefaultSeed = 20240611;
constexpr int kFdSlack = 2;
// Memory in use by the program's own allocations: the same bound with or
// without AddressSanitizer. A module or a copy buffer kept per click would
// pass it within a few hundred clicks.
constexpr long kHeapSlackKiB = 8 * 1024;
#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer the resident size also holds the stack trace of
// every allocation ever made and allocator pages it does not give back even
// when drained; measured: 24 to 34 MiB over the storm. Only a gross leak
// shows here; the heap bound above is the sharp one.
constexpr long kRssSlackKiB = 64 * 1024;
#else
constexpr long kRssSlackKiB = 20 * 1024;
#endif
constexpr int kDrainEvery = 100;

// Box texts can run to thousands of letters; a report needs their start.
QString Short(const QString& text) { return text.size() > 120 ? text.left(120) + "..." : text; }

QtMessageHandler testLog = nullptr;

// The offscreen platform notes that it cannot propagate size hints each time
// a dialog or box is shown: thousands of times here, enough to reach the
// test log's limit and push the storm's own report out.
void DropSizeHintNotes(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (!message.contains("does not support propagateSizeHints"))
        testLog(type, context, message);
}

}  // namespace

class ClickStormTest : public QObject, WindowDriver {
    Q_OBJECT

private:
    ClickScript script;
    std::string prog = QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString();
    std::string name = "Storm" + QString::number(QCoreApplication::applicationPid()).rightJustified(7, '0').toStdString();
    std::string module = MakeMod();
    RemovedFile saved{prog + "/" + name + ".mod"};
    std::string good, garbage, empty, missing, folder;
    StormModel model;

    Expected Act(Action action, ClickResult& result)
    {
        const auto open = [&](const std::string& path) { result = script.Click(form->Button1, Typed(path)); };
        switch (action) {
        case OpenGood:
            open(good);
            return model.OpenRead(good, static_cast<std::int32_t>(4000 + module.size()), 4000, name, {'m', 'o', 'd'},
                                  {QString::fromUtf8("ID= \u00C1\u0192*\u017E="), QString::fromStdString("File Name= " + name),
                                   "File Type= mod", "File Size= " + QString::number(module.size()), "File Pos= 4000"});
        case OpenMissing:
            open(missing);
            return model.OpenUnreadable(missing);
        case OpenGarbage:
            // 3,000 letters "Z": the name runs from 120 to the end (2,880
            // letters) and 0x5A5A5A5A at 24 and 32 overflow the formula.
            open(garbage);
            return model.OpenOverflowing(garbage, 3000, std::string(2880, 'Z'), {'Z', 'Z', 'Z'});
        case OpenEmpty:
            // Nothing to read: FilePos = 121 + 18 - 16 - 30.
            open(empty);
            return model.OpenRead(empty, 0, 93, "", {},
                                  {"ID= ", "File Name= ", "File Type= ", "File Size= -93", "File Pos= 93"});
        case OpenFolder:  // the dialog opens the folder instead, and is cancelled
            open(folder);
            return {};
        case Cancel:
            result = script.Click(form->Button1);
            return {};
        case Play:
            result = script.Click(form->Button2);
            return model.Play(good);
        case Stop:
            result = script.Click(form->Button3);
            return {};
        case Restart:
            result = script.Click(form->Button4);
            return {};
        case Save:
            result = script.Click(form->Button5);
            return model.Save(prog);
        }
        return {};
    }

    std::optional<QString> Mismatch(Action action, const Expected& want, const ClickResult& got) const
    {
        if (got.hung)
            return "a window stayed open past the time limit";
        if (got.dialogShown != (action <= Cancel) || got.dialogStayedOpen != (action == OpenFolder))
            return QString("Open dialog shown %1, kept open %2").arg(got.dialogShown).arg(got.dialogStayedOpen);
        if (got.boxes.size() != (want.box == Expected::None ? 0u : 1u))
            return QString("%1 boxes, first \"%2\"; expected \"%3\"")
                .arg(got.boxes.size())
                .arg(Short(got.boxes.empty() ? QString() : got.boxes[0].text), Short(QString::fromStdString(want.text)));
        if (want.box != Expected::None) {
            const BoxShown& box = got.boxes[0];
            const bool sound = want.box == Expected::Sound;
            if (box.text != QString::fromStdString(want.text) || box.icon != QMessageBox::Critical ||
                box.title != (sound ? QString("Error") : QApplication::applicationName()) ||
                box.parent != (sound ? form.get() : nullptr))
                return QString("box \"%1\" captioned \"%2\"; expected \"%3\"")
                    .arg(Short(box.text), box.title, Short(QString::fromStdString(want.text)));
        }
        if (form->Memo1.toPlainText() != model.lines.join('\n'))
            return "text box: " + Short(form->Memo1.toPlainText());
        if (form->PackagePath() != model.path)
            return "package path " + QString::fromStdString(form->PackagePath());
        if ((form->MusicHandle != 0) != model.loaded)
            return QString("MusicHandle %1").arg(form->MusicHandle);
        if (action == Save && want.box == Expected::None && ReadFile(model.Destination(prog)) != module)
            return "the saved file is not the module";
        return std::nullopt;
    }

private slots:
    void initTestCase()
    {
        testLog = qInstallMessageHandler(DropSizeHintNotes);
        QApplication::setApplicationName(ApplicationTitleFor(QApplication::applicationFilePath()));
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE", QByteArray::fromStdString(dir / "heard.raw"));
        qputenv("SDL_DISKAUDIODELAY", "5");
        PackageSpec spec = SpecWithFilePos(4000 + module.size(), 4000, name, "mod");
        spec.module = module;
        good = Write("storm.umx", MakePackage(spec));
        garbage = Write("garbage.umx", std::string(3000, 'Z'));
        empty = Write("empty.umx", "");
        missing = dir / "missing.umx";
        folder = dir / "folder.umx";
        std::filesystem::create_directory(folder);
        ShowNewForm();
    }

    void cleanupTestCase()
    {
        form.reset();
        qInstallMessageHandler(testLog);
    }

    void storm()
    {
        bool given = false;
        const std::uint32_t seed = qEnvironmentVariable("UMX_STORM_SEED").toUInt(&given);
        std::mt19937 random(given ? seed : kDefaultSeed);
        const QString label = QString("seed %1").arg(given ? seed : kDefaultSeed);
        Usage settled;
        std::map<QString, int> seen;  // how often each outcome came
        for (int i = 1; i <= kActions; ++i) {
            const Weighted& next = Pick(random);
            ClickResult result;
            const Expected want = Act(next.action, result);
            QCoreApplication::processEvents();
            const std::optional<QString> wrong = Mismatch(next.action, want, result);
            QVERIFY2(!wrong, qPrintable(QString("%1, action %2 (%3): %4").arg(label).arg(i).arg(next.name,
                                                                                               wrong.value_or(""))));
            QString outcome = want.box == Expected::None ? "no box" : QString::fromStdString(want.text).left(24);
            ++seen[QString(next.name) + ": " + outcome.replace("\r\n", " ")];
            if (i == kSettled)
                settled = Measure();
            else if (i % kDrainEvery == 0)
                DrainAllocator();  // keeps the quarantine from standing in for growth
        }
        const Usage end = Measure();
        for (const auto& [outcome, count] : seen)
            qInfo("%5d x %s", count, qPrintable(outcome));
        qInfo("%s, actions %d to %d: open files %d -> %d, VmRSS %ld -> %ld KiB, heap in use %ld -> %ld KiB",
              qPrintable(label), kSettled, kActions, settled.fds, end.fds, settled.rssKiB, end.rssKiB, settled.heapKiB,
              end.heapKiB);
        QVERIFY2(std::abs(end.fds - settled.fds) <= kFdSlack, qPrintable(label + ": open files pile up"));
        QVERIFY2(end.heapKiB - settled.heapKiB < kHeapSlackKiB, qPrintable(label + ": heap in use grows"));
        QVERIFY2(end.rssKiB - settled.rssKiB < kRssSlackKiB, qPrintable(label + ": resident memory grows"));
    }
};

QTEST_MAIN(ClickStormTest)
#include "click_storm_test.moc"

// Play, Stop and Restart clicked in the real window, heard through SDL's
// disk driver, and the boxes the sound's failures bring.
#include <QtTest>

#include "ModuleWriter.h"
#include "SoundCapture.h"
#include "WindowDriver.h"
#include "app/FailureBox.h"

using namespace fixtures;

// Each test clicks the buttons of a new form while SDL's disk driver writes the sound to a file,
// then looks for the module's own rendering in that file. QObject has to stay the first base, as
// moc requires.
class WindowSoundTest : public QObject, WindowDriver {
    Q_OBJECT

private:
    std::string out = dir / "heard.raw";
    std::string module = MakeMod();
    Samples expected;

    // A package whose module starts at FilePos and runs to its end.
    std::string WritePackage(const std::string& name, const std::string& mod)
    {
        // The package is 4000 bytes longer than the module and FilePos is 4000, so a module of
        // 3000 bytes lies at 4000 to 6999, the package's last byte.
        PackageSpec spec = SpecWithFilePos(4000 + mod.size(), 4000);
        spec.module = mod;
        return Write(name, MakePackage(spec));
    }

    std::size_t Written() const { return ReadSamples(out).size(); }

    // Rereads the output every 5 ms until `done` accepts it, at most 3000 times, so for some 15
    // seconds. qWait keeps the event loop running meanwhile. Running out of time is no failure
    // here: what was read last is returned, and the caller's checks must notice.
    Samples WaitFor(const std::function<bool(const Samples&)>& done) const
    {
        Samples s = ReadSamples(out);
        for (int i = 0; i < 3000 && !done(s); ++i) {
            QTest::qWait(5);
            s = ReadSamples(out);
        }
        return s;
    }

    // Waits for `count` samples more than the output holds now.
    Samples WaitForMore(std::size_t count) const
    {
        // The target is fixed before the wait, for the output keeps growing during it.
        const std::size_t target = Written() + count;
        return WaitFor([&](const Samples& s) { return s.size() >= target; });
    }

    // Where in `heard`, at or after `from`, the module's opening begins.
    std::size_t OpeningAt(const Samples& heard, std::size_t from) const
    {
        // The module may open with zero samples, which look like the silence before it. So the
        // first sound is sought past that lead and the lead taken off again: with a lead of 3 and
        // the first sound at 1027, the opening is at 1024. With no sound found the result is
        // heard.size().
        const std::size_t lead = FirstNonZero(expected);
        const std::size_t first = FirstNonZero(heard, from + lead);
        return first < heard.size() ? first - lead : heard.size();
    }

    void Click(QPushButton& button) { QTest::mouseClick(&button, Qt::LeftButton); }

private slots:
    void initTestCase()
    {
        QApplication::setApplicationName(ApplicationTitleFor(QApplication::applicationFilePath()));
        // SDL reads these when the sound is opened, so they have to be set before init makes the
        // first form.
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE", QByteArray::fromStdString(out));
        qputenv("SDL_DISKAUDIODELAY", "5");  // ms a 23 ms buffer takes
        expected = RenderOf(Write("alone.mod", module));
        // With a silent reference the comparisons in the tests would prove nothing.
        QVERIFY(!AllZero(expected));
    }

    void init() { ShowNewForm(); }
    void cleanup() { form.reset(); }

    void playSendsExactlyTheModule()
    {
        Open(WritePackage("song.umx", module));
        Click(form->Button2);
        QVERIFY(form->MusicHandle != 0);
        const Samples heard = WaitForMore(expected.size() + 8 * kBuffer);
        const std::size_t start = OpeningAt(heard, 0);
        QCOMPARE(start % kBuffer, 0u);
        QVERIFY(Slice(heard, start, expected.size()) == expected);
        QVERIFY(AllZero(Slice(heard, start + expected.size(), heard.size())));
    }

    void stopSilencesAndRestartPlaysTheOpeningAgain()
    {
        Open(WritePackage("song.umx", module));
        Click(form->Button2);
        // While nothing has sounded OpeningAt gives s.size(), and 20 buffers more than that cannot
        // fit, so the wait goes on until 20 buffers of the module are out.
        WaitFor([&](const Samples& s) { return OpeningAt(s, 0) + 20 * kBuffer <= s.size(); });
        Click(form->Button3);
        const std::size_t afterStop = Written();
        const Samples silent = WaitForMore(10 * kBuffer);
        // One buffer after the click is left out, since it may have been filled before the stop
        // took effect.
        QVERIFY(AllZero(Slice(silent, afterStop + kBuffer, silent.size())));

        Click(form->Button4);
        const Samples heard = WaitForMore(30 * kBuffer);
        // The search starts past the buffer that may still hold the old sound, whose remains would
        // otherwise pass for the opening.
        const std::size_t restart = OpeningAt(heard, afterStop + kBuffer);
        QVERIFY(Slice(heard, restart, 20 * kBuffer) == Slice(expected, 0, 20 * kBuffer));
    }

    void playTwiceLeavesOneModuleSounding()
    {
        Open(WritePackage("song.umx", module));
        Click(form->Button2);
        const std::uint32_t first = form->MusicHandle;
        WaitFor([&](const Samples& s) { return OpeningAt(s, 0) + 10 * kBuffer <= s.size(); });
        const std::size_t beforeSecond = Written();
        Click(form->Button2);
        const std::size_t afterSecond = Written();
        QVERIFY(form->MusicHandle != first);
        const Samples heard = WaitForMore(expected.size() + 4 * kBuffer);

        // The second load from its opening to its end, nothing of the first under it.
        std::size_t start = beforeSecond - beforeSecond % kBuffer;
        // The module starts at a buffer's edge, so the search goes from edge to edge, beginning
        // with the last one at or before the click: with buffers of 100 samples and 1234 written,
        // at 1200. If no edge matches, it ends at heard.size() or beyond.
        while (start < heard.size() && Slice(heard, start, 8 * kBuffer) != Slice(expected, 0, 8 * kBuffer))
            start += kBuffer;
        QVERIFY(start <= afterSecond + kBuffer);
        QVERIFY(Slice(heard, start, expected.size()) == expected);
    }

    void openStopsTheSoundButCancelDoesNot()
    {
        Open(WritePackage("song.umx", module));
        Click(form->Button2);
        WaitFor([&](const Samples& s) { return OpeningAt(s, 0) + 4 * kBuffer <= s.size(); });

        WhenModal<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
        Click(form->Button1);
        const std::size_t afterCancel = Written();
        const Samples playing = WaitForMore(4 * kBuffer);
        QVERIFY(!AllZero(Slice(playing, afterCancel + kBuffer, playing.size())));

        OpenFailing(dir / "missing.umx");  // stops even though the package cannot be read
        const std::size_t afterOpen = Written();
        const Samples silent = WaitForMore(8 * kBuffer);
        QVERIFY(AllZero(Slice(silent, afterOpen + kBuffer, silent.size())));
    }

    void soundFailures_data()
    {
        QTest::addColumn<QString>("package");  // "" for no Open at all
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("title");
        // A failed load is not reported by itself: Play of the handle 0 it
        // leaves fails, and that failure's code is the one shown.
        QTest::newRow("no Open yet") << "" << "Can't play music\r\n(error code: 5)" << "Error";
        QTest::newRow("missing file") << "missing" << "Can't play music\r\n(error code: 5)" << "Error";
        QTest::newRow("not a module") << "garbage" << "Can't play music\r\n(error code: 5)" << "Error";
        // FilePos 901 in a package of 900 bytes is one past the end. The range errors, unlike the
        // sound's own failures, come with the program's name as title and without a parent window.
        QTest::newRow("FilePos past the end") << "past" << "Range check error." << "window_sound_test";
        QTest::newRow("FilePos negative") << "negative" << "Range check error." << "window_sound_test";
    }

    void soundFailures()
    {
        QFETCH(QString, package);
        QFETCH(QString, box);
        QFETCH(QString, title);
        if (package == "missing")
            OpenFailing(dir / "missing.umx");
        if (package == "garbage")
            Open(WritePackage("garbage.umx", std::string(3000, '\x5A')));
        if (package == "past")
            Open(Write("past.umx", MakePackage(SpecWithFilePos(900, 901))));
        if (package == "negative")
            Open(Write("negative.umx", MakePackage(SpecWithFilePos(900, -1))));

        const BoxSeen seen = ClickFailing(form->Button2);
        QCOMPARE(seen.text, box);
        QCOMPARE(seen.title, title);
        QCOMPARE(seen.icon, QMessageBox::Critical);
        QCOMPARE(seen.parent, title == "Error" ? static_cast<QWidget*>(form.get()) : nullptr);
        QCOMPARE(form->MusicHandle, 0u);
        // Stop and Restart of no module show nothing.
        Click(form->Button3);
        Click(form->Button4);
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    }

    void failedStartIsShownBeforeTheWindowAndTheWindowWorks()
    {
        // The form from init goes first, so that the new one starts the sound with the changed
        // driver.
        form.reset();
        qputenv("SDL_AUDIODRIVER", "no-such-driver");
        // True until the box is seen, so the check below also fails if no box comes.
        bool windowShown = true;
        QString text, title;
        WhenModal<QMessageBox>([&](QMessageBox* box) {
            windowShown = box->parentWidget()->isVisible();
            text = box->text();
            title = box->windowTitle();
            box->button(QMessageBox::Ok)->click();
        });
        ShowNewForm();
        // Put back before the checks: a failed QCOMPARE leaves the function at once, and the wrong
        // driver would stay set.
        qputenv("SDL_AUDIODRIVER", "disk");

        QCOMPARE(text, QString("Can't initialize digital sound system\r\n(error code: 3)"));
        QCOMPARE(title, QString("Error"));
        QVERIFY(!windowShown);
        Open(Write("song.umx", MakePackage({})));
        QCOMPARE(Lines().size(), 5);
    }
};

QTEST_MAIN(WindowSoundTest)
#include "window_sound_test.moc"

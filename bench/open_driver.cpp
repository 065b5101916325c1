// The window's Open of a package with a long name, driven off screen the way
// the window tests drive it (QT_QPA_PLATFORM=offscreen):
//   open_driver make PATH NAME_MIB   writes a package whose name is NAME_MIB MiB
//   open_driver open PATH RUNS       opens PATH RUNS times through the real
//                                    dialog and prints
//                                    "open-ms BEST MEDIAN CLICK_BEST CLICK_MEDIAN":
//                                    milliseconds from confirming the dialog,
//                                    and from the click on Open, to the five
//                                    lines painted in the text box
// Qt Test's own report goes before that line; the exit status is not 0 when
// a run did not show the lines expected.
#include <QApplication>
#include <QFileDialog>
#include <QtTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/LongNamePackage.h"
#include "tests/WindowDriver.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

class OpenBench : public QObject, fixtures::WindowDriver {
    Q_OBJECT

public:
    OpenBench(std::string path, int runs) : path_(std::move(path)), runs_(runs) {}

    std::vector<double> fromConfirm, fromClick;

private slots:
    // The window starts the sound library; no device is waited for here.
    void initTestCase() { qputenv("SDL_AUDIODRIVER", "dummy"); }

    void open()
    {
        ShowNewForm();
        for (int i = 0; i < runs_; ++i) {
            // Every run starts where the first Open of a session does: an
            // empty text box, already painted.
            form->Memo1.clear();
            form->Memo1.viewport()->repaint();

            Clock::time_point confirmed{};
            const std::string path = path_;
            // The clock starts as the answer begins, so it also counts typing
            // the name into the dialog: an upper bound on the confirm itself.
            fixtures::WhenModal<QFileDialog>([path, &confirmed](QFileDialog* dialog) {
                confirmed = Clock::now();
                Confirm(dialog, path);
            });
            const auto clicked = Clock::now();
            QTest::mouseClick(&form->Button1, Qt::LeftButton);
            // Shown, not just handed over: the text box lays out and wraps its
            // lines when it paints them.
            form->Memo1.viewport()->repaint();
            const auto shown = Clock::now();

            QVERIFY(confirmed != Clock::time_point{});
            const QStringList lines = Lines();
            QCOMPARE(lines.size(), 5);
            QCOMPARE(lines[1], QString("File Name= ") + QString(static_cast<int>(kNameKept), 'n'));
            QCOMPARE(lines[3], QString("File Size= 1024"));
            fromConfirm.push_back(Ms(shown - confirmed));
            fromClick.push_back(Ms(shown - clicked));
        }
    }

    void cleanupTestCase() { form.reset(); }

private:
    std::string path_;
    int runs_;
};

int main(int argc, char** argv)
{
    const std::string action = argc > 1 ? argv[1] : "";
    if (action == "make" && argc == 4)
        return bench::WriteEndedNamePackage(argv[2], std::stoll(argv[3]) * 1024 * 1024) ? 0 : 1;
    if (action != "open" || argc != 4) {
        std::fprintf(stderr, "usage: open_driver make PATH NAME_MIB | open PATH RUNS\n");
        return 2;
    }
    QApplication application(argc, argv);
    OpenBench bench(argv[2], std::max(1, std::stoi(argv[3])));
    const int failed = QTest::qExec(&bench, QStringList{argv[0]});
    if (failed || bench.fromConfirm.empty())
        return 1;
    std::sort(bench.fromConfirm.begin(), bench.fromConfirm.end());
    std::sort(bench.fromClick.begin(), bench.fromClick.end());
    const std::size_t mid = bench.fromConfirm.size() / 2;
    std::printf("open-ms %.3f %.3f %.3f %.3f\n", bench.fromConfirm.front(), bench.fromConfirm[mid],
                bench.fromClick.front(), bench.fromClick[mid]);
    return 0;
}

#include "open_driver.moc"

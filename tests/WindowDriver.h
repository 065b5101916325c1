#pragma once
// Drives the real window as a person would: clicks its buttons, answers its
// Open dialog and closes the boxes it shows.
#include <QFileDialog>
#include <QLineEdit>
#include <QtTest>
#include <memory>
#include <string>

#include "Fixtures.h"
#include "ModalAnswer.h"
#include "app/Unit1.h"
#include "package/PackageSummary.h"

namespace fixtures {

class WindowDriver {
protected:
    TempDir dir;
    std::unique_ptr<TForm1> form;

    // A fresh program state: the summary as at start, a new window shown.
    void ShowNewForm()
    {
        PackageSummary = {};
        form.reset();
        form = std::make_unique<TForm1>();
        Form1 = form.get();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }

    std::string Write(const std::string& name, const std::string& bytes)
    {
        WriteFile(dir / name, bytes);
        return dir / name;
    }

    // Types path as the file name and confirms it. The dialog's own accept
    // runs, as on Enter, without waiting for its folder view to catch up.
    static void Confirm(QFileDialog* dialog, const std::string& path)
    {
        // With the focus elsewhere the dialog would take the file its list
        // has selected rather than the typed name.
        auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
        edit->setFocus();
        edit->setText(QString::fromStdString(path));
        static_cast<QDialog*>(dialog)->accept();
        QVERIFY(!dialog->isVisible());
    }

    // Clicks Open and confirms path in the real dialog; what the dialog
    // showed as its starting file name comes back in shownName.
    void Open(const std::string& path, QString* shownName = nullptr)
    {
        WhenModal<QFileDialog>([path, shownName](QFileDialog* dialog) {
            if (shownName)
                *shownName = dialog->findChild<QLineEdit*>("fileNameEdit")->text();
            Confirm(dialog, path);
        });
        QTest::mouseClick(&form->Button1, Qt::LeftButton);
    }

    // Opens path expecting a box; returns what it showed.
    BoxSeen OpenFailing(const std::string& path)
    {
        std::shared_ptr<BoxSeen> seen;
        WhenModal<QFileDialog>([path, &seen](QFileDialog* dialog) {
            Confirm(dialog, path);
            seen = CloseNextBox();
        });
        QTest::mouseClick(&form->Button1, Qt::LeftButton);
        return seen ? *seen : BoxSeen{};
    }

    // Clicks a button expecting a box; returns what it showed.
    BoxSeen ClickFailing(QPushButton& button)
    {
        const std::shared_ptr<BoxSeen> seen = CloseNextBox();
        QTest::mouseClick(&button, Qt::LeftButton);
        return *seen;
    }

    QStringList Lines() const { return form->Memo1.toPlainText().split('\n'); }
};

}  // namespace fixtures

#include "Design/FileDialogs.h"
#include "DesignFixture.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {

class FilesDialogTest : public test::DesignTest {
protected:
    void SetUp() override {
        test::DesignTest::SetUp();
        ASSERT_TRUE(folder.isValid());
        for (const QString& name : names) {
            QFile f(folder.filePath(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        ASSERT_TRUE(QDir(folder.path()).mkdir(u"sub"_s));
    }
    /// A dialog of Qt's own on the folder, shown with every entry listed.
    std::unique_ptr<FilesDialog> open() {
        auto d = std::make_unique<FilesDialog>(nullptr, QString(), folder.path(), u"Images (*.png)"_s);
        d->setOption(QFileDialog::DontUseNativeDialog);
        d->show();
        d->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(d.get()));
        view = d->findChild<QAbstractItemView*>(u"listView"_s);
        EXPECT_TRUE(view);
        if (view) {
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return view->model()->rowCount(view->rootIndex()) == 4; }, 10000));
        }
        return d;
    }
    /// Picks the rows of `picked` with the list holding the keyboard, as clicks in it do.
    void pick(FilesDialog* dialog, const QStringList& picked) {
        // The list shows as the detailed one of the two views that share the picks.
        auto* shown = dialog->findChild<QAbstractItemView*>(u"treeView"_s);
        ASSERT_TRUE(shown && shown->isVisible());
        shown->setFocus();
        ASSERT_TRUE(shown->hasFocus());
        for (int r = 0; r < view->model()->rowCount(view->rootIndex()); ++r) {
            const QModelIndex row = view->model()->index(r, 0, view->rootIndex());
            if (picked.contains(row.data().toString()))
                view->selectionModel()->select(row, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }

    QTemporaryDir folder;
    const QStringList names{u"plain.png"_s, u"with space.png"_s, u"quo\"te's.png"_s};
    QAbstractItemView* view = nullptr;
};

// Several files picked at once, one with a quote in its name, are taken as picked. The dialog on
// its own read them back from its name field, took the folder shown for one of them, and opened
// that folder instead of taking any file.
TEST_F(FilesDialogTest, SeveralFilesWithAQuoteInANameAreTakenAsPicked) {
    auto d = open();
    ASSERT_TRUE(view);
    QSignalSpy chosen(d.get(), &FilesDialog::filesChosen);
    pick(d.get(), names);
    d->accept();
    EXPECT_EQ(d->result(), QDialog::Accepted);
    QStringList expected;
    for (const QString& n : names) expected << QFileInfo(folder.filePath(n)).absoluteFilePath();
    QStringList got = d->chosenFiles();
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.first().first().toStringList().size(), 3);
}

// A name with a quote in it, typed whole into the name field, is that file, in a dialog for
// several files as in one for a single file.
TEST_F(FilesDialogTest, ANameWithAQuoteTypedWholeIsThatFile) {
    for (const auto mode : {QFileDialog::ExistingFiles, QFileDialog::ExistingFile}) {
        SCOPED_TRACE(int(mode));
        auto d = open();
        ASSERT_TRUE(view);
        d->setFileMode(mode);
        auto* field = d->findChild<QLineEdit*>(u"fileNameEdit"_s);
        ASSERT_TRUE(field);
        field->setFocus();
        field->setText(u"quo\"te's.png"_s);
        d->accept();
        EXPECT_EQ(d->result(), QDialog::Accepted);
        EXPECT_EQ(d->chosenFiles(),
                  QStringList{QFileInfo(folder.filePath(u"quo\"te's.png"_s)).absoluteFilePath()});
    }
}

// A folder picked is opened, as the dialog always does, and nothing is chosen yet.
TEST_F(FilesDialogTest, APickedFolderIsOpened) {
    auto d = open();
    ASSERT_TRUE(view);
    pick(d.get(), {u"sub"_s});
    d->accept();
    EXPECT_NE(d->result(), QDialog::Accepted);
    EXPECT_TRUE(d->chosenFiles().isEmpty());
    EXPECT_EQ(QFileInfo(d->directory().absolutePath()).fileName(), u"sub"_s);
}

}  // namespace

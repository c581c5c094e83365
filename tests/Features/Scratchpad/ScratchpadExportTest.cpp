#include "Features/Scratchpad/ScratchpadExport.h"
#include "support/FullDisk.h"
#include "support/QuillmarTest.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace quillmar {
namespace {

using Note = ScratchpadStore::Note;

class ScratchpadExportTest : public test::QuillmarTest {
protected:
    static QString run(const QString& program, const QStringList& args) {
        QProcess p;
        p.start(program, args);
        p.waitForFinished(test::scaled(20000));
        return QString::fromUtf8(p.readAllStandardOutput());
    }
};

TEST(ScratchpadExportNames, SuggestedNamesAndTexts) {
    const QDate day(2025, 3, 5);
    EXPECT_EQ(ScratchpadExport::suggestedName(Note::fresh("# Plans: Q3/Q4\nbody"), day),
              "Plans- Q3-Q4 2025-03-05");
    EXPECT_EQ(ScratchpadExport::suggestedName(Note::fresh(""), day), "Note 2025-03-05");
    EXPECT_EQ(ScratchpadExport::suggestedName(Note::fresh(QString(70, u'x')), day),
              QString(60, u'x') + " 2025-03-05");
    EXPECT_EQ(ScratchpadExport::suggestedName(Note::fresh("a*b?\"c\"<d>|e%f\\g"), day),
              "a-b--c--d--e-f-g 2025-03-05");

    using F = ScratchpadExport::Format;
    EXPECT_EQ(ScratchpadExport::text(Note::fresh("abc"), F::markdown), "abc\n");
    EXPECT_EQ(ScratchpadExport::text(Note::fresh("abc\n"), F::markdown), "abc\n");
    EXPECT_EQ(ScratchpadExport::text(Note::fresh(""), F::markdown), "");
    EXPECT_EQ(ScratchpadExport::text(Note::fresh(""), F::plainText), "");
    EXPECT_EQ(ScratchpadExport::text(Note::fresh("- [x] done"), F::plainText), "☑ done\n");
    EXPECT_EQ(ScratchpadExport::fromRaw("plainText"), F::plainText);
    EXPECT_EQ(ScratchpadExport::fromRaw("rtf"), std::nullopt);
}

TEST_F(ScratchpadExportTest, PdfIsLetterSizedAndPaginated) {
    if (QStandardPaths::findExecutable("pdfinfo").isEmpty()) GTEST_SKIP() << "pdfinfo is not installed";
    QString body = "# Report\n\nIntro with **bold** text.\n\n";
    for (int i = 0; i < 150; ++i) body += QStringLiteral("- [ ] task number %1\n").arg(i);
    const QString path = root() + "/long.pdf";
    ASSERT_TRUE(ScratchpadExport::writePDF(Note::fresh(body), path));
    const QString info = run("pdfinfo", {path});
    EXPECT_TRUE(info.contains("612 x 792 pts")) << info.toStdString();
    const int pages = info.section("Pages:", 1).trimmed().section('\n', 0, 0).toInt();
    EXPECT_GT(pages, 1);
    const QString text = run("pdftotext", {"-layout", path, "-"});
    EXPECT_TRUE(text.contains("Report"));
    EXPECT_TRUE(text.contains("task number 149"));

    const QString empty = root() + "/empty.pdf";
    ASSERT_TRUE(ScratchpadExport::writePDF(Note::fresh(""), empty));
    EXPECT_TRUE(run("pdfinfo", {empty}).contains(QRegularExpression("Pages:\\s+1\\n")));
}

TEST_F(ScratchpadExportTest, FailedPdfKeepsTheOlderFile) {
    // A full disk: the export fails and the older file stays whole.
    test::FullDisk disk(root() + "/disk");
    const QString full = disk.path() + "/out.pdf";
    {
        QFile older(full);
        ASSERT_TRUE(older.open(QIODevice::WriteOnly));
        older.write("older");
    }
    disk.fill();
    EXPECT_FALSE(ScratchpadExport::writePDF(Note::fresh("x"), full));
    QFile kept(full);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("older"));
    disk.free();
    // Over an existing file, a finished PDF replaces it whole.
    const QString existing = root() + "/old.pdf";
    QFile f(existing);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("older");
    f.close();
    ASSERT_TRUE(ScratchpadExport::writePDF(Note::fresh("new"), existing));
    QFile back(existing);
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    EXPECT_TRUE(back.readAll().startsWith("%PDF"));
    EXPECT_EQ(QDir(root()).entryList({"*.tmp"}, QDir::Files | QDir::Hidden).size(), 0);
}

TEST_F(ScratchpadExportTest, TextExportWritesAtomically) {
    const QString path = root() + "/note.md";
    ScratchpadExport::write(Note::fresh("abc"), ScratchpadExport::Format::markdown, path);
    ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(path); }));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "abc\n");
}

}  // namespace
}  // namespace quillmar

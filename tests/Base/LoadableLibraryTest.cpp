#include "Base/LoadableLibrary.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QFile>

#include <algorithm>

using namespace quillmar;
using namespace Qt::StringLiterals;

// The build folder holds the libraries beside the test programs' folder, as an installed
// copy holds them beside the application: each one loads and answers its entry; a library
// that is not there, or lacks the entry, answers nothing and says why.
TEST(LoadableLibrary, LoadsOursFromTheBuildAndSaysWhyWhenOneIsMissing) {
    struct Case {
        QString name;
        const char* entry;
        bool found;
        QString reasonHolds;
    };
    const Case cases[] = {
        {u"quillmar-media"_s, "quillmarMediaBackend", true, {}},
        {u"quillmar-recognition"_s, "quillmarTextRecognition", true, {}},
        {u"quillmar-camera"_s, "quillmarCameraLibrary", true, {}},
        {u"quillmar-absent"_s, "anything", false, u"quillmar-absent.so is not installed"_s},
        {u"quillmar-media"_s, "noSuchEntry", false, u"noSuchEntry"_s},
    };
    for (const Case& c : cases) {
        QString why;
        void* entry = LoadableLibrary::resolve(c.name, c.entry, &why);
        EXPECT_EQ(entry != nullptr, c.found)
            << c.name.toStdString() << " " << c.entry << ": " << why.toStdString();
        if (!c.found)
            EXPECT_TRUE(why.contains(c.reasonHolds)) << c.name.toStdString() << ": " << why.toStdString();
    }
}

// A copy of a library cut short (a full disk, an interrupted install) is refused with that
// reason: mapped as it is, its first touch would end the whole process.
TEST(LoadableLibrary, ACopyCutShortIsRefusedWithItsReason) {
    QString media;
    ASSERT_TRUE(LoadableLibrary::resolve(u"quillmar-media"_s, "quillmarMediaBackend", &media));
    const QString whole = QCoreApplication::applicationDirPath() + u"/../quillmar-media.so"_s;
    QFile source(whole);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly)) << whole.toStdString();
    const QByteArray bytes = source.readAll();
    for (const qsizetype kept : {qsizetype(4096), qsizetype(8000), qsizetype(65536)}) {
        const QString name = u"quillmar-cut-%1"_s.arg(kept);
        const QString path = QCoreApplication::applicationDirPath() + u"/"_s + name + u".so"_s;
        QFile cut(path);
        ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
        cut.write(bytes.left(kept));
        cut.close();
        QString why;
        EXPECT_EQ(LoadableLibrary::resolve(name, "quillmarMediaBackend", &why), nullptr) << kept;
        EXPECT_TRUE(why.contains(u"cut short"_s)) << kept << ": " << why.toStdString();
        QFile::remove(path);
    }
}

// Once a loaded library's feature is done, the resident pages of its code go back to the
// system: the build's own recognition library keeps almost none of its clean private pages
// after the release (its relocated, written ones stay), and still answers.
TEST(LoadableLibrary, TheCodeOfALoadedLibraryGoesBackWhenReleased) {
    ASSERT_TRUE(LoadableLibrary::resolve(u"quillmar-recognition"_s, "quillmarTextRecognition"));
    auto residentCode = [] {
        QFile smaps(u"/proc/self/smaps"_s);
        if (!smaps.open(QIODevice::ReadOnly)) return qint64(-1);
        qint64 kilobytes = 0;
        bool counted = false;
        for (const QByteArray& line : smaps.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (!fields.isEmpty() && fields[0].contains('-') && !fields[0].endsWith(':')) {  // a mapping
                counted = fields.size() >= 6 && fields[1].size() > 1 && fields[1][1] != 'w' &&
                          fields[5].endsWith("/quillmar-recognition.so");
            } else if (counted && line.startsWith("Private_Clean:")) {
                kilobytes += line.mid(line.indexOf(':') + 1).trimmed().split(' ').first().toLongLong();
            }
        }
        return kilobytes;
    };
    // Pages another process maps too (a running copy of the application) are not this one's
    // to give back: only the private ones count.
    const qint64 loaded = residentCode();
    ASSERT_GE(loaded, 0) << "the process's memory map could not be read";
    RecordProperty("privateCodeKB", int(loaded));
    EXPECT_GT(LoadableLibrary::releaseCodePages(), 0);
    // A few pages may stay where one block of the page cache spans two of the file's mappings.
    // Pages faulted in a moment ago may not be on the kernel's reclaim lists yet, so that a
    // release skips them: released again until they go.
    const qint64 bound = std::max<qint64>(16, loaded / 10);
    qint64 released = residentCode();
    EXPECT_TRUE(test::waitUntil(
        [&] {
            if ((released = residentCode()) <= bound) return true;
            LoadableLibrary::releaseCodePages();
            return false;
        },
        5000))
        << released << " of " << loaded << " kB stayed";
    EXPECT_TRUE(LoadableLibrary::resolve(u"quillmar-recognition"_s, "quillmarTextRecognition"));
}

#include "Targets.h"

#include "support/QuillmarTest.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

using namespace quillmar;

// Every seed and every crasher the fuzzer ever found goes through its parser
// again in the ordinary build, so a mended fault cannot come back unnoticed.
TEST(FuzzReplayTest, SeedsAndFoundCrashersParseWithoutHarm) {
    const QDir root(QStringLiteral(QUILLMAR_SOURCE_DIR));
    int replayed = 0;
    for (const fuzz::Target& target : fuzz::targets()) {
        const QString name = QString::fromLatin1(target.name);
        int seeds = 0;
        for (const QString& folder :
             {QStringLiteral("fuzz/seeds/"), QStringLiteral("tests/fuzz-regressions/")}) {
            QDirIterator it(root.filePath(folder + name), QDir::Files);
            while (it.hasNext()) {
                QFile file(it.next());
                ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
                const QByteArray bytes = file.readAll();
                SCOPED_TRACE(file.fileName().toStdString());
                target.run(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
                ++replayed;
                if (folder.startsWith(u"fuzz/")) ++seeds;
            }
        }
        EXPECT_GT(seeds, 0) << "every target starts from seeds: " << target.name;
    }
    EXPECT_GT(replayed, 0);
}

#include "Base/LoadableLibrary.h"

#include <gtest/gtest.h>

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

// One libFuzzer binary per target; each names its target in FuzzTargetName.cpp.
#include "Targets.h"

#include <QLoggingCategory>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quillmar::fuzz {
extern const char* const chosenTargetName;
}

namespace {
const quillmar::fuzz::Target& target() {
    static const quillmar::fuzz::Target* chosen = [] {
        for (const auto& t : quillmar::fuzz::targets())
            if (std::strcmp(t.name, quillmar::fuzz::chosenTargetName) == 0) return &t;
        // A binary whose target left the list would otherwise fuzz nothing and pass.
        std::fprintf(stderr, "fuzz: no target named %s\n", quillmar::fuzz::chosenTargetName);
        std::abort();
    }();
    return *chosen;
}
}  // namespace

// Stores say in the log what they set aside; a million inputs would drown the fuzzer's own output.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QLoggingCategory::setFilterRules(QStringLiteral("com.quillmar.*.warning=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    target().run(data, size);
    return 0;
}

// One libFuzzer binary per target; the build names the target in QUILLMAR_FUZZ_TARGET.
#include "Targets.h"

#include <QLoggingCategory>

#include <cstring>

namespace {
const quillmar::fuzz::Target& target() {
    static const quillmar::fuzz::Target* chosen = [] {
        for (const auto& t : quillmar::fuzz::targets())
            if (std::strcmp(t.name, QUILLMAR_FUZZ_TARGET) == 0) return &t;
        return static_cast<const quillmar::fuzz::Target*>(nullptr);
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

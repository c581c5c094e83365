// The one part of a fuzz binary that differs from the others: the target it runs,
// named by the build in QUILLMAR_FUZZ_TARGET. Kept apart so that the entry points
// (FuzzMain.cpp) compile once for every binary.
namespace quillmar::fuzz {
extern const char* const chosenTargetName;
const char* const chosenTargetName = QUILLMAR_FUZZ_TARGET;
}  // namespace quillmar::fuzz

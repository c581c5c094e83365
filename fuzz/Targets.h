#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

/// The parsers of outside and stored data, each behind one entry that takes any
/// bytes. libFuzzer drives them under the sanitizers (scripts/fuzz); the
/// ordinary tests replay the seeds and every crasher ever found.
namespace quillmar::fuzz {

struct Target {
    const char* name;  ///< also the folder of its seeds and regression inputs
    std::function<void(const uint8_t* data, size_t size)> run;
};

/// Every target. A store or parser that lands later joins here.
const std::vector<Target>& targets();

}  // namespace quillmar::fuzz

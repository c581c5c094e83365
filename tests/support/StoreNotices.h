#pragma once

#include "Core/StoreNotice.h"

#include <QString>
#include <optional>
#include <vector>

namespace quillmar::test {

/// The test double of the store notice: starts from nothing told, and answers
/// what reached the user since, after handing over what other threads reported.
class StoreNotices {
public:
    StoreNotices();
    ~StoreNotices();

    /// Everything told, oldest first.
    std::vector<StoreProblem> told() const;
    /// The last problem of `kind` told about `store`, if any.
    std::optional<StoreProblem> last(StoreProblem::Kind kind, const QString& store) const;
    /// How often the user heard of `kind` about `store`.
    int count(StoreProblem::Kind kind, const QString& store) const;
    std::optional<StoreProblem> setAside(const QString& store) const {
        return last(StoreProblem::Kind::setAside, store);
    }
    std::optional<StoreProblem> unwritable(const QString& store) const {
        return last(StoreProblem::Kind::unwritable, store);
    }
};

}  // namespace quillmar::test

#pragma once

#include <QString>
#include <optional>

namespace quillmar {

/// Arithmetic typed into the command bar, computed in double precision.
namespace CommandCalculator {

struct Result {
    double value = 0;
    QString output;    ///< in the user's locale, grouped
    QString copyText;  ///< plain, POSIX, no grouping
};

/// The answer for a query, or none when it is not an expression to compute.
std::optional<Result> evaluate(const QString& query);
/// Up to 12 significant digits; exponent form for very large and small values.
QString format(double value, bool grouped);

}  // namespace CommandCalculator
}  // namespace quillmar

#pragma once

#include <QString>
#include <optional>

namespace quillmar {

/// Unit conversions typed into the command bar ("5 km to mi", "100 f").
namespace CommandUnits {

enum class Category {
    length,
    mass,
    temperature,
    volume,
    area,
    speed,
    duration,
    data,
    energy,
    pressure,
    angle,
    frequency,
    power
};
QString title(Category category);
QString symbol(Category category);

struct UnitInfo {
    QString label;
    Category category;
    double factor;    ///< to the category's base unit
    double constant;  ///< added after the factor (temperatures)
};

struct Conversion {
    QString input;
    QString output;
    double value = 0;
    QString copyText;
    Category category = Category::length;
    bool operator==(const Conversion&) const = default;
};

std::optional<Conversion> convert(const QString& query);
std::optional<UnitInfo> unit(const QString& name);
std::optional<Conversion> convert(double value, const UnitInfo& from, const UnitInfo& to);
/// Six significant digits in the user's locale; exponent form far from 1.
QString format(double value);

}  // namespace CommandUnits
}  // namespace quillmar

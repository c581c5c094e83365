#pragma once

#include <QVariant>

namespace quillmar::VariantNumbers {

/// Whether a stored or reported value holds a whole number of any width.
/// A string of digits is not one: values read back from files and devices are
/// taken only in the type they were written in.
inline bool isInteger(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong: return true;
        default: return false;
    }
}

/// Whether the value holds a number, whole or not.
inline bool isNumber(const QVariant& value) {
    return isInteger(value) || value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float;
}

}  // namespace quillmar::VariantNumbers

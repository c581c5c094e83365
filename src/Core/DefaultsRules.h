#pragma once

#include "Core/DefaultsStore.h"

#include <QByteArray>
#include <QStringList>
#include <limits>
#include <map>

namespace quillmar::DefaultsRules {

/// Small rules for `DefaultsStore::declare`, so a store that keeps its values raw says
/// what it reads in the terms a restore reports: "wrong type" when the value is not of
/// the kind the store reads, "out of range" when a number lies outside what it takes.
using Check = DefaultsStore::Check;

Check boolean();
/// A whole number from `low` to `high`.
Check integer(qint64 low, qint64 high);
/// A number (whole or not) from `low` to `high`.
Check number(double low, double high);
/// Text; when `oneOf` is given, one of them ("unknown value" otherwise).
Check text(QStringList oneOf = {});
/// A list of texts.
Check textList();
/// A list whose every element fits `element`.
Check list(Check element);
/// A dictionary whose every value fits `element`.
Check dictionaryOf(Check element);
/// A dictionary whose named fields fit their rules; fields it does not name are left to the reader.
Check record(std::map<QString, Check> fields);
/// Data that `reads` takes whole: it returns why it does not, empty when it does.
Check data(std::function<QString(const QByteArray&)> reads);

}  // namespace quillmar::DefaultsRules

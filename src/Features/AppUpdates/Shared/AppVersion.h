#pragma once

#include <QString>
#include <QStringList>

namespace quillmar {

/// The one place where version strings from other developers are cleaned and
/// ordered: digit runs compare as numbers of any length, a trailing letter run
/// is a pre-release (1.2b is older than 1.2), and letters ignore case.
namespace AppVersion {
/// Trims, keeps what precedes the first comma, and drops a "v" before a digit.
QString normalize(const QString& version);
/// The runs of ASCII letters and digits of the normalised version.
QStringList parts(const QString& version);
/// -1 when `a` is older than `b`, 0 when the same, +1 when newer.
int compare(const QString& a, const QString& b);
/// A short version that looks like a template default (empty, all zeros, or
/// "1.0" with build "1" or none), which no comparison should trust.
bool isUninformative(const QString& shortVersion, const QString& build);
/// Digits and single dots only, starting and ending with a digit.
bool isStableNumeric(const QString& version);
}  // namespace AppVersion

/// What a package catalogue's version means for an installed application.
namespace CatalogVersion {
enum class Verdict { newer, notNewer, undecided };
Verdict verdict(const QString& catalog, const QString& shortVersion, const QString& build);
}  // namespace CatalogVersion

}  // namespace quillmar

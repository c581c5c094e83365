#pragma once

#include "Core/FeatureID.h"

#include <QString>

class QWidget;

namespace quillmar {

class AppUpdates;

/// The settings pages of the maintenance tools. Each begins with the feature's
/// switch and shows its other sections only while the feature is on.
namespace AppsSettings {
/// A new page for one of the module's features.
QWidget* makePage(FeatureID feature);
/// The name shown for an update id: the listed update's, the text after ":",
/// an installed application's, or the id itself.
QString updateName(const QString& id, const AppUpdates& updates);
/// What a page says while its tool is not part of this version.
QString missingToolNote(FeatureID feature);
}  // namespace AppsSettings

}  // namespace quillmar

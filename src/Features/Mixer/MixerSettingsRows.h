#pragma once

// Pieces the sound settings pages share.

#include "Core/FeatureID.h"

#include <functional>

class QLayout;
class QString;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace quillmar::MixerSettingsRows {

/// A row whose content is rebuilt as a whole when its list changes.
QWidget* listRow(QVBoxLayout** layout);
/// Takes every row out of `layout` at once and deletes them later.
void clearLayout(QLayout* layout);
/// A flat button showing `symbol`, with `help` as its tooltip.
QToolButton* iconButton(const QString& symbol, const QString& help, std::function<void()> action);
/// Whether `feature` is enabled; true on a page shown without a feature store.
bool featureOn(FeatureID feature);

}  // namespace quillmar::MixerSettingsRows

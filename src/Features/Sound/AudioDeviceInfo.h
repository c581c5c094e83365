#pragma once

#include <QString>

#include <cstdint>

namespace quillmar {

/// Tells from a device name whether it is a personal listening device
/// (headphones, earbuds, a headset).
namespace HeadphoneMatcher {
/// Folds case and diacritics, turns everything that is not a letter or digit into
/// a space and collapses the spaces.
QString normalize(const QString& name);
bool matches(const QString& name);
}  // namespace HeadphoneMatcher

namespace AudioDeviceInfo {
/// The symbol name shown for a device in menus, the panel and the HUD.
QString symbol(const QString& name, uint32_t transport, bool isPersonal);
}  // namespace AudioDeviceInfo

}  // namespace quillmar

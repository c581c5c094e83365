#pragma once

#include "Core/FeatureID.h"
#include "Core/PermissionKind.h"

#include <QString>
#include <optional>
#include <vector>

namespace quillmar {

class FeatureStore;
class Permissions;

/// How settings texts name a permission: "Accessibility", "Screen Recording",
/// "Full Disk Access".
QString permissionTitle(PermissionKind kind);

/// The first permission of the feature's list that is not granted.
std::optional<PermissionKind> firstMissingPermission(FeatureID feature, const Permissions& permissions);

/// Whether an enabled feature needs a permission that is missing (the rail and
/// Permissions row badge).
bool anyPermissionMissing(const FeatureStore& features, const Permissions& permissions);

}  // namespace quillmar

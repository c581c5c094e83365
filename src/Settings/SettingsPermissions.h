#pragma once

#include "Core/FeatureID.h"
#include "Core/Permissions.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace quillmar {

class FeatureStore;
class Permissions;

/// The permissions a feature needs, in kind order (accessibility, then
/// screen recording, then full disk access).
std::vector<PermissionKind> featurePermissions(FeatureID feature);

/// The enabled features that need `kind`, in catalogue order.
std::vector<FeatureID> usedBy(PermissionKind kind, const FeatureStore& features);

/// Calls `slot` on `receiver` whenever any permission flag changes.
void onPermissionsChanged(Permissions* permissions, QObject* receiver, std::function<void()> slot);

/// How settings texts name a permission: "Window control", "Screen capture",
/// "File access".
QString permissionTitle(PermissionKind kind);

/// The first permission of the feature's list that is not granted.
std::optional<PermissionKind> firstMissingPermission(FeatureID feature, const Permissions& permissions);

/// Whether an enabled feature needs a permission that is missing (the rail and
/// Permissions row badge).
bool anyPermissionMissing(const FeatureStore& features, const Permissions& permissions);

}  // namespace quillmar

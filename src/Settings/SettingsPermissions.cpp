#include "Settings/SettingsPermissions.h"

#include "Settings/PermissionText.h"

#include "Core/FeatureStore.h"
#include "Core/Permissions.h"

using namespace Qt::StringLiterals;

namespace quillmar {

std::vector<PermissionKind> featurePermissions(FeatureID feature) {
    std::vector<PermissionKind> kinds;
    for (PermissionKind kind : PermissionKinds::all()) {
        const auto& users = requiringFeatures(kind);
        if (std::find(users.begin(), users.end(), feature) != users.end()) kinds.push_back(kind);
    }
    return kinds;
}

std::vector<FeatureID> usedBy(PermissionKind kind, const FeatureStore& features) {
    return quillmar::usedBy(kind, [&features](FeatureID f) { return features.isEnabled(f); });
}

void onPermissionsChanged(Permissions* permissions, QObject* receiver, std::function<void()> slot) {
    if (!permissions) return;
    QObject::connect(permissions, &Permissions::accessibilityChanged, receiver, [slot] { slot(); });
    QObject::connect(permissions, &Permissions::screenRecordingChanged, receiver, [slot] { slot(); });
    QObject::connect(permissions, &Permissions::fullDiskAccessChanged, receiver, [slot] { slot(); });
}

QString permissionTitle(PermissionKind kind) { return PermissionText::name(kind); }

std::optional<PermissionKind> firstMissingPermission(FeatureID feature, const Permissions& permissions) {
    for (PermissionKind kind : featurePermissions(feature))
        if (!permissions.isGranted(kind) && needsPermission(feature, kind)) return kind;
    return std::nullopt;
}

bool anyPermissionMissing(const FeatureStore& features, const Permissions& permissions) {
    for (FeatureID f : features.enabled())
        if (firstMissingPermission(f, permissions)) return true;
    return false;
}

}  // namespace quillmar

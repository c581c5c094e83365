#pragma once

#include "Core/FeatureID.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace quillmar {

/// The application's own destinations in the settings window. `features` stands
/// for the feature lists and `windowLayout` for the window-layout feature; the
/// others are pages of the application entry.
enum class SettingsPage { general, features, shortcuts, windowLayout, permissions, about };

QString rawValue(SettingsPage page);
std::optional<SettingsPage> settingsPageFromRaw(const QString& raw);

/// What the settings window should show: a fixed page, a page contributed by a
/// feature module (by its identifier) or one feature with its inspector.
class SettingsSelection {
public:
    enum class Kind { page, module, feature };

    /// The launch value of the window router.
    SettingsSelection() = default;

    static SettingsSelection page(SettingsPage page);
    static SettingsSelection module(QString id);
    static SettingsSelection feature(FeatureID feature);

    Kind kind() const { return m_kind; }
    /// The payload of each case; meaningful only for its own kind.
    SettingsPage pageValue() const { return m_page; }
    const QString& moduleId() const { return m_module; }
    FeatureID featureValue() const { return m_feature; }

    /// The payload as text: the page's raw value, the module page identifier or
    /// the feature's raw value.
    QString payload() const;

    /// Equal when both the case and its payload are equal.
    bool operator==(const SettingsSelection& other) const;

private:
    Kind m_kind = Kind::page;
    SettingsPage m_page = SettingsPage::general;
    QString m_module;
    FeatureID m_feature = FeatureID::monitor;
};

size_t qHash(const SettingsSelection& selection, size_t seed = 0);

/// The "QuillmarOpenSettings" notification: posted after the settings window
/// was opened or raised, so that an open window applies the router's current
/// selection. Main thread only.
class OpenSettingsNotification : public QObject {
    Q_OBJECT
public:
    static constexpr const char* name = "QuillmarOpenSettings";
    static OpenSettingsNotification& shared();
    void post() { Q_EMIT posted(); }

Q_SIGNALS:
    void posted();
};

/// The open-settings sequence: record `selection` where the router keeps it,
/// open or raise the settings window, then post the notification.
void openSettings(SettingsSelection& routerSelection, const std::function<void()>& openWindow,
                  const SettingsSelection& selection);

}  // namespace quillmar

template <>
struct std::hash<quillmar::SettingsSelection> {
    size_t operator()(const quillmar::SettingsSelection& s) const noexcept { return quillmar::qHash(s); }
};

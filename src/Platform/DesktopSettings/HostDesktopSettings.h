#pragma once

#include "Platform/DesktopSettings/DesktopSettings.h"

#include <QDBusVariant>
#include <QSet>
#include <vector>

typedef struct _GSettings GSettings;

namespace quillmar::Platform {

/// The running desktop's settings. The colour scheme is read and watched
/// through the freedesktop settings portal and stored through the GNOME
/// interface schema; hidden files through the file choosers' schemas; desktop
/// icons through the running desktop's own setting (MATE, Cinnamon, Xfce);
/// animations through the GNOME interface schema, else the portal.
class HostDesktopSettings : public DesktopSettings {
    Q_OBJECT
public:
    HostDesktopSettings();
    ~HostDesktopSettings() override;

    bool canRead(Setting setting) const override;
    bool canChange(Setting setting) const override;
    QString unavailableReason(Setting setting) const override;
    std::optional<ColorScheme> colorScheme() const override;
    bool setColorScheme(ColorScheme scheme) override;
    std::optional<bool> flag(Setting setting) const override;
    bool setFlag(Setting setting, bool on) override;
    QStringList desktopPictures() const override;

private Q_SLOTS:
    void portalSettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);
    void xfconfPropertyChanged(const QString& channel, const QString& property, const QDBusVariant& value);

private:
    /// One key of a settings schema, bound to a setting; owns its reference.
    struct Key {
        Setting setting;
        GSettings* settings = nullptr;
        QByteArray key;
    };

    static void keyChanged(GSettings* settings, const char* key, void* self);
    const Key* firstKey(Setting setting) const;
    void bindKey(Setting setting, const char* schema, const char* key);
    /// Asks the portal for one appearance key by `method`, without waiting for the answer.
    void readPortal(const QString& key, const QString& method);
    /// Takes a portal value of `key` and announces the setting it belongs to.
    void portalValue(const QString& key, const QVariant& value);
    std::optional<bool> xfconfDesktopIcons() const;

    bool m_persistent = false;  ///< the settings store keeps what we write
    std::vector<Key> m_keys;    ///< in reading order; writes go to all of a setting
    std::optional<ColorScheme> m_portalScheme;
    std::optional<bool> m_portalReducedMotion;
    QSet<QString> m_portalHeard;  ///< keys whose change the portal announced
    bool m_xfconf = false;        ///< Xfce's settings daemon holds the desktop icons
    std::optional<bool> m_xfconfIcons;
};

}  // namespace quillmar::Platform

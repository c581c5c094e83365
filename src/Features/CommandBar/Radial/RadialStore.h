#pragma once

#include "Base/Shortcut.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <optional>
#include <vector>

namespace quillmar {

class DefaultsStore;

/// One slice of a radial wheel: what it opens or does.
struct RadialSlice {
    enum class Kind { app, file, folder, url, tool, keys, submenu };

    QUuid id = QUuid::createUuid();
    Kind kind = Kind::app;
    /// Label under the icon; a tool slice may leave it empty (the tool's title shows).
    QString title;
    /// A path (app: its desktop entry), a typed link or a tool identifier, by kind.
    QString value;
    std::optional<QString> symbol;
    std::optional<Shortcut> keys;
    std::vector<RadialSlice> children;
    /// The stored record of a slice whose kind this version does not know (a later
    /// version may), written back unchanged; empty for every slice of a known kind.
    /// Such a slice is never shown on the wheel and cannot be edited here.
    QByteArray unknownRecord;

    bool isUnknown() const { return !unknownRecord.isEmpty(); }
    bool operator==(const RadialSlice&) const = default;

    static const std::vector<Kind>& allKinds();
    static QString rawValue(Kind kind);
    static std::optional<Kind> kindFromRaw(const QString& raw);
};

/// One wheel: the default wheel (no applications) or the wheel of some applications.
struct RadialProfile {
    QUuid id = QUuid::createUuid();
    QString name;
    QStringList bundleIDs;
    /// Clockwise from the top.
    std::vector<RadialSlice> slices;

    bool operator==(const RadialProfile&) const = default;
};

/// The stored form of the wheels: one JSON array.
namespace RadialCoding {
QByteArray encode(const std::vector<RadialProfile>& profiles);

/// What a stored document holds, read wheel by wheel.
struct Decoded {
    /// Every wheel that could be read, in order.
    std::vector<RadialProfile> profiles;
    /// The stored records of the wheels that could not (a required key missing or
    /// of the wrong type, anywhere in the wheel), as one JSON array; empty when none.
    QByteArray damaged;
    int damagedCount = 0;
    /// Whether the first wheel, the default one, was among them.
    bool defaultDamaged = false;
};
/// None when the document as a whole is no JSON array. A slice of an unknown kind
/// is kept as its record (`RadialSlice::unknownRecord`), never counted as damage.
std::optional<Decoded> decode(const QByteArray& data);
}  // namespace RadialCoding

/// The wheels of the radial menu, written through to the preferences on every
/// change. The first wheel is the default one and is never removed. Main thread.
class RadialStore : public QObject {
    Q_OBJECT
public:
    explicit RadialStore(DefaultsStore& defaults, QObject* parent = nullptr);
    static RadialStore& shared();

    static inline const QString key = QStringLiteral("radialMenu.profiles");
    /// Where stored wheels that could not be read are kept (every copy, the later
    /// ones under "….2", "….3", …) before the first change replaces them.
    static inline const QString damagedKey = QStringLiteral("radialMenu.profiles.unreadable");
    /// What the user calls this store in notices.
    static inline const QString storeName = QStringLiteral("radial menu wheels");

    const std::vector<RadialProfile>& profiles() const { return m_profiles; }
    void setProfiles(std::vector<RadialProfile> profiles);

    /// The wheel for an application: the first later wheel that lists it, else the default.
    std::optional<RadialProfile> profile(const std::optional<QString>& bundleID) const;
    void update(const RadialProfile& profile);
    void remove(const QUuid& id);
    /// The wheel of the application whose desktop entry is at `path`, found or made
    /// as a copy of the default wheel; none when the entry cannot be read.
    std::optional<RadialProfile> addProfile(const QString& appPath);

    /// A deep copy with fresh identifiers at every level.
    static RadialSlice copy(const RadialSlice& slice);
    static std::vector<RadialSlice> starterSlices();
    /// The file manager's desktop entry, for the starter wheel; empty when none is found.
    static QString fileManagerEntry();

Q_SIGNALS:
    void profilesChanged();

private:
    void save();
    DefaultsStore& m_defaults;
    std::vector<RadialProfile> m_profiles;
};

/// Typed addresses of website slices.
namespace RadialLinks {
/// The link typed text opens, or none when it is no usable address.
std::optional<QUrl> normalize(const QString& text);
}  // namespace RadialLinks

/// Application entries as the radial menu names them.
namespace RadialApps {
/// The desktop file id of an entry, as the workspace names running applications
/// ("org.example.Editor" for ".../applications/org.example.Editor.desktop", "kde-editor"
/// for ".../applications/kde/editor.desktop").
QString bundleID(const QString& entryPath);
/// The entry's name; the file name without ".app"/".desktop" when it has none.
QString displayName(const QString& path);
/// A leading "~" expanded to the home folder.
QString expandTilde(const QString& path);
/// A path inside the home folder written from "~", so that a wheel restored into another
/// home finds the same place there; any other path as it is.
QString tildeForHome(const QString& path);
}  // namespace RadialApps

}  // namespace quillmar

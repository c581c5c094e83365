#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace quillmar {

class DefaultsStore;

/// The pages of the expanded island.
enum class IslandSection {
    nowPlaying,
    calendar,
    timers,
    controls,
    tray,
    downloads,
    camera,
    scratchpad,
    aiAgents
};

/// The live activities beside the notch that the user can hide.
enum class IslandLiveActivity { nowPlaying, timer, keepAwake, charging, downloads, recording, tray };

namespace IslandSections {
/// Every section, in declaration order.
const std::vector<IslandSection>& all();
/// nowPlaying, calendar, timers, tray, downloads, controls, camera, scratchpad, aiAgents.
const std::vector<IslandSection>& defaultOrder();
QString rawValue(IslandSection section);
std::optional<IslandSection> fromRaw(const QString& raw);
QString title(IslandSection section);
QString symbol(IslandSection section);
}  // namespace IslandSections

namespace IslandLiveActivities {
const std::vector<IslandLiveActivity>& all();
QString rawValue(IslandLiveActivity activity);
std::optional<IslandLiveActivity> fromRaw(const QString& raw);
QString title(IslandLiveActivity activity);
QString symbol(IslandLiveActivity activity);
}  // namespace IslandLiveActivities

/// The island's preferences: how it opens, where it shows, its pages and the
/// live activities beside the notch. Registers its defaults, reads every key
/// once without clamping (only the settings page limits values) and writes each
/// assignment through at once; observers hear only of real changes. Every change
/// except the last selected page also calls `onChange`, through which the island
/// rebuilds. Main thread only.
class IslandSettings : public QObject {
    Q_OBJECT
public:
    enum class OpenMode { click, hover };
    enum class FullScreen { hide, show };

    explicit IslandSettings(DefaultsStore& store, QObject* parent = nullptr);
    /// The instance over the standard store (made again when the standard store is replaced).
    static IslandSettings& shared();

    OpenMode openMode() const { return m_openMode; }
    double hoverDelay() const { return m_hoverDelay; }
    FullScreen fullScreen() const { return m_fullScreen; }
    bool simulatedIsland() const { return m_simulatedIsland; }
    bool hapticsOnExpand() const { return m_hapticsOnExpand; }
    const std::map<QString, bool>& displayChoices() const { return m_displayChoices; }
    const std::vector<IslandSection>& sectionOrder() const { return m_sectionOrder; }
    const std::set<IslandSection>& hiddenSections() const { return m_hiddenSections; }
    const std::set<IslandLiveActivity>& hiddenActivities() const { return m_hiddenActivities; }
    bool askMusicApps() const { return m_askMusicApps; }
    const QString& focusShortcut() const { return m_focusShortcut; }
    IslandSection lastSection() const { return m_lastSection; }

    void setOpenMode(OpenMode mode);
    void setHoverDelay(double seconds);
    void setFullScreen(FullScreen value);
    void setSimulatedIsland(bool on);
    void setHapticsOnExpand(bool on);
    void setDisplayChoices(std::map<QString, bool> choices);
    /// Stores an explicit choice for one display.
    void setDisplayChoice(const QString& key, bool on);
    void setSectionOrder(std::vector<IslandSection> order);
    void setHiddenSections(std::set<IslandSection> hidden);
    void setHiddenActivities(std::set<IslandLiveActivity> hidden);
    void setAskMusicApps(bool on);
    void setFocusShortcut(const QString& name);
    void setLastSection(IslandSection section);

    /// `sectionOrder` without the hidden sections.
    std::vector<IslandSection> enabledSections() const;
    void setSection(IslandSection section, bool on);
    void setActivity(IslandLiveActivity activity, bool on);
    /// Swaps a section with the one `offset` places away; nothing past either end.
    void moveSection(IslandSection section, int offset);
    /// The stored order merged with the default: every section once, unknown names dropped.
    static std::vector<IslandSection> mergedOrder(const QStringList& stored);

    /// Called after a change that needs the island rebuilt; not for `lastSection`.
    std::function<void()> onChange;

    static inline const QString kOpenMode = QStringLiteral("island.openMode");
    static inline const QString kHoverDelay = QStringLiteral("island.hoverDelay");
    static inline const QString kFullScreen = QStringLiteral("island.fullScreen");
    static inline const QString kSimulated = QStringLiteral("island.simulated");
    static inline const QString kHapticsOnExpand = QStringLiteral("island.hapticsOnExpand");
    static inline const QString kDisplays = QStringLiteral("island.displays");
    static inline const QString kSectionOrder = QStringLiteral("island.sectionOrder");
    static inline const QString kHiddenSections = QStringLiteral("island.hiddenSections");
    static inline const QString kHiddenActivities = QStringLiteral("island.hiddenActivities");
    static inline const QString kAskMusicApps = QStringLiteral("island.askMusicApps");
    static inline const QString kFocusShortcut = QStringLiteral("island.focusShortcut");
    static inline const QString kLastSection = QStringLiteral("island.lastSection");

Q_SIGNALS:
    /// Any property changed its value.
    void changed();

private:
    template <typename T>
    void assign(T& field, T value, const QString& key, const QVariant& stored, bool rebuild = true);

    DefaultsStore& m_store;
    bool m_loading = true;
    OpenMode m_openMode = OpenMode::click;
    double m_hoverDelay = 0.12;
    FullScreen m_fullScreen = FullScreen::hide;
    bool m_simulatedIsland = true;
    bool m_hapticsOnExpand = true;
    std::map<QString, bool> m_displayChoices;
    std::vector<IslandSection> m_sectionOrder;
    std::set<IslandSection> m_hiddenSections;
    std::set<IslandLiveActivity> m_hiddenActivities;
    bool m_askMusicApps = true;
    QString m_focusShortcut;
    IslandSection m_lastSection = IslandSection::nowPlaying;
};

/// The camera mirror's preferences. Each assignment is written through at once;
/// observers hear only of real changes. Main thread only.
class MirrorSettings : public QObject {
    Q_OBJECT
public:
    enum class Shape { rounded, circle };

    explicit MirrorSettings(DefaultsStore& store, QObject* parent = nullptr);
    static MirrorSettings& shared();

    /// The chosen camera's unique id; empty: none chosen.
    const QString& deviceID() const { return m_deviceID; }
    bool mirrored() const { return m_mirrored; }
    Shape shape() const { return m_shape; }
    void setDeviceID(const QString& id);
    void setMirrored(bool on);
    void setShape(Shape shape);

    static inline const QString kDevice = QStringLiteral("cameraPreview.device");
    static inline const QString kMirrored = QStringLiteral("cameraPreview.mirrored");
    static inline const QString kShape = QStringLiteral("cameraPreview.shape");

Q_SIGNALS:
    void changed();

private:
    DefaultsStore& m_store;
    QString m_deviceID;
    bool m_mirrored = true;
    Shape m_shape = Shape::rounded;
};

}  // namespace quillmar

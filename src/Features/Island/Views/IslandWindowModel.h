#pragma once

#include "Features/Island/IslandSettings.h"
#include "Features/Island/Window/IslandGeometry.h"

#include <QObject>
#include <QUrl>

#include <functional>
#include <map>
#include <optional>

class QVariantAnimation;

namespace quillmar {

class FeatureStore;

/// The callbacks through which the island's views ask their window for something.
struct IslandActions {
    std::function<void(IslandSection)> select;
    std::function<void(bool)> hold;
    std::function<void(const QList<QUrl>&)> drop;
    std::function<void()> dismiss;
    std::function<void()> dragOut;
};

/// The observable state of one island window: its display, geometry, the
/// presentation shown (animated by `morph`: 0 at the old outline, 1 at the new),
/// the selected page and the measured height of each page. The window controller
/// is the only writer of geometry and presentation. Main thread only.
class IslandWindowModel : public QObject {
    Q_OBJECT
public:
    IslandWindowModel(QString displayKey, IslandGeometry geometry, QObject* parent = nullptr);
    ~IslandWindowModel() override;

    const QString& displayKey() const { return m_displayKey; }
    const IslandGeometry& geometry() const { return m_geometry; }
    IslandPresentation presentation() const { return m_presentation; }
    IslandSection section() const { return m_section; }
    const std::map<IslandSection, double>& contentHeights() const { return m_contentHeights; }
    std::optional<double> contentHeight() const;

    void setGeometry(const IslandGeometry& geometry);
    /// Changes the presentation; with `spring` (an ease of 0.16 s while motion is reduced),
    /// the outline animates there (see `progress`)
    /// from `start`, the outline drawn at that moment: a change that arrives while the
    /// outline still moves continues from where it is, not from the last presentation's.
    void setPresentation(IslandPresentation presentation, std::optional<Spring> spring = std::nullopt,
                         int delayMs = 0, std::optional<IslandOutline> start = std::nullopt);
    /// Changes the page; while the island is open, its height springs to the new page's with
    /// `spring` (none: at once).
    void setSection(IslandSection section, std::optional<Spring> spring = IslandAnimation::standard());
    /// A page reports its height: ignored unless positive, finite and 0.5 points
    /// away from the stored one; animated while that page is shown expanded.
    void noteContentHeight(double height, IslandSection section);

    /// How far the outline has come from the previous presentation's (0…1), and that
    /// presentation; at rest 1.
    double progress() const { return m_progress; }
    IslandPresentation previousPresentation() const { return m_previous; }
    /// Where the running morph started, when it took over from another one midway.
    const std::optional<IslandOutline>& morphStart() const { return m_start; }
    /// The content height the outline shows now (animated between page heights).
    std::optional<double> shownContentHeight() const { return m_shownContent; }
    bool isAnimating() const;

Q_SIGNALS:
    void geometryChanged();
    void presentationChanged();
    void sectionChanged();
    void contentHeightsChanged();
    /// The animated outline moved.
    void frameChanged();
    /// The outline or the page height came to rest.
    void animationEnded();

private:
    void animateContent(std::optional<double> to, std::optional<Spring> spring);

    QString m_displayKey;
    IslandGeometry m_geometry;
    IslandPresentation m_presentation = IslandPresentation::rest;
    IslandPresentation m_previous = IslandPresentation::rest;
    IslandSection m_section = IslandSection::nowPlaying;
    std::map<IslandSection, double> m_contentHeights;
    double m_progress = 1;
    std::optional<IslandOutline> m_start;
    quint64 m_morphRun = 0;  ///< counts presentation changes, so a late delayed start is dropped
    std::optional<double> m_shownContent;
    QVariantAnimation* m_morph = nullptr;
    QVariantAnimation* m_content = nullptr;
};

/// The pages the expanded island offers, in the user's order: the enabled
/// sections, with timers, scratchpad and agents only while their features are on.
std::vector<IslandSection> availableSections(const IslandSettings& settings, const FeatureStore& features);

}  // namespace quillmar

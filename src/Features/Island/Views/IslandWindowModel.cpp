#include "Features/Island/Views/IslandWindowModel.h"

#include "Core/FeatureStore.h"
#include "Design/Motion.h"

#include <QTimer>
#include <QVariantAnimation>

#include <cmath>

namespace quillmar {

IslandWindowModel::IslandWindowModel(QString displayKey, IslandGeometry geometry, QObject* parent)
    : QObject(parent), m_displayKey(std::move(displayKey)), m_geometry(std::move(geometry)) {}

IslandWindowModel::~IslandWindowModel() = default;

std::optional<double> IslandWindowModel::contentHeight() const {
    auto it = m_contentHeights.find(m_section);
    return it == m_contentHeights.end() ? std::nullopt : std::optional<double>(it->second);
}

void IslandWindowModel::setGeometry(const IslandGeometry& geometry) {
    if (geometry == m_geometry) return;
    m_geometry = geometry;
    Q_EMIT geometryChanged();
}

bool IslandWindowModel::isAnimating() const {
    return (m_morph && m_morph->state() == QAbstractAnimation::Running) ||
           (m_content && m_content->state() == QAbstractAnimation::Running);
}

void IslandWindowModel::setPresentation(IslandPresentation presentation, std::optional<Spring> spring,
                                        int delayMs, std::optional<IslandOutline> start) {
    if (presentation == m_presentation) return;
    m_previous = m_presentation;
    m_presentation = presentation;
    m_start = start;
    const quint64 run = ++m_morphRun;
    if (!m_morph) {
        m_morph = new QVariantAnimation(this);
        m_morph->setStartValue(0.0);
        m_morph->setEndValue(1.0);
        connect(m_morph, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_progress = v.toDouble();
            Q_EMIT frameChanged();
        });
        connect(m_morph, &QAbstractAnimation::finished, this, &IslandWindowModel::animationEnded);
    }
    m_morph->stop();
    // The shown page height follows the page of the new presentation at once.
    m_shownContent = contentHeight();
    if (spring) {
        // Configuring a stopped animation announces its value at the old time again: the
        // new run starts at 0 only after it. While motion is reduced the outline eases there.
        Motion::configure(*m_morph, *spring, Ease{160, QEasingCurve::InOutQuad});
        m_morph->setCurrentTime(0);
        m_progress = 0;
        if (delayMs > 0) {
            // The outline waits where it is while content leaves first; a newer change
            // meanwhile has started its own morph.
            QTimer::singleShot(delayMs, m_morph, [this, run] {
                if (run == m_morphRun) m_morph->start();
            });
        } else {
            m_morph->start();
        }
    } else {
        m_progress = 1;
        m_start.reset();
    }
    Q_EMIT presentationChanged();
    Q_EMIT frameChanged();
}

void IslandWindowModel::setSection(IslandSection section, std::optional<Spring> spring) {
    if (section == m_section) return;
    m_section = section;
    animateContent(contentHeight(), m_presentation == IslandPresentation::expanded ? spring : std::nullopt);
    Q_EMIT sectionChanged();
}

void IslandWindowModel::noteContentHeight(double height, IslandSection section) {
    if (!std::isfinite(height) || height <= 0) return;
    if (auto it = m_contentHeights.find(section);
        it != m_contentHeights.end() && std::abs(it->second - height) < 0.5)
        return;
    m_contentHeights[section] = height;
    if (section == m_section)
        animateContent(height, m_presentation == IslandPresentation::expanded
                                   ? std::optional<Spring>(IslandAnimation::morph())
                                   : std::nullopt);
    Q_EMIT contentHeightsChanged();
}

void IslandWindowModel::animateContent(std::optional<double> to, std::optional<Spring> spring) {
    if (!m_content) {
        m_content = new QVariantAnimation(this);
        connect(m_content, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_shownContent = v.toDouble();
            Q_EMIT frameChanged();
        });
        connect(m_content, &QAbstractAnimation::finished, this, &IslandWindowModel::animationEnded);
    }
    m_content->stop();
    if (!spring || !to || !m_shownContent) {
        m_shownContent = to;
        Q_EMIT frameChanged();
        return;
    }
    m_content->setStartValue(*m_shownContent);
    m_content->setEndValue(*to);
    Motion::configure(*m_content, *spring, IslandAnimation::reduced());
    m_content->start();
}

std::vector<IslandSection> availableSections(const IslandSettings& settings, const FeatureStore& features) {
    std::vector<IslandSection> list;
    for (IslandSection s : settings.enabledSections()) {
        if (s == IslandSection::timers && !features.isEnabled(FeatureID::timer)) continue;
        if (s == IslandSection::scratchpad && !features.isEnabled(FeatureID::scratchpad)) continue;
        if (s == IslandSection::aiAgents && !features.isEnabled(FeatureID::aiAgents)) continue;
        list.push_back(s);
    }
    return list;
}

}  // namespace quillmar

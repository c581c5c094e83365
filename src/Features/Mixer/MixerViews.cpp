#include "Features/Mixer/MixerViews.h"

#include "Core/FeatureStore.h"
#include "Design/ModuleSurface.h"
#include "Design/PressableButton.h"
#include "Design/SymbolView.h"
#include "Design/Symbols.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/Mixer/MixerStore.h"
#include "Features/Mixer/MixerWindow.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quillmar {

// ---- LevelSlider

LevelSlider::LevelSlider(double height, QWidget* parent) : ModuleSlider(0, {}, true, {}, height, parent) {
    setSymbolProvider([this](double v) { return symbolFor(v, m_limit, m_muted); });
    setOnValueChanged([this](double v) {
        const double written = snapped(v, m_limit);
        // Haptics: this platform has no performer, so the snap is silent.
        if (written != v) ModuleSlider::setValue(written);
        if (onChange) onChange(written);
    });
    setOnEditingEnded([this] {
        if (onEnded) onEnded();
    });
}

void LevelSlider::setState(double position, double limit, bool muted) {
    m_limit = limit;
    m_muted = muted;
    setValue(trackValue(position, limit, muted));
    setAccessibleDescription(muted ? QStringLiteral("Muted") : PercentInput::text(position));
    update();
}

double LevelSlider::trackValue(double position, double limit, bool muted) {
    if (muted) return 0;
    const double v = position / std::max(limit, 0.01);
    return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 1.0 / std::max(limit, 0.01);
}

double LevelSlider::snapped(double v, double limit) {
    const double level = v * limit;
    if (limit > 1 && std::abs(level - 1.0) < 0.025) return 1.0 / limit;
    return v;
}

QString LevelSlider::symbolFor(double v, double limit, bool muted) {
    const double level = v * limit;
    if (muted || level <= 0.001) return QStringLiteral("speaker.slash.fill");
    if (level < 0.5) return QStringLiteral("speaker.wave.1.fill");
    if (level <= 1.0001) return QStringLiteral("speaker.wave.2.fill");
    return QStringLiteral("speaker.wave.3.fill");
}

std::optional<double> LevelSlider::markX(double width, double height, double limit) {
    if (limit <= 1.0001) return std::nullopt;
    return height + (width - height) / limit - 1;
}

void LevelSlider::paintEvent(QPaintEvent* event) {
    ModuleSlider::paintEvent(event);
    const auto x = markX(width(), sliderHeight(), m_limit);
    if (!x) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) p.setOpacity(0.5);
    QColor gray(142, 142, 147);
    gray.setAlphaF(0.55);
    const QRectF mark(*x - 1, height() / 2.0 - 4.5, 2, 9);
    p.fillPath(Theme::capsule(mark), gray);
}

// ---- CompactMixerRow

CompactMixerRow::CompactMixerRow(const AudioMixer::App& app, AudioMixer& mixer, QWidget* parent)
    : QWidget(parent), m_app(app), m_mixer(mixer) {
    setObjectName(QStringLiteral("mixerRow.") + app.id);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(9);

    // This platform offers no application icons; the generic glyph stands in.
    auto* icon = new AppIconView(QIcon(), 22);
    icon->setToolTip(app.name);
    row->addWidget(icon, 0, Qt::AlignVCenter);

    m_name = new TextLabel(app.name, Theme::font(11.5, QFont::Medium));
    m_name->setFixedWidth(74);
    row->addWidget(m_name, 0, Qt::AlignVCenter);

    m_slider = new LevelSlider(26);
    m_slider->setObjectName(QStringLiteral("mixerRow.slider"));
    m_slider->onChange = [this](double v) { dragTo(v); };
    m_slider->onEnded = [this] { endDrag(); };
    row->addWidget(m_slider, 1, Qt::AlignVCenter);

    m_percent = new PressableButton(0.94, false, 8);
    m_percent->setObjectName(QStringLiteral("mixerRow.percent"));
    m_percent->setFixedWidth(40);
    auto* inner = new QHBoxLayout(m_percent);
    inner->setContentsMargins(0, 0, 0, 0);
    m_percentLabel =
        new TextLabel({}, Theme::font(11, QFont::DemiBold, Theme::Design::rounded), TextStyle::secondary);
    m_percentLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_percentLabel->setNumericTransition(true);
    m_percentLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    inner->addWidget(m_percentLabel);
    // The app is looked up again at click time: the row may outlive a list change.
    m_percent->setAction([this] { m_mixer.toggleMute(m_app); });
    row->addWidget(m_percent, 0, Qt::AlignVCenter);

    connect(&m_mixer.store(), &MixerStore::changed, this, &CompactMixerRow::refresh);
    refresh();
}

void CompactMixerRow::setApp(const AudioMixer::App& app) {
    m_app = app;
    m_name->setText(app.name);
    refresh();
}

double CompactMixerRow::shownPosition() const {
    if (m_dragging) return *m_dragging * m_mixer.store().boostLimit();
    return m_mixer.position(m_app);
}

QString CompactMixerRow::percentText() const {
    if (m_mixer.store().muted().contains(m_app.id)) return QStringLiteral("Muted");
    return PercentInput::text(shownPosition());
}

void CompactMixerRow::dragTo(double v) {
    m_dragging = v;
    m_mixer.setPosition(v * m_mixer.store().boostLimit(), m_app);
    refresh();
}

void CompactMixerRow::endDrag() {
    m_dragging.reset();
    refresh();
}

void CompactMixerRow::refresh() {
    const MixerStore& store = m_mixer.store();
    const bool muted = store.muted().contains(m_app.id);
    const bool adjustable = m_mixer.isAdjustable(m_app);
    m_slider->setEnabled(adjustable);
    m_percent->setEnabled(adjustable);
    if (!m_slider->isDragging()) m_slider->setState(shownPosition(), store.boostLimit(), muted);
    m_percentLabel->setText(percentText());
    m_percent->setToolTip((muted ? QStringLiteral("Unmute ") : QStringLiteral("Mute ")) + m_app.name);
}

// ---- ConsentNotice

ConsentNotice::ConsentNotice(AudioMixer& mixer, bool compact, QWidget* parent)
    : QWidget(parent), m_mixer(mixer), m_compact(compact) {
    setObjectName(QStringLiteral("mixer.consentNotice"));
    auto* row = new QHBoxLayout(this);
    const int padding = compact ? 8 : 10;
    row->setContentsMargins(padding, padding, padding, padding);
    row->setSpacing(10);
    auto* symbol = new SymbolView(QStringLiteral("waveform.badge.exclamationmark"), compact ? 14 : 17);
    symbol->setColor(Theme::orange());
    symbol->setFixedWidth(22);
    row->addWidget(symbol, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    m_title = new TextLabel({}, Theme::font(12, QFont::DemiBold));
    m_title->setMaxLines(2);
    column->addWidget(m_title);
    if (!compact) {
        m_detail = new TextLabel({}, Theme::font(11), TextStyle::secondary);
        m_detail->setMaxLines(0);
        column->addWidget(m_detail);
    }
    m_link = new LinkButton(QStringLiteral("Open privacy settings"), Theme::font(11, QFont::Medium));
    m_link->setObjectName(QStringLiteral("mixer.consentNotice.open"));
    m_link->setAction([this] {
        const QUrl url = m_mixer.accessSettingsURL();
        if (url.isValid() && Platform::services().workspace) Platform::services().workspace->openURL(url);
    });
    column->addWidget(m_link, 0, Qt::AlignLeft);
    row->addLayout(column, 1);
    connect(&m_mixer, &AudioMixer::stateChanged, this, &ConsentNotice::refresh);
    refresh();
}

bool ConsentNotice::wanted(const AudioMixer& mixer) {
    return mixer.access() == Platform::AudioCaptureAccess::denied || mixer.consentHint();
}

void ConsentNotice::refresh() {
    const bool denied = m_mixer.access() == Platform::AudioCaptureAccess::denied;
    m_title->setText(denied ? QStringLiteral("Allow system audio access")
                            : QStringLiteral("Couldn't adjust an app"));
    if (m_detail)
        m_detail->setText(
            denied
                ? QStringLiteral("Quillmar needs system audio access to change each app's volume. It plays "
                                 "the app back at your level; nothing is recorded or saved.")
                : QStringLiteral("If the system asked about recording system audio, allow Quillmar "
                                 "system audio access, then move the slider again."));
    // Where the desktop has no page for this permission there is nothing to open.
    m_link->setVisible(m_mixer.accessSettingsURL().isValid());
}

void ConsentNotice::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = Theme::orange();
    fill.setAlphaF(0.10f);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), 12, 12);
}

// ---- MixerPanelSection

MixerPanelSection::MixerPanelSection(FeatureStore& features, AudioMixer& mixer,
                                     std::function<void()> closePanel, QWidget* parent)
    : QWidget(parent), m_features(features), m_mixer(mixer), m_closePanel(std::move(closePanel)) {
    setObjectName(QStringLiteral("mixerSection"));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    // "Mixer ›": the whole label takes the click.
    m_mixerButton = new PressableButton(0.94, false, 6);
    m_mixerButton->setObjectName(QStringLiteral("mixerSection.open"));
    m_mixerButton->setToolTip(QStringLiteral("Open the volume mixer"));
    m_mixerButton->setAccessibleName(QStringLiteral("Mixer"));
    auto* label = new QHBoxLayout(m_mixerButton);
    label->setContentsMargins(0, 0, 0, 0);
    label->setSpacing(3);
    auto* title =
        new TextLabel(QStringLiteral("Mixer"), Theme::font(11.5, QFont::Medium), TextStyle::secondary);
    auto* chevron = new SymbolView(QStringLiteral("chevron.right"), 8.5, TextStyle::secondary);
    for (QWidget* part : {static_cast<QWidget*>(title), static_cast<QWidget*>(chevron)}) {
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->addWidget(part);
    }
    m_mixerButton->setFixedSize(label->sizeHint());
    m_mixerButton->setAction([this] {
        if (m_closePanel) m_closePanel();
        // The window comes up 0.15 s later, and not before the panel has gone:
        // the panel's window going away would take the new window's focus, which closes it.
        QPointer<QWidget> panel = window() != this ? window() : nullptr;
        // Only the pending timers hold the check, so it goes with the last one.
        auto open = std::make_shared<std::function<void(int)>>();
        *open = [panel, weak = std::weak_ptr(open)](int triesLeft) {
            if (panel && panel->isVisible() && triesLeft > 0) {
                if (auto next = weak.lock())
                    QTimer::singleShot(20, qApp, [next, triesLeft] { (*next)(triesLeft - 1); });
                return;
            }
            MixerWindowController::shared().show();
        };
        QTimer::singleShot(150, qApp, [open] { (*open)(50); });
    });
    column->addWidget(new ModuleHeader(QStringLiteral("Playing"), QStringLiteral("waveform"), m_mixerButton));
    m_notice = new ConsentNotice(m_mixer, true);
    column->addWidget(m_notice);
    m_rowBox = new QWidget;
    auto* rows = new QVBoxLayout(m_rowBox);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(10);
    column->addWidget(m_rowBox);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new Module(12, content, this));

    connect(&m_mixer, &AudioMixer::appsChanged, this, &MixerPanelSection::refresh);
    connect(&m_mixer.store(), &MixerStore::changed, this, &MixerPanelSection::refresh);
    connect(&m_features, &FeatureStore::enabledChanged, this, &MixerPanelSection::refresh);
    connect(&m_mixer, &AudioMixer::stateChanged, this,
            [this] { m_notice->setVisible(ConsentNotice::wanted(m_mixer)); });
    refresh();
}

MixerPanelSection::~MixerPanelSection() { setClaimed(false); }

bool MixerPanelSection::shows(bool mixerEnabled, size_t playingCount) {
    return mixerEnabled && playingCount > 0;
}

void MixerPanelSection::refresh() {
    std::vector<AudioMixer::App> apps = m_mixer.playingApps();
    if (apps.size() > size_t(kMaxRows)) apps.resize(kMaxRows);
    // Rows are kept by app key, so a drag under way survives a list update.
    std::vector<CompactMixerRow*> rows;
    for (const AudioMixer::App& app : apps) {
        auto it = std::find_if(m_rows.begin(), m_rows.end(),
                               [&](CompactMixerRow* r) { return r->app().id == app.id; });
        if (it != m_rows.end()) {
            if (!((*it)->app() == app)) (*it)->setApp(app);
            rows.push_back(*it);
            m_rows.erase(it);
        } else {
            rows.push_back(new CompactMixerRow(app, m_mixer, m_rowBox));
        }
    }
    for (CompactMixerRow* stale : m_rows) delete stale;
    auto* layout = static_cast<QVBoxLayout*>(m_rowBox->layout());
    bool sameOrder = layout->count() == int(rows.size());
    for (size_t i = 0; sameOrder && i < rows.size(); ++i)
        sameOrder = layout->itemAt(int(i))->widget() == rows[i];
    m_rows = std::move(rows);
    if (!sameOrder) {
        for (CompactMixerRow* r : m_rows) layout->removeWidget(r);
        for (CompactMixerRow* r : m_rows) {
            layout->addWidget(r);
            r->show();
        }
    }
    m_notice->setVisible(ConsentNotice::wanted(m_mixer));
    // Hidden, the section takes no space; it is never shown as a window of its own.
    if (!shows(m_features.isEnabled(FeatureID::volumeMixer), apps.size()))
        hide();
    else if (isHidden() && parentWidget())
        show();
}

void MixerPanelSection::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    setClaimed(true);
}

void MixerPanelSection::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    setClaimed(false);
}

void MixerPanelSection::setClaimed(bool on) {
    if (on == m_claimed) return;
    m_claimed = on;
    if (on)
        m_mixer.claim(QStringLiteral("panel"));
    else
        m_mixer.release(QStringLiteral("panel"));
}

}  // namespace quillmar

#include "Features/Mixer/MixerSettingsPages.h"

#include "Base/Shortcut.h"
#include "Core/FeatureStore.h"
#include "Core/FloatingPanel.h"
#include "Core/Format.h"
#include "Core/Permissions.h"
#include "Design/RowLabel.h"
#include "Design/ShortcutRecorder.h"
#include "Design/SymbolView.h"
#include "Design/Symbols.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/Mixer/AudioMixer.h"
#include "Features/Mixer/MixerLogic.h"
#include "Features/Mixer/MixerStore.h"
#include "Features/Mixer/MixerWindow.h"
#include "Features/Sound/AudioDeviceInfo.h"
#include "Features/Sound/InputLevelMeter.h"
#include "Features/Sound/MicrophoneTools.h"
#include "Features/Sound/MusicBlocker.h"
#include "Features/Sound/OutputSwitcher.h"
#include "Platform/Audio/Audio.h"
#include "Platform/Platform.h"
#include "Settings/FeatureToggleRow.h"
#include "Settings/PermissionRow.h"
#include "Settings/SettingsEnvironment.h"
#include "Settings/SettingsForm.h"

#include <QCollator>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillmar {
namespace {

/// A row whose content is rebuilt as a whole when its list changes.
QWidget* listRow(QVBoxLayout** layout) {
    auto* row = new QWidget;
    *layout = new QVBoxLayout(row);
    (*layout)->setContentsMargins(0, 0, 0, 0);
    (*layout)->setSpacing(6);
    return row;
}

void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        // Out of the tree at once (a list rebuilt twice never shows stale rows),
        // deleted later (the click that rebuilt it may come from one of them).
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
}

QToolButton* iconButton(const QString& symbol, const QString& help, std::function<void()> action) {
    auto* b = new QToolButton;
    b->setAutoRaise(true);
    b->setToolTip(help);
    b->setIcon(Symbols::icon(symbol, 14, Theme::label()));
    QObject::connect(b, &QToolButton::clicked, b, std::move(action));
    return b;
}

/// What an app key shows as: the remembered name, else the key without "name:".
QString displayName(const MixerStore& store, const QString& key) {
    auto it = store.names().find(key);
    if (it != store.names().end() && !it.value().isEmpty()) return it.value();
    return key.startsWith(QLatin1String("name:")) ? key.mid(5) : key;
}

}  // namespace

// ---- VolumeMixerSettings

const std::vector<std::pair<QString, double>>& VolumeMixerSettings::boostOptions() {
    static const std::vector<std::pair<QString, double>> options = {{QStringLiteral("100% (no boost)"), 1.0},
                                                                    {QStringLiteral("125%"), 1.25},
                                                                    {QStringLiteral("150%"), 1.5},
                                                                    {QStringLiteral("175%"), 1.75},
                                                                    {QStringLiteral("200%"), 2.0}};
    return options;
}

VolumeMixerSettings::VolumeMixerSettings(AudioMixer& mixer, QWidget* parent)
    : SettingsForm(parent), m_mixer(mixer) {
    setObjectName(QStringLiteral("volumeMixerSettings"));
    m_access = addSection(
        QStringLiteral("System audio access"),
        QStringLiteral("Apps you haven't adjusted are never touched. An app at 100% on the default "
                       "output plays exactly as it would without Quillmar."));
    // The row: a tinted symbol, the state and what it means, and the way to change it.
    auto* accessRow = new QWidget;
    auto* accessLayout = new QHBoxLayout(accessRow);
    accessLayout->setContentsMargins(0, 0, 0, 0);
    accessLayout->setSpacing(12);
    m_accessSymbol = new SymbolView(QStringLiteral("waveform"), 15);
    m_accessSymbol->setBoxSize(26);
    accessLayout->addWidget(m_accessSymbol, 0, Qt::AlignTop);
    auto* accessTexts = new QVBoxLayout;
    accessTexts->setSpacing(2);
    m_accessTitle = new TextLabel({}, Theme::rowTitle());
    m_accessTitle->setObjectName(QStringLiteral("mixer.access"));
    accessTexts->addWidget(m_accessTitle);
    m_accessMessage = new TextLabel({}, Theme::rowSubtitle(), TextStyle::secondary);
    m_accessMessage->setMaxLines(0);
    accessTexts->addWidget(m_accessMessage);
    accessLayout->addLayout(accessTexts, 1);
    auto* openAccess = new QPushButton(QStringLiteral("Open Privacy && Security"));
    openAccess->setObjectName(QStringLiteral("mixer.accessOpen"));
    connect(openAccess, &QPushButton::clicked, this, [this] {
        const QUrl url = m_mixer.accessSettingsURL();
        if (url.isValid() && Platform::services().workspace) Platform::services().workspace->openURL(url);
    });
    accessLayout->addWidget(openAccess, 0, Qt::AlignTop);
    m_access->addRow(accessRow);
    m_accessOpen = openAccess;

    // Only taps that render the audio themselves run a limiter; where the sound
    // server scales each stream, a boost simply amplifies.
    const bool limited = Platform::services().audio && Platform::services().audio->buildsAggregateTaps();
    FormSection* levels =
        addSection(QStringLiteral("Levels"),
                   (limited ? QStringLiteral("Above 100%, a limiter keeps loud moments from clipping. ")
                            : QStringLiteral("Above 100%, loud moments can clip. ")) +
                       QStringLiteral("Pro audio apps and Zoom manage their own audio and stay at 100%."));
    QStringList titles;
    for (const auto& [title, limit] : boostOptions()) titles << title;
    m_boost = levels->addPicker(QStringLiteral("Boost up to"), titles, 0, [this](int i) {
        if (i < 0 || i >= int(boostOptions().size())) return;
        m_mixer.store().setBoostLimit(boostOptions()[size_t(i)].second);
        m_mixer.store().applyBoostLimit();
        m_mixer.reconcile();
    });
    m_boost->setObjectName(QStringLiteral("mixer.boost"));
    SwitchButton* silent =
        levels->addToggle(QStringLiteral("Show apps that aren't playing"), m_mixer.store().showsSilentApps(),
                          [this](bool on) { m_mixer.store().setShowsSilentApps(on); });
    silent->setObjectName(QStringLiteral("mixer.showSilent"));
    auto* open = new QPushButton(QStringLiteral("Open mixer"));
    open->setObjectName(QStringLiteral("mixer.open"));
    connect(open, &QPushButton::clicked, this, [] { MixerWindowController::shared().show(); });
    levels->addLabeledRow(QStringLiteral("Mixer"), open);

    m_pinned = addSection(QStringLiteral("Pinned apps"));
    m_remembered = addSection(QStringLiteral("Remembered apps"));
    FormSection* resetSection = addSection();
    auto* reset = new QPushButton(QStringLiteral("Reset all apps to 100%…"));
    reset->setObjectName(QStringLiteral("mixer.resetAll"));
    connect(reset, &QPushButton::clicked, this, [this] {
        if (!confirmDestructive(
                QStringLiteral("Reset every app to 100%?"),
                QStringLiteral("Levels, mutes and outputs you set for each app are cleared. Pinned "
                               "apps stay pinned."),
                QStringLiteral("Reset")))
            return;
        const QStringList keys = m_mixer.store().names().keys();
        for (const QString& key : keys) {
            if (m_mixer.store().isCustomized(key)) m_mixer.store().reset(key);
        }
        m_mixer.reconcile();
    });
    resetSection->addRow(reset);
    m_reset = reset;

    connect(&m_mixer.store(), &MixerStore::changed, this, &VolumeMixerSettings::refresh);
    connect(&m_mixer, &AudioMixer::outputsChanged, this, &VolumeMixerSettings::refresh);
    connect(&m_mixer, &AudioMixer::stateChanged, this, &VolumeMixerSettings::refresh);
    refresh();
}

void VolumeMixerSettings::showEvent(QShowEvent* event) {
    SettingsForm::showEvent(event);
    // A grant changed in the system settings shows as soon as the page is visited.
    m_mixer.refreshAccess();
}

std::pair<QString, QString> VolumeMixerSettings::accessTexts(Platform::AudioCaptureAccess access,
                                                             bool consentHint,
                                                             const std::optional<QString>& unavailable) {
    using Access = Platform::AudioCaptureAccess;
    if (unavailable) return {QStringLiteral("Not available"), *unavailable};
    switch (access) {
        case Access::granted:
            return {
                QStringLiteral("Allowed"),
                QStringLiteral(
                    "Quillmar plays each adjusted app back at your level. Nothing is recorded or saved.")};
        case Access::denied:
            return {
                QStringLiteral("Not allowed"),
                QStringLiteral("Turn on Quillmar under System Audio Recording Only in Privacy & Security to "
                               "change app volumes.")};
        case Access::unknown: break;
    }
    if (consentHint)
        return {
            QStringLiteral("Couldn't adjust an app"),
            QStringLiteral("If the system asked about recording system audio, allow Quillmar, then move the "
                           "slider again.")};
    return {QStringLiteral("Asks the first time you adjust an app"),
            QStringLiteral(
                "The system calls this System Audio Recording. Quillmar only plays each app back at the "
                "level you choose.")};
}

QString VolumeMixerSettings::detail(const QString& key) const {
    const MixerStore& store = m_mixer.store();
    QString text = store.muted().contains(key) ? QStringLiteral("Muted")
                                               : PercentInput::text(store.levels().value(key, 1.0));
    if (auto route = store.route(key))
        text +=
            QStringLiteral(", on ") + m_mixer.outputName(*route).value_or(QStringLiteral("Unknown device"));
    return text;
}

void VolumeMixerSettings::refresh() {
    const MixerStore& store = m_mixer.store();
    auto reason = Platform::services().audio ? Platform::services().audio->unavailableReason() : std::nullopt;
    const auto [title, message] = accessTexts(m_mixer.access(), m_mixer.consentHint(), reason);
    m_accessTitle->setText(title);
    m_accessMessage->setText(message);
    const Platform::AudioCaptureAccess access = m_mixer.access();
    QColor tint = Theme::tertiaryLabel();
    if (!reason && access == Platform::AudioCaptureAccess::granted)
        tint = Theme::green();
    else if (reason || access == Platform::AudioCaptureAccess::denied || m_mixer.consentHint())
        tint = Theme::orange();
    m_accessSymbol->setColor(tint);
    // The button shows only where the desktop has a page for this permission and it is not granted.
    m_accessOpen->setVisible(!reason && m_mixer.access() != Platform::AudioCaptureAccess::granted &&
                             m_mixer.accessSettingsURL().isValid());
    for (size_t i = 0; i < boostOptions().size(); ++i) {
        if (std::abs(boostOptions()[i].second - store.boostLimit()) < 0.001) {
            QSignalBlocker block(m_boost);
            m_boost->setCurrentIndex(int(i));
        }
    }

    // Pinned apps, in the user's order, with move and unpin buttons.
    static const char* kPinnedList = "mixer.pinnedList";
    QWidget* pinnedRow = m_pinned->findChild<QWidget*>(QString::fromLatin1(kPinnedList));
    if (!pinnedRow) {
        QVBoxLayout* l = nullptr;
        pinnedRow = listRow(&l);
        pinnedRow->setObjectName(QString::fromLatin1(kPinnedList));
        m_pinned->addRow(pinnedRow);
    }
    auto* pinned = static_cast<QVBoxLayout*>(pinnedRow->layout());
    clearLayout(pinned);
    const QStringList favorites = store.favorites();
    if (favorites.isEmpty())
        pinned->addWidget(new TextLabel(
            QStringLiteral("Pin an app from its menu in the mixer to keep it at the top, in your order."),
            Theme::rowSubtitle(), TextStyle::secondary));
    for (int i = 0; i < favorites.size(); ++i) {
        const QString key = favorites[i];
        auto* row = new QWidget;
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(new TextLabel(displayName(store, key), Theme::rowTitle()), 1);
        auto move = [this, key](int by) {
            m_mixer.store().setFavorites(MixerOrdering::move(key, by, m_mixer.store().favorites()));
        };
        QToolButton* up =
            iconButton(QStringLiteral("chevron.up"), QStringLiteral("Move up"), [move] { move(-1); });
        up->setEnabled(i > 0);
        QToolButton* down =
            iconButton(QStringLiteral("chevron.down"), QStringLiteral("Move down"), [move] { move(+1); });
        down->setEnabled(i + 1 < favorites.size());
        h->addWidget(up);
        h->addWidget(down);
        h->addWidget(iconButton(QStringLiteral("pin.slash"), QStringLiteral("Unpin"),
                                [this, key] { m_mixer.store().toggleFavorite(key); }));
        pinned->addWidget(row);
    }

    // Remembered apps: customised and not pinned, by display name.
    static const char* kRememberedList = "mixer.rememberedList";
    QWidget* rememberedRow = m_remembered->findChild<QWidget*>(QString::fromLatin1(kRememberedList));
    if (!rememberedRow) {
        QVBoxLayout* l = nullptr;
        rememberedRow = listRow(&l);
        rememberedRow->setObjectName(QString::fromLatin1(kRememberedList));
        m_remembered->addRow(rememberedRow);
    }
    auto* remembered = static_cast<QVBoxLayout*>(rememberedRow->layout());
    clearLayout(remembered);
    QStringList keys;
    QSet<QString> all(store.levels().keyBegin(), store.levels().keyEnd());
    all.unite(store.muted());
    for (auto it = store.routes().cbegin(); it != store.routes().cend(); ++it) all.insert(it.key());
    for (const QString& key : all) {
        if (!favorites.contains(key) && store.isCustomized(key)) keys << key;
    }
    QCollator collator;
    collator.setNumericMode(true);
    std::sort(keys.begin(), keys.end(), [&](const QString& a, const QString& b) {
        return collator.compare(displayName(store, a), displayName(store, b)) < 0;
    });
    if (keys.isEmpty())
        remembered->addWidget(
            new WrappingLabel(QStringLiteral("Levels, mutes and outputs you set in the mixer are "
                                             "remembered per app and come back whenever the app plays."),
                              Theme::rowSubtitle(), TextStyle::secondary));
    for (const QString& key : keys) {
        auto* row = new QWidget;
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        auto* names = new QVBoxLayout;
        names->setSpacing(1);
        names->addWidget(new TextLabel(displayName(store, key), Theme::rowTitle()));
        names->addWidget(new TextLabel(detail(key), Theme::rowSubtitle(), TextStyle::secondary));
        h->addLayout(names, 1);
        auto* forget = new QPushButton(QStringLiteral("Forget"));
        forget->setFlat(true);
        connect(forget, &QPushButton::clicked, this, [this, key] {
            m_mixer.store().reset(key);
            m_mixer.reconcile();
        });
        h->addWidget(forget);
        remembered->addWidget(row);
    }
    bool anyCustomized = !keys.isEmpty();
    for (const QString& key : favorites) anyCustomized = anyCustomized || store.isCustomized(key);
    m_reset->setEnabled(anyCustomized);
}

// ---- OutputMicSettings

OutputMicSettings::OutputMicSettings(OutputSwitcher& output, MicrophoneTools& mic, QWidget* parent)
    : SettingsForm(parent), m_output(output), m_mic(mic) {
    setObjectName(QStringLiteral("outputMicSettings"));
    auto group = [this](FeatureID feature, QWidget** body) {
        auto* block = new QWidget;
        auto* column = new QVBoxLayout(block);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(18);
        column->addWidget(new FeatureSwitchSection(feature, std::nullopt));
        *body = new QWidget;
        auto* inner = new QVBoxLayout(*body);
        inner->setContentsMargins(0, 0, 0, 0);
        inner->setSpacing(18);
        column->addWidget(*body);
        addWidget(settingsSection(block, feature));
        return inner;
    };

    // ---- output switching
    QVBoxLayout* out = group(FeatureID::outputSwitching, &m_outputBody);
    m_cycleSection = new FormSection(QStringLiteral("Switch output shortcut"));
    m_cycleSection->setObjectName(QStringLiteral("output.cycleSection"));
    m_cycleSection->addLabeledRow(
        QStringLiteral("Switch output"),
        shortcutRecorder(SettingsEnvironment::current(), ShortcutAction::switchOutput));
    QVBoxLayout* unused = nullptr;
    m_cycleList = listRow(&unused);
    m_cycleList->setObjectName(QStringLiteral("output.cycle"));
    m_cycleSection->addRow(m_cycleList);
    m_addOutput = new QToolButton;
    m_addOutput->setObjectName(QStringLiteral("output.add"));
    m_addOutput->setText(QStringLiteral("Add an output"));
    m_addOutput->setPopupMode(QToolButton::InstantPopup);
    m_addOutput->setMenu(new QMenu(m_addOutput));
    auto* addRow = new QWidget;
    auto* addLayout = new QHBoxLayout(addRow);
    addLayout->setContentsMargins(0, 0, 0, 0);
    addLayout->addWidget(m_addOutput);
    addLayout->addStretch(1);
    m_cycleSection->addRow(addRow);
    out->addWidget(m_cycleSection);

    auto* headphones = new FormSection(
        QStringLiteral("Headphones"),
        QStringLiteral("When headphones or Bluetooth audio disconnect and your computer falls back to its "
                       "speakers, they start at this level. Your old level comes back when the headphones "
                       "do, unless you changed it in the meantime."));
    m_lowers = headphones->addToggle(QStringLiteral("Lower the volume when headphones disconnect"),
                                     m_output.lowersOnDisconnect(),
                                     [this](bool on) { m_output.setLowersOnDisconnect(on); });
    m_lowers->setObjectName(QStringLiteral("output.lowerOnDisconnect"));
    auto* levelBox = new QWidget;
    auto* levelLayout = new QHBoxLayout(levelBox);
    levelLayout->setContentsMargins(0, 0, 0, 0);
    levelLayout->setSpacing(8);
    m_disconnectLevel = new QSlider(Qt::Horizontal);
    m_disconnectLevel->setObjectName(QStringLiteral("output.disconnectLevel"));
    m_disconnectLevel->setRange(0, 20);  // steps of 5 %
    m_disconnectLevel->setFixedWidth(180);
    connect(m_disconnectLevel, &QSlider::valueChanged, this,
            [this](int v) { m_output.setDisconnectLevel(v * 0.05); });
    levelLayout->addWidget(m_disconnectLevel);
    m_disconnectText = new TextLabel({}, Theme::font(12), TextStyle::secondary);
    m_disconnectText->setFixedWidth(40);
    m_disconnectText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    levelLayout->addWidget(m_disconnectText);
    m_levelRowOut = headphones->addLabeledRow(QStringLiteral("Speaker level"), levelBox);
    out->addWidget(headphones);

    auto* priority = new FormSection(
        QStringLiteral("Device priority"),
        QStringLiteral("When a device higher in the list connects, it becomes the output. When the current "
                       "one goes away, the next connected one takes over. New devices are added as they "
                       "appear."));
    m_priorityOn =
        priority->addToggle(QStringLiteral("Switch to a higher device when it connects"),
                            m_output.priorityEnabled(), [this](bool on) { m_output.setPriorityEnabled(on); });
    m_priorityOn->setObjectName(QStringLiteral("output.priorityEnabled"));
    m_priorityList = listRow(&unused);
    m_priorityList->setObjectName(QStringLiteral("output.priority"));
    priority->addRow(m_priorityList);
    out->addWidget(priority);

    // ---- microphone
    QVBoxLayout* micColumn = group(FeatureID::micTools, &m_micBody);
    m_microphone = new FormSection(QStringLiteral("Microphone"));
    m_preferred = m_microphone->addPicker(
        QStringLiteral("Preferred microphone"), {QStringLiteral("None")}, 0, [this](int i) {
            const QString uid = m_preferred->itemData(i).toString();
            m_mic.setPreferredUID(uid.isEmpty() ? std::nullopt : std::optional<QString>(uid));
        });
    m_preferred->setObjectName(QStringLiteral("mic.preferred"));
    m_current = new QToolButton;
    m_current->setObjectName(QStringLiteral("mic.current"));
    m_current->setPopupMode(QToolButton::InstantPopup);
    m_current->setMenu(new QMenu(m_current));
    m_microphone->addLabeledRow(QStringLiteral("Current microphone"), m_current);
    auto* micLevelBox = new QWidget;
    auto* micLevelLayout = new QHBoxLayout(micLevelBox);
    micLevelLayout->setContentsMargins(0, 0, 0, 0);
    micLevelLayout->setSpacing(8);
    micLevelLayout->addWidget(new SymbolView(QStringLiteral("mic"), 11, TextStyle::secondary));
    m_level = new QSlider(Qt::Horizontal);
    m_level->setObjectName(QStringLiteral("mic.level"));
    m_level->setRange(0, 100);
    m_level->setMinimumWidth(160);
    connect(m_level, &QSlider::valueChanged, this, [this](int v) { m_mic.setInputLevel(v / 100.0); });
    micLevelLayout->addWidget(m_level);
    micLevelLayout->addWidget(new SymbolView(QStringLiteral("mic.fill"), 11, TextStyle::secondary));
    m_levelRow = m_microphone->addLabeledRow(QStringLiteral("Input level"), micLevelBox);
    m_meterView = new LevelMeterView(m_mic.meter());
    m_meterView->setObjectName(QStringLiteral("mic.liveLevel"));
    m_microphone->addLabeledRow(QStringLiteral("Live level"), m_meterView);
    micColumn->addWidget(m_microphone);
    m_mute = new FormSection(
        QStringLiteral("Mute"),
        QStringLiteral("Mutes every microphone, not just the current one, and puts each back as it "
                       "was. This isn't a privacy lock: voice-processing audio and some apps "
                       "can still hear the microphone while it reads muted."));
    m_mute->addLabeledRow(QStringLiteral("Mute shortcut"),
                          shortcutRecorder(SettingsEnvironment::current(), ShortcutAction::micMute));
    m_muted = m_mute->addToggle(QStringLiteral("Microphone muted"), m_mic.isMicMuted(), [this](bool on) {
        if (on != m_mic.isMicMuted()) m_mic.applyMute(on, true);
    });
    m_muted->setObjectName(QStringLiteral("mic.muted"));
    auto* partial =
        new TextLabel(QStringLiteral("Some microphones in use couldn't be muted."), Theme::rowSubtitle());
    partial->setColor(QColor(255, 149, 0));
    m_partial = partial;
    m_mute->addRow(partial);
    micColumn->addWidget(m_mute);
    addWidget(new QWidget);  // keeps the groups at the top
    body()->layout()->setAlignment(Qt::AlignTop);

    connect(&m_mic, &MicrophoneTools::changed, this, &OutputMicSettings::refresh);
    connect(&m_output, &OutputSwitcher::changed, this, &OutputMicSettings::refreshOutput);
    if (FeatureStore* features = SettingsEnvironment::current().features)
        connect(features, &FeatureStore::enabledChanged, this, [this] {
            refresh();
            refreshOutput();
        });
    m_mic.refresh();
    refresh();
    refreshOutput();
}

// ---- LevelMeterView

LevelMeterView::LevelMeterView(InputLevelMeter& meter, int segments, QWidget* parent)
    : QWidget(parent), m_meter(meter), m_segments(segments) {
    setAccessibleName(QStringLiteral("Input level"));
    m_unavailable = new TextLabel(QStringLiteral("Not available for this microphone"), Theme::rowSubtitle(),
                                  TextStyle::secondary, this);
    m_unavailable->setObjectName(QStringLiteral("mic.meterUnavailable"));
    m_unavailable->hide();
    connect(&m_meter, &InputLevelMeter::changed, this, &LevelMeterView::refresh);
    refresh();
}

bool LevelMeterView::isLit(int i, int segments, double level, double peakHold, bool muted) {
    if (muted) return false;
    const int lit = int(std::lround(level * segments));
    const int peak = int(std::floor(segments * peakHold));
    return i < lit || (i == peak && peak >= 1);
}

int LevelMeterView::colorRole(int i, int segments) {
    if (i < segments - 5) return 0;
    return i < segments - 2 ? 1 : 2;
}

QSize LevelMeterView::sizeHint() const {
    return m_unavailable->isVisible() ? m_unavailable->sizeHint()
                                      : QSize(int(std::ceil(m_segments * 7.5 - 2.5)), 14);
}

void LevelMeterView::setMuted(bool muted) {
    if (muted == m_muted) return;
    m_muted = muted;
    refresh();
}

void LevelMeterView::refresh() {
    const bool unavailable = m_meter.isUnavailable();
    if (unavailable != m_unavailable->isVisible()) {
        m_unavailable->setVisible(unavailable);
        m_unavailable->adjustSize();
        updateGeometry();
    }
    setAccessibleDescription(m_muted ? QStringLiteral("Muted") : Format::percent(m_meter.level()));
    update();
}

void LevelMeterView::paintEvent(QPaintEvent*) {
    if (m_meter.isUnavailable()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double y = (height() - 12) / 2.0;
    const QColor roles[] = {Theme::accent(), Theme::orange(), Theme::red()};
    for (int i = 0; i < m_segments; ++i) {
        const QRectF capsule(i * 7.5, y, 5, 12);
        const bool lit = isLit(i, m_segments, m_meter.level(), m_meter.peakHold(), m_muted);
        p.fillPath(Theme::capsule(capsule), lit ? roles[colorRole(i, m_segments)] : Theme::primary(0.1));
    }
}

void LevelMeterView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_meter.startIfAllowed();
}

void LevelMeterView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_meter.stop();
}

bool OutputMicSettings::moveEntry(std::vector<QString>& list, const QString& uid, int offset) {
    auto it = std::find(list.begin(), list.end(), uid);
    if (it == list.end()) return false;
    const int from = int(it - list.begin());
    const int to = std::clamp(from + offset, 0, int(list.size()) - 1);
    if (to == from) return false;
    list.erase(list.begin() + from);
    list.insert(list.begin() + to, uid);
    return true;
}

QString OutputMicSettings::levelText(double level) {
    return level < 0.005 ? QStringLiteral("Mute") : Format::percent(level);
}

namespace {

bool featureOn(FeatureID feature) {
    FeatureStore* features = SettingsEnvironment::current().features;
    // Without a feature store (a page shown on its own) every section shows.
    return !features || features->isEnabled(feature);
}

}  // namespace

void OutputMicSettings::fillDeviceList(QWidget* box, const std::vector<QString>& list, bool ranked) {
    auto* layout = static_cast<QVBoxLayout*>(box->layout());
    clearLayout(layout);
    for (size_t i = 0; i < list.size(); ++i) {
        const QString uid = list[i];
        const bool connected = m_output.isConnected(uid);
        QString symbol = QStringLiteral("hifispeaker");
        for (const auto& d : m_output.outputs()) {
            if (d.uid == uid) symbol = AudioDeviceInfo::symbol(d.name, d.transport, d.isPersonal);
        }
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("deviceOrderRow"));
        row->setProperty("uid", uid);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(12);
        if (ranked) {
            auto* rank =
                new TextLabel(QString::number(i + 1),
                              Theme::font(11, QFont::DemiBold, Theme::Design::rounded), TextStyle::secondary);
            rank->setFixedWidth(14);
            rank->setAlignment(Qt::AlignCenter);
            h->addWidget(rank);
        }
        h->addWidget(new IconBadge(symbol, std::nullopt, 24));
        auto* names = new QVBoxLayout;
        names->setSpacing(1);
        names->addWidget(new TextLabel(m_output.name(uid), Theme::rowTitle()));
        if (!connected)
            names->addWidget(
                new TextLabel(QStringLiteral("Not connected"), Theme::rowSubtitle(), TextStyle::secondary));
        h->addLayout(names, 1);
        auto move = [this, uid, ranked](int by) {
            std::vector<QString> l = ranked ? m_output.priority() : m_output.cycle();
            if (!moveEntry(l, uid, by)) return;
            if (ranked)
                m_output.setPriority(l);
            else
                m_output.setCycle(l);
        };
        QToolButton* up =
            iconButton(QStringLiteral("chevron.up"), QStringLiteral("Move up"), [move] { move(-1); });
        up->setObjectName(QStringLiteral("moveUp"));
        up->setEnabled(i > 0);
        QToolButton* down =
            iconButton(QStringLiteral("chevron.down"), QStringLiteral("Move down"), [move] { move(+1); });
        down->setObjectName(QStringLiteral("moveDown"));
        down->setEnabled(i + 1 < list.size());
        QToolButton* remove =
            iconButton(QStringLiteral("minus.circle"), QStringLiteral("Remove"), [this, uid, ranked] {
                if (ranked)
                    m_output.forgetFromPriority(uid);
                else
                    m_output.toggleInCycle(uid);
            });
        remove->setObjectName(QStringLiteral("remove"));
        h->addWidget(up);
        h->addWidget(down);
        h->addWidget(remove);
        if (!connected) {
            auto* dim = new QGraphicsOpacityEffect(row);
            dim->setOpacity(0.7);
            row->setGraphicsEffect(dim);
        }
        layout->addWidget(row);
    }
    box->setVisible(!list.empty());
}

void OutputMicSettings::refreshOutput() {
    m_outputBody->setVisible(featureOn(FeatureID::outputSwitching));
    fillDeviceList(m_cycleList, m_output.cycle(), false);
    QMenu* menu = m_addOutput->menu();
    menu->clear();
    for (const auto& d : m_output.outputs()) {
        const auto& cycle = m_output.cycle();
        if (!d.canBeDefaultOutput || std::find(cycle.begin(), cycle.end(), d.uid) != cycle.end()) continue;
        QAction* item = menu->addAction(
            Symbols::icon(AudioDeviceInfo::symbol(d.name, d.transport, d.isPersonal), 14, Theme::label()),
            d.name);
        connect(item, &QAction::triggered, this, [this, uid = d.uid] { m_output.toggleInCycle(uid); });
    }
    m_addOutput->parentWidget()->setVisible(!menu->isEmpty());
    m_cycleSection->setFooter(
        m_output.cycle().empty()
            ? QStringLiteral(
                  "The shortcut goes through every output. Add outputs to choose which ones, and in "
                  "what order.")
            : QStringLiteral("The shortcut moves to the next output in this list that's connected."));
    {
        QSignalBlocker block(m_lowers);
        m_lowers->setChecked(m_output.lowersOnDisconnect());
    }
    m_levelRowOut->setVisible(m_output.lowersOnDisconnect());
    if (!m_disconnectLevel->isSliderDown()) {
        QSignalBlocker block(m_disconnectLevel);
        m_disconnectLevel->setValue(
            int(std::lround(std::clamp(m_output.disconnectLevel(), 0.0, 1.0) / 0.05)));
    }
    m_disconnectText->setText(levelText(m_output.disconnectLevel()));
    {
        QSignalBlocker block(m_priorityOn);
        m_priorityOn->setChecked(m_output.priorityEnabled());
    }
    if (m_output.priorityEnabled())
        fillDeviceList(m_priorityList, m_output.priority(), true);
    else
        m_priorityList->setVisible(false);
}

void OutputMicSettings::refresh() {
    m_micBody->setVisible(featureOn(FeatureID::micTools));
    {
        QSignalBlocker block(m_preferred);
        m_preferred->clear();
        m_preferred->addItem(QStringLiteral("None"), QString());
        for (const auto& d : m_mic.inputs()) m_preferred->addItem(d.name, d.uid);
        const auto preferred = m_mic.preferredUID();
        if (preferred && m_preferred->findData(*preferred) < 0)
            m_preferred->addItem(m_mic.name(*preferred) + QStringLiteral(" (not connected)"), *preferred);
        m_preferred->setCurrentIndex(preferred ? m_preferred->findData(*preferred) : 0);
    }
    QString current = QStringLiteral("None");
    QMenu* menu = m_current->menu();
    menu->clear();
    for (const auto& d : m_mic.inputs()) {
        const bool isCurrent = m_mic.defaultInputUID() == d.uid;
        if (isCurrent) current = d.name;
        QAction* item =
            menu->addAction((isCurrent ? QStringLiteral("\u2713 ") : QStringLiteral("    ")) + d.name);
        const auto device = d;
        connect(item, &QAction::triggered, this, [this, device] { m_mic.setDefaultInput(device); });
    }
    m_current->setText(current);
    m_levelRow->setVisible(m_mic.inputLevel().has_value());
    m_level->setEnabled(!m_mic.isMicMuted());
    m_meterView->setMuted(m_mic.isMicMuted());
    if (m_mic.inputLevel() && !m_level->isSliderDown()) {
        QSignalBlocker block(m_level);
        m_level->setValue(int(std::lround(*m_mic.inputLevel() * 100)));
    }
    m_microphone->setFooter(
        m_mic.inputLevel()
            ? QStringLiteral(
                  "When the preferred microphone is connected, Quillmar makes it the input again whenever "
                  "devices change.")
            : QStringLiteral(
                  "This microphone sets its own level. When the preferred microphone is connected, "
                  "Quillmar makes it the input again whenever devices change."));
    {
        QSignalBlocker block(m_muted);
        m_muted->setChecked(m_mic.isMicMuted());
    }
    m_partial->setVisible(m_mic.muteWasPartial() && m_mic.isMicMuted());
    m_mute->updateVisibility();
}

// ---- music launch blocker

MusicBlockerSettings::MusicBlockerSettings(MusicBlocker& blocker, QWidget* parent)
    : SettingsForm(parent), m_blocker(blocker) {
    setObjectName(QStringLiteral("musicBlockerSettings"));
    auto* toggle = new FeatureSwitchSection(FeatureID::musicBlocker, std::nullopt);
    toggle->setFooter(
        QStringLiteral("When you press Play on the keyboard or a headset and no player is open, your desktop "
                       "may start one. Quillmar closes it the moment it starts. Opening a player yourself, "
                       "from the app menu or a launcher, still works."));
    addWidget(settingsSection(toggle, FeatureID::musicBlocker));

    m_body = new QWidget;
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);

    m_permission = new FormSection;
    m_permission->setObjectName(QStringLiteral("musicBlocker.permission"));
    if (Permissions* permissions = SettingsEnvironment::current().permissions) {
        m_permissionRow = new PermissionRow(PermissionKind::accessibility, *permissions);
        m_permission->addRow(m_permissionRow);
        connect(permissions, &Permissions::accessibilityChanged, this, &MusicBlockerSettings::refresh);
    }
    column->addWidget(m_permission);

    // What this desktop keeps from working, said plainly rather than a switch that does nothing.
    m_unavailable = new FormSection;
    m_unavailable->setObjectName(QStringLiteral("musicBlocker.unavailable"));
    m_unavailableText = new TextLabel({}, Theme::rowSubtitle(), TextStyle::secondary);
    m_unavailableText->setObjectName(QStringLiteral("musicBlocker.unavailableReason"));
    m_unavailableText->setMaxLines(3);
    m_unavailable->addRow(m_unavailableText);
    column->addWidget(m_unavailable);

    auto* player = new FormSection(QStringLiteral("Another player"),
                                   QStringLiteral("Opens your player in the background instead. Starting "
                                                  "playback sends it Play once it is running."));
    m_player = new QToolButton;
    m_player->setObjectName(QStringLiteral("musicBlocker.player"));
    m_player->setPopupMode(QToolButton::InstantPopup);
    m_player->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto* menu = new QMenu(m_player);
    QAction* nothing = menu->addAction(QStringLiteral("Nothing"));
    nothing->setObjectName(QStringLiteral("musicBlocker.nothing"));
    connect(nothing, &QAction::triggered, this, [this] { m_blocker.setReplacementPath(std::nullopt); });
    menu->addSeparator();
    QAction* choose = menu->addAction(QStringLiteral("Choose an app…"));
    choose->setObjectName(QStringLiteral("musicBlocker.choose"));
    connect(choose, &QAction::triggered, this, [this] { m_blocker.chooseReplacement(); });
    m_player->setMenu(menu);
    player->addLabeledRow(QStringLiteral("Open instead"), m_player);
    m_autoplay = player->addToggle(QStringLiteral("Start playing in it"), m_blocker.startsPlayback(),
                                   [this](bool on) { m_blocker.setStartsPlayback(on); });
    m_autoplay->setObjectName(QStringLiteral("musicBlocker.autoplay"));
    column->addWidget(player);

    auto* counts = new FormSection;
    m_count = new TextLabel({}, Theme::rowTitle(), TextStyle::secondary);
    m_count->setObjectName(QStringLiteral("musicBlocker.count"));
    counts->addLabeledRow(QStringLiteral("Kept Music closed"), m_count);
    m_last = new TextLabel({}, Theme::rowTitle(), TextStyle::secondary);
    m_last->setObjectName(QStringLiteral("musicBlocker.last"));
    m_lastRow = counts->addLabeledRow(QStringLiteral("Last time"), m_last);
    column->addWidget(counts);

    addWidget(settingsSection(m_body, FeatureID::musicBlocker));
    addWidget(new QWidget);  // keeps the sections at the top
    body()->layout()->setAlignment(Qt::AlignTop);

    connect(&m_blocker, &MusicBlocker::changed, this, &MusicBlockerSettings::refresh);
    if (FeatureStore* features = SettingsEnvironment::current().features)
        connect(features, &FeatureStore::enabledChanged, this, &MusicBlockerSettings::refresh);
    // "Last time" is relative: it moves on while the page is open.
    auto* clock = new QTimer(this);
    clock->setInterval(10000);
    connect(clock, &QTimer::timeout, this, &MusicBlockerSettings::refresh);
    clock->start();
    refresh();
}

QString MusicBlockerSettings::countText(int count) {
    return count == 1 ? QStringLiteral("Once") : QStringLiteral("%1 times").arg(count);
}

void MusicBlockerSettings::refresh() {
    m_body->setVisible(featureOn(FeatureID::musicBlocker));
    Permissions* permissions = SettingsEnvironment::current().permissions;
    if (m_permissionRow) m_permissionRow->setVisible(permissions && !permissions->accessibility());
    m_permission->updateVisibility();
    const QString reason = m_blocker.unavailableReason();
    m_unavailableText->setText(reason);
    m_unavailableText->setVisible(!reason.isEmpty());
    m_unavailable->updateVisibility();

    const bool hasPlayer = m_blocker.replacementPath().has_value();
    m_player->setText(hasPlayer ? m_blocker.replacementName() : QStringLiteral("Nothing"));
    m_autoplay->setEnabled(hasPlayer);
    {
        QSignalBlocker block(m_autoplay);
        m_autoplay->setChecked(m_blocker.startsPlayback());
    }
    m_count->setText(countText(m_blocker.blockedCount()));
    const auto& last = m_blocker.lastBlocked();
    m_lastRow->setVisible(last.has_value());
    if (last) m_last->setText(Format::relative(*last));
}

}  // namespace quillmar

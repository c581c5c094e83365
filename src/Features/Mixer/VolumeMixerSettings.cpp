#include "Features/Mixer/VolumeMixerSettings.h"

#include "Core/FloatingPanel.h"
#include "Design/PressableButton.h"
#include "Design/SymbolView.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/Mixer/AudioMixer.h"
#include "Features/Mixer/MixerLogic.h"
#include "Features/Mixer/MixerSettingsRows.h"
#include "Features/Mixer/MixerStore.h"
#include "Features/Mixer/MixerWindow.h"
#include "Platform/Audio/Audio.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"

#include <QCollator>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quillmar {
namespace {

using MixerSettingsRows::clearLayout;
using MixerSettingsRows::iconButton;
using MixerSettingsRows::listRow;

/// What an app key shows as: the remembered name, else the key without "name:".
QString displayName(const MixerStore& store, const QString& key) {
    auto it = store.names().find(key);
    if (it != store.names().end() && !it.value().isEmpty()) return it.value();
    return key.startsWith(QLatin1String("name:")) ? key.mid(5) : key;
}

}  // namespace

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
            return {QStringLiteral("Not allowed"),
                    QStringLiteral("Allow Quillmar system audio access in the privacy settings to "
                                   "change app volumes.")};
        case Access::unknown: break;
    }
    if (consentHint)
        return {
            QStringLiteral("Couldn't adjust an app"),
            QStringLiteral("If the system asked about recording system audio, allow Quillmar, then move the "
                           "slider again.")};
    return {
        QStringLiteral("Asks the first time you adjust an app"),
        QStringLiteral("Quillmar asks for system audio access, and only plays each app back at the level you "
                       "choose.")};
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
        // A borderless button, in the link colour so it reads as one beside the row's plain text.
        auto* forget = new LinkButton(QStringLiteral("Forget"), Theme::rowTitle());
        forget->setObjectName(QStringLiteral("mixerForget"));
        connect(forget, &QAbstractButton::clicked, this, [this, key] {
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

}  // namespace quillmar

#include "Features/Mixer/MixerSettingsPages.h"

#include "Core/FloatingPanel.h"
#include "Core/Format.h"
#include "Core/Shortcut.h"
#include "Design/ShortcutRecorder.h"
#include "Design/SymbolView.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/Mixer/AudioMixer.h"
#include "Features/Mixer/MixerLogic.h"
#include "Features/Mixer/MixerStore.h"
#include "Features/Mixer/MixerWindow.h"
#include "Features/Sound/MicrophoneTools.h"
#include "Platform/Audio/Audio.h"
#include "Platform/Platform.h"
#include "Settings/SettingsEnvironment.h"

#include <QCollator>
#include <QComboBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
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
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
}

QToolButton* iconButton(const QString& symbol, const QString& help, std::function<void()> action) {
    auto* b = new QToolButton;
    b->setAutoRaise(true);
    b->setToolTip(help);
    b->setText(symbol == QLatin1String("chevron.up")     ? QStringLiteral("\u2191")
               : symbol == QLatin1String("chevron.down") ? QStringLiteral("\u2193")
                                                         : QStringLiteral("\u00d7"));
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
    // This desktop asks no permission to adjust apps: what matters is whether the sound server answers.
    m_access = addSection(
        QStringLiteral("System audio access"),
        QStringLiteral("Apps you haven't adjusted are never touched. An app at 100% on the default "
                       "output plays exactly as it would without Quillmar."));
    auto* status = new TextLabel({}, Theme::rowTitle());
    status->setObjectName(QStringLiteral("mixer.access"));
    status->setMaxLines(3);
    m_access->addRow(status);

    FormSection* levels = addSection(
        QStringLiteral("Levels"),
        QStringLiteral(
            "Above 100%, a limiter keeps loud moments from clipping. Pro audio apps and Zoom manage their "
            "own audio and stay at 100%."));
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
    refresh();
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
    if (auto* status = findChild<TextLabel*>(QStringLiteral("mixer.access")))
        status->setText(reason
                            ? QStringLiteral("Not available: ") + *reason
                            : QStringLiteral("Allowed. Quillmar plays each adjusted app back at your level. "
                                             "Nothing is recorded or saved."));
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
            QStringList order = m_mixer.store().favorites();
            const int from = int(order.indexOf(key));
            const int to = std::clamp(from + by, 0, int(order.size()) - 1);
            if (from < 0 || from == to) return;
            // The store keeps favourites as a toggled list: rebuild it in the new order.
            order.move(from, to);
            for (const QString& k : m_mixer.store().favorites()) m_mixer.store().toggleFavorite(k);
            for (const QString& k : order) m_mixer.store().toggleFavorite(k);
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
            new TextLabel(QStringLiteral("Levels, mutes and outputs you set in the mixer are "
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

OutputMicSettings::OutputMicSettings(MicrophoneTools& mic, QWidget* parent)
    : SettingsForm(parent), m_mic(mic) {
    setObjectName(QStringLiteral("outputMicSettings"));
    m_microphone = addSection(QStringLiteral("Microphone"));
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
    auto* levelBox = new QWidget;
    auto* levelLayout = new QHBoxLayout(levelBox);
    levelLayout->setContentsMargins(0, 0, 0, 0);
    levelLayout->setSpacing(8);
    levelLayout->addWidget(new SymbolView(QStringLiteral("mic"), 11, TextStyle::secondary));
    m_level = new QSlider(Qt::Horizontal);
    m_level->setObjectName(QStringLiteral("mic.level"));
    m_level->setRange(0, 100);
    m_level->setMinimumWidth(160);
    connect(m_level, &QSlider::valueChanged, this, [this](int v) { m_mic.setInputLevel(v / 100.0); });
    levelLayout->addWidget(m_level);
    levelLayout->addWidget(new SymbolView(QStringLiteral("mic.fill"), 11, TextStyle::secondary));
    m_levelRow = m_microphone->addLabeledRow(QStringLiteral("Input level"), levelBox);

    m_mute = addSection(
        QStringLiteral("Mute"),
        QStringLiteral("Mutes every microphone, not just the current one, and puts each back as it "
                       "was. This isn't a privacy lock: Siri, voice-processing audio and some apps "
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

    connect(&m_mic, &MicrophoneTools::changed, this, &OutputMicSettings::refresh);
    m_mic.refresh();
    refresh();
}

void OutputMicSettings::refresh() {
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

}  // namespace quillmar

#include "Features/Mixer/OutputMicSettings.h"

#include "Base/Shortcut.h"
#include "Core/FeatureStore.h"
#include "Core/Format.h"
#include "Design/PopUpButton.h"
#include "Design/RowLabel.h"
#include "Design/ShortcutRecorder.h"
#include "Design/SymbolView.h"
#include "Design/Symbols.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/Mixer/LevelMeterView.h"
#include "Features/Mixer/MixerSettingsRows.h"
#include "Features/Sound/AudioDeviceInfo.h"
#include "Features/Sound/MicrophoneTools.h"
#include "Features/Sound/OutputSwitcher.h"
#include "Settings/FeatureToggleRow.h"
#include "Settings/SettingsEnvironment.h"

#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMenu>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quillmar {

using MixerSettingsRows::clearLayout;
using MixerSettingsRows::featureOn;
using MixerSettingsRows::iconButton;
using MixerSettingsRows::listRow;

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
    m_addOutput = new PopUpButton(QStringLiteral("Add an output"));
    m_addOutput->setObjectName(QStringLiteral("output.add"));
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
    m_current = new PopUpButton;
    m_current->setObjectName(QStringLiteral("mic.current"));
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

}  // namespace quillmar

#include "Features/CommandBar/Radial/RadialSettingsPage.h"

#include "Core/FloatingPanel.h"
#include "Core/HUD.h"
#include "Design/ShortcutRecorder.h"
#include "Design/Theme.h"
#include "Features/CommandBar/CommandPreferences.h"
#include "Features/CommandBar/Radial/RadialItem.h"
#include "Features/CommandBar/Radial/RadialMenuController.h"
#include "Features/CommandBar/Radial/RadialStore.h"
#include "Features/CommandBar/Radial/RadialWheel.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"
#include "Settings/SettingsEnvironment.h"
#include "Settings/SettingsForm.h"
#include "Settings/SettingsInspector.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace quillmar {

namespace {
const QStringList kModeLabels{u"Hold or press"_s, u"Press to open"_s, u"Hold to open"_s};
const std::vector<RadialMode> kModes{RadialMode::adaptive, RadialMode::press, RadialMode::hold};
const QStringList kSizes{u"compact"_s, u"regular"_s, u"large"_s};
constexpr double kPreviewRadius = 136;
}  // namespace

RadialSettingsPage::RadialSettingsPage(QWidget* parent)
    : RadialSettingsPage(RadialStore::shared(), CommandPreferences::shared(), parent) {}

RadialSettingsPage::RadialSettingsPage(RadialStore& store, CommandPreferences& prefs, QWidget* parent)
    : SettingsForm(parent), m_store(store), m_prefs(prefs) {
    setObjectName(u"radialSettings"_s);
    chooseApp = [] {
        return RadialSliceEditor::choose(
            RadialSlice::Kind::app, u"Make wheel"_s,
            u"Choose the app this wheel is for. It starts as a copy of the default wheel."_s);
    };
    confirm = [](const QString& title, const QString& message, const QString& action) {
        return confirmDestructive(title, message, action);
    };

    // Shortcut and behaviour.
    const RadialMode mode = RadialModes::fromRaw(m_prefs.radialMode.get());
    m_shortcutSection = addSection({}, footer(mode));
    m_shortcutSection->addLabeledRow(
        u"Open the radial menu"_s,
        shortcutRecorder(SettingsEnvironment::current(), ShortcutAction::radialMenu));
    const int modeIndex = int(std::find(kModes.begin(), kModes.end(), mode) - kModes.begin());
    QComboBox* modes =
        m_shortcutSection->addPicker(u"Shortcut behavior"_s, kModeLabels, modeIndex, [this](int i) {
            if (i < 0 || size_t(i) >= kModes.size()) return;
            m_prefs.radialMode.set(RadialModes::rawValue(kModes[size_t(i)]));
            m_shortcutSection->setFooter(footer(kModes[size_t(i)]));
        });
    modes->setObjectName(u"radialMode"_s);
    QComboBox* where = m_shortcutSection->addPicker(
        u"Open the wheel"_s, {u"At the pointer"_s, u"In the middle of the screen"_s},
        m_prefs.radialAtPointer.get() ? 0 : 1, [this](int i) { m_prefs.radialAtPointer.set(i == 0); });
    where->setObjectName(u"radialPlace"_s);
    auto* sizes = new SegmentedPicker({u"Compact"_s, u"Regular"_s, u"Large"_s});
    sizes->setObjectName(u"radialSize"_s);
    const qsizetype sizeIndex = kSizes.indexOf(m_prefs.radialSize.get());
    sizes->setCurrent(sizeIndex < 0 ? 1 : int(sizeIndex));
    connect(sizes, &SegmentedPicker::currentChanged, this, [this](int i) {
        if (i >= 0 && i < kSizes.size()) m_prefs.radialSize.set(kSizes[i]);
    });
    m_shortcutSection->addLabeledRow(u"Size"_s, sizes);

    // Wheels.
    FormSection* wheels =
        addSection(u"Wheels"_s, u"A wheel for an app replaces the default one while that app is in front."_s);
    m_wheels = new QComboBox;
    m_wheels->setObjectName(u"wheelPicker"_s);
    m_wheels->setMinimumWidth(200);
    connect(m_wheels, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && size_t(index) < m_store.profiles().size())
            choose(m_store.profiles()[size_t(index)].id);
    });
    wheels->addLabeledRow(u"Wheel"_s, m_wheels);
    m_name = new QLineEdit;
    m_name->setObjectName(u"wheelName"_s);
    m_name->setMinimumWidth(200);
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (auto shown = shownProfile()) {
            shown->name = text;
            m_store.update(*shown);
        }
    });
    m_nameRow = wheels->addLabeledRow(u"Name"_s, m_name);
    m_apps = new QWidget;
    m_apps->setObjectName(u"wheelApps"_s);
    auto* appsLayout = new QHBoxLayout(m_apps);
    appsLayout->setContentsMargins(0, 0, 0, 0);
    appsLayout->setSpacing(6);
    m_appsRow = wheels->addLabeledRow(u"Used while in front"_s, m_apps);
    auto* buttons = new QWidget;
    auto* buttonsLayout = new QHBoxLayout(buttons);
    buttonsLayout->setContentsMargins(0, 0, 0, 0);
    auto* add = new QPushButton(u"Add a wheel for an app…"_s, buttons);
    add->setObjectName(u"addWheel"_s);
    connect(add, &QPushButton::clicked, this, &RadialSettingsPage::addProfile);
    m_delete = new QPushButton(u"Delete wheel…"_s, buttons);
    m_delete->setObjectName(u"deleteWheel"_s);
    connect(m_delete, &QPushButton::clicked, this, &RadialSettingsPage::deleteShown);
    buttonsLayout->addWidget(add);
    buttonsLayout->addStretch(1);
    buttonsLayout->addWidget(m_delete);
    wheels->addRow(buttons);

    // Preview.
    m_previewSection = addSection();
    m_preview = new RadialWheel;
    m_preview->setObjectName(u"radialPreview"_s);
    m_preview->setOuterRadius(kPreviewRadius);
    m_preview->setMinimumHeight(int(2 * kPreviewRadius) + 28);
    m_preview->setContentsMargins(0, 12, 0, 12);
    m_previewSection->addRow(m_preview);

    // Slices.
    m_slicesSection =
        addSection(u"Slices"_s,
                   u"Slice 1 sits at the top; the rest follow clockwise. Slices whose feature is "
                   u"off, or whose file is gone, are hidden from the wheel."_s);
    m_slices = new RadialSliceList({}, 0);
    m_slices->onChange = [this](const std::vector<RadialSlice>& slices) {
        if (auto shown = shownProfile()) {
            shown->slices = slices;
            m_store.update(*shown);
        }
    };
    m_slicesSection->addRow(m_slices);

    connect(&m_store, &RadialStore::profilesChanged, this, &RadialSettingsPage::render);
    render();
}

QString RadialSettingsPage::footer(RadialMode mode) {
    QString first;
    switch (mode) {
        case RadialMode::adaptive:
            first =
                u"Hold the shortcut, point at a slice and let go. A quick press keeps the wheel open so you can click."_s;
            break;
        case RadialMode::press:
            first = u"The wheel stays open until you click a slice, press a number or press Esc."_s;
            break;
        case RadialMode::hold:
            first = u"The wheel is there only while you hold the shortcut. Let go over a slice to run it."_s;
            break;
    }
    // The shortcut's modifiers as this keyboard names them.
    return first +
           u" Holding works with shortcuts that use Super, Alt, Ctrl or Shift; others open the wheel for clicking."_s;
}

QString RadialSettingsPage::label(const RadialProfile& profile) {
    return profile.bundleIDs.isEmpty() ? profile.name + u" (any app)"_s : profile.name;
}

std::optional<RadialProfile> RadialSettingsPage::shownProfile() const {
    const auto& profiles = m_store.profiles();
    if (m_profileID)
        for (const RadialProfile& p : profiles)
            if (p.id == *m_profileID) return p;
    if (profiles.empty()) return std::nullopt;
    return profiles.front();
}

void RadialSettingsPage::choose(const QUuid& id) {
    m_profileID = id;
    render();
}

void RadialSettingsPage::addProfile() {
    const auto path = chooseApp ? chooseApp() : std::nullopt;
    if (!path) return;
    const auto profile = m_store.addProfile(*path);
    if (!profile) {
        HUD::show(u"That app can't have a wheel"_s, u"exclamationmark.triangle"_s);
        return;
    }
    choose(profile->id);
}

void RadialSettingsPage::deleteShown() {
    const auto shown = shownProfile();
    if (!shown || m_store.profiles().empty() || shown->id == m_store.profiles().front().id) return;
    const QString title = u"Delete the “"_s + shown->name + u"” wheel?"_s;
    if (!confirm || !confirm(title, u"That app will use the default wheel again."_s, u"Delete"_s)) return;
    m_store.remove(shown->id);
    if (m_store.profiles().empty())
        m_profileID.reset();
    else
        m_profileID = m_store.profiles().front().id;
    render();
}

void RadialSettingsPage::render() {
    const auto& profiles = m_store.profiles();
    const auto shown = shownProfile();
    {
        QSignalBlocker block(m_wheels);
        m_wheels->clear();
        for (const RadialProfile& p : profiles) m_wheels->addItem(label(p), p.id);
        if (shown) m_wheels->setCurrentIndex(m_wheels->findData(shown->id));
    }
    m_nameRow->setVisible(shown.has_value());
    if (shown && m_name->text() != shown->name) m_name->setText(shown->name);

    // The applications the wheel serves: icon and name, or the bare identifier.
    while (QLayoutItem* item = m_apps->layout()->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();  // gone from the layout now, deleted once its events are done
            w->deleteLater();
        }
        delete item;
    }
    const bool hasApps = shown && !shown->bundleIDs.isEmpty();
    m_appsRow->setVisible(hasApps);
    if (hasApps) {
        const auto workspace = Platform::services().workspace;
        for (const QString& id : shown->bundleIDs) {
            const auto installed = workspace ? workspace->installedApplication(id) : std::nullopt;
            if (installed && !installed->icon.isNull()) {
                auto* icon = new QLabel(m_apps);
                icon->setPixmap(installed->icon.pixmap(18, 18));
                icon->setFixedSize(18, 18);
                m_apps->layout()->addWidget(icon);
            }
            QString name = installed ? installed->name : id;
            name.remove(u".app"_s);
            auto* text = new QLabel(name, m_apps);
            QPalette pal = text->palette();
            pal.setColor(QPalette::WindowText, Theme::secondaryLabel());
            text->setPalette(pal);
            m_apps->layout()->addWidget(text);
        }
    }
    m_delete->setVisible(shown && !profiles.empty() && shown->id != profiles.front().id);

    m_previewSection->setVisible(shown.has_value());
    m_slicesSection->setVisible(shown.has_value());
    if (shown) {
        m_preview->setItems(RadialItem::resolveAll(shown->slices, 0));
        m_preview->setHighlighted(std::nullopt);
        m_preview->setCenterTitle(shown->name, QString::number(shown->slices.size()) + u" of 8"_s);
        m_preview->setShowsBack(false);
        m_slices->setSlices(shown->slices);
    }
}

}  // namespace quillmar

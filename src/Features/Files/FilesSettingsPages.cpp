#include "Features/Files/FilesSettingsPages.h"

#include "Core/Permissions.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/Files/DiskImages/DiskImageInstaller.h"
#include "Features/Files/FilesPreferences.h"
#include "Features/Files/Finder/FinderBridge.h"
#include "Features/Files/Finder/FinderShortcuts.h"
#include "Settings/FeatureToggleRow.h"
#include "Settings/SettingsBinding.h"

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quillmar {

namespace {

/// A toggle's label: the title with its keys in a small cap, the detail beneath.
QWidget* shortcutLabel(const QString& title, const QString& keys, const QString& detail) {
    auto* label = new QWidget;
    auto* column = new QVBoxLayout(label);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    top->addWidget(new TextLabel(title, FormSection::titleFont(), TextStyle::primary));
    auto* cap = new QLabel(keys);
    cap->setObjectName(u"keyCap"_s);
    QFont font = Theme::font(11, QFont::DemiBold);
    cap->setFont(font);
    cap->setStyleSheet(
        u"QLabel { padding: 1px 6px; border-radius: 5px; background: rgba(127,127,127,0.14); }"_s);
    top->addWidget(cap);
    top->addStretch(1);
    column->addLayout(top);
    // Wrapping text that asks for one line at least: a plain wrapped label would reserve the
    // height of a very narrow column and leave the page scrolling into empty space.
    column->addWidget(new WrappingLabel(detail, Theme::rowSubtitle(), TextStyle::secondary));
    return label;
}

/// A row of a label on the left and a switch bound to `setting` on the right.
SwitchButton* labelledToggle(FormSection* section, QWidget* label, Setting<bool>& setting) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->addWidget(label, 1);
    auto* toggle = new SwitchButton;
    layout->addWidget(toggle, 0, Qt::AlignVCenter);
    bindSwitch(toggle, setting);
    section->addRow(row);
    return toggle;
}

QString managerNote(const FinderBridge::FileManager& m) {
    QString note = u"Cuts, pastes and renames files itself."_s;
    if (m.pastesImages) return note + u" It pastes images as files too, so Quillmar leaves it alone."_s;
    if (m.fullPathSetting.isEmpty())
        return note + u" It shows only the folder's name in its title, so images can't be pasted into it."_s;
    return note + u" Quillmar adds pasting images once it shows the full path in its title ("_s +
           m.fullPathSetting + u")."_s;
}

}  // namespace

FinderShortcutsSettingsPage::FinderShortcutsSettingsPage(FinderShortcuts& finder, FilesPreferences& prefs,
                                                         QWidget* parent)
    : SettingsForm(parent) {
    setObjectName(u"finderSettings"_s);
    auto* first = new FeatureSwitchSection(FeatureID::finderShortcuts, PermissionKind::accessibility);
    QString footer =
        u"These shortcuts work only while a file manager is in front, and never while you're "
        u"renaming or typing in one of its fields."_s;
    if (const QString why = finder.unavailableReason(); !why.isEmpty()) footer = why + u' ' + footer;
    first->setFooter(footer);
    addWidget(first);

    FormSection* keys =
        addSection(u"Shortcuts"_s,
                   u"On many laptops the top row controls brightness and sound. To use F2 for renaming, "
                   u"hold Fn, or lock the function keys (often Fn+Esc)."_s);
    auto* cut = shortcutLabel(u"Cut and paste files"_s, u"Ctrl+X  Ctrl+V"_s,
                              u"Every file manager here marks files with Ctrl+X and moves them with Ctrl+V "
                              u"itself, so Quillmar leaves these keys to it. Ctrl+C still copies."_s);
    cut->setObjectName(u"finderCutPasteNote"_s);
    keys->addRow(cut);
    QPointer<FinderShortcuts> f(&finder);
    auto* renameLabel =
        shortcutLabel(u"Rename the selection"_s, FilesPreferences::renameLabel(prefs.finderRenameKey),
                      u"Starts renaming, like pressing F2. F2 itself renames in every file "
                      u"manager; another key here is turned into F2."_s);
    labelledToggle(keys, renameLabel, prefs.finderRename)->setObjectName(u"finderRename"_s);
    QStringList labels;
    int current = -1;
    for (const auto& [code, label] : FilesPreferences::renameKeys()) {
        if (code == prefs.finderRenameKey.get()) current = int(labels.size());
        labels << label;
    }
    Setting<qint64>* renameKey = &prefs.finderRenameKey;
    auto* cap = renameLabel->findChild<QLabel*>(u"keyCap"_s);
    QComboBox* picker = keys->addPicker(u"Rename key"_s, labels, current, [renameKey, f, cap](int index) {
        const auto& all = FilesPreferences::renameKeys();
        if (index < 0 || index >= int(all.size())) return;
        renameKey->set(all[size_t(index)].first);
        cap->setText(all[size_t(index)].second);
        if (f) f->refresh();
    });
    picker->setObjectName(u"finderRenameKey"_s);
    QWidget* pickerRow = picker->parentWidget();
    pickerRow->setVisible(prefs.finderRename.get());
    Setting<bool>* rename = &prefs.finderRename;
    connect(rename, &SettingSignals::changed, pickerRow, [pickerRow, rename, f] {
        pickerRow->setVisible(rename->get());
        if (f) f->refresh();
    });
    labelledToggle(
        keys,
        shortcutLabel(u"Paste images as files"_s, u"Ctrl+V"_s,
                      u"With an image on the clipboard, Ctrl+V saves it as a PNG named with the date "
                      u"and time."_s),
        prefs.finderPasteImages)
        ->setObjectName(u"finderPasteImages"_s);
    connect(&prefs.finderPasteImages, &SettingSignals::changed, this, [f] {
        if (f) f->refresh();
    });

    FormSection* managers = addSection(u"File managers"_s);
    for (const FinderBridge::FileManager& m : FinderBridge::known()) {
        auto* note = new WrappingLabel(managerNote(m), Theme::rowSubtitle(), TextStyle::secondary);
        note->setMinimumWidth(260);
        managers->addLabeledRow(m.name, note);
    }
}

DiskImageSettingsPage::DiskImageSettingsPage(DiskImageInstaller& installer, FilesPreferences& prefs,
                                             QWidget* parent)
    : SettingsForm(parent) {
    setObjectName(u"diskImageSettings"_s);
    auto* first = new FeatureSwitchSection(FeatureID::diskImageInstaller, std::nullopt);
    if (const QString why = installer.unavailableReason(); !why.isEmpty()) first->setFooter(why);
    addWidget(first);

    FormSection* installing =
        addSection(u"Installing"_s,
                   u"When a disk image with one app in it opens, Quillmar offers to copy the app to "
                   u"Applications and eject "
                   u"the image. An installer package opens in your software installer. An app that's already "
                   u"installed is "
                   u"replaced only after you confirm, and the old copy goes to the Trash."_s);
    bindSwitch(
        installing->addToggle(u"Offer to install when a disk image opens"_s, prefs.dmgOfferAutomatically, {}),
        prefs.dmgOfferAutomatically);
    FilesPreferences* p = &prefs;
    QComboBox* location = installing->addPicker(
        u"Install into"_s, {u"Applications"_s, u"Applications in your home folder"_s},
        prefs.dmgInstallLocation() == FilesPreferences::InstallLocation::currentUser ? 1 : 0, [p](int index) {
            p->setDmgInstallLocation(index == 1 ? FilesPreferences::InstallLocation::currentUser
                                                : FilesPreferences::InstallLocation::allUsers);
        });
    location->setObjectName(u"dmgLocation"_s);
    location->setItemData(0, FilesPreferences::folder(FilesPreferences::InstallLocation::allUsers),
                          Qt::ToolTipRole);
    location->setItemData(1, FilesPreferences::folder(FilesPreferences::InstallLocation::currentUser),
                          Qt::ToolTipRole);
    bindSwitch(installing->addToggle(u"Move the disk image to the Trash after installing"_s,
                                     prefs.dmgTrashImage, {}),
               prefs.dmgTrashImage);
    bindSwitch(installing->addToggle(u"Open the app after installing"_s, prefs.dmgOpenAfterInstall, {}),
               prefs.dmgOpenAfterInstall);

    FormSection* actions = addSection();
    auto* note =
        new TextLabel(u"Apps are copied as they are: nothing on the disk image runs while it's installed."_s,
                      Theme::rowSubtitle(), TextStyle::secondary);
    note->setMaxLines(0);
    actions->addRow(note);
    auto* choose = new QPushButton(u"Install from a disk image\u2026"_s);
    choose->setObjectName(u"dmgChoose"_s);
    QPointer<DiskImageInstaller> i(&installer);
    connect(choose, &QPushButton::clicked, choose, [i] {
        if (i) i->chooseImage();
    });
    actions->addRow(choose);
}

}  // namespace quillmar

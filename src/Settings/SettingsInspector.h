#pragma once

#include "Core/FeatureID.h"
#include "Settings/SettingsAppEntry.h"
#include "Settings/SettingsEnvironment.h"

#include <QAbstractButton>
#include <QWidget>
#include <optional>

class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace quillmar {

class IconTile;
class SwitchButton;
class TextLabel;
enum class PermissionKind;

/// The inspector's top: a large tile, the title, an optional subtitle and
/// detail view, and an accessory at the trailing edge.
class SettingsInspectorHeader : public QWidget {
    Q_OBJECT
public:
    SettingsInspectorHeader(const QString& symbol, const QString& title, const QString& subtitle, bool isOn,
                            QWidget* detail = nullptr, QWidget* accessory = nullptr,
                            QWidget* parent = nullptr);
    void setOn(bool on);
    QString title() const;

private:
    IconTile* m_tile;
    TextLabel* m_title;
};

/// A centred note in the inspector (a feature that is off, nothing to set up).
class SettingsInspectorNote : public QWidget {
    Q_OBJECT
public:
    SettingsInspectorNote(const QString& symbol, const QString& title, const QString& message,
                          QWidget* parent = nullptr);
    QString title() const;
    QString message() const;

private:
    TextLabel* m_title;
    TextLabel* m_message;
};

/// Two labelled segments, one selected; the feature inspector's tab picker.
class SegmentedPicker : public QWidget {
    Q_OBJECT
public:
    SegmentedPicker(const QStringList& labels, QWidget* parent = nullptr);
    int current() const { return m_current; }
    void setCurrent(int index);
    QSize sizeHint() const override;

Q_SIGNALS:
    void currentChanged(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QStringList m_labels;
    int m_current = 0;
};

/// One feature: its switch, a note for the first missing permission, and its
/// options and shortcuts on two tabs.
class SettingsFeatureInspector : public QWidget {
    Q_OBJECT
public:
    enum class Tab { options, shortcuts };

    explicit SettingsFeatureInspector(FeatureID feature, QWidget* parent = nullptr);

    FeatureID feature() const { return m_feature; }
    Tab tab() const { return m_tab; }
    void setTab(Tab tab);
    /// Null for a feature without shortcut actions.
    SegmentedPicker* tabPicker() const { return m_picker; }
    SwitchButton* toggle() const { return m_toggle; }
    /// The "Needs …" button, visible only while a permission is missing.
    QPushButton* permissionNote() const { return m_note; }
    /// What the options tab shows now: a note or the feature's settings.
    QWidget* optionsContent() const { return m_options; }

private:
    void refreshHeader();
    void rebuildOptions();

    FeatureID m_feature;
    SettingsEnvironment m_env;
    Tab m_tab = Tab::options;
    SettingsInspectorHeader* m_header;
    SwitchButton* m_toggle;
    QPushButton* m_note;
    SegmentedPicker* m_picker = nullptr;
    QStackedWidget* m_stack;
    QWidget* m_optionsHolder;
    QWidget* m_options = nullptr;
    std::optional<PermissionKind> m_missing;
    bool m_builtOn = false;
    QString m_builtReason;
};

/// One entry of the application list: its header and its page.
class SettingsAppInspector : public QWidget {
    Q_OBJECT
public:
    explicit SettingsAppInspector(const SettingsAppEntry& entry, QWidget* parent = nullptr);
    const SettingsAppEntry& entry() const { return m_entry; }
    QWidget* content() const { return m_content; }

private:
    SettingsAppEntry m_entry;
    QWidget* m_content;
};

/// Builds the page of an application entry (an empty view for a module page
/// that no module has).
QWidget* buildAppEntryContent(const SettingsAppEntry& entry, const SettingsEnvironment& env);

}  // namespace quillmar

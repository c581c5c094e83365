#pragma once

#include "Features/Tools/Backup/SettingsBackup.h"
#include "Settings/SettingsForm.h"

#include <memory>

namespace quillmar {

class DefaultsStore;
class ScratchpadStore;
template <typename T>
class Setting;

/// The backup page: export the settings (with or without snippets and notes),
/// choose a backup and preview section by section what a restore changes,
/// then restore and relaunch.
class BackupSettingsPage : public SettingsForm {
    Q_OBJECT
public:
    explicit BackupSettingsPage(QWidget* parent = nullptr);
    ~BackupSettingsPage() override;

    /// Shows a chosen backup's preview, or the reason it cannot be used.
    void showChoice(const std::variant<SettingsBackup::Backup, SettingsBackup::ReadError>& result,
                    const QString& fileName);
    /// "set to …", "old → new" or "back to default".
    static QString describe(const SettingsBackup::Change& change);
    /// "1 change" or "3 changes".
    static QString countText(size_t count);

private:
    void rebuildPending();
    /// One disclosure group of the preview: its title and count, then a row per change.
    void addGroup(const QString& title, const QString& count,
                  const std::vector<const SettingsBackup::Change*>& list);

    DefaultsStore& m_store;
    ScratchpadStore* m_notes;
    std::unique_ptr<Setting<bool>> m_includeSnippets;
    std::unique_ptr<Setting<bool>> m_includeNotes;
    std::optional<SettingsBackup::Backup> m_pending;
    QString m_pendingName;
    std::vector<SettingsBackup::Change> m_changes;
    /// Previewed values a restore leaves out: key → why.
    QHash<QString, QString> m_skipped;
    /// The changes a restore makes: those not left out.
    size_t m_applied = 0;
    bool m_restoreNotes = false;
    FormSection* m_restore = nullptr;
    QWidget* m_error = nullptr;
    FormSection* m_preview = nullptr;
};

}  // namespace quillmar

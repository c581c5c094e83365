#pragma once

#include "Core/DefaultsStore.h"

#include <QObject>
#include <QPointer>
#include <set>

class QMessageBox;

namespace quillmar {

/// Tells the user, once per kind of trouble and in a window of its own, when the
/// settings file could not be read (and where the old one is kept), when values
/// were set aside, or when changes cannot be saved. Without it such trouble
/// would only reach the log while the user wonders why settings reset or vanish.
class SettingsFileNotice : public QObject {
    Q_OBJECT
public:
    /// Watches `store` and tells at once about what happened while it loaded.
    explicit SettingsFileNotice(DefaultsStore& store, QObject* parent = nullptr);
    ~SettingsFileNotice() override;

    /// The headline and the explanation of a problem, as shown.
    static QString title(const DefaultsStore::Problem& problem);
    static QString message(const DefaultsStore::Problem& problem);

    /// The notice on screen, if any.
    QMessageBox* box() const;

private:
    void tell(const DefaultsStore::Problem& problem);

    std::set<DefaultsStore::Problem::Kind> m_told;
    QPointer<QMessageBox> m_box;
};

}  // namespace quillmar

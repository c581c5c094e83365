#pragma once

#include "Design/PopUpButton.h"

#include <QIcon>
#include <QSet>
#include <QString>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

namespace quillmar {

/// The display name and icon of an application known by its identifier, for the
/// settings pages' application lists. Both are cached for the life of the process;
/// a missing icon is not, so that an application installed later shows its own.
/// Main thread.
class AppIdentity {
public:
    /// A running instance's name, else the installed application's, else the identifier.
    static QString name(const QString& bundleID);
    /// The installed application's icon at `size` points; null when none is installed.
    static QIcon icon(const QString& bundleID, int size);
};

/// One row of an application list: icon, name, the caller's own control and a
/// remove button.
class AppListRow : public QWidget {
    Q_OBJECT
public:
    AppListRow(const QString& bundleID, std::function<void()> onRemove, QWidget* accessory = nullptr,
               QWidget* parent = nullptr);
    const QString& bundleID() const { return m_bundleID; }

private:
    QString m_bundleID;
};

/// A pull-down button that offers the running applications (those not in `excluding`)
/// and a file chooser for installed applications, and hands each chosen identifier to
/// `onAdd`.
class AddAppMenu : public PopUpButton {
    Q_OBJECT
public:
    AddAppMenu(const QString& title, QSet<QString> excluding, std::function<void(const QString&)> onAdd,
               QWidget* parent = nullptr);
    /// The running applications the menu offers now, in its order: (name, identifier).
    std::vector<std::pair<QString, QString>> offered() const;
    /// Adds what the file chooser returned: desktop entry files, by their identifiers.
    void addChosen(const QStringList& files);

private:
    void rebuild();
    QSet<QString> m_excluding;
    std::function<void(const QString&)> m_onAdd;
};

/// The rows of a list of applications kept by identifier: each application once with
/// its remove button (which takes out every copy of it), then an "Add app…" menu named
/// `addName` of the applications not on the list, in order, for the caller to add and
/// later replace. The list is read afresh through `read` at every edit.
std::vector<QWidget*> appListRows(const std::function<QStringList()>& read,
                                  const std::function<void(const QStringList&)>& write,
                                  const QString& addName);

}  // namespace quillmar

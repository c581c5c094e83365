#include "Features/QuitApps/AppIdentity.h"

#include "Design/FileDialogs.h"
#include "Design/SymbolIcons.h"
#include "Design/Symbols.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

QHash<QString, QString>& identityNames() {
    static QHash<QString, QString> names;
    return names;
}

QHash<QString, QIcon>& identityIcons() {
    static QHash<QString, QIcon> icons;
    return icons;
}

}  // namespace

QString AppIdentity::name(const QString& bundleID) {
    auto& names = identityNames();
    if (auto it = names.constFind(bundleID); it != names.constEnd()) return *it;
    const auto& ws = Platform::services().workspace;
    QString found;
    for (const Platform::AppRef& app : ws->runningApplications())
        if (app && app->bundleIdentifier() == bundleID) {
            found = app->localizedName();
            break;
        }
    if (found.isEmpty())
        if (auto installed = ws->installedApplication(bundleID)) found = installed->name;
    if (found.isEmpty()) found = bundleID;
    names.insert(bundleID, found);
    return found;
}

QIcon AppIdentity::icon(const QString& bundleID, int size) {
    const QString key = bundleID + u"@"_s + QString::number(double(size), 'f', 1);
    auto& icons = identityIcons();
    if (auto it = icons.constFind(key); it != icons.constEnd()) return *it;
    const auto installed = Platform::services().workspace->installedApplication(bundleID);
    if (!installed || installed->icon.isNull()) return {};
    const QIcon sized(installed->icon.pixmap(size, size));
    icons.insert(key, sized);
    return sized;
}

AppListRow::AppListRow(const QString& bundleID, std::function<void()> onRemove, QWidget* accessory,
                       QWidget* parent)
    : QWidget(parent), m_bundleID(bundleID) {
    setObjectName(u"appListRow"_s);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(8);
    auto* icon = new QLabel;
    icon->setObjectName(u"appIcon"_s);
    icon->setFixedSize(20, 20);
    const QIcon appIcon = AppIdentity::icon(bundleID, 20);
    icon->setPixmap(appIcon.isNull()
                        ? Symbols::icon(u"app.dashed"_s, 20, Theme::secondaryLabel()).pixmap(20, 20)
                        : appIcon.pixmap(20, 20));
    layout->addWidget(icon);
    auto* name = new TextLabel(AppIdentity::name(bundleID), Theme::font(13), TextStyle::primary);
    name->setObjectName(u"appName"_s);
    layout->addWidget(name, 1);
    if (accessory) layout->addWidget(accessory);
    auto* remove = new QToolButton;
    remove->setObjectName(u"removeApp"_s);
    remove->setAutoRaise(true);
    Symbols::setIcon(remove, u"minus.circle"_s, 16, TextStyle::secondary);
    remove->setToolTip(u"Remove "_s + AppIdentity::name(bundleID));
    connect(remove, &QToolButton::clicked, this, [onRemove = std::move(onRemove)] {
        if (onRemove) onRemove();
    });
    layout->addWidget(remove);
}

AddAppMenu::AddAppMenu(const QString& title, QSet<QString> excluding,
                       std::function<void(const QString&)> onAdd, QWidget* parent)
    : PopUpButton(title, parent), m_excluding(std::move(excluding)), m_onAdd(std::move(onAdd)) {
    setObjectName(u"addAppMenu"_s);
    auto* menu = new QMenu(this);
    setMenu(menu);
    connect(menu, &QMenu::aboutToShow, this, [this] { rebuild(); });
}

std::vector<std::pair<QString, QString>> AddAppMenu::offered() const {
    const auto& ws = Platform::services().workspace;
    std::vector<Platform::AppRef> apps;
    for (const auto& app : ws->runningApplications())
        if (app && app->activationPolicy() == Platform::ActivationPolicy::regular &&
            !app->bundleIdentifier().isEmpty() && !m_excluding.contains(app->bundleIdentifier()) &&
            app->processIdentifier() != ws->currentProcessIdentifier())
            apps.push_back(app);
    std::stable_sort(apps.begin(), apps.end(), [](const auto& a, const auto& b) {
        return QString::localeAwareCompare(a->localizedName().toLower(), b->localizedName().toLower()) < 0;
    });
    std::vector<std::pair<QString, QString>> out;
    for (const auto& app : apps) out.emplace_back(app->localizedName(), app->bundleIdentifier());
    return out;
}

void AddAppMenu::rebuild() {
    QMenu* m = menu();
    m->clear();
    const auto apps = offered();
    if (!apps.empty()) {
        m->addSection(u"Open apps"_s);
        for (const auto& [name, id] : apps) {
            const QIcon icon = AppIdentity::icon(id, 16);
            m->addAction(icon, name.isEmpty() ? (icon.isNull() ? u"App"_s : id) : name, this,
                         [this, id = id] {
                             if (m_onAdd) m_onAdd(id);
                         });
        }
        m->addSeparator();
    }
    m->addAction(u"Choose from Applications\u2026"_s, this, [this] {
        FilesDialog dialog(this, text(), u"/usr/share/applications"_s, u"Applications (*.desktop)"_s);
        if (dialog.exec() == QDialog::Accepted) addChosen(dialog.chosenFiles());
    });
}

void AddAppMenu::addChosen(const QStringList& files) {
    for (const QString& file : files) {
        const QFileInfo info(file);
        if (info.suffix() != u"desktop"_s) continue;
        const QString id = info.completeBaseName();
        if (id.isEmpty() || m_excluding.contains(id)) continue;
        if (m_onAdd) m_onAdd(id);
    }
}

std::vector<QWidget*> appListRows(const std::function<QStringList()>& read,
                                  const std::function<void(const QStringList&)>& write,
                                  const QString& addName) {
    std::vector<QWidget*> rows;
    QSet<QString> shown;
    for (const QString& id : read()) {
        if (shown.contains(id)) continue;
        shown.insert(id);
        rows.push_back(new AppListRow(id, [read, write, id] {
            QStringList list = read();
            list.removeAll(id);
            write(list);
        }));
    }
    auto* add = new AddAppMenu(u"Add app\u2026"_s, shown, [read, write](const QString& id) {
        QStringList list = read();
        if (list.contains(id)) return;
        list << id;
        write(list);
    });
    add->setObjectName(addName);
    rows.push_back(add);
    return rows;
}

}  // namespace quillmar

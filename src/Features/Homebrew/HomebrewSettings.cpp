#include "Features/Homebrew/HomebrewSettings.h"

#include "Core/WindowRouter.h"
#include "Design/BoxLayout.h"
#include "Design/TextLabel.h"
#include "Features/AppUpdates/Shared/AppVersion.h"
#include "Features/AppUpdates/Shared/AppsPreferences.h"
#include "Features/Homebrew/Homebrew.h"
#include "Settings/SettingsForm.h"

#include <QDir>
#include <QHash>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmar {

QWidget* makeHomebrewSettings(Homebrew& brew) {
    auto& prefs = AppsPreferences::shared();
    auto* page = new QWidget;
    auto* layout = boxLayout<QVBoxLayout>(page, {}, 20);
    // Shown with brew found but its version unknown: read it (and the lists) now.
    if (brew.brewPath() && !brew.version()) brew.refresh();

    auto* first = new FormSection;
    auto* status = new QWidget;
    auto* row = new QHBoxLayout(status);
    row->setContentsMargins(0, 0, 0, 0);
    auto* text = new TextLabel({}, Theme::rowSubtitle(), TextStyle::secondary);
    text->setObjectName(QStringLiteral("brewStatus"));
    row->addWidget(text);
    auto* button = new QPushButton;
    button->setObjectName(QStringLiteral("brewAction"));
    row->addWidget(button);
    first->addLabeledRow(QStringLiteral("Homebrew"), status);
    auto* location = new TextLabel({}, Theme::rowSubtitle(), TextStyle::secondary);
    location->setObjectName(QStringLiteral("brewLocation"));
    QWidget* locationRow = first->addLabeledRow(QStringLiteral("Location"), location);
    const auto follow = [&brew, text, button, location, locationRow] {
        const bool found = brew.brewPath().has_value();
        text->setText(!found           ? QStringLiteral("Not installed")
                      : brew.version() ? QStringLiteral("Version ") + *brew.version()
                                       : *brew.brewPath());
        button->setText(found ? QStringLiteral("Open Homebrew") : QStringLiteral("Install…"));
        location->setText(brew.brewPath().value_or(QString()));
        locationRow->setVisible(found);
    };
    follow();
    QObject::connect(&brew, &Homebrew::changed, page, follow);
    QObject::connect(button, &QPushButton::clicked, page, [&brew] {
        if (brew.brewPath())
            WindowRouter::shared().open(WindowRouter::Destination::homebrew);
        else
            brew.installHomebrewInTerminal();
    });
    layout->addWidget(first);

    auto* updates =
        new FormSection(QStringLiteral("Updates"),
                        QStringLiteral("Some casks update themselves, so Homebrew skips them unless asked. "
                                       "Updating Homebrew first fetches the newest versions, which takes a "
                                       "little longer."));
    updates
        ->addToggle(QStringLiteral("Include apps that update themselves"), prefs.brewGreedy.get(),
                    [](bool on) { AppsPreferences::shared().brewGreedy.set(on); })
        ->setObjectName(QStringLiteral("greedy"));
    updates
        ->addToggle(QStringLiteral("Update Homebrew before upgrading"), prefs.brewUpdateFirst.get(),
                    [](bool on) { AppsPreferences::shared().brewUpdateFirst.set(on); })
        ->setObjectName(QStringLiteral("updateFirst"));
    layout->addWidget(updates);

    auto* passwords = new FormSection(QStringLiteral("Passwords and proxies"));
    passwords->addRow(new WrappingLabel(
        QStringLiteral(
            "Quillmar runs brew with your shell's proxy and Homebrew settings. Installers that need an "
            "administrator password can continue in a terminal, where brew asks for it; Quillmar never sees "
            "it."),
        Theme::rowSubtitle(), TextStyle::secondary));
    layout->addWidget(passwords);
    return page;
}

AppUpdates::PackageChannel homebrewChannel(Homebrew& brew) {
    AppUpdates::PackageChannel channel;
    channel.available = [&brew] { return brew.brewPath().has_value(); };
    channel.check = [&brew](const std::vector<InstalledBundle>& bundles, bool background,
                            std::function<void(std::optional<AppUpdates::PackageResult>)> done) {
        brew.loadInventory(
            background ? 120 : 0, &brew,
            [&brew, bundles, done](std::optional<Homebrew::Inventory> inventory) {
                if (!inventory) return done(std::nullopt);
                brew.loadOutdated(
                    true, &brew,
                    [inventory, bundles, done](std::optional<std::vector<Homebrew::Package>> outdated) {
                        if (!outdated) return done(std::nullopt);
                        done(brewUpdates({inventory->formulae, inventory->casks}, *outdated, bundles));
                    });
            });
    };
    channel.upgrade = [&brew](const std::vector<AppUpdate>& updates, std::function<void(bool)> done) {
        std::vector<Homebrew::Package> packages;
        for (const AppUpdate& u : updates)
            if (u.brewToken) {
                Homebrew::Package p;
                p.name = *u.brewToken;
                p.isCask = u.brewIsCask;
                p.displayName = u.name;
                packages.push_back(p);
            }
        return brew.upgrade(packages, true, std::move(done));
    };
    channel.operations = [&brew] {
        std::vector<ToolOperations::Operation> all;
        for (const auto& op : brew.operations()) all.push_back(Homebrew::barOperation(*op));
        return all;
    };
    channel.cancel = [&brew](quint64 id) { brew.cancel(brew.operationFor(id)); };
    channel.continueInTerminal = [&brew](quint64 id) { brew.continueInTerminal(brew.operationFor(id)); };
    channel.clearFinished = [&brew] { brew.clearFinished(); };
    channel.watch = [&brew](QObject* context, std::function<void()> changed) {
        QObject::connect(&brew, &Homebrew::changed, context, std::move(changed));
    };
    return channel;
}

AppUpdates::PackageResult brewUpdates(const BrewInstalled& installed,
                                      const std::vector<BrewPackage>& outdated,
                                      const std::vector<InstalledBundle>& bundles) {
    // The first of two packages of one name is the one the package manager means.
    const auto index = [](const std::vector<BrewPackage>& packages) {
        QHash<QString, const BrewPackage*> byName;
        for (const BrewPackage& p : packages)
            if (!byName.contains(p.name)) byName.insert(p.name, &p);
        return byName;
    };
    const QHash<QString, const BrewPackage*> casks = index(installed.casks);
    const QHash<QString, const BrewPackage*> formulae = index(installed.formulae);
    QHash<QString, const InstalledBundle*> bundleAt;
    for (const InstalledBundle& b : bundles) {
        const QString path = QDir::cleanPath(b.path);
        if (!bundleAt.contains(path)) bundleAt.insert(path, &b);
    }

    AppUpdates::PackageResult result;
    for (const BrewPackage& cask : installed.casks)
        for (const QString& path : cask.appPaths)
            if (bundleAt.contains(QDir::cleanPath(path))) result.managedPaths.insert(QDir::cleanPath(path));

    for (const BrewPackage& p : outdated) {
        // Pinned packages stay where the user holds them; a version that says nothing is no offer.
        if (!Homebrew::isOffer(p)) continue;
        const QString offered = AppVersion::normalize(p.latest.value_or(QString()));
        const BrewPackage* own = (p.isCask ? casks : formulae).value(p.name);
        AppUpdate u;
        u.availableVersion = offered;
        u.brewToken = p.name;
        u.brewIsCask = p.isCask;
        if (own) {
            u.pageURL = own->homepage;
            u.detail = own->summary;
        }
        const QString recorded = AppVersion::normalize(p.installed.value_or(QString()));
        // The package window's rule: a cask is an app unless its installed record says otherwise.
        // One that is not installed has nothing that says it is one.
        const bool app = own && own->isApp();
        if (app && !own->appPaths.isEmpty()) {
            const InstalledBundle* bundle = nullptr;
            for (const QString& path : own->appPaths)
                if ((bundle = bundleAt.value(QDir::cleanPath(path)))) break;
            // None of its applications is where it put them: the other sources answer for them.
            if (!bundle) continue;
            // An application that updated itself past the package manager's record, and is not
            // behind its catalogue, has nothing to take.
            if (!recorded.isEmpty() && AppVersion::compare(bundle->shortVersion, recorded) > 0 &&
                CatalogVersion::verdict(offered, bundle->shortVersion, bundle->build) !=
                    CatalogVersion::Verdict::newer)
                continue;
            // The application already has what is offered (or more): an update to the same version
            // is none. A build number alone is no version to compare an offer with.
            if (!bundle->shortVersion.isEmpty() &&
                !AppVersion::isUninformative(bundle->shortVersion, bundle->build) &&
                AppVersion::compare(offered, bundle->shortVersion) <= 0)
                continue;
            u.id = bundle->bundleID;
            u.name = bundle->name;
            u.source = UpdateSource::homebrew;
            u.installedVersion = bundle->shortVersion.isEmpty() ? bundle->build : bundle->shortVersion;
            u.appPath = QDir::cleanPath(bundle->path);
            u.bundleID = bundle->bundleID;
            if (own->autoUpdates) u.detail = QStringLiteral("Also updates itself");
        } else {
            if (!recorded.isEmpty() && AppVersion::compare(offered, recorded) <= 0) continue;
            u.id = p.id();
            u.name = p.isCask && own ? own->label() : p.name;
            // A cask whose record names no place for its application is still one: it is listed
            // with the apps, without an icon or a place to show.
            u.source = app ? UpdateSource::homebrew : UpdateSource::tools;
            u.installedVersion = recorded.isEmpty() ? QStringLiteral("?") : recorded;
            if (app && own && own->autoUpdates) u.detail = QStringLiteral("Also updates itself");
        }
        result.updates.push_back(std::move(u));
    }
    return result;
}

}  // namespace quillmar

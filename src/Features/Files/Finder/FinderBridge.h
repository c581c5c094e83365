#pragma once

#include "Platform/Accessibility/UIElement.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace quillmar {

/// What the desktop's file managers do themselves and how the folder a window shows
/// can be read honestly: from its title, when the file manager is set to put the
/// whole path there, or from its location field on the accessibility bus. Stateless.
namespace FinderBridge {

/// One file manager recognised by its application identifier or window class.
struct FileManager {
    QString name;             ///< as the user knows it
    QStringList ids;          ///< desktop entry identifiers and window classes, lower case
    bool pastesImages;        ///< pastes a copied image as a new file itself
    QString fullPathSetting;  ///< where it shows the whole path in its title; empty when it cannot
};

/// The file managers recognised, in the order the settings page lists them.
const std::vector<FileManager>& known();
/// The file manager an application identifier (or window class) belongs to.
const FileManager* recognise(const QString& identifier);

/// The folder a file manager window shows, read from its title: the whole title or
/// the part before " - Name" / " — Name", an absolute path (or one under "~") of a
/// folder that exists. None when the title holds no such path.
std::optional<QString> folderFromTitle(const QString& title, const QString& home);

/// The folder a file manager window shows, read from its interface on the accessibility
/// bus: in the window of `app` titled `windowTitle` (the only window when none has that
/// title), the first text field holding the path of a folder that exists. None when
/// there is no such field. Blocks on the other program: off the main thread.
std::optional<QString> folderFromInterface(const Platform::UIElementRef& app, const QString& windowTitle,
                                           const QString& home);

/// Why the folder of `manager`'s window cannot be read, in one sentence.
QString folderUnreadableReason(const FileManager& manager);

/// The first name in `folder` at which nothing exists, from `name` on
/// ("Image.png", "Image 2.png", …); none after 10,000 attempts.
std::optional<QString> freeName(const QString& folder, const QString& name);

}  // namespace FinderBridge

}  // namespace quillmar

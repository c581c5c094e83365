#pragma once

#include <QObject>

namespace quillmar {

/// The package-manager front end: lists, installs, updates and removes packages.
/// Created once by the service container; its window and operations build on it.
class Homebrew : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
};

}  // namespace quillmar

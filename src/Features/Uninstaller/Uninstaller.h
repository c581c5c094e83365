#pragma once

#include <QObject>

namespace quillmar {

/// The application uninstaller: removes an application together with the files it left behind.
/// Created once by the service container; its window and operations build on it.
class Uninstaller : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
};

}  // namespace quillmar

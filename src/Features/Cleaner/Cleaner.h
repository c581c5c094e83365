#pragma once

#include <QObject>

namespace quillmar {

/// The disk cleaner: finds caches, logs and other files that can go, and removes what the user picks.
/// Created once by the service container; its window and operations build on it.
class Cleaner : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
};

}  // namespace quillmar

#pragma once

#include <QObject>
#include <QString>
#include <optional>

namespace quillmar {

/// Moves the focused window of another application into named layouts.
class WindowManager : public QObject {
    Q_OBJECT
public:
    enum class Layout {
        leftHalf,
        rightHalf,
        topHalf,
        bottomHalf,
        topLeft,
        topRight,
        bottomLeft,
        bottomRight,
        firstThird,
        centerThird,
        lastThird,
        firstTwoThirds,
        lastTwoThirds,
        maximize,
        almostMaximize,
        center,
    };
    enum class Failure { accessibility, noWindow, notMovable };

    using QObject::QObject;

    static QString rawValue(Layout layout);
    static std::optional<Layout> layoutFromRaw(const QString& raw);

    /// Each returns a failure, or none on success.
    std::optional<Failure> apply(Layout layout);
    std::optional<Failure> restore();
    std::optional<Failure> moveToDisplay(bool next);

private:
    std::optional<Failure> focusedWindowAccess() const;
};

}  // namespace quillmar

#pragma once

#include <QImage>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace quillmar::Platform {

/// How hard text recognition tries.
enum class RecognitionLevel { accurate, fast };

/// One line of recognised text.
struct TextObservation {
    QString text;  ///< the best candidate; empty when there is none
    /// Lower-left corner of the line's box, normalised to 0...1 on each axis, y upwards.
    QPointF origin;
};

/// Text recognition and two-dimensional code detection in still images. Both
/// calls block while they work, hold no shared state and may run on any thread.
class TextRecognition {
public:
    virtual ~TextRecognition() = default;

    /// The lines found in `image`, taken as upright, in the order the recogniser
    /// reports them; nullopt when recognition failed.
    virtual std::optional<std::vector<TextObservation>> recognizeText(const QImage& image,
                                                                      RecognitionLevel level) = 0;
    /// The payloads of the two-dimensional codes (QR and the like) in `image`, in the
    /// order found; nullopt when detection failed.
    virtual std::optional<QStringList> detectCodes(const QImage& image) = 0;
    /// Why recognition cannot work at all here (its library is missing); empty
    /// while it can.
    virtual QString unavailableReason() const { return {}; }
};

}  // namespace quillmar::Platform

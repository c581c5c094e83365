#pragma once

#include "Platform/TextRecognition/TextRecognition.h"

namespace quillmar::Platform {

/// Text through the tesseract library, codes through the zbar library, both in
/// the recognition library of ours that is loaded on the first call (they bring
/// large dependencies that a user may never need). Without that library every
/// call fails and `unavailableReason()` says why.
class HostTextRecognition : public TextRecognition {
public:
    std::optional<std::vector<TextObservation>> recognizeText(const QImage& image,
                                                              RecognitionLevel level) override;
    std::optional<QStringList> detectCodes(const QImage& image) override;
    QString unavailableReason() const override;

private:
    TextRecognition* loaded() const;
};

}  // namespace quillmar::Platform

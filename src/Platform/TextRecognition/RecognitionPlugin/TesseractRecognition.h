#pragma once

#include "Platform/TextRecognition/TextRecognition.h"

namespace quillmar::Platform {

/// Text through the tesseract library (English data), codes through the zbar
/// library (QR codes: the only two-dimensional kind zbar reads).
class TesseractRecognition : public TextRecognition {
public:
    std::optional<std::vector<TextObservation>> recognizeText(const QImage& image,
                                                              RecognitionLevel level) override;
    std::optional<QStringList> detectCodes(const QImage& image) override;
};

}  // namespace quillmar::Platform

#pragma once

#include "Platform/TextRecognition/TextRecognition.h"

#include <QSize>

#include <mutex>

namespace quillmar::Platform {

/// Recognition that answers what tests arrange, whatever the image holds, and
/// records the size of every image it was given.
class SimTextRecognition : public TextRecognition {
public:
    std::optional<std::vector<TextObservation>> recognizeText(const QImage& image,
                                                              RecognitionLevel level) override;
    std::optional<QStringList> detectCodes(const QImage& image) override;

    // --- the world, for tests (nullopt: the call fails) ---
    void setText(RecognitionLevel level, std::optional<std::vector<TextObservation>> lines);
    void setCodes(std::optional<QStringList> payloads);
    /// The levels asked for, in order.
    std::vector<RecognitionLevel> textRequests() const;
    int codeRequests() const;
    std::vector<QSize> textImageSizes() const;

private:
    mutable std::mutex m_mutex;  // recognition runs on worker threads
    std::optional<std::vector<TextObservation>> m_accurate = std::vector<TextObservation>{};
    std::optional<std::vector<TextObservation>> m_fast = std::vector<TextObservation>{};
    std::optional<QStringList> m_codes = QStringList{};
    std::vector<RecognitionLevel> m_textRequests;
    std::vector<QSize> m_textSizes;
    int m_codeRequests = 0;
};

}  // namespace quillmar::Platform

#include "Platform/TextRecognition/SimTextRecognition.h"

namespace quillmar::Platform {

std::optional<std::vector<TextObservation>> SimTextRecognition::recognizeText(const QImage& image,
                                                                              RecognitionLevel level) {
    std::lock_guard lock(m_mutex);
    m_textRequests.push_back(level);
    m_textSizes.push_back(image.size());
    return level == RecognitionLevel::accurate ? m_accurate : m_fast;
}

std::optional<QStringList> SimTextRecognition::detectCodes(const QImage&) {
    std::lock_guard lock(m_mutex);
    ++m_codeRequests;
    return m_codes;
}

void SimTextRecognition::setText(RecognitionLevel level, std::optional<std::vector<TextObservation>> lines) {
    std::lock_guard lock(m_mutex);
    (level == RecognitionLevel::accurate ? m_accurate : m_fast) = std::move(lines);
}

void SimTextRecognition::setCodes(std::optional<QStringList> payloads) {
    std::lock_guard lock(m_mutex);
    m_codes = std::move(payloads);
}

std::vector<RecognitionLevel> SimTextRecognition::textRequests() const {
    std::lock_guard lock(m_mutex);
    return m_textRequests;
}

int SimTextRecognition::codeRequests() const {
    std::lock_guard lock(m_mutex);
    return m_codeRequests;
}

std::vector<QSize> SimTextRecognition::textImageSizes() const {
    std::lock_guard lock(m_mutex);
    return m_textSizes;
}

}  // namespace quillmar::Platform

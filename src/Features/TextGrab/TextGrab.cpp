#include "Features/TextGrab/TextGrab.h"

#include "Base/WaitingWork.h"
#include "Core/HUD.h"
#include "Features/Capture/CaptureImaging.h"
#include "Features/Capture/CaptureSelector.h"
#include "Features/Clipboard/URLCleaner.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Platform.h"
#include "Platform/TextRecognition/TextRecognition.h"

#include <QCoreApplication>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <memory>

namespace quillmar::TextGrab {
namespace {

using Platform::RecognitionLevel;
using Platform::TextRecognition;

const QString failureTitle = QStringLiteral("Couldn't read the selection");
const QString failureSymbol = QStringLiteral("exclamationmark.triangle");
const QString textSymbol = QStringLiteral("text.viewfinder");

std::optional<QStringList> readLines(TextRecognition& recognition, const QImage& image,
                                     RecognitionLevel level) {
    auto observations = recognition.recognizeText(image, level);
    if (!observations) return std::nullopt;
    QStringList lines;
    for (QString& line : readingOrder(std::move(*observations))) lines.push_back(std::move(line));
    return lines;
}

std::optional<QString> readText(TextRecognition& recognition, const QImage& image) {
    QImage source = image;
    if (auto factor = recognitionScale(image.size())) {
        // An image that cannot be scaled is read at full size.
        if (auto scaled = ImageEffects::scaled(image, *factor)) source = *scaled;
    }
    auto lines = readLines(recognition, source, RecognitionLevel::accurate);
    if (!lines) return std::nullopt;
    if (lines->isEmpty()) lines = readLines(recognition, source, RecognitionLevel::fast);
    if (!lines) return std::nullopt;
    return lines->join(QLatin1Char('\n'));
}

std::optional<std::optional<QString>> readCode(TextRecognition& recognition, const QImage& image) {
    auto payloads = recognition.detectCodes(image);
    if (!payloads) return std::nullopt;
    for (const QString& payload : *payloads)
        if (!payload.isEmpty()) return std::optional<QString>(payload);
    return std::optional<QString>();
}

/// A missing recognition library says so; a failed reading has no more to say.
void showFailure(const TextRecognition& recognition) {
    const QString why = recognition.unavailableReason();
    HUD::show(failureTitle, failureSymbol, why.isEmpty() ? std::nullopt : std::optional<QString>(why));
}

/// Copies only when nothing else was copied since the grab began.
void copy(const QString& text, qint64 changeCount) {
    auto& pasteboard = *Platform::services().pasteboard;
    if (pasteboard.changeCount() != changeCount) return;
    pasteboard.setString(text);
}

void showText(const QString& text, qint64 changeCount) {
    if (text.isEmpty()) {
        HUD::show(QStringLiteral("No text found"), textSymbol);
        return;
    }
    copy(text, changeCount);
    const int words = wordCount(text);
    HUD::show(QStringLiteral("Copied %1 word%2").arg(words).arg(words == 1 ? QString() : QStringLiteral("s")),
              textSymbol);
}

}  // namespace

std::optional<double> recognitionScale(QSize size) {
    const double pixels = double(size.width()) * double(size.height());
    if (pixels <= maximumRecognitionPixels) return std::nullopt;
    return std::sqrt(maximumRecognitionPixels / pixels);
}

std::vector<QString> readingOrder(std::vector<Platform::TextObservation> lines) {
    const auto before = [](const Platform::TextObservation& a, const Platform::TextObservation& b) {
        const double dy = a.origin.y() - b.origin.y();
        if (std::abs(dy) > 0.01) return dy > 0;
        return a.origin.x() < b.origin.x();
    };
    // The 0.01 tolerance makes the order non-transitive, which library sorts may not
    // be given; a stable insertion sort is well defined for it (line counts are small).
    for (size_t i = 1; i < lines.size(); ++i) {
        for (size_t j = i; j > 0 && before(lines[j], lines[j - 1]); --j) std::swap(lines[j], lines[j - 1]);
    }
    std::vector<QString> texts;
    for (auto& line : lines)
        if (!line.text.isEmpty()) texts.push_back(std::move(line.text));
    return texts;
}

int wordCount(const QString& text) {
    int count = 0;
    bool inWord = false;
    for (QChar c : text) {
        const bool space = c.isSpace();
        if (!space && !inWord) ++count;
        inWord = !space;
    }
    return count;
}

std::optional<QString> readText(const QImage& image) {
    auto recognition = Platform::services().textRecognition;
    return readText(*recognition, image);
}

QString unavailableReason() { return Platform::services().textRecognition->unavailableReason(); }

std::optional<std::optional<QString>> readCode(const QImage& image) {
    auto recognition = Platform::services().textRecognition;
    return readCode(*recognition, image);
}

void start() {
    const qint64 changeCount = Platform::services().pasteboard->changeCount();
    CaptureSelector::Request request;
    request.modes = {CaptureMode::text};
    request.initialMode = CaptureMode::text;
    request.handler = [changeCount](const SelectorOutcome& outcome) {
        if (outcome.kind == SelectorOutcome::Kind::text) recognize(outcome.image, changeCount);
    };
    CaptureSelector::shared().begin(std::move(request));
}

void recognize(const QImage& image, qint64 changeCount, std::function<void()> done) {
    // The facility is taken here, on the main thread; the workers use this one.
    std::shared_ptr<TextRecognition> recognition = Platform::services().textRecognition;
    auto finished = std::make_shared<std::function<void()>>(std::move(done));
    const auto end = [finished] {
        if (*finished) (*finished)();
    };
    QtConcurrent::run(&waitingWork(), [recognition, image] {
        return readCode(*recognition, image);
    }).then(qApp, [recognition, image, changeCount, end](std::optional<std::optional<QString>> code) {
        if (!code) {
            showFailure(*recognition);
            return end();
        }
        if (*code) {
            const QString& payload = **code;
            copy(payload, changeCount);
            HUD::show(URLCleaner::isSingleLink(payload) ? QStringLiteral("Copied QR link")
                                                        : QStringLiteral("Copied QR code"),
                      QStringLiteral("qrcode"), payload);
            return end();
        }
        QtConcurrent::run(&waitingWork(), [recognition, image] {
            return readText(*recognition, image);
        }).then(qApp, [recognition, changeCount, end](std::optional<QString> text) {
            if (!text)
                showFailure(*recognition);
            else
                showText(*text, changeCount);
            end();
        });
    });
}

}  // namespace quillmar::TextGrab

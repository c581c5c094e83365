// The annotation editor with 200 marks of every kind on a 4K image at scale 2:
// how long one repaint of the canvas takes while a mark is dragged (each move
// of the pointer writes the document and repaints at once; the 95th
// percentile must stay within one 60 Hz frame, 16 ms), and how long the
// flattened picture takes to render (under 200 ms).
#include "Core/DefaultsStore.h"
#include "Features/Capture/Annotate/AnnotationCanvas.h"
#include "Features/Capture/Annotate/AnnotationEditorModel.h"
#include "Features/Capture/Annotate/AnnotationRenderer.h"

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QRandomGenerator>

#include <algorithm>
#include <memory>
#include <vector>

using namespace quillmar;

namespace {

constexpr int kMarks = 200;
constexpr int kMoves = 120;

QImage base4k() {
    QImage image(3840, 2160, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgb((x / 7) % 256, (y / 5) % 256, ((x + y) / 11) % 256);
    }
    return image;
}

/// 200 marks of every kind spread over the image, from a fixed seed.
QList<Annotation> marks() {
    QRandomGenerator random(45);
    const AnnotationTool tools[] = {
        AnnotationTool::arrow,    AnnotationTool::line,      AnnotationTool::rectangle,
        AnnotationTool::ellipse,  AnnotationTool::pen,       AnnotationTool::highlighter,
        AnnotationTool::text,     AnnotationTool::step,      AnnotationTool::blur,
        AnnotationTool::pixelate, AnnotationTool::rectangle, AnnotationTool::arrow};
    QList<Annotation> list;
    for (int i = 0; i < kMarks; ++i) {
        Annotation a;
        a.tool = i == kMarks / 2 ? AnnotationTool::spotlight : tools[i % std::size(tools)];
        a.color = RGBA::palette()[size_t(i % 9)];
        a.width = 10;
        a.fontSize = 44;
        a.number = i + 1;
        a.filled = i % 5 == 0;
        const QPointF p(random.bounded(3400) + 100, random.bounded(1800) + 100);
        const QPointF q = p + QPointF(random.bounded(600) - 300, random.bounded(400) - 200);
        switch (a.tool) {
            case AnnotationTool::arrow:
            case AnnotationTool::line: a.geometry = MarkGeometry::segment(p, q); break;
            case AnnotationTool::pen:
            case AnnotationTool::highlighter: {
                QList<QPointF> points;
                for (int k = 0; k < 40; ++k) points.append(p + QPointF(k * 8, 40 * std::sin(k / 4.0)));
                a.geometry = MarkGeometry::stroke(points);
                break;
            }
            case AnnotationTool::text:
                a.geometry = MarkGeometry::label(p, QStringLiteral("Mark %1").arg(i));
                break;
            case AnnotationTool::step: a.geometry = MarkGeometry::badge(p); break;
            default:
                a.geometry =
                    MarkGeometry::box(QRectF(p, QSizeF(random.bounded(300) + 60, random.bounded(200) + 40)));
        }
        list.append(a);
    }
    return list;
}

std::unique_ptr<AnnotationEditorModel> loadedModel() {
    auto model = std::make_unique<AnnotationEditorModel>(
        base4k(), 2, AnnotationEditorModel::Origin::fromFile(QStringLiteral("/bench.png")),
        QStringLiteral("bench"));
    model->commit([](AnnotationDocument& d) { d.annotations = marks(); });
    // The redaction sources are ready, as they are a moment after a window opens.
    AnnotationEditorModel::drain();
    QCoreApplication::processEvents();
    return model;
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[size_t(std::clamp(p * double(values.size() - 1), 0.0, double(values.size() - 1)))];
}

void BM_DragRepaint(benchmark::State& state) {
    auto model = loadedModel();
    AnnotationCanvasView canvas(model.get());
    canvas.resize(1400, 900);
    canvas.show();
    QCoreApplication::processEvents();
    AnnotationOverlayView* overlay = canvas.overlay();
    model->setTool(AnnotationTool::select);
    const Annotation& dragged = model->document().annotations[kMarks / 3];
    const QPointF start = canvas.viewPoint(dragged.bounds().center());
    std::vector<double> frames;
    for (auto _ : state) {
        auto send = [&](QEvent::Type type, QPointF p) {
            QMouseEvent event(type, p, overlay->mapToGlobal(p), Qt::LeftButton,
                              type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, {});
            QCoreApplication::sendEvent(overlay, &event);
        };
        send(QEvent::MouseButtonPress, start);
        for (int i = 1; i <= kMoves; ++i) {
            QElapsedTimer timer;
            timer.start();
            send(QEvent::MouseMove, start + QPointF(i * 2, i));
            canvas.updateLayout();
            overlay->repaint();
            frames.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        send(QEvent::MouseButtonRelease, start + QPointF(kMoves * 2, kMoves));
        model->undo();
    }
    state.counters["p95_ms"] = percentile(frames, 0.95);
    state.counters["p50_ms"] = percentile(frames, 0.5);
    state.counters["max_ms"] = percentile(frames, 1.0);
}
BENCHMARK(BM_DragRepaint)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_FlattenedRender(benchmark::State& state) {
    auto model = loadedModel();
    std::vector<double> times;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const std::optional<QImage> image =
            AnnotationRenderer::render(model->document(), model->base(), model->scale(), model->assets());
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        benchmark::DoNotOptimize(image);
    }
    state.counters["p95_ms"] = percentile(times, 0.95);
    state.counters["p50_ms"] = percentile(times, 0.5);
}
BENCHMARK(BM_FlattenedRender)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    DefaultsStore defaults;
    DefaultsStore::setStandard(&defaults);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    DefaultsStore::setStandard(nullptr);
    return 0;
}

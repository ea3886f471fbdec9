// Cost of typing in the composer's text field over a long formatted message:
// 4,000+ characters of bold, italic, code, quotes and lists loaded from
// markdown, then single keystrokes at the start, the middle and the end. Each
// keystroke is timed through the flags, the display pieces, the markdown
// export and the relayout and repaint of the field; the figures are set
// against a 16 ms frame. Prints its numbers; it asserts nothing and is not
// part of the tests.

#include "bench_registry.h"
#include "presentation/widgets/composer/composer_text_field.h"
#include "presentation/widgets/composer/rich_text_editing_controller.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTextCursor>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace composer_bench {

namespace {

// With 200 samples per position the median is the sorted sample 100 and the 95th percentile is
// sample 190, so nine slower keystrokes lie above it.
constexpr int kComposerBenchKeystrokes = 200;

// Flushes after each line, so the figures show up at once even when the output is piped and would
// otherwise be buffered.
void composerPrint(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

double composerElapsedMs(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// Cycles through the lines until the text has at least 4200 UTF-16 units. The last line is added
// whole, so the result can run slightly over but never ends inside a markup pair.
QString composerBenchMarkdown()
{
    const QStringList lines {
        QStringLiteral("**Итоги недели** и *планы* на `следующую` неделю, ~~без~~ лишнего."),
        QStringLiteral("> цитата из письма: **важно** успеть до пятницы"),
        QStringLiteral("- первый пункт с `кодом` и *курсивом*"),
        QStringLiteral("- второй пункт со [ссылкой](https://example.org/page)"),
        QStringLiteral("1. шаг первый"),
        QStringLiteral("1. шаг второй, **жирный**"),
        QStringLiteral("1. шаг третий"),
        QStringLiteral("Обычный текст без форматирования, просто чтобы строка была длиннее."),
    };
    QString markdown;
    int index = 0;
    while (markdown.size() < 4200)
        markdown += lines[index++ % lines.size()] + QLatin1Char('\n');
    return markdown;
}

struct ComposerStats
{
    double median = 0;
    double p95 = 0;
    double worst = 0;
};

// Takes the samples by value, so sorting leaves the caller's order alone. There must be at least
// one sample, because the indexes and back() have no meaning on an empty vector.
ComposerStats composerStats(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    ComposerStats stats;
    stats.median = samples[samples.size() / 2];
    stats.p95 = samples[std::min(samples.size() - 1, samples.size() * 95 / 100)];
    stats.worst = samples.back();
    return stats;
}

// Puts the cursor back before each key, outside the timed part. The length is read again each
// time, so a position past the end is clamped to the current end and follows the text as it grows.
void typeAt(ComposerTextField &field, RichTextEditingController &controller, int position, std::vector<double> &out)
{
    for (int i = 0; i < kComposerBenchKeystrokes; ++i) {
        QTextCursor cursor = field.textCursor();
        cursor.setPosition(std::min(position, int(field.documentText().size())));
        field.setTextCursor(cursor);
        QElapsedTimer timer;
        timer.start();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        // sendEvent delivers the key synchronously, so the field's handler has run before the
        // export is taken. The event can live on the stack.
        QCoreApplication::sendEvent(&field, &press);
        const QString markdown = controller.toMarkdown();
        Q_UNUSED(markdown);
        // repaint() paints before it returns, whereas update() would only schedule the paint and
        // leave it out of the sample.
        field.repaint();
        out.push_back(composerElapsedMs(timer));
    }
}

} // namespace

int run(int argc, char **argv)
{
    QApplication app(argc, argv);
    RichTextEditingController controller;
    ComposerTextField field(controller);
    field.resize(800, ComposerTextField::kMaxHeight);
    field.show();
    // Handles the events that showing the field has queued, so their cost does not land in the
    // load time.
    QCoreApplication::processEvents();

    const QString markdown = composerBenchMarkdown();
    QElapsedTimer load;
    load.start();
    controller.loadFromMarkdown(markdown);
    field.repaint();
    const double loadMs = composerElapsedMs(load);
    composerPrint(QStringLiteral("Composer: %1 characters of markdown, %2 of text")
                      .arg(markdown.size())
                      .arg(controller.text().size()));
    composerPrint(QStringLiteral("  loading from markdown and first paint: %1 ms").arg(loadMs, 0, 'f', 2));

    const struct
    {
        // The middle is fixed here, before any typing, while 1 << 30 relies on the clamp in typeAt
        // to mean the end. All three runs share one field, so each starts with the text the
        // earlier ones typed.
        const char *name;
        int position;
    } places[] = { { "start", 0 }, { "middle", int(controller.text().size() / 2) }, { "end", 1 << 30 } };
    for (const auto &place : places) {
        std::vector<double> samples;
        typeAt(field, controller, place.position, samples);
        const ComposerStats stats = composerStats(samples);
        composerPrint(
            QStringLiteral("  keystroke at the %1 (%2 keys): median %3 ms, 95th %4 ms, worst %5 ms (frame 16 ms)")
                .arg(QLatin1String(place.name))
                .arg(kComposerBenchKeystrokes)
                .arg(stats.median, 0, 'f', 2)
                .arg(stats.p95, 0, 'f', 2)
                .arg(stats.worst, 0, 'f', 2));
    }
    return 0;
}

} // namespace composer_bench

QUORVELIN_BENCH(composer_bench)

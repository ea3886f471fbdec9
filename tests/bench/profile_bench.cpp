// The time-zone search of the profile editor: the sheet filters the whole
// list of 425 names on every keystroke. Types "Europe/Moscow" one character
// at a time, then erases it, 20 rounds, and prints the median, 95th
// percentile and worst time per keystroke against 16 ms. Prints its numbers;
// it asserts nothing and is not part of the tests.

#include "bench_support.h"
#include "presentation/screens/account/edit_profile_screen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>

#include <algorithm>
#include <vector>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    using bench_support::print;
    QWidget window;
    window.resize(1280, 800);
    window.show();
    TimezonePickerSheet sheet(QStringLiteral("Europe/Moscow"), &window);
    sheet.show();
    QCoreApplication::processEvents();

    const QString word = QStringLiteral("Europe/Moscow");
    std::vector<double> times;
    for (int round = 0; round < 20; ++round) {
        QString typed;
        const auto keystroke = [&](const QString &text) {
            QElapsedTimer timer;
            timer.start();
            sheet.search()->setText(text);
            QCoreApplication::processEvents();
            times.push_back(bench_support::elapsedMs(timer));
        };
        for (const QChar c : word) {
            typed += c;
            keystroke(typed);
        }
        while (!typed.isEmpty()) {
            typed.chop(1);
            keystroke(typed);
        }
    }
    std::sort(times.begin(), times.end());
    const auto at = [&](double share) { return times[std::min(times.size() - 1, size_t(share * times.size()))]; };
    print(QStringLiteral("profile_bench: time-zone search over 425 names, %1 keystrokes").arg(times.size()));
    print(QStringLiteral("  per keystroke: median %1 ms, 95th percentile %2 ms, worst %3 ms (budget 16 ms)")
              .arg(at(0.5), 0, 'f', 2)
              .arg(at(0.95), 0, 'f', 2)
              .arg(times.back(), 0, 'f', 2));
    return 0;
}

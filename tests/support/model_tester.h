/*
 * Sends Qt's process-wide message output through one live object. The handler is a plain function
 * with no instance attached, so it finds the tester through a static slot, and two testers must
 * not overlap in lifetime.
 */
#pragma once

#include <QAbstractItemModelTester>
#include <QStringList>

// QAbstractItemModelTester whose complaints a test can read: they arrive as
// warnings of the "qt.modeltest" category, which go to `failures` (other
// messages pass on to the handler installed before).
class CheckedModelTester
{
public:
    explicit CheckedModelTester(QAbstractItemModel *model)
    {
        current() = this;
        _previous = qInstallMessageHandler(&CheckedModelTester::handle);
        // Created last, because QAbstractItemModelTester already checks the model in its
        // constructor and those first warnings need the slot and handler in place.
        _tester = std::make_unique<QAbstractItemModelTester>(
            model, QAbstractItemModelTester::FailureReportingMode::Warning);
    }
    ~CheckedModelTester()
    {
        _tester.reset();
        qInstallMessageHandler(_previous);
        current() = nullptr;
    }
    CheckedModelTester(const CheckedModelTester &) = delete;
    CheckedModelTester &operator=(const CheckedModelTester &) = delete;

    QStringList failures;

private:
    static CheckedModelTester *&current()
    {
        static CheckedModelTester *tester = nullptr;
        return tester;
    }
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        CheckedModelTester *tester = current();
        if (tester && context.category && QLatin1String(context.category) == QLatin1String("qt.modeltest")) {
            if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg)
                tester->failures << message;
            // Debug and info messages of this category end here too, neither recorded nor passed
            // on.
            return;
        }
        if (tester && tester->_previous)
            tester->_previous(type, context, message);
    }

    QtMessageHandler _previous = nullptr;
    std::unique_ptr<QAbstractItemModelTester> _tester;
};

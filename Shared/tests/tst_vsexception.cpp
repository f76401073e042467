/*
 * Checks how exceptions become log lines of the form "Exception in METHOD. NAME - REASON.".
 * logException takes the exception itself, logFailure takes a Failure value that may still hold
 * one, and both must give the same line for the same cause. The tests compare the returned line
 * and, for most of them, look for it in the log file too.
 */
#include "vsexception.h"
#include "vslog.h"
#include "temproot.h"

#include <gtest/gtest.h>

#include <stdexcept>

TEST(VSException, DidTimeoutOnlyForThePortTimeoutName)
{
    // The name must match exactly, case included. A standard exception with the same words as its
    // message does not count, because the message is not a name.
    EXPECT_TRUE(VSException::didTimeout(NamedException(QStringLiteral("NSPortTimeoutException"), QStringLiteral("late"))));
    EXPECT_FALSE(VSException::didTimeout(NamedException(QStringLiteral("nsporttimeoutexception"), QStringLiteral("late"))));
    EXPECT_FALSE(VSException::didTimeout(NamedException(QStringLiteral("NSInvalidArgumentException"), QString())));
    EXPECT_FALSE(VSException::didTimeout(std::runtime_error("NSPortTimeoutException")));
}

TEST(VSException, LogsTheReasonLiterallyAndReturnsTheLoggedLine)
{
    TempRoot root;
    VSLog::createNewLog(QStringLiteral("ExceptionTest"));
    // The reason holds %d, %@ and a closing %, which would be changed or read as arguments if the
    // text ever served as a format string.
    const QString line = VSException::logException(
        NamedException(QStringLiteral("NSRangeException"), QStringLiteral("index %d beyond %@ 100%")),
        "-[VSService fetchInitialConfiguration:]");
    EXPECT_EQ(line, QStringLiteral("Exception in -[VSService fetchInitialConfiguration:]. NSRangeException - index %d beyond %@ 100%."));
    VSLog::finishWriting();
    const QString log = QString::fromUtf8(TempRoot::readFile(VSLog::currentLogPath()));
    EXPECT_TRUE(log.contains(QStringLiteral(" - ") + line + u'\n')) << log.toStdString();

    // An exception without a name of its own is logged under NSGenericException.
    EXPECT_EQ(VSException::logException(std::runtime_error("disk gone"), "+[VSLog test]"),
              QStringLiteral("Exception in +[VSLog test]. NSGenericException - disk gone."));
}

// A failure of the remote layer's value forms is logged word for word as the exception it was
// made of; one that kept no exception reads as a generic one with its text as the reason.
TEST(VSException, LogsAFailureAsTheExceptionItWasMadeOf)
{
    TempRoot root;
    VSLog::createNewLog(QStringLiteral("ExceptionTest"));
    const char *method = "-[AppController objectFromRemoteMethod:withObject:withObject:service:]";
    const NamedException late(QStringLiteral("NSPortTimeoutException"), QStringLiteral("systemSpecs: no reply %@ 100%"));
    const std::out_of_range range("index 7");
    struct Case
    {
        const char *name;
        Failure failure;
        QString line;
    };
    // The log has to be open by now, since building the first case already logs a line. That
    // case's Failure text begins with the exception's name, which must not show up twice: name and
    // reason come from the kept exception. The out_of_range of the second case is logged as
    // NSRangeException.
    const Case cases[] = {
        {"named", Failure{QStringLiteral("NSPortTimeoutException: systemSpecs: no reply %@ 100%"), 1, caughtException(late)},
         VSException::logException(late, method)},
        {"standard", Failure{QStringLiteral("index 7"), 3, caughtException(range)},
         QStringLiteral("Exception in %1. NSRangeException - index 7.").arg(QString::fromLatin1(method))},
        {"noException", Failure{QStringLiteral("gone"), 2},
         QStringLiteral("Exception in %1. NSGenericException - gone.").arg(QString::fromLatin1(method))},
    };
    // Compares with the written-out line, as the table only ties logFailure to logException. arg()
    // replaces %1 and leaves %@ and the last % alone.
    EXPECT_EQ(cases[0].line, QStringLiteral("Exception in %1. NSPortTimeoutException - systemSpecs: no reply %@ 100%.")
                                 .arg(QString::fromLatin1(method)));
    for (const Case &c : cases)
        EXPECT_EQ(VSException::logFailure(c.failure, method), c.line) << c.name;
    VSLog::finishWriting();
    const QString log = QString::fromUtf8(TempRoot::readFile(VSLog::currentLogPath()));
    for (const Case &c : cases)
        EXPECT_TRUE(log.contains(QStringLiteral(" - ") + c.line + u'\n')) << c.name;
}

#include "vsexception.h"
#include "vslog.h"
#include "temproot.h"

#include <gtest/gtest.h>

#include <stdexcept>

TEST(VSException, DidTimeoutOnlyForThePortTimeoutName)
{
    EXPECT_TRUE(VSException::didTimeout(NamedException(QStringLiteral("NSPortTimeoutException"), QStringLiteral("late"))));
    EXPECT_FALSE(VSException::didTimeout(NamedException(QStringLiteral("nsporttimeoutexception"), QStringLiteral("late"))));
    EXPECT_FALSE(VSException::didTimeout(NamedException(QStringLiteral("NSInvalidArgumentException"), QString())));
    EXPECT_FALSE(VSException::didTimeout(std::runtime_error("NSPortTimeoutException")));
}

TEST(VSException, LogsTheReasonLiterallyAndReturnsTheLoggedLine)
{
    TempRoot root;
    VSLog::createNewLog(QStringLiteral("ExceptionTest"));
    const QString line = VSException::logException(
        NamedException(QStringLiteral("NSRangeException"), QStringLiteral("index %d beyond %@ 100%")),
        "-[VSService fetchInitialConfiguration:]");
    EXPECT_EQ(line, QStringLiteral("Exception in -[VSService fetchInitialConfiguration:]. NSRangeException - index %d beyond %@ 100%."));
    VSLog::finishWriting();
    const QString log = QString::fromUtf8(TempRoot::readFile(VSLog::currentLogPath()));
    EXPECT_TRUE(log.contains(QStringLiteral(" - ") + line + u'\n')) << log.toStdString();

    EXPECT_EQ(VSException::logException(std::runtime_error("disk gone"), "+[VSLog test]"),
              QStringLiteral("Exception in +[VSLog test]. NSGenericException - disk gone."));
}

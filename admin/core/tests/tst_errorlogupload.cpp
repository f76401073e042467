// The error log upload: the multipart body byte for byte, the address setting, and real uploads
// to an HTTP server in the test, judged once when the reply has fully arrived.
#include "consoledefaults.h"
#include "errorlogupload.h"
#include "localhttpserver.h"
#include "temproot.h"
#include "vserrorcallback.h"
#include "vslog.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// ---- the body ------------------------------------------------------------------------------------

struct BodyCase
{
    const char *name;
    QVariantMap form;           // a "file" value is replaced by the address of a file holding "\x00bytes\r\n"
    QByteArray expected;
};

class FormData : public ::testing::TestWithParam<BodyCase> {};

TEST_P(FormData, IsWrittenByteForByte)
{
    TempRoot root;
    QVariantMap form = GetParam().form;
    for (auto it = form.begin(); it != form.end(); ++it) {
        if (it.value() == QStringLiteral("file")) {
            const QString path = root.writeFile(QStringLiteral("crash \"1\".log"), QByteArray("\0bytes\r\n", 8));
            it.value() = QUrl::fromLocalFile(path);
        }
    }
    const Result<QByteArray> body = ErrorLogUpload::generateFormData(form, QStringLiteral("B"));
    ASSERT_TRUE(body) << body.errorText().toStdString();
    EXPECT_EQ(*body, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FormData,
    ::testing::Values(
        BodyCase{"oneField",
                 {{QStringLiteral("logData"), QStringLiteral("a.local. - 2010-05-12 14:03:22 +0200 - Späť\n")}},
                 "--B\r\nContent-Disposition: form-data; name=\"logData\"\r\n\r\n"
                 "a.local. - 2010-05-12 14:03:22 +0200 - Sp\xc3\xa4\xc5\xa5\n\r\n--B--"},
        // The file name's quotes cannot end the header early.
        BodyCase{"fileField",
                 {{QStringLiteral("log"), QStringLiteral("file")}},
                 QByteArray("--B\r\nContent-Disposition: form-data; name=\"log\"; filename=\"crash %221%22.log\"\r\n"
                            "Content-Type: application/octet-stream\r\n\r\n")
                     + QByteArray("\0bytes\r\n", 8) + "\r\n--B--"},
        BodyCase{"uploadWithoutVersion",
                 ErrorLogUpload::uploadForm(QStringLiteral("x"), QVariant()),
                 "--B\r\nContent-Disposition: form-data; name=\"logData\"\r\n\r\nx\r\n--B--"},
        BodyCase{"uploadWithVersion",
                 ErrorLogUpload::uploadForm(QStringLiteral("x"), QStringLiteral("1.2")),
                 "--B\r\nContent-Disposition: form-data; name=\"logData\"\r\n\r\nx\r\n"
                 "--B\r\nContent-Disposition: form-data; name=\"version\"\r\n\r\n1.2\r\n--B--"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(FormDataFailure, AnUnreadableFileGivesNoBody)
{
    TempRoot root;
    const QVariantMap form{{QStringLiteral("log"), QUrl::fromLocalFile(root.path() + QStringLiteral("/missing"))}};
    EXPECT_FALSE(ErrorLogUpload::generateFormData(form, QStringLiteral("B")));
}

// ---- the address ---------------------------------------------------------------------------------

struct AddressCase
{
    const char *name;
    QVariant setting;
    const char *expected;   // nullptr: refused
};

class UploadAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(UploadAddress, IsTheServerWithTheFixedPath)
{
    const Result<QUrl> address = ErrorLogUpload::uploadAddress(GetParam().setting);
    if (!GetParam().expected) {
        EXPECT_FALSE(address) << address->toString().toStdString();
        return;
    }
    ASSERT_TRUE(address) << address.errorText().toStdString();
    EXPECT_EQ(address->toString(), QString::fromLatin1(GetParam().expected));
}

TEST(UploadAddressDefault, IsTheMakersServerUntilTheSettingChanges)
{
    TempRoot root;
    ConsoleDefaults defaults;
    defaults.registerDefaults(ConsoleDefaults::registeredDefaults());
    EXPECT_EQ(ErrorLogUpload::uploadAddress(defaults)->toString(),
              QStringLiteral("http://www.vellastone.com/appdata/mendwick/net_admin/uploadlog.php"));
    defaults.setObject(QStringLiteral("https://logs.example.org"), ErrorLogUpload::kServerDefaultsKey);
    EXPECT_EQ(ErrorLogUpload::uploadAddress(defaults)->toString(),
              QStringLiteral("https://logs.example.org/appdata/mendwick/net_admin/uploadlog.php"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UploadAddress,
    ::testing::Values(
        AddressCase{"http", QStringLiteral("http://www.vellastone.com"), "http://www.vellastone.com/appdata/mendwick/net_admin/uploadlog.php"},
        AddressCase{"httpsWithPort", QStringLiteral("https://logs.example.org:8443/"),
                    "https://logs.example.org:8443/appdata/mendwick/net_admin/uploadlog.php"},
        AddressCase{"otherScheme", QStringLiteral("ftp://example.org"), nullptr},
        AddressCase{"withPath", QStringLiteral("https://example.org/upload.php"), nullptr},
        AddressCase{"withCredentials", QStringLiteral("https://user:secret@example.org"), nullptr},
        AddressCase{"withQuery", QStringLiteral("https://example.org?x=1"), nullptr},
        AddressCase{"noHost", QStringLiteral("https://"), nullptr},
        AddressCase{"notText", 42, nullptr},
        AddressCase{"empty", QString(), nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- uploads -------------------------------------------------------------------------------------

struct Upload
{
    Upload()
    {
        VSLog::createNewLog(QStringLiteral("UploadTest"));
        callback->addStringToQueue(QStringLiteral("first"), QStringLiteral("a.local."));
        callback->addStringToQueue(QStringLiteral("second"), QStringLiteral("b.local."));
    }
    // The main thread serves the request while this waits.
    bool requestArrived() const
    {
        return TempRoot::waitUntil([&] { return !server.rawRequests().isEmpty(); });
    }
    QUrl address() const { return QUrl(server.url(ErrorLogUpload::kUploadPath)); }
    // Waits for the one end of the upload; the outcome, or nothing when it did not end.
    std::optional<ErrorLogUpload::Outcome> outcome()
    {
        if (!TempRoot::waitUntil([&] { return !ended.isEmpty(); }))
            return std::nullopt;
        TempRoot::processEventsFor(100ms);   // a second end would show now
        EXPECT_EQ(ended.size(), 1);
        return ended.first();
    }
    static QString log()
    {
        VSLog::finishWriting();
        return QString::fromUtf8(TempRoot::readFile(VSLog::currentLogPath()));
    }

    TempRoot root;
    std::shared_ptr<VSErrorCallback> callback = VSErrorCallback::initWithParent(nullptr, {});
    LocalHttpServer server;
    ErrorLogUpload upload{callback};
    QList<ErrorLogUpload::Outcome> ended;
    QMetaObject::Connection connection = QObject::connect(
        &upload, &ErrorLogUpload::finished, &upload, [this](ErrorLogUpload::Outcome outcome) { ended.append(outcome); });
};

struct ReplyCase
{
    const char *name;
    LocalHttpServer::Response response;
    bool refusedConnection;
    ErrorLogUpload::Outcome expected;
    const char *logLine;
};

LocalHttpServer::Response reply(int status, QList<QByteArray> pieces, qsizetype announced = -1)
{
    LocalHttpServer::Response response;
    response.status = status;
    response.pieces = std::move(pieces);
    response.pause = 200ms;
    response.announcedLength = announced;
    return response;
}

class Reply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(Reply, IsJudgedOnceWhenItHasFullyArrived)
{
    Upload u;
    ASSERT_TRUE(u.server.listening());
    u.server.respond(ErrorLogUpload::kUploadPath, GetParam().response);
    const QVariantList before = u.callback->errorQueue();
    QUrl address = u.address();
    if (GetParam().refusedConnection)
        address.setPort(LocalHttpServer::closedPort());

    ASSERT_EQ(u.upload.start(address, QStringLiteral("3.1")), ErrorLogUpload::Start::Started);
    EXPECT_TRUE(u.upload.isRunning());
    EXPECT_EQ(u.outcome(), GetParam().expected);
    EXPECT_FALSE(u.upload.isRunning());
    EXPECT_EQ(u.callback->errorQueue(), GetParam().expected == ErrorLogUpload::Outcome::Accepted ? QVariantList() : before);
    EXPECT_TRUE(u.log().contains(QString::fromUtf8(GetParam().logLine))) << u.log().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Reply,
    ::testing::Values(
        ReplyCase{"okWith200", reply(200, {"OK"}), false, ErrorLogUpload::Outcome::Accepted, "Data successfully uploaded"},
        ReplyCase{"okSplitOverTwoWrites", reply(200, {"O", "K"}), false, ErrorLogUpload::Outcome::Accepted,
                  "Data successfully uploaded"},
        ReplyCase{"empty200", reply(200, {}), false, ErrorLogUpload::Outcome::Refused, "Error when uploading data. Received data:"},
        ReplyCase{"okWith500", reply(500, {"OK"}), false, ErrorLogUpload::Outcome::Refused,
                  "Error when uploading data. Received data: OK"},
        ReplyCase{"okAndMore", reply(200, {"OK", "\nretry"}), false, ErrorLogUpload::Outcome::Refused,
                  "Error when uploading data. Received data: OK"},
        // "OK" arrives, then the connection breaks before the announced end.
        ReplyCase{"brokenConnection", reply(200, {"OK"}, 10), false, ErrorLogUpload::Outcome::Failed, "Connection failed - "},
        ReplyCase{"refusedConnection", reply(200, {"OK"}), true, ErrorLogUpload::Outcome::Failed, "Connection failed - "}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(UploadRequest, PostsTheQueueInItsOrderWithNothingElse)
{
    Upload u;
    u.server.respond(ErrorLogUpload::kUploadPath, reply(200, {"OK"}));
    const QString text = u.callback->stringRepresentation();
    ASSERT_EQ(u.upload.start(u.address(), QStringLiteral("3.1")), ErrorLogUpload::Start::Started);
    ASSERT_EQ(u.outcome(), ErrorLogUpload::Outcome::Accepted);

    ASSERT_EQ(u.server.rawRequests().size(), 1);
    const QByteArray request = u.server.rawRequests().first();
    const qsizetype headEnd = request.indexOf("\r\n\r\n");
    const QByteArray head = request.left(headEnd);
    const QByteArray body = request.mid(headEnd + 4);
    EXPECT_TRUE(head.startsWith("POST /appdata/mendwick/net_admin/uploadlog.php HTTP/1.1\r\n")) << head.toStdString();
    const qsizetype typeAt = head.indexOf("Content-Type: multipart/form-data; boundary=");
    ASSERT_GE(typeAt, 0) << head.toStdString();
    const QByteArray boundary = head.mid(typeAt + 44, head.indexOf("\r\n", typeAt) - typeAt - 44);
    EXPECT_EQ(boundary.size(), 36);
    EXPECT_EQ(body, *ErrorLogUpload::generateFormData(ErrorLogUpload::uploadForm(text, QStringLiteral("3.1")),
                                                      QString::fromLatin1(boundary)));
    EXPECT_TRUE(text.startsWith(QStringLiteral("b.local. - "))) << "newest first";
    for (const char *secret : {"Cookie", "Authorization", "authPass", "authUser"})
        EXPECT_FALSE(request.contains(secret)) << secret;
}

TEST(UploadRequest, AnHttpsAddressIsNeverSentInTheClear)
{
    Upload u;
    u.server.respond(ErrorLogUpload::kUploadPath, reply(200, {"OK"}));
    QUrl address = u.address();
    address.setScheme(QStringLiteral("https"));
    ASSERT_EQ(u.upload.start(address, QVariant()), ErrorLogUpload::Start::Started);
    EXPECT_EQ(u.outcome(), ErrorLogUpload::Outcome::Failed);
    EXPECT_TRUE(u.server.requests().isEmpty()) << "a plain HTTP request reached the server";
    EXPECT_EQ(u.callback->errorQueue().size(), 2);
}

TEST(UploadRequest, ErrorsQueuedDuringTheUploadSurviveItsSuccess)
{
    Upload u;
    LocalHttpServer::Response held = reply(200, {"OK"});
    held.held = true;
    u.server.respond(ErrorLogUpload::kUploadPath, held);
    ASSERT_EQ(u.upload.start(u.address(), QVariant()), ErrorLogUpload::Start::Started);
    ASSERT_TRUE(u.requestArrived());

    u.callback->addStringToQueue(QStringLiteral("during"), QStringLiteral("c.local."));
    // Sorting meanwhile reorders what was sent; it still goes, and only it.
    u.callback->sortErrorQueue({QStringLiteral("hostname"), true});
    u.server.release();
    ASSERT_EQ(u.outcome(), ErrorLogUpload::Outcome::Accepted);
    const QVariantList queue = u.callback->errorQueue();
    ASSERT_EQ(queue.size(), 1);
    EXPECT_EQ(queue.first().toMap().value(QStringLiteral("description")), QStringLiteral("during"));
}

TEST(UploadRequest, CancelMidRequestEndsOnceAndKeepsTheLog)
{
    Upload u;
    LocalHttpServer::Response hang;
    hang.hang = true;
    u.server.respond(ErrorLogUpload::kUploadPath, hang);
    const QVariantList before = u.callback->errorQueue();
    ASSERT_EQ(u.upload.start(u.address(), QVariant()), ErrorLogUpload::Start::Started);
    ASSERT_TRUE(u.requestArrived());
    EXPECT_EQ(u.upload.start(u.address(), QVariant()), ErrorLogUpload::Start::AlreadyRunning);

    u.upload.cancel();
    u.upload.cancel();
    EXPECT_EQ(u.outcome(), ErrorLogUpload::Outcome::Cancelled);
    EXPECT_EQ(u.callback->errorQueue(), before);
    EXPECT_FALSE(ErrorLogUpload::alertFor(ErrorLogUpload::Outcome::Cancelled));
}

TEST(UploadRequest, NothingIsSentWithoutEntriesOrWithoutAUsableAddress)
{
    Upload u;
    EXPECT_EQ(u.upload.start(QUrl(QStringLiteral("ftp://127.0.0.1/x")), QVariant()), ErrorLogUpload::Start::NoConnection);
    EXPECT_TRUE(u.log().contains(QStringLiteral("Failed to establish a connection. Please try again later.")));
    u.callback->clearErrorQueue();
    EXPECT_EQ(u.upload.start(u.address(), QVariant()), ErrorLogUpload::Start::NothingToSend);
    TempRoot::processEventsFor(100ms);
    EXPECT_TRUE(u.server.requests().isEmpty());
    EXPECT_TRUE(u.ended.isEmpty());
}

TEST(UploadRequest, DestroyedMidRequestEndsQuietly)
{
    Upload u;
    LocalHttpServer::Response hang;
    hang.hang = true;
    u.server.respond(ErrorLogUpload::kUploadPath, hang);
    auto upload = std::make_unique<ErrorLogUpload>(u.callback);
    ASSERT_EQ(upload->start(u.address(), QVariant()), ErrorLogUpload::Start::Started);
    ASSERT_TRUE(u.requestArrived());
    upload.reset();
    TempRoot::processEventsFor(100ms);
    EXPECT_EQ(u.callback->errorQueue().size(), 2);
}

} // namespace

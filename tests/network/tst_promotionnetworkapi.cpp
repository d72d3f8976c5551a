#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include "cachefolder.h"
#include "environmentproxyfactory.h"
#include "httpfixtureserver.h"
#include "promotionnetworkapi.h"
#include "simulatedbearerbackend.h"

#include <csignal>
#include <sys/resource.h>

namespace {

void writeFile(const QString &path, const QByteArray &content, const QDateTime &modified)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
    QVERIFY(file.flush());
    QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

FixtureReply replyWith(const QByteArray &body)
{
    FixtureReply reply;
    reply.body = body;
    return reply;
}

QList<int> idsOf(const QSignalSpy &spy)
{
    QList<int> ids;
    for (const QList<QVariant> &arguments : spy)
        ids.append(arguments.at(0).toInt());
    return ids;
}

// A bitmap header that claims side x side pixels and carries no pixels.
QByteArray bitmapHeader(quint32 side)
{
    QByteArray bytes(54, '\0');
    auto put32 = [&bytes](int offset, quint32 value) {
        for (int i = 0; i < 4; ++i)
            bytes[offset + i] = char((value >> (8 * i)) & 0xff);
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(2, 54);
    put32(10, 54);
    put32(14, 40);
    put32(18, side);
    put32(22, side);
    bytes[26] = 1;
    bytes[28] = 24;
    return bytes;
}

// Limits the size of any file this process writes, as a full disk would.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_previous);
        rlimit limited = m_previous;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_previous); }

private:
    rlimit m_previous;
};

QStringList recordedMessages;

void recordMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    recordedMessages.append(message);
}

const char *const proxyVariables[] = {"http_proxy", "HTTP_PROXY", "no_proxy", "NO_PROXY"};

void clearProxyEnvironment()
{
    for (const char *name : proxyVariables)
        qunsetenv(name);
}

} // namespace

class TestPromotionNetworkAPI : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void queueIsServedInOrderOneAtATime();
    void sameUrlQueuedTwice_data();
    void sameUrlQueuedTwice();
    void answeredEntryAnswersLateRequester();
    void cacheFreshness_data();
    void cacheFreshness();
    void cacheFileNameIgnoresLetterCase_data();
    void cacheFileNameIgnoresLetterCase();
    void emptyCacheFileIsAMiss();
    void emptyAnswerIsAnnouncedOnce();
    void offline_data();
    void offline();
    void downloadErrors_data();
    void downloadErrors();
    void cancelEmitsNothingAndFreesQueue();
    void stalledServerTimesOut_data();
    void stalledServerTimesOut();
    void failedCacheWriteIsNeverServed_data();
    void failedCacheWriteIsNeverServed();
    void oversizedAnswerIsDropped_data();
    void oversizedAnswerIsDropped();
    void refusedUrlsAreNeverOpened_data();
    void refusedUrlsAreNeverOpened();
    void missingCacheFolders_data();
    void missingCacheFolders();
    void releaseCache();
    void proxyFromEnvironment_data();
    void proxyFromEnvironment();
    void proxyCarriesRequests_data();
    void proxyCarriesRequests();
    void hostsReachedDirectly_data();
    void hostsReachedDirectly();
    void pictureIsStoredAsThumbnail_data();
    void pictureIsStoredAsThumbnail();
    void nonSquarePictureIsStretched();
    void pictureFailureAllowsRetry_data();
    void pictureFailureAllowsRetry();
    void stalePictureIsDownloadedAgain();
    void untrustedCachedPicture_data();
    void untrustedCachedPicture();
    void releasedPictureDownloadsStop_data();
    void releasedPictureDownloadsStop();

private:
    void recreateService();

    SimulatedBearerBackend m_bearer;
    HttpFixtureServer *m_server = nullptr;
    PromotionNetworkAPI *m_api = nullptr;
};

void TestPromotionNetworkAPI::initTestCase()
{
    BearerBackend::install(&m_bearer);
}

void TestPromotionNetworkAPI::init()
{
    clearProxyEnvironment();
    QDir(CacheFolder::path()).removeRecursively();
    m_bearer.setOnline(true);
    m_bearer.setSessionRequired(false);
    m_bearer.setSessionOpens(true);
    m_server = new HttpFixtureServer(this);
    QVERIFY(m_server->start());
    recreateService();
}

void TestPromotionNetworkAPI::cleanup()
{
    delete m_api;
    m_api = nullptr;
    delete m_server;
    m_server = nullptr;
}

void TestPromotionNetworkAPI::recreateService()
{
    delete m_api;
    m_api = PromotionNetworkAPI::instance();
    m_api->setTransferTimeout(10000);
    m_api->setDownloadDeadline(20000);
}

void TestPromotionNetworkAPI::queueIsServedInOrderOneAtATime()
{
    const QStringList paths{"/a", "/b", "/c"};
    for (const QString &path : paths) {
        FixtureReply reply = replyWith(path.toUtf8() + " answer");
        reply.held = true;
        m_server->setReply(path, reply);
    }
    QSignalSpy startedSpy(m_api, &PromotionNetworkAPI::xmlFetchingStarted);
    QSignalSpy downloadedSpy(m_api, &PromotionNetworkAPI::xmlDownloaded);
    int maxInFlight = 0;
    QObject context;
    connect(m_server, &HttpFixtureServer::requestReceived, &context, [&] {
        maxInFlight = qMax(maxInFlight, m_server->requestCount() - int(downloadedSpy.count()));
    });

    QList<int> ids;
    for (const QString &path : paths)
        ids.append(m_api->fetchXml(m_server->url(path), 0));

    for (int i = 0; i < paths.size(); ++i) {
        QTRY_COMPARE(m_server->heldCount(), 1);
        QCOMPARE(m_server->requests().at(i).target, paths.at(i).toUtf8());
        m_server->releaseHeld();
        QTRY_COMPARE(downloadedSpy.count(), i + 1);
    }
    QCOMPARE(maxInFlight, 1);
    QCOMPARE(idsOf(startedSpy), ids);
    QCOMPARE(idsOf(downloadedSpy), ids);
    for (int i = 0; i < paths.size(); ++i)
        QCOMPARE(m_api->getXmlData(ids.at(i)), paths.at(i).toUtf8() + " answer");
}

void TestPromotionNetworkAPI::sameUrlQueuedTwice_data()
{
    QTest::addColumn<QString>("second");
    // URLs that differ only in letter case are two entries sharing one cache file.
    QTest::newRow("same url") << "/artist";
    QTest::newRow("letter case differs") << "/ARTIST";
}

void TestPromotionNetworkAPI::sameUrlQueuedTwice()
{
    QFETCH(QString, second);
    m_server->setHandler([](const FixtureRequest &request) { return replyWith(request.target); });
    QSignalSpy downloadedSpy(m_api, &PromotionNetworkAPI::xmlDownloaded);

    const int first = m_api->fetchXml(m_server->url("/artist"), 0);
    const int other = m_api->fetchXml(m_server->url(second), 0);
    QVERIFY(first != other);

    QTRY_COMPARE(downloadedSpy.count(), 2);
    QCOMPARE(m_server->requestCount(), 1);
    QList<int> announced = idsOf(downloadedSpy);
    std::sort(announced.begin(), announced.end());
    QCOMPARE(announced, QList<int>({first, other}));
    QCOMPARE(m_api->getXmlData(first), QByteArray("/artist"));
    QCOMPARE(m_api->getXmlData(other), QByteArray("/artist"));
    QCOMPARE(m_api->getXmlData(first), QByteArray());
}

void TestPromotionNetworkAPI::answeredEntryAnswersLateRequester()
{
    m_server->setReply("/x", replyWith("answer"));
    QSignalSpy startedSpy(m_api, &PromotionNetworkAPI::xmlFetchingStarted);
    QSignalSpy downloadedSpy(m_api, &PromotionNetworkAPI::xmlDownloaded);
    const int early = m_api->fetchXml(m_server->url("/x"), 0);
    QTRY_COMPARE(downloadedSpy.count(), 1);

    const int late = m_api->fetchXml(m_server->url("/x"), 0);
    QTRY_COMPARE(downloadedSpy.count(), 2);
    QCOMPARE(idsOf(downloadedSpy), QList<int>({early, late}));
    QCOMPARE(idsOf(startedSpy), QList<int>({early}));
    QCOMPARE(m_server->requestCount(), 1);
    QCOMPARE(m_api->getXmlData(late), QByteArray("answer"));
    QCOMPARE(m_api->getXmlData(early), QByteArray("answer"));
}

void TestPromotionNetworkAPI::cacheFreshness_data()
{
    QTest::addColumn<QDateTime>("written");
    QTest::addColumn<bool>("fresh");
    const QDate today = QDate::currentDate();
    QTest::newRow("written just now") << QDateTime::currentDateTime() << true;
    QTest::newRow("yesterday just after midnight")
        << QDateTime(today.addDays(-1), QTime(0, 0, 1)) << true;
    QTest::newRow("two days ago just before midnight")
        << QDateTime(today.addDays(-2), QTime(23, 59, 59)) << false;
    QTest::newRow("a week ago") << QDateTime(today.addDays(-7), QTime(12, 0)) << false;
    QTest::newRow("a little ahead of the clock")
        << QDateTime::currentDateTime().addSecs(30) << true;
    QTest::newRow("an hour ahead of the clock") << QDateTime::currentDateTime().addSecs(3600)
                                                << false;
}

void TestPromotionNetworkAPI::cacheFreshness()
{
    QFETCH(QDateTime, written);
    QFETCH(bool, fresh);
    const QString url = m_server->url("/search");
    m_server->setReply("/search", replyWith("from network"));
    writeFile(CacheFolder::filePath("queries", url), "from cache", written);
    QSignalSpy startedSpy(m_api, &PromotionNetworkAPI::xmlFetchingStarted);
    QSignalSpy downloadedSpy(m_api, &PromotionNetworkAPI::xmlDownloaded);

    const int id = m_api->fetchXml(url, 0);
    QTRY_COMPARE(downloadedSpy.count(), 1);
    const QByteArray expected = fresh ? "from cache" : "from network";
    QCOMPARE(m_api->getXmlData(id), expected);
    QCOMPARE(startedSpy.count(), fresh ? 0 : 1);
    QCOMPARE(m_server->requestCount(), fresh ? 0 : 1);
    QCOMPARE(readFile(CacheFolder::filePath("queries", url)), expected);
}

void TestPromotionNetworkAPI::cacheFileNameIgnoresLetterCase_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("capitals") << "http://store.invalid/Search?Q=ABBA"
                              << "60fc79d6d745bb9d81b32c3f6d7dc1db";
    QTest::newRow("small letters") << "http://store.invalid/search?q=abba"
                                   << "60fc79d6d745bb9d81b32c3f6d7dc1db";
    QTest::newRow("empty") << "" << "d41d8cd98f00b204e9800998ecf8427e";
}

void TestPromotionNetworkAPI::cacheFileNameIgnoresLetterCase()
{
    QFETCH(QString, url);
    QFETCH(QString, fileName);
    writeFile(CacheFolder::folder("queries") + fileName, "cached", QDateTime::currentDateTime());
    QSignalSpy downloadedSpy(m_api, &PromotionNetworkAPI::xmlDownloaded);
    QSignalSpy errorSpy(m_api, &PromotionNetworkAPI::errorOccurred);

    const int id = m_api->fetchXml(url, 0);
    QTRY_COMPARE(downloadedSpy.count(), 1);
    QCOMPARE(errorSpy.count(), 0);
    QCOMPARE(m_api->getXmlData(id), QByteArray("cached"));
}

void TestPromotionNetworkAPI::emptyCacheFileIsAMiss()
{
    const QString url = m_server->url("/empty");
    m_server->setReply("/empty", replyWith("downloaded"));
    writeFile(CacheFolder::filePath("queries", url), QByteArray(), QDateTime::currentDateTime());
    QSignalSpy downloadedSpy(m_api, &PromotionNetworkAPI::xmlDownloaded);

    const int id = m_api->fetchXml(url, 0);
    QTRY_COMPARE(downloadedSpy.count(), 1);
    QCOMPARE(m_server->requestCount(), 1);
    QCOMPARE(m_api->getXmlData(id), QByteArray("downloaded"));
    QCOMPARE(readFile(CacheFolder::filePath("queries", url)), QByteArray("downloaded"));
}

void TestPromotionNetworkAPI::emptyAnswerIsAnnouncedOnce()
{
    m_server->setReply("/empty", replyWith(QByteArray()));
    m_server->setReply("/next", replyWith("next"));
    QSignalSpy downloadedSpy(m_api, &PromotionNetworkAPI::xmlDownloaded);

    const int empty = m_api->fetchXml(m_server->url("/empty"), 0);
    const int next = m_api->fetchXml(m_server->url("/next"), 0);
    QTRY_COMPARE(downloadedSpy.count(), 2);
    QCOMPARE(idsOf(downloadedSpy), QList<int>({empty, next}));
    QCOMPARE(m_server->requestCount("/empty"), 1);
    QCOMPARE(m_api->getXmlData(empty), QByteArray());
    QCOMPARE(m_api->getXmlData(next), QByteArray("next"));
}

void TestPromotionNetworkAPI::offline_data()
{
    QTest::addColumn<bool>("sessionRequired");
    QTest::addColumn<bool>("sessionOpens");
    QTest::addColumn<bool>("reportsNoConnection");
    QTest::newRow("connects on its own") << false << true << true;
    QTest::newRow("session opens") << true << true << false;
    QTest::newRow("session does not open") << true << false << true;
}

void TestPromotionNetworkAPI::offline()
{
    QFETCH(bool, sessionRequired);
    QFETCH(bool, sessionOpens);
    QFETCH(bool, reportsNoConnection);
    m_bearer.setOnline(false);
    m_bearer.setSessionRequired(sessionRequired);
    m_bearer.setSessionOpens(sessionOpens);
    m_server->setReply("/q", replyWith("answer"));
    QSignalSpy errorSpy(m_api, &PromotionNetworkAPI::errorOccurred);
    QSignalSpy downloadedSpy(m_api, &PromotionNetworkAPI::xmlDownloaded);

    const int id = m_api->fetchXml(m_server->url("/q"), 0);
    if (reportsNoConnection) {
        // Every queue check reports it again while the entry waits.
        QTRY_VERIFY(errorSpy.count() >= 1);
        for (const QList<QVariant> &error : std::as_const(errorSpy))
            QCOMPARE(error, QList<QVariant>({id, "NO_INTERNET_CONNECTION", 0}));
        QCOMPARE(m_server->requestCount(), 0);
        m_bearer.setOnline(true);
    }
    const qsizetype errorsWhileOffline = errorSpy.count();
    QTRY_COMPARE(downloadedSpy.count(), 1);
    QCOMPARE(downloadedSpy.at(0).at(0).toInt(), id);
    QCOMPARE(m_api->getXmlData(id), QByteArray("answer"));
    QCOMPARE(errorSpy.count(), errorsWhileOffline);
    QCOMPARE(m_bearer.sessionOpenCount() > 0, sessionRequired);
    if (sessionRequired)
        QCOMPARE(m_bearer.lastSessionProperties().value("ConnectInBackground"), QVariant(true));
}

void TestPromotionNetworkAPI::downloadErrors_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("closeAfterBytes");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("not found") << 404 << -1 << false << int(QNetworkReply::ContentNotFoundError)
                               << "Not Found";
    QTest::newRow("server error") << 500 << -1 << false
                                  << int(QNetworkReply::InternalServerError)
                                  << "Internal Server Error";
    QTest::newRow("closed mid-body") << 200 << 10 << false
                                     << int(QNetworkReply::RemoteHostClosedError) << "";
    QTest::newRow("connection refused") << 200 << -1 << true
                                        << int(QNetworkReply::ConnectionRefusedError) << "";
}

void TestPromotionNetworkAPI::downloadErrors()
{
    QFETCH(int, status);
    QFETCH(int, closeAfterBytes);
    QFETCH(bool, refused);
    QFETCH(int, code);
    QFETCH(QString, text);
    FixtureReply reply = replyWith(QByteArray(100, 'x'));
    reply.status = status;
    reply.closeAfterBytes = closeAfterBytes;
    m_server->setReply("/q", reply);
    QString url = m_server->url("/q");
    if (refused) {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        url = QStringLiteral("http://127.0.0.1:%1/q").arg(closed.serverPort());
    }
    QSignalSpy errorSpy(m_api, &PromotionNetworkAPI::errorOccurred);
    QSignalSpy downloadedSpy(m_api, &PromotionNetworkAPI::xmlDownloaded);

    const int id = m_api->fetchXml(url, 0);
    QTRY_COMPARE(errorSpy.count(), 1);
    QCOMPARE(errorSpy.at(0).at(0).toInt(), id);
    QCOMPARE(errorSpy.at(0).at(2).toInt(), code);
    const QString errorString = errorSpy.at(0).at(1).toString();
    QVERIFY2(!errorString.isEmpty() && errorString.contains(text), qPrintable(errorString));
    QCOMPARE(downloadedSpy.count(), 0);
    QVERIFY(!QFile::exists(CacheFolder::filePath("queries", url)));

    // The failed entry left the queue: the same URL is downloaded afresh.
    QCOMPARE(m_api->getXmlData(id), QByteArray());
    if (!refused) {
        m_server->setReply("/q", replyWith("fine now"));
        const int again = m_api->fetchXml(url, 0);
        QTRY_COMPARE(downloadedSpy.count(), 1);
        QCOMPARE(m_api->getXmlData(again), QByteArray("fine now"));
        QCOMPARE(m_server->requestCount(), 2);
    }
}

void TestPromotionNetworkAPI::cancelEmitsNothingAndFreesQueue()
{
    FixtureReply slow = replyWith("slow");
    slow.held = true;
    m_server->setReply("/slow", slow);
    m_server->setReply("/next", replyWith("next"));
    QSignalSpy errorSpy(m_api, &PromotionNetworkAPI::errorOccurred);
    QSignalSpy downloadedSpy(m_api, &PromotionNetworkAPI::xmlDownloaded);

    const int cancelled = m_api->fetchXml(m_server->url("/slow"), 0);
    const int next = m_api->fetchXml(m_server->url("/next"), 0);
    QTRY_COMPARE(m_server->heldCount(), 1);
    m_api->cancel(cancelled);
    m_server->releaseHeld();

    QTRY_COMPARE(downloadedSpy.count(), 1);
    QCOMPARE(downloadedSpy.at(0).at(0).toInt(), next);
    QCOMPARE(m_api->getXmlData(next), QByteArray("next"));
    QCOMPARE(m_api->getXmlData(cancelled), QByteArray());
    QCOMPARE(errorSpy.count(), 0);
    QVERIFY(!QFile::exists(CacheFolder::filePath("queries", m_server->url("/slow"))));
}

void TestPromotionNetworkAPI::stalledServerTimesOut_data()
{
    QTest::addColumn<bool>("drip");
    QTest::addColumn<int>("transferTimeout");
    QTest::addColumn<int>("deadline");
    QTest::newRow("no bytes at all") << false << 200 << 60000;
    QTest::newRow("a byte now and then") << true << 5000 << 400;
}

void TestPromotionNetworkAPI::stalledServerTimesOut()
{
    QFETCH(bool, drip);
    QFETCH(int, transferTimeout);
    QFETCH(int, deadline);
    m_api->setTransferTimeout(transferTimeout);
    m_api->setDownloadDeadline(deadline);
    FixtureReply stalled = replyWith(QByteArray(5000, 'x'));
    stalled.stall = !drip;
    stalled.dripIntervalMs = drip ? 40 : 0;
    m_server->setReply("/stalled", stalled);
    m_server->setReply("/next", replyWith("next"));
    QSignalSpy errorSpy(m_api, &PromotionNetworkAPI::errorOccurred);
    QSignalSpy downloadedSpy(m_api, &PromotionNetworkAPI::xmlDownloaded);

    const int stalledId = m_api->fetchXml(m_server->url("/stalled"), 0);
    const int next = m_api->fetchXml(m_server->url("/next"), 0);
    QTRY_COMPARE_WITH_TIMEOUT(errorSpy.count(), 1, 20000);
    QCOMPARE(errorSpy.at(0).at(0).toInt(), stalledId);
    QCOMPARE(errorSpy.at(0).at(2).toInt(), int(QNetworkReply::TimeoutError));
    QVERIFY(errorSpy.at(0).at(1).toString().contains("timed out"));

    QTRY_COMPARE(downloadedSpy.count(), 1);
    QCOMPARE(downloadedSpy.at(0).at(0).toInt(), next);
    QCOMPARE(m_api->getXmlData(next), QByteArray("next"));
}

void TestPromotionNetworkAPI::failedCacheWriteIsNeverServed_data()
{
    QTest::addColumn<int>("bodySize");
    QTest::newRow("write kept in the buffer") << 8000;
    QTest::newRow("write straight to the file") << 300000;
}

void TestPromotionNetworkAPI::failedCacheWriteIsNeverServed()
{
    QFETCH(int, bodySize);
    const QByteArray body(bodySize, 'a');
    const QString url = m_server->url("/big");
    m_server->setReply("/big", replyWith(body));
    QSignalSpy downloadedSpy(m_api, &PromotionNetworkAPI::xmlDownloaded);
    QTest::ignoreMessage(QtDebugMsg,
                         QRegularExpression("^void PromotionNetworkAPI::saveQuery\\(const "
                                            "QString&, const QByteArray&\\) const  - Failed to "
                                            "write data:  \"Not all data could be written\"$"));
    int id;
    {
        const FileSizeLimit limit(1024);
        id = m_api->fetchXml(url, 0);
        QTRY_COMPARE(downloadedSpy.count(), 1);
    }
    QCOMPARE(m_api->getXmlData(id), body);
    QCOMPARE(QDir(CacheFolder::folder("queries")).entryList(QDir::Files | QDir::Hidden), QStringList());

    const int again = m_api->fetchXml(url, 0);
    QTRY_COMPARE(downloadedSpy.count(), 2);
    QCOMPARE(m_server->requestCount(), 2);
    QCOMPARE(m_api->getXmlData(again), body);
    QCOMPARE(readFile(CacheFolder::filePath("queries", url)), body);
}

void TestPromotionNetworkAPI::oversizedAnswerIsDropped_data()
{
    QTest::addColumn<bool>("endless");
    QTest::newRow("announced length") << false;
    QTest::newRow("endless chunks") << true;
}

void TestPromotionNetworkAPI::oversizedAnswerIsDropped()
{
    QFETCH(bool, endless);
    m_api->setAnswerSizeLimit(64 * 1024);
    FixtureReply big = replyWith(QByteArray(100000, 'x'));
    big.endless = endless;
    m_server->setReply("/big", big);
    m_server->setReply("/next", replyWith("next"));
    // Nor is a cached copy of that size read: it was not written by us.
    writeFile(CacheFolder::filePath("queries", m_server->url("/big")), big.body,
              QDateTime::currentDateTime());
    QSignalSpy errorSpy(m_api, &PromotionNetworkAPI::errorOccurred);
    QSignalSpy downloadedSpy(m_api, &PromotionNetworkAPI::xmlDownloaded);

    const int id = m_api->fetchXml(m_server->url("/big"), 0);
    const int next = m_api->fetchXml(m_server->url("/next"), 0);
    QTRY_COMPARE(errorSpy.count(), 1);
    QCOMPARE(errorSpy.at(0), QList<QVariant>({id, QStringLiteral("answer too large"),
                                              int(QNetworkReply::UnknownContentError)}));
    QTRY_COMPARE(downloadedSpy.count(), 1);
    QCOMPARE(downloadedSpy.at(0).at(0).toInt(), next);
    QCOMPARE(m_api->getXmlData(next), QByteArray("next"));
    QVERIFY(!QFile::exists(CacheFolder::filePath("queries", m_server->url("/big"))));
}

void TestPromotionNetworkAPI::refusedUrlsAreNeverOpened_data()
{
    // FILE and IMAGE stand for a local picture file and that picture in base64.
    QTest::addColumn<QString>("pattern");
    QTest::newRow("file link ending like a web link") << "file://FILE#http://x";
    QTest::newRow("data link") << "data:image/jpeg;base64,IMAGE";
    QTest::newRow("web scheme without host") << "http:///FILE";
}

void TestPromotionNetworkAPI::refusedUrlsAreNeverOpened()
{
    QFETCH(QString, pattern);
    QTemporaryDir dir;
    const QString file = dir.filePath("art.jpg");
    const QByteArray picture = HttpFixtureServer::imageBytes(QSize(100, 100));
    writeFile(file, picture, QDateTime::currentDateTime());
    const QString url = pattern.replace("FILE", file).replace("IMAGE", picture.toBase64());
    m_server->setReply("/next", replyWith("next"));
    m_server->setReply("/art", replyWith(picture));
    QSignalSpy errorSpy(m_api, &PromotionNetworkAPI::errorOccurred);
    QSignalSpy downloadedSpy(m_api, &PromotionNetworkAPI::xmlDownloaded);
    QSignalSpy imageSpy(m_api, &PromotionNetworkAPI::imageDownloaded);

    QCOMPARE(m_api->getArtOfMusicItem(url), QString());
    m_api->getArtOfMusicItem(m_server->url("/art"));
    const int id = m_api->fetchXml(url, 0);
    const int next = m_api->fetchXml(m_server->url("/next"), 0);

    QTRY_COMPARE(downloadedSpy.count(), 1);
    QCOMPARE(downloadedSpy.at(0).at(0).toInt(), next);
    QCOMPARE(errorSpy.count(), 1);
    QCOMPARE(errorSpy.at(0).at(0).toInt(), id);
    QCOMPARE(errorSpy.at(0).at(2).toInt(), int(QNetworkReply::ProtocolUnknownError));
    QTRY_COMPARE(imageSpy.count(), 1);
    QCOMPARE(imageSpy.at(0).at(0).toString(), m_server->url("/art"));
    QVERIFY(!QFile::exists(CacheFolder::filePath("images", url)));
    QVERIFY(!QFile::exists(CacheFolder::filePath("queries", url)));
}

void TestPromotionNetworkAPI::missingCacheFolders_data()
{
    QTest::addColumn<QStringList>("removed");
    QTest::newRow("without queries") << QStringList{"queries"};
    QTest::newRow("without images") << QStringList{"images"};
    QTest::newRow("without both") << QStringList{"queries", "images"};
}

void TestPromotionNetworkAPI::missingCacheFolders()
{
    QFETCH(QStringList, removed);
    // Emptied by hand while the service runs; the base folder stays.
    for (const QString &kind : removed)
        QVERIFY(QDir(CacheFolder::folder(kind)).removeRecursively());
    m_server->setReply("/q", replyWith("answer"));
    m_server->setReply("/art", replyWith(HttpFixtureServer::imageBytes(QSize(100, 100))));
    QSignalSpy downloadedSpy(m_api, &PromotionNetworkAPI::xmlDownloaded);
    QSignalSpy imageSpy(m_api, &PromotionNetworkAPI::imageDownloaded);

    const int id = m_api->fetchXml(m_server->url("/q"), 0);
    m_api->getArtOfMusicItem(m_server->url("/art"));
    QTRY_COMPARE(downloadedSpy.count(), 1);
    QTRY_COMPARE(imageSpy.count(), 1);
    QCOMPARE(m_api->getXmlData(id), QByteArray("answer"));
    QCOMPARE(readFile(CacheFolder::filePath("queries", m_server->url("/q"))), QByteArray("answer"));
    QCOMPARE(m_api->getArtOfMusicItem(m_server->url("/art")),
             CacheFolder::filePath("images", m_server->url("/art")));
}

void TestPromotionNetworkAPI::releaseCache()
{
    const QString url = m_server->url("/q");
    m_server->setReply("/q", replyWith("answer"));
    QSignalSpy downloadedSpy(m_api, &PromotionNetworkAPI::xmlDownloaded);
    m_api->getXmlData(m_api->fetchXml(url, 0));
    const int id = m_api->fetchXml(url, 0);
    QTRY_COMPARE(downloadedSpy.count(), 1);
    m_api->getXmlData(id);
    QVERIFY(QFile::exists(CacheFolder::filePath("queries", url)));

    recordedMessages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(recordMessage);
    m_api->releaseCache(url);
    m_api->releaseCache(m_server->url("/never-cached"));
    qInstallMessageHandler(previous);
    QCOMPARE(recordedMessages, QStringList());
    QVERIFY(!QFile::exists(CacheFolder::filePath("queries", url)));

    m_api->fetchXml(url, 0);
    QTRY_COMPARE(downloadedSpy.count(), 2);
    QCOMPARE(m_server->requestCount(), 2);
}

void TestPromotionNetworkAPI::proxyFromEnvironment_data()
{
    QTest::addColumn<QByteArray>("lower");
    QTest::addColumn<QByteArray>("upper");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("debugLines");
    const int http = QNetworkProxy::HttpProxy;
    const int none = QNetworkProxy::NoProxy;
    QTest::newRow("unset") << QByteArray() << QByteArray() << int(QNetworkProxy::DefaultProxy)
                           << "" << 0 << "" << "" << 0;
    QTest::newRow("host and port") << QByteArray("http://10.1.2.3:3128") << QByteArray() << http
                                   << "10.1.2.3" << 3128 << "" << "" << 0;
    QTest::newRow("capital scheme") << QByteArray("HTTP://proxy.example:8080") << QByteArray()
                                    << http << "proxy.example" << 8080 << "" << "" << 0;
    QTest::newRow("trailing slash") << QByteArray("http://127.0.0.1:3128/") << QByteArray()
                                    << http << "127.0.0.1" << 3128 << "" << "" << 0;
    QTest::newRow("no scheme") << QByteArray("proxy.example:3128") << QByteArray() << http
                               << "proxy.example" << 3128 << "" << "" << 0;
    QTest::newRow("user and password")
        << QByteArray("http://user:secret@proxy:3128") << QByteArray() << http << "proxy" << 3128
        << "user" << "secret" << 0;
    QTest::newRow("ipv6") << QByteArray("[::1]:3128") << QByteArray() << http << "::1" << 3128
                          << "" << "" << 0;
    QTest::newRow("no port") << QByteArray("http://proxy.example") << QByteArray() << http
                             << "proxy.example" << 1080 << "" << "" << 0;
    QTest::newRow("upper-case name only") << QByteArray() << QByteArray("proxy.example:3128")
                                          << http << "proxy.example" << 3128 << "" << "" << 0;
    QTest::newRow("lower-case name first")
        << QByteArray("lower.example:1") << QByteArray("upper.example:2") << http
        << "lower.example" << 1 << "" << "" << 0;
    QTest::newRow("port out of range") << QByteArray("proxy.example:99999") << QByteArray()
                                       << none << "" << 0 << "" << "" << 1;
    QTest::newRow("no host") << QByteArray(":3128") << QByteArray() << none << "" << 0 << ""
                             << "" << 1;
    QTest::newRow("broken address") << QByteArray("http://[::1:3128") << QByteArray() << none
                                    << "" << 0 << "" << "" << 1;
    QTest::newRow("other scheme") << QByteArray("socks5://proxy.example:1080") << QByteArray()
                                  << none << "" << 0 << "" << "" << 1;
}

void TestPromotionNetworkAPI::proxyFromEnvironment()
{
    QFETCH(QByteArray, lower);
    QFETCH(QByteArray, upper);
    QFETCH(int, type);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(int, debugLines);
    if (!lower.isNull())
        qputenv("http_proxy", lower);
    if (!upper.isNull())
        qputenv("HTTP_PROXY", upper);
    recordedMessages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(recordMessage);
    recreateService();
    qInstallMessageHandler(previous);
    clearProxyEnvironment();

    const QNetworkProxy proxy = m_api->proxy();
    QCOMPARE(int(proxy.type()), type);
    QCOMPARE(proxy.hostName(), host);
    QCOMPARE(int(proxy.port()), port);
    QCOMPARE(proxy.user(), user);
    QCOMPARE(proxy.password(), password);
    QCOMPARE(recordedMessages.size(), debugLines);
}

void TestPromotionNetworkAPI::proxyCarriesRequests_data()
{
    // PORT stands for the test proxy's port.
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("noProxy");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QByteArray>("credentials");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("trailing slash") << QByteArray("http_proxy") << "http://127.0.0.1:PORT/"
                                    << QByteArray() << "127.0.0.1" << QByteArray()
                                    << QByteArray("through the proxy");
    QTest::newRow("no scheme") << QByteArray("http_proxy") << "127.0.0.1:PORT" << QByteArray()
                               << "127.0.0.1" << QByteArray() << QByteArray("through the proxy");
    QTest::newRow("user and password")
        << QByteArray("http_proxy") << "http://user:secret@127.0.0.1:PORT" << QByteArray()
        << "127.0.0.1" << QByteArray("Basic dXNlcjpzZWNyZXQ=") << QByteArray("through the proxy");
    QTest::newRow("upper-case name") << QByteArray("HTTP_PROXY") << "http://127.0.0.1:PORT"
                                     << QByteArray() << "127.0.0.1" << QByteArray()
                                     << QByteArray("through the proxy");
    QTest::newRow("no_proxy names another host")
        << QByteArray("http_proxy") << "127.0.0.1:PORT" << QByteArray("example.com,.example.org")
        << "127.0.0.1" << QByteArray() << QByteArray("through the proxy");
    QTest::newRow("no_proxy names the address")
        << QByteArray("http_proxy") << "127.0.0.1:PORT" << QByteArray("127.0.0.1") << "127.0.0.1"
        << QByteArray() << QByteArray("direct");
    QTest::newRow("no_proxy names localhost among others")
        << QByteArray("http_proxy") << "127.0.0.1:PORT" << QByteArray("example.com, localhost")
        << "localhost" << QByteArray() << QByteArray("direct");
    QTest::newRow("no_proxy star") << QByteArray("http_proxy") << "127.0.0.1:PORT"
                                   << QByteArray("*") << "127.0.0.1" << QByteArray()
                                   << QByteArray("direct");
    QTest::newRow("unusable value") << QByteArray("http_proxy") << "http://[::1:PORT"
                                    << QByteArray() << "127.0.0.1" << QByteArray()
                                    << QByteArray("direct");
}

void TestPromotionNetworkAPI::proxyCarriesRequests()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, value);
    QFETCH(QByteArray, noProxy);
    QFETCH(QString, host);
    QFETCH(QByteArray, credentials);
    QFETCH(QByteArray, body);
    HttpFixtureServer proxy;
    QVERIFY(proxy.start());
    proxy.setHandler([credentials](const FixtureRequest &request) {
        FixtureReply reply = replyWith("through the proxy");
        if (request.headers.value("proxy-authorization") != credentials) {
            reply.status = 407;
            reply.extraHeaders = "Proxy-Authenticate: Basic realm=\"test\"\r\n";
        }
        return reply;
    });
    m_server->setReply("/search", replyWith("direct"));
    qputenv(name, value.replace("PORT", QString::number(proxy.port())).toUtf8());
    qputenv("no_proxy", noProxy);
    recreateService();
    clearProxyEnvironment();
    QSignalSpy downloadedSpy(m_api, &PromotionNetworkAPI::xmlDownloaded);

    const int id = m_api->fetchXml(
        QStringLiteral("http://%1:%2/search").arg(host).arg(m_server->port()), 0);
    QTRY_COMPARE(downloadedSpy.count(), 1);
    QCOMPARE(m_api->getXmlData(id), body);
}

void TestPromotionNetworkAPI::hostsReachedDirectly_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("noProxy");
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("direct");
    QTest::newRow("unset") << QByteArray("no_proxy") << QByteArray() << "example.com" << false;
    QTest::newRow("same name") << QByteArray("no_proxy") << QByteArray("example.com")
                               << "example.com" << true;
    QTest::newRow("name below") << QByteArray("no_proxy") << QByteArray("example.com")
                                << "www.example.com" << true;
    QTest::newRow("name ending alike") << QByteArray("no_proxy") << QByteArray("example.com")
                                       << "notexample.com" << false;
    QTest::newRow("leading dot, name below") << QByteArray("no_proxy") << QByteArray(".example.com")
                                             << "www.example.com" << true;
    QTest::newRow("leading dot, same name") << QByteArray("no_proxy") << QByteArray(".example.com")
                                            << "example.com" << true;
    QTest::newRow("letter case and blanks") << QByteArray("no_proxy")
                                            << QByteArray(" other.org , Example.COM ")
                                            << "www.EXAMPLE.com" << true;
    QTest::newRow("star") << QByteArray("no_proxy") << QByteArray("*") << "example.com" << true;
    QTest::newRow("same address") << QByteArray("no_proxy") << QByteArray("10.0.0.1")
                                  << "10.0.0.1" << true;
    QTest::newRow("address ending alike") << QByteArray("no_proxy") << QByteArray("0.0.1")
                                          << "10.0.0.1" << false;
    QTest::newRow("ipv6 in brackets") << QByteArray("no_proxy") << QByteArray("[::1]") << "::1"
                                      << true;
    QTest::newRow("upper-case name") << QByteArray("NO_PROXY") << QByteArray("example.com")
                                     << "example.com" << true;
}

void TestPromotionNetworkAPI::hostsReachedDirectly()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, noProxy);
    QFETCH(QString, host);
    QFETCH(bool, direct);
    qputenv(name, noProxy);
    EnvironmentProxyFactory factory(QNetworkProxy(QNetworkProxy::HttpProxy, "proxy", 3128),
                                    EnvironmentProxyFactory::directHostsFromEnvironment());
    clearProxyEnvironment();

    QCOMPARE(factory.goesDirect(host), direct);
    QUrl url("http://x/search");
    url.setHost(host);
    const QList<QNetworkProxy> proxies = factory.queryProxy(QNetworkProxyQuery(url));
    QCOMPARE(proxies.size(), 1);
    QCOMPARE(proxies.first().type() == QNetworkProxy::NoProxy, direct);
}

void TestPromotionNetworkAPI::pictureIsStoredAsThumbnail_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QByteArray>("format");
    QTest::newRow("small jpeg") << QSize(120, 120) << QByteArray("JPEG");
    QTest::newRow("png") << QSize(90, 200) << QByteArray("PNG");
    QTest::newRow("camera jpeg") << QSize(3000, 2250) << QByteArray("JPEG");
    QTest::newRow("huge jpeg") << QSize(7000, 7000) << QByteArray("JPEG");
}

void TestPromotionNetworkAPI::pictureIsStoredAsThumbnail()
{
    QFETCH(QSize, size);
    QFETCH(QByteArray, format);
    FixtureReply picture = replyWith(HttpFixtureServer::imageBytes(size, format.constData()));
    picture.contentType = "image/" + format.toLower();
    m_server->setReply("/art.img", picture);
    const QString url = m_server->url("/art.img");
    QSignalSpy imageSpy(m_api, &PromotionNetworkAPI::imageDownloaded);

    QCOMPARE(m_api->getArtOfMusicItem(url), QString());
    QCOMPARE(m_api->getArtOfMusicItem(url), QString());
    QTRY_COMPARE(imageSpy.count(), 1);
    const QString path = imageSpy.at(0).at(1).toString();
    QCOMPARE(imageSpy.at(0).at(0).toString(), url);
    QCOMPARE(path, CacheFolder::filePath("images", url));
    QCOMPARE(m_server->requestCount(), 1);

    QImageReader stored(path);
    QCOMPARE(stored.format(), QByteArray("jpeg"));
    QCOMPARE(stored.size(), QSize(80, 80));
    QCOMPARE(m_api->getArtOfMusicItem(url), path);
    QCOMPARE(m_server->requestCount(), 1);
}

void TestPromotionNetworkAPI::nonSquarePictureIsStretched()
{
    // A green band on the left sixth survives stretching but not cropping.
    QImage wide(300, 120, QImage::Format_RGB32);
    wide.fill(Qt::red);
    for (int y = 0; y < wide.height(); ++y) {
        for (int x = 0; x < 50; ++x)
            wide.setPixel(x, y, qRgb(0, 255, 0));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(wide.save(&buffer, "PNG"));
    m_server->setReply("/wide.png", replyWith(bytes));
    QSignalSpy imageSpy(m_api, &PromotionNetworkAPI::imageDownloaded);

    m_api->getArtOfMusicItem(m_server->url("/wide.png"));
    QTRY_COMPARE(imageSpy.count(), 1);
    const QImage thumbnail(imageSpy.at(0).at(1).toString());
    QCOMPARE(thumbnail.size(), QSize(80, 80));
    for (int y : {2, 40, 77}) {
        QVERIFY(qGreen(thumbnail.pixel(4, y)) > 200 && qRed(thumbnail.pixel(4, y)) < 60);
        QVERIFY(qRed(thumbnail.pixel(60, y)) > 200 && qGreen(thumbnail.pixel(60, y)) < 60);
    }
}

void TestPromotionNetworkAPI::pictureFailureAllowsRetry_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("endless");
    QTest::addColumn<QString>("message");
    const QString tooLarge = "^\"picture too large\" "
        + QString::number(QNetworkReply::OperationCanceledError) + "$";
    QTest::newRow("larger than announced limit") << 200 << QByteArray(30000, 'x') << false
                                                 << tooLarge;
    QTest::newRow("endless chunks") << 200 << QByteArray(4000, 'x') << true << tooLarge;
    QTest::newRow("not an image") << 200 << QByteArray("<html>no picture here</html>") << false
                                  << "^void PromotionNetworkAPI::saveImage\\(QNetworkReply\\*\\)  "
                                     "- Failed to load image!$";
    QTest::newRow("absurd declared size")
        << 200 << bitmapHeader(60000) << false
        << "^void PromotionNetworkAPI::saveImage\\(QNetworkReply\\*\\)  - Failed to load image!$";
    QTest::newRow("not found") << 404 << QByteArray("gone") << false
                               << "^\".*Not Found.*\" "
                                  + QString::number(QNetworkReply::ContentNotFoundError) + "$";
}

void TestPromotionNetworkAPI::pictureFailureAllowsRetry()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, endless);
    QFETCH(QString, message);
    m_api->setPictureSizeLimit(20000);
    int served = 0;
    m_server->setHandler([&served, status, body, endless](const FixtureRequest &) {
        FixtureReply reply = replyWith(body);
        reply.status = status;
        reply.endless = endless;
        if (served++ > 0)
            reply = replyWith(HttpFixtureServer::imageBytes(QSize(100, 100)));
        return reply;
    });
    const QString url = m_server->url("/art");
    QSignalSpy imageSpy(m_api, &PromotionNetworkAPI::imageDownloaded);
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(message));

    m_api->getArtOfMusicItem(url);
    QTRY_VERIFY((m_api->getArtOfMusicItem(url), m_server->requestCount() == 2));
    QTRY_COMPARE(imageSpy.count(), 1);
    QCoreApplication::processEvents();
    QCOMPARE(imageSpy.count(), 1);
    QCOMPARE(QImage(CacheFolder::filePath("images", url)).size(), QSize(80, 80));
}

void TestPromotionNetworkAPI::stalePictureIsDownloadedAgain()
{
    const QString url = m_server->url("/art");
    const QString path = CacheFolder::filePath("images", url);
    m_server->setReply("/art", replyWith(HttpFixtureServer::imageBytes(QSize(100, 100))));
    writeFile(path, "old picture", QDateTime::currentDateTime().addDays(-3));
    QSignalSpy imageSpy(m_api, &PromotionNetworkAPI::imageDownloaded);

    QCOMPARE(m_api->getArtOfMusicItem(url), QString());
    QTRY_COMPARE(imageSpy.count(), 1);
    QCOMPARE(QImage(path).size(), QSize(80, 80));
    QCOMPARE(m_api->getArtOfMusicItem(url), path);
    QCOMPARE(m_server->requestCount(), 1);
}

void TestPromotionNetworkAPI::untrustedCachedPicture_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("aheadSecs");
    QTest::addColumn<int>("downloads");
    const QByteArray own = HttpFixtureServer::imageBytes(QSize(80, 80));
    QTest::newRow("our own thumbnail") << own << 0 << 0;
    QTest::newRow("our own thumbnail, clock a little behind") << own << 30 << 0;
    QTest::newRow("dated an hour ahead") << own << 3600 << 1;
    QTest::newRow("empty") << QByteArray() << 0 << 1;
    QTest::newRow("garbage") << QByteArray("this is not a picture\n") << 0 << 1;
    QTest::newRow("one pixel too wide") << HttpFixtureServer::imageBytes(QSize(81, 80)) << 0 << 1;
    QTest::newRow("declares 5600 x 5600") << bitmapHeader(5600) << 0 << 1;
}

void TestPromotionNetworkAPI::untrustedCachedPicture()
{
    QFETCH(QByteArray, content);
    QFETCH(int, aheadSecs);
    QFETCH(int, downloads);
    const QString url = m_server->url("/art");
    const QString path = CacheFolder::filePath("images", url);
    m_server->setReply("/art", replyWith(HttpFixtureServer::imageBytes(QSize(100, 100))));
    QVERIFY(QDir().mkpath(CacheFolder::folder("images")));
    writeFile(path, content, QDateTime::currentDateTime().addSecs(aheadSecs));
    QSignalSpy imageSpy(m_api, &PromotionNetworkAPI::imageDownloaded);

    // Until the picture is there again the cell shows its default icon.
    QCOMPARE(m_api->getArtOfMusicItem(url).isEmpty(), downloads > 0);
    QTRY_COMPARE(imageSpy.count(), downloads);
    QCOMPARE(m_api->getArtOfMusicItem(url), path);
    QCOMPARE(QImageReader(path).size(), QSize(80, 80));
    QCOMPARE(m_server->requestCount(), downloads);
}

void TestPromotionNetworkAPI::releasedPictureDownloadsStop_data()
{
    QTest::addColumn<int>("keptByOtherView");
    QTest::newRow("left by its only view") << 0;
    QTest::newRow("two still shown by another view") << 2;
}

void TestPromotionNetworkAPI::releasedPictureDownloadsStop()
{
    QFETCH(int, keptByOtherView);
    // As many as the access manager's connections to one host: while they all
    // hang, no other picture from that host can start.
    const int hanging = 6;
    m_server->setHandler([](const FixtureRequest &request) {
        FixtureReply reply = replyWith(HttpFixtureServer::imageBytes(QSize(100, 100)));
        reply.held = request.target.startsWith("/old");
        return reply;
    });
    QObject leftView;
    QObject otherView;
    QSignalSpy imageSpy(m_api, &PromotionNetworkAPI::imageDownloaded);
    for (int i = 0; i < hanging; ++i) {
        const QString url = m_server->url(QStringLiteral("/old%1").arg(i));
        m_api->retainImage(&leftView, url);
        if (i < keptByOtherView)
            m_api->retainImage(&otherView, url);
        m_api->getArtOfMusicItem(url);
    }
    QTRY_COMPARE(m_server->heldCount(), hanging);

    m_api->releaseImages(&leftView);
    const QString current = m_server->url("/current");
    m_api->retainImage(&leftView, current);
    m_api->getArtOfMusicItem(current);
    QTRY_COMPARE(imageSpy.count(), 1);
    QCOMPARE(imageSpy.at(0).at(0).toString(), current);

    m_server->releaseHeld();
    QTRY_COMPARE(imageSpy.count(), 1 + keptByOtherView);
    QCOMPARE(m_server->requestCount(), hanging + 1);
    QCOMPARE(QDir(CacheFolder::folder("images")).entryList(QDir::Files).size(),
             1 + keptByOtherView);
}

QTEST_MAIN(TestPromotionNetworkAPI)
#include "tst_promotionnetworkapi.moc"

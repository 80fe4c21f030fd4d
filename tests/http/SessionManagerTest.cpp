#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "HttpFixture.hpp"
#include "talvaren/platform/http/URLError.hpp"

using namespace talvaren;
using namespace talvaren::testkit;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

class SessionManagerTest : public HttpFixture {};

std::string text(const std::optional<Bytes>& bytes) {
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<none>");
}

/// A listening loopback socket with its port, or -1. Connections complete in its backlog until accepted.
int loopbackListener(int& port) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 8) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (listener >= 0) ::close(listener);
    return -1;
  }
  port = ntohs(address.sin_port);
  return listener;
}

/// A loopback server that answers every connection with raw bytes, HTTP or not: once the request head has
/// arrived it writes `reply`, then `endless` over and over until the client hangs up (when not empty), then
/// closes the connection.
class RawReplyServer {
 public:
  RawReplyServer(std::string reply, std::string endless = {})
      : reply_(std::move(reply)), endless_(std::move(endless)) {
    listener_ = loopbackListener(port_);
    if (listener_ < 0) {
      ADD_FAILURE() << "no loopback listener";
      return;
    }
    thread_ = std::thread([this] { serve(); });
  }
  ~RawReplyServer() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
  }
  RawReplyServer(const RawReplyServer&) = delete;
  RawReplyServer& operator=(const RawReplyServer&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  bool wait(int fd, short events) const {
    pollfd descriptor{fd, events, 0};
    while (!stopping_) {
      if (::poll(&descriptor, 1, 50) > 0) return true;
    }
    return false;
  }
  bool send(int fd, const std::string& bytes) const {
    for (std::size_t sent = 0; sent < bytes.size();) {
      if (!wait(fd, POLLOUT)) return false;
      const auto wrote = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (wrote < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (wrote <= 0) return false;
      sent += static_cast<std::size_t>(wrote);
    }
    return true;
  }
  void serve() const {
    while (wait(listener_, POLLIN)) {
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos && wait(connection, POLLIN)) {
        const auto got = ::recv(connection, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) break;
        if (got > 0) request.append(buffer, static_cast<std::size_t>(got));
      }
      if (send(connection, reply_)) {
        while (!endless_.empty() && send(connection, endless_)) {
        }
      }
      ::close(connection);
    }
  }

  std::string reply_;
  std::string endless_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace

TEST_F(SessionManagerTest, DecodesJSONReplies) {
  server.on("GET", "/object", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("X-Trace", "1");
    res.set_content(R"({"results":[1,2],"next":null})", "application/json");
  });
  server.reply("GET", "/fragment", 200, R"("just text")");
  server.reply("GET", "/number", 200, "42");
  server.on("GET", "/nocontent", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
  server.reply("GET", "/empty", 200, "");
  server.reply("GET", "/malformed", 200, R"({"a":)");
  server.reply("GET", "/latin1", 200, "{\"a\":\"\xE9\"}");

  auto object = getJSON("/object");
  ASSERT_TRUE(object.reply()->result.isSuccess());
  EXPECT_EQ(*object.reply()->result.value(), json({{"results", {1, 2}}, {"next", nullptr}}));
  EXPECT_EQ(object.reply()->response->statusCode(), 200);
  EXPECT_EQ(object.reply()->response->value("x-trace"), "1");
  EXPECT_EQ(object.reply()->response->mimeType(), "application/json");
  EXPECT_EQ(object.reply()->request->url().absoluteString(), server.url("/object"));
  EXPECT_EQ(text(object.reply()->data), R"({"results":[1,2],"next":null})");

  EXPECT_EQ(*getJSON("/fragment").reply()->result.value(), "just text");
  EXPECT_EQ(*getJSON("/number").reply()->result.value(), 42);
  auto noContent = getJSON("/nocontent");
  ASSERT_TRUE(noContent.reply()->result.isSuccess());
  EXPECT_TRUE(noContent.reply()->result.value()->is_null());

  auto strict = getJSON("/number", true, JSONReadingOptions::none);
  ASSERT_TRUE(strict.reply()->result.isFailure());
  EXPECT_EQ(strict.reply()->result.error()->code, 3840);

  for (const char* path : {"/empty", "/malformed", "/latin1"}) {
    auto failed = getJSON(path);
    ASSERT_TRUE(failed.reply()->result.isFailure()) << path;
    EXPECT_EQ(failed.reply()->result.error()->domain, "NSCocoaErrorDomain") << path;
    EXPECT_EQ(failed.reply()->result.error()->code, 3840) << path;
    EXPECT_EQ(failed.reply()->response->statusCode(), 200);
  }
}

TEST_F(SessionManagerTest, ValidationFailsButKeepsTheReplyReadable) {
  server.reply("GET", "/me", 401, R"({"detail":"Invalid token."})");
  server.reply("GET", "/gateway", 504, "upstream timed out", "text/plain");
  server.reply("GET", "/page", 200, "<html>maintenance</html>", "text/html; charset=utf-8");

  auto refused = getJSON("/me");
  ASSERT_TRUE(refused.reply()->result.isFailure());
  EXPECT_EQ(refused.reply()->result.error()->domain, HTTPValidationErrorDomain);
  EXPECT_EQ(refused.reply()->result.error()->code, 401);
  EXPECT_EQ(refused.reply()->response->statusCode(), 401);
  EXPECT_EQ(text(refused.reply()->data), R"({"detail":"Invalid token."})");

  auto gateway = getJSON("/gateway");
  EXPECT_EQ(gateway.reply()->result.error()->code, 504);
  EXPECT_EQ(text(gateway.reply()->data), "upstream timed out");

  // Without validation a refused status still decodes.
  auto unvalidated = getJSON("/me", false);
  EXPECT_EQ(*unvalidated.reply()->result.value(), json({{"detail", "Invalid token."}}));

  auto withAccept = [&](const char* accept) {
    CapturedJSON captured;
    session
        ->request(server.url("/page"), HTTPMethod::GET, std::nullopt, URLEncoding::defaultEncoding(),
                  HTTPHeaders{{"Accept", accept}})
        ->validate()
        .responseJSON(captured.handler());
    waitFor([&] { return captured.done(); });
    return *captured.reply();
  };
  auto wrongType = withAccept("application/json");
  EXPECT_EQ(wrongType.result.error()->domain, HTTPValidationErrorDomain);
  EXPECT_EQ(wrongType.result.error()->code, 200);
  EXPECT_EQ(text(wrongType.data), "<html>maintenance</html>");
  // Allowed types let validation pass; the page then fails as JSON.
  EXPECT_EQ(withAccept("application/json, text/*;q=0.5").result.error()->domain, "NSCocoaErrorDomain");
  EXPECT_EQ(withAccept("*/*").result.error()->domain, "NSCocoaErrorDomain");
  // Without "Accept" any content type passes; only the status decides.
  auto noAccept = getJSON("/page");
  EXPECT_EQ(noAccept.reply()->result.error()->domain, "NSCocoaErrorDomain");
  EXPECT_EQ(noAccept.reply()->result.error()->code, 3840);
}

TEST_F(SessionManagerTest, AddsTheSessionsHeaderFieldsUnlessTheRequestSetsThem) {
  server.reply("GET", "/h", 200, "{}");
  auto configuration = privateConfiguration();
  configuration.httpAdditionalHeaders = {{"Accept-Language", "en_US"}, {"X-Session", "s"}};
  SessionManager withDefaults(configuration);
  std::vector<CapturedJSON> replies(2);
  withDefaults.request(server.url("/h"))->responseJSON(replies[0].handler());
  withDefaults
      .request(server.url("/h"), HTTPMethod::GET, std::nullopt, URLEncoding::defaultEncoding(),
               HTTPHeaders{{"x-session", "mine"}})
      ->responseJSON(replies[1].handler());
  waitFor([&] { return replies[0].done() && replies[1].done(); });
  std::multiset<std::string> received;
  for (const auto& request : server.requests()) {
    EXPECT_EQ(request.headerCount("X-Session"), 1u);
    received.insert(request.header("Accept-Language") + " " + request.header("X-Session"));
  }
  EXPECT_EQ(received, (std::multiset<std::string>{"en_US s", "en_US mine"}));
}

TEST_F(SessionManagerTest, SendsOnlyTheCallersHeaderFields) {
  for (const char* path : {"/json", "/raw", "/put", "/delete", "/query"})
    server.reply(path == std::string("/put")      ? "PUT"
                 : path == std::string("/delete") ? "DELETE"
                 : path == std::string("/query")  ? "GET"
                                                  : "POST",
                 path, 200, "{}");

  // Over a mebibyte: libcurl would ask for "Expect: 100-continue" on its own.
  json big = {{"samples", std::string(1536 * 1024, 'x')}};
  std::vector<CapturedJSON> replies(6);
  session->request(server.url("/json"), HTTPMethod::POST, big, JSONEncoding::defaultEncoding())
      ->responseJSON(replies[0].handler());
  auto raw = URLRequest::make(server.url("/raw"), HTTPMethod::POST);
  raw.value()->setHTTPBody(Bytes{'a', '=', '1'});
  session->request(*raw.value())->responseJSON(replies[1].handler());
  session
      ->request(server.url("/put"), HTTPMethod::PUT, std::nullopt, JSONEncoding::defaultEncoding(),
                HTTPHeaders{{"Content-Type", "application/json; charset=UTF-8"}, {"Accept", "application/json"}})
      ->responseJSON(replies[2].handler());
  session->request(server.url("/delete"), HTTPMethod::DELETE)->responseJSON(replies[3].handler());
  session->request(server.url("/query"), HTTPMethod::GET, json{{"limit", 5}, {"device", "kelo 2"}})
      ->responseJSON(replies[4].handler());
  session
      ->request(server.url("/json"), HTTPMethod::POST, std::nullopt, URLEncoding::defaultEncoding(),
                HTTPHeaders{{"X-Bad", "a\r\nX-Injected: 1"}})
      ->responseJSON(replies[5].handler());
  waitFor([&] { return std::all_of(replies.begin(), replies.end(), [](auto& r) { return r.done(); }); });
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(replies[i].reply()->result.isSuccess()) << i;
  EXPECT_EQ(replies[5].reply()->result.error()->domain, HTTPRequestErrorDomain);
  EXPECT_EQ(replies[5].reply()->result.error()->code, HTTPRequestError::invalidHeader);

  auto received = server.requests();
  ASSERT_EQ(received.size(), 5u);
  for (const auto& request : received) {
    EXPECT_FALSE(request.hasHeader("User-Agent")) << request.target;
    EXPECT_FALSE(request.hasHeader("Expect")) << request.target;
    EXPECT_FALSE(request.hasHeader("X-Injected")) << request.target;
  }
  auto find = [&](const std::string& path) {
    return *std::find_if(received.begin(), received.end(), [&](auto& r) { return r.path == path; });
  };
  const auto json = find("/json");
  EXPECT_EQ(json.body.size(), big.dump().size());
  EXPECT_EQ(json.header("Content-Type"), "application/json");
  EXPECT_FALSE(json.hasHeader("Accept"));
  const auto rawReceived = find("/raw");
  EXPECT_EQ(rawReceived.body, "a=1");
  EXPECT_FALSE(rawReceived.hasHeader("Content-Type"));
  const auto put = find("/put");
  EXPECT_EQ(put.header("Content-Length"), "0");
  EXPECT_EQ(put.header("Content-Type"), "application/json; charset=UTF-8");
  EXPECT_EQ(put.header("Accept"), "application/json");
  EXPECT_FALSE(find("/delete").hasHeader("Content-Length"));
  EXPECT_EQ(find("/query").target, "/query?device=kelo%202&limit=5");
}

TEST_F(SessionManagerTest, SequentialRequestsReuseOneConnection) {
  server.reply("GET", "/ping", 200, R"({"ok":true})");
  for (int i = 0; i < 20; ++i) {
    auto reply = getJSON("/ping");
    ASSERT_TRUE(reply.reply()->result.isSuccess());
  }
  std::set<int> ports;
  for (const auto& request : server.requests()) ports.insert(request.remotePort);
  EXPECT_EQ(ports.size(), 1u);
  EXPECT_EQ(server.connectionsAccepted(), 1u);
}

TEST_F(SessionManagerTest, AKeptAliveConnectionTheServerClosesCostsNothingAndIsReplaced) {
  server.reply("GET", "/ping", 200, R"({"ok":true})");
  ASSERT_TRUE(getJSON("/ping").reply()->result.isSuccess());
  auto cpuSeconds = [] {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  };
  // The idle connection ends on the server's side: the transfer thread must let go of it, not spin on it.
  server.closeAcceptedConnections();
  const double before = cpuSeconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_LT(cpuSeconds() - before, 0.15);
  ASSERT_TRUE(getJSON("/ping").reply()->result.isSuccess());
  EXPECT_EQ(server.connectionsAccepted(), 2u);
}

TEST_F(SessionManagerTest, EachRequestOnAReusedTransferKeepsOnlyItsOwnMethodBodyAndHeaders) {
  for (const char* method : {"GET", "POST", "PUT", "PATCH", "DELETE"}) server.reply(method, "/echo", 200, "{}");
  const HTTPHeaders accept{{"Accept", "application/json"}};
  auto raw = [&](HTTPMethod method, std::optional<Bytes> body) {
    auto request = URLRequest::make(server.url("/echo"), method, accept);
    request.value()->setHTTPBody(std::move(body));
    return session->request(*request.value());
  };
  // One at a time, so that every request takes over the transfer handle of the one before.
  std::vector<std::function<std::shared_ptr<DataRequest>()>> steps = {
      [&] {
        return session->request(server.url("/echo"), HTTPMethod::POST, json{{"a", 1}}, JSONEncoding::defaultEncoding());
      },
      [&] {
        return session->request(server.url("/echo"), HTTPMethod::GET, std::nullopt, URLEncoding::defaultEncoding(),
                                accept);
      },
      [&] {
        return raw(HTTPMethod::POST, Bytes{'x', '=', '1'});
      },
      [&] { return raw(HTTPMethod::PUT, std::nullopt); },
      [&] { return raw(HTTPMethod::DELETE, std::nullopt); },
      [&] {
        return session->request(server.url("/echo"), HTTPMethod::PATCH, json{{"b", 2}},
                                JSONEncoding::defaultEncoding());
      },
      [&] { return raw(HTTPMethod::DELETE, Bytes{'d'}); },
      [&] { return raw(HTTPMethod::GET, std::nullopt); },
  };
  for (auto& step : steps) {
    CapturedJSON captured;
    step()->validate().responseJSON(captured.handler());
    waitFor([&] { return captured.done(); });
    ASSERT_TRUE(captured.reply()->result.isSuccess());
  }

  std::vector<std::string> seen;
  for (const auto& r : server.requests()) {
    seen.push_back(r.method + " [" + r.body + "] type=" + r.header("Content-Type") +
                   " length=" + (r.hasHeader("Content-Length") ? r.header("Content-Length") : "none") +
                   " accept=" + r.header("Accept"));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{
                      R"(POST [{"a":1}] type=application/json length=7 accept=)",
                      "GET [] type= length=none accept=application/json",
                      "POST [x=1] type= length=3 accept=application/json",
                      "PUT [] type= length=0 accept=application/json",
                      "DELETE [] type= length=none accept=application/json",
                      R"(PATCH [{"b":2}] type=application/json length=7 accept=)",
                      "DELETE [d] type= length=1 accept=application/json",
                      "GET [] type= length=none accept=application/json",
                  }));
  EXPECT_EQ(server.connectionsAccepted(), 1u);
}

TEST_F(SessionManagerTest, TransportFailuresAreMappedAndDeliveredOnce) {
  int closedPort = 0;
  {
    testkit::LoopbackServer gone;
    closedPort = gone.port();
  }
  testkit::LoopbackServer untrusted(testkit::LoopbackServer::Transport::untrustedTLS);
  untrusted.reply("GET", "/", 200, "{}");
  testkit::injectHttpTransportFault("missing.talvaren.test", testkit::HttpTransportFault::hostNotFound);
  testkit::injectHttpTransportFault("offline.talvaren.test", testkit::HttpTransportFault::notConnectedToInternet);
  testkit::injectHttpTransportFault("slow.talvaren.test", testkit::HttpTransportFault::timedOut);

  const std::vector<std::pair<std::string, std::int64_t>> cases = {
      {"http://127.0.0.1:" + std::to_string(closedPort) + "/", URLError::cannotConnectToHost},
      {"https://127.0.0.1:" + std::to_string(server.port()) + "/", URLError::secureConnectionFailed},
      {untrusted.url("/"), URLError::serverCertificateUntrusted},
      {"ftp://127.0.0.1/file", URLError::unsupportedURL},
      {"no url at all", URLError::badURL},
      {"https://ann:pw-1@missing.talvaren.test/auth/me/?access_token=t-2&page=2", URLError::cannotFindHost},
      {"https://offline.talvaren.test/", URLError::notConnectedToInternet},
      {"https://slow.talvaren.test/", URLError::timedOut},
  };
  std::vector<CapturedJSON> replies(cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    session->request(cases[i].first)->validate().responseJSON(replies[i].handler());
  }
  waitFor([&] { return std::all_of(replies.begin(), replies.end(), [](auto& r) { return r.done(); }); });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& reply = *replies[i].reply();
    ASSERT_TRUE(reply.result.isFailure()) << cases[i].first;
    EXPECT_EQ(reply.result.error()->domain, "NSURLErrorDomain") << cases[i].first;
    EXPECT_EQ(reply.result.error()->code, cases[i].second) << cases[i].first;
    EXPECT_FALSE(reply.response) << cases[i].first;
  }
  EXPECT_FALSE(replies[4].reply()->request);
  EXPECT_EQ(untrusted.requestCount(), 0u);
  // The error names the failing URL, as it may be printed: without the credentials it carried.
  EXPECT_EQ(replies[5].reply()->result.error()->userInfo[NSErrorFailingURLStringKey],
            "https://ann:<redacted>@missing.talvaren.test/auth/me/?access_token=<redacted>&page=2");
  EXPECT_EQ(replies[0].reply()->result.error()->userInfo[NSErrorFailingURLStringKey], cases[0].first);
}

TEST_F(SessionManagerTest, RepliesThatAreNoReadableHTTPAreABadServerResponse) {
  std::string manyLines = "HTTP/1.1 200 OK\r\n";
  for (int i = 0; i < 40000; ++i) manyLines += "X-Filler-" + std::to_string(i) + ": v\r\n";
  manyLines += "Content-Length: 2\r\n\r\n{}";
  // Not HTTP at all; a header line that never ends; tens of thousands of header lines.
  RawReplyServer notHTTP("SSH-2.0-Talvaren_1.0\r\nProtocol mismatch.\n");
  RawReplyServer endlessLine("HTTP/1.1 200 OK\r\nX-Long: ", std::string(65536, 'a'));
  RawReplyServer endlessHead(manyLines);
  const RawReplyServer* servers[] = {&notHTTP, &endlessLine, &endlessHead};
  std::vector<CapturedJSON> replies(3);
  for (int i = 0; i < 3; ++i) session->request(servers[i]->url())->responseJSON(replies[i].handler());
  waitFor([&] { return std::all_of(replies.begin(), replies.end(), [](auto& r) { return r.done(); }); });
  for (int i = 0; i < 3; ++i) {
    const auto* error = replies[i].reply()->result.error();
    ASSERT_TRUE(error) << i;
    EXPECT_EQ(error->domain, "NSURLErrorDomain") << i;
    EXPECT_EQ(error->code, URLError::badServerResponse) << i;
    EXPECT_EQ(error->userInfo[NSErrorFailingURLStringKey], servers[i]->url()) << i;
  }
}

TEST_F(SessionManagerTest, BodiesBeyondTheSessionsMaximumStopTheTransfer) {
  constexpr std::size_t maximum = 64 * 1024;
  EXPECT_EQ(SessionConfiguration::defaultConfiguration().maximumBodySize, 64u * 1024 * 1024);
  auto configuration = privateConfiguration();
  configuration.maximumBodySize = maximum;
  SessionManager capped(configuration);
  const std::string atMaximum(maximum, 'm');
  server.reply("GET", "/at-maximum", 200, atMaximum, "application/octet-stream");
  server.reply("GET", "/announced", 200, std::string(maximum + 1, 'n'), "application/octet-stream");
  // A chunked body announces nothing: it is stopped as it grows, long before the server is done.
  // (The server's thread may still be writing after the test's end: it holds its own count.)
  auto streamed = std::make_shared<std::atomic<std::size_t>>(0);
  server.on("GET", "/chunked", [streamed](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [streamed](size_t, httplib::DataSink& sink) {
      const std::string chunk(16 * 1024, 'c');
      while (*streamed < 64u * 1024 * 1024 && sink.write(chunk.data(), chunk.size())) *streamed += chunk.size();
      sink.done();
      return true;
    });
  });

  std::vector<Captured<DataResponse<Bytes>>> replies(3);
  const char* paths[] = {"/at-maximum", "/announced", "/chunked"};
  for (int i = 0; i < 3; ++i) capped.request(server.url(paths[i]))->responseData(replies[i].handler());
  waitFor([&] { return std::all_of(replies.begin(), replies.end(), [](auto& r) { return r.done(); }); });
  ASSERT_TRUE(replies[0].reply()->result.isSuccess());
  EXPECT_EQ(replies[0].reply()->result.value()->size(), maximum);
  for (int i = 1; i < 3; ++i) {
    const auto& reply = *replies[i].reply();
    ASSERT_TRUE(reply.result.isFailure()) << paths[i];
    EXPECT_EQ(reply.result.error()->domain, "NSURLErrorDomain") << paths[i];
    EXPECT_EQ(reply.result.error()->code, URLError::dataLengthExceedsMaximum) << paths[i];
    EXPECT_EQ(reply.result.error()->userInfo[NSErrorFailingURLStringKey], server.url(paths[i])) << paths[i];
    EXPECT_EQ(reply.response->statusCode(), 200) << paths[i];
    EXPECT_LE(reply.data->size(), maximum) << paths[i];
  }
  EXPECT_LT(streamed->load(), 32u * 1024 * 1024);

  // A download streams to disk whatever its size; only reading the file back into memory is bounded.
  const auto file = fs::temp_directory_path() / ("talvaren-capped-" + std::to_string(::getpid()) + ".bin");
  DownloadOptions options;
  options.removePreviousFile = true;
  options.digestMD5 = true;
  Captured<DownloadResponse<Bytes>> data;
  Captured<DownloadResponse<DownloadedFile>> saved;
  capped.download(server.url("/announced"), DownloadDestination{file.string(), options})
      ->responseData(data.handler())
      .responseFile(saved.handler());
  waitFor([&] { return data.done() && saved.done(); });
  EXPECT_EQ(data.reply()->destinationURL, file.string());
  EXPECT_EQ(data.reply()->result.error()->code, URLError::dataLengthExceedsMaximum);
  ASSERT_TRUE(saved.reply()->result.isSuccess());
  EXPECT_EQ(saved.reply()->result.value()->size, static_cast<std::int64_t>(maximum + 1));
  EXPECT_EQ(fs::file_size(file), maximum + 1);
  fs::remove(file);
}

TEST_F(SessionManagerTest, TimesOutOnlyWhenNothingMoves) {
  server.on("GET", "/hang", [&](const httplib::Request&, httplib::Response& res) {
    server.waitForStop(std::chrono::seconds(5));
    res.set_content("{}", "application/json");
  });
  server.on("GET", "/trickle", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/json", [](size_t, httplib::DataSink& sink) {
      for (int i = 0; i < 12; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        sink.write(" ", 1);
      }
      sink.write("[]", 2);
      sink.done();
      return true;
    });
  });
  server.on("GET", "/stall", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(100, "application/json", [&](size_t, size_t, httplib::DataSink& sink) {
      sink.write("[1,", 3);
      server.waitForStop(std::chrono::seconds(5));
      return false;
    });
  });

  // All three at once, on connections of their own, each with a one-second time-out: ten times the
  // trickle's gaps, so a busy machine does not make it look idle.
  const auto start = std::chrono::steady_clock::now();
  std::vector<CapturedJSON> replies(3);
  std::vector<double> seconds(3, 0);
  const char* paths[] = {"/hang", "/trickle", "/stall"};
  for (int i = 0; i < 3; ++i) {
    auto request = URLRequest::make(server.url(paths[i]));
    request.value()->setTimeoutInterval(1.0);
    session->request(*request.value())
        ->responseJSON([&seconds, start, i](const DataResponse<json>&) {
          seconds[i] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        })
        .responseJSON(replies[i].handler());
  }
  waitFor([&] { return std::all_of(replies.begin(), replies.end(), [](auto& r) { return r.done(); }); });

  const auto& hung = *replies[0].reply();
  EXPECT_EQ(hung.result.error()->code, URLError::timedOut);
  EXPECT_FALSE(hung.response);
  EXPECT_GE(seconds[0], 1.0);
  EXPECT_LT(seconds[0], 10.0);  // the time-out, not the server, ended it

  const auto& trickled = *replies[1].reply();
  ASSERT_TRUE(trickled.result.isSuccess());  // longer than the time-out in all, but never idle that long
  EXPECT_EQ(*trickled.result.value(), json::array());
  EXPECT_GE(seconds[1], 1.2);

  const auto& stalled = *replies[2].reply();
  EXPECT_EQ(stalled.result.error()->code, URLError::timedOut);
  ASSERT_TRUE(stalled.response);
  EXPECT_EQ(stalled.response->statusCode(), 200);
  EXPECT_EQ(text(stalled.data), "[1,");
  EXPECT_LT(seconds[2], 10.0);
}

TEST_F(SessionManagerTest, ServerClosingMidBodyIsALostConnection) {
  server.on("GET", "/cut", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(1000, "application/json", [](size_t, size_t, httplib::DataSink& sink) {
      sink.write(R"({"partial":)", 11);
      return false;
    });
  });
  auto cut = getJSON("/cut");
  EXPECT_EQ(cut.reply()->result.error()->domain, "NSURLErrorDomain");
  EXPECT_EQ(cut.reply()->result.error()->code, URLError::networkConnectionLost);
  EXPECT_EQ(cut.reply()->response->statusCode(), 200);
  EXPECT_EQ(text(cut.reply()->data), R"({"partial":)");
}

TEST_F(SessionManagerTest, DeliversAHugeBody) {
  // Bytes are cheap to move, so the raw body is large; JSON is parsed a byte at a time, slowly in the
  // unoptimised sanitiser builds, so the JSON body stays at one mebibyte.
  Bytes raw(8 * 1024 * 1024);
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(i * 31 + (i >> 16));
  server.reply("GET", "/huge.bin", 200, std::string(raw.begin(), raw.end()), "application/octet-stream");
  const std::string text(1024 * 1024, 'h');
  server.reply("GET", "/huge.json", 200, "\"" + text + "\"");

  Captured<DataResponse<Bytes>> bytes;
  session->request(server.url("/huge.bin"))->validate().responseData(bytes.handler());
  auto json = getJSON("/huge.json");
  waitFor([&] { return bytes.done(); });
  ASSERT_TRUE(bytes.reply()->result.isSuccess());
  EXPECT_TRUE(*bytes.reply()->result.value() == raw);
  ASSERT_TRUE(json.reply()->result.isSuccess());
  EXPECT_EQ(json.reply()->result.value()->get_ref<const std::string&>(), text);
}

TEST_F(SessionManagerTest, StoresAndSendsCookies) {
  testkit::routeHttpHost("api.talvaren.test", "127.0.0.1", server.port());
  server.on("POST", "/auth/login/", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Set-Cookie", "csrftoken=abc; Path=/");
    res.set_header("Set-Cookie", "pref=1; Domain=talvaren.test; Path=/auth");
    res.set_content("{}", "application/json");
  });
  server.reply("GET", "/auth/me/", 200, "{}");
  server.reply("GET", "/other", 200, "{}");
  const std::string base = "http://api.talvaren.test:" + std::to_string(server.port());

  CapturedJSON login;
  session->request(base + "/auth/login/", HTTPMethod::POST)->validate().responseJSON(login.handler());
  waitFor([&] { return login.done(); });
  ASSERT_TRUE(login.reply()->result.isSuccess());
  EXPECT_EQ(login.reply()->response->values("Set-Cookie"),
            (std::vector<std::string>{"csrftoken=abc; Path=/", "pref=1; Domain=talvaren.test; Path=/auth"}));
  EXPECT_EQ(login.reply()->response->url().host(), "api.talvaren.test");
  EXPECT_EQ(session->configuration().httpCookieStorage->cookies().size(), 2u);
  EXPECT_TRUE(HTTPCookieStorage::shared()->cookies().empty());

  std::vector<CapturedJSON> replies(3);
  session->request(base + "/auth/me/")->responseJSON(replies[0].handler());
  session->request(base + "/other")->responseJSON(replies[1].handler());
  session
      ->request(base + "/other", HTTPMethod::GET, std::nullopt, URLEncoding::defaultEncoding(),
                HTTPHeaders{{"Cookie", "mine=1"}})
      ->responseJSON(replies[2].handler());
  waitFor([&] { return std::all_of(replies.begin(), replies.end(), [](auto& r) { return r.done(); }); });
  auto received = server.requests();
  ASSERT_EQ(received.size(), 4u);
  EXPECT_EQ(received[0].header("Host"), "api.talvaren.test:" + std::to_string(server.port()));
  std::multiset<std::string> cookieHeaders;
  for (std::size_t i = 1; i < received.size(); ++i)
    cookieHeaders.insert(received[i].path + " " + received[i].header("Cookie"));
  EXPECT_EQ(cookieHeaders,
            (std::multiset<std::string>{"/auth/me/ pref=1; csrftoken=abc", "/other csrftoken=abc", "/other mine=1"}));

  SessionConfiguration noCookies = privateConfiguration();
  noCookies.httpCookieStorage = nullptr;
  SessionManager plain(noCookies);
  CapturedJSON again;
  plain.request(base + "/auth/login/", HTTPMethod::POST)->responseJSON(again.handler());
  waitFor([&] { return again.done(); });
  EXPECT_EQ(again.reply()->response->values("Set-Cookie").size(), 2u);
}

TEST_F(SessionManagerTest, FollowsRedirects) {
  server.on("GET", "/old", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/new?x=1", 302); });
  server.reply("GET", "/new", 200, R"({"moved":true})");
  auto moved = getJSON("/old");
  ASSERT_TRUE(moved.reply()->result.isSuccess());
  EXPECT_EQ(moved.reply()->response->url().absoluteString(), server.url("/new?x=1"));
  EXPECT_EQ(moved.reply()->request->url().absoluteString(), server.url("/old"));

  // Turned off for one request, the 3xx is the reply; the next request on the pooled handle follows again.
  auto kept = *URLRequest::make(server.url("/old")).value();
  kept.setFollowsRedirects(false);
  Captured<DataResponse<Bytes>> redirect;
  session->request(kept)->responseData(redirect.handler());
  waitFor([&] { return redirect.done(); });
  EXPECT_EQ(redirect.reply()->response->statusCode(), 302);
  EXPECT_EQ(redirect.reply()->response->value("Location"), "/new?x=1");
  EXPECT_EQ(*getJSON("/old").reply()->result.value(), json({{"moved", true}}));
}

TEST_F(SessionManagerTest, FollowsALocationWithBytesAURLMustEscapeAsBrowsersDo) {
  // Locations as servers write them, and the request line that reaches the server: the bytes a URL may not
  // hold literally are escaped, a "%" that starts no escape included; escapes already there stay.
  const std::vector<std::pair<std::string, std::string>> locations{
      {"/search?ids=1|2|3", "/search?ids=1%7C2%7C3"},
      {R"(/q?filter={"a":1})", "/q?filter=%7B%22a%22:1%7D"},
      {"/x^y`z", "/x%5Ey%60z"},
      {"/offers/100%?tag=caf%C3%A9", "/offers/100%25?tag=caf%C3%A9"},
      {server.url("/caf\xC3\xA9 menu?q=a b"), "/caf%C3%A9%20menu?q=a%20b"}};
  for (std::size_t i = 0; i < locations.size(); ++i) {
    server.on("GET", "/from" + std::to_string(i),
              [location = locations[i].first](const httplib::Request&, httplib::Response& res) {
                res.set_redirect(location, 302);
              });
  }
  server.otherwise([](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "application/json"); });
  for (std::size_t i = 0; i < locations.size(); ++i) {
    const auto& [location, target] = locations[i];
    auto followed = getJSON("/from" + std::to_string(i));
    ASSERT_TRUE(followed.reply()->result.isSuccess()) << location;
    EXPECT_EQ(followed.reply()->response->url().absoluteString(), server.url(target)) << location;
    EXPECT_EQ(server.requests().back().target, target) << location;
  }
  const auto received = server.requests();
  EXPECT_EQ(received[5].path, "/x^y`z");
  EXPECT_EQ(received[7].path, "/offers/100%");

  // What is no URL however escaped still fails: a control character, and a scheme the layer does not fetch.
  for (const auto& [location, code] : {std::pair{std::string("/tab\there"), URLError::badURL},
                                       std::pair{std::string("ftp://127.0.0.1/file"), URLError::unsupportedURL}}) {
    server.on("GET", "/refused", [location = location](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(location, 302);
    });
    auto refused = getJSON("/refused");
    ASSERT_TRUE(refused.reply()->result.isFailure()) << location;
    EXPECT_EQ(refused.reply()->result.error()->code, code) << location;
  }
  EXPECT_EQ(server.requestCount(), 12u);
}

TEST_F(SessionManagerTest, ARedirectToAnotherOriginCarriesNoCredentials) {
  LoopbackServer elsewhere;  // another port: another origin
  server.on("GET", "/away", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(elsewhere.url("/bounce"), 302);
  });
  elsewhere.on("GET", "/bounce", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(server.url("/home"), 307);
  });
  server.reply("GET", "/home", 200, "{}");
  server.on("POST", "/form", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/home", 303); });
  const std::vector<std::string> credentials{"Authorization", "X-API-Key", "X-API-PublicId", "X-CSRFToken", "Cookie"};
  HTTPHeaders fields{{"User-Agent", "Kit/1"}, {"Accept", "application/json"}};
  for (const auto& name : credentials) fields[name] = "secret";

  CapturedJSON away;
  session->request(*URLRequest::make(server.url("/away"), HTTPMethod::GET, fields).value())->responseJSON(away.handler());
  waitFor([&] { return away.done(); });
  ASSERT_TRUE(away.reply()->result.isSuccess());
  ASSERT_EQ(elsewhere.requestCount(), 1u);
  const auto abroad = elsewhere.requests().front();
  // Back at the origin, what was left behind stays behind.
  const auto back = server.requests().back();
  EXPECT_EQ(back.path, "/home");
  for (const auto& name : credentials) {
    EXPECT_FALSE(abroad.hasHeader(name)) << name;
    EXPECT_FALSE(back.hasHeader(name)) << name;
  }
  EXPECT_EQ(abroad.header("User-Agent"), "Kit/1");
  EXPECT_EQ(abroad.header("Accept"), "application/json");

  // Fields the configuration adds to every request stay behind just the same, while the caller's origin
  // still gets them.
  auto configuration = privateConfiguration();
  configuration.httpAdditionalHeaders = {
      {"Authorization", "Token wide"}, {"X-API-Key", "wide"}, {"User-Agent", "Kit/2"}};
  SessionManager wide(configuration);
  CapturedJSON widely;
  wide.request(server.url("/away"))->responseJSON(widely.handler());
  waitFor([&] { return widely.done(); });
  ASSERT_TRUE(widely.reply()->result.isSuccess());
  ASSERT_EQ(elsewhere.requestCount(), 2u);
  const auto sent = server.requests();
  const auto& asked = sent[sent.size() - 2];
  EXPECT_EQ(asked.path, "/away");
  EXPECT_EQ(asked.header("Authorization"), "Token wide");
  EXPECT_EQ(asked.header("X-API-Key"), "wide");
  for (const auto& hop : {elsewhere.requests().back(), sent.back()}) {
    EXPECT_FALSE(hop.hasHeader("Authorization")) << hop.path;
    EXPECT_FALSE(hop.hasHeader("X-API-Key")) << hop.path;
    EXPECT_EQ(hop.header("User-Agent"), "Kit/2") << hop.path;
  }

  // Within the origin every field goes along; a 303 turns the POST into a GET without its body.
  auto form = *URLRequest::make(server.url("/form"), HTTPMethod::POST, fields).value();
  form.setHTTPBody(Bytes{'a', '=', '1'});
  form.setValue("application/x-www-form-urlencoded", "Content-Type");
  CapturedJSON posted;
  session->request(form)->responseJSON(posted.handler());
  waitFor([&] { return posted.done(); });
  const auto home = server.requests().back();
  EXPECT_EQ(home.method, "GET");
  EXPECT_EQ(home.body, "");
  EXPECT_FALSE(home.hasHeader("Content-Type"));
  for (const auto& name : credentials) EXPECT_EQ(home.header(name), "secret") << name;
}

TEST_F(SessionManagerTest, ARequestTooLargeToSendFailsWithItsOwnError) {
  server.reply("GET", "/big", 200, "{}");
  // Header fields beyond what may be sent, and fields that fit but leave no room for a long URL.
  for (const auto& [field, query] : {std::pair{std::size_t{1000 * 1024}, std::size_t{0}},
                                     std::pair{std::size_t{950 * 1024}, std::size_t{100 * 1024}}}) {
    auto request = *URLRequest::make(server.url("/big?q=" + std::string(query, 'q'))).value();
    request.setValue(std::string(field, 'x'), "X-Large");
    CapturedJSON large;
    session->request(request)->responseJSON(large.handler());
    waitFor([&] { return large.done(); });
    ASSERT_TRUE(large.reply()->result.isFailure());
    EXPECT_EQ(large.reply()->result.error()->domain, HTTPRequestErrorDomain) << query;
    EXPECT_EQ(large.reply()->result.error()->code, HTTPRequestError::requestTooLarge) << query;
  }
  EXPECT_EQ(server.requestCount(), 0u);
  EXPECT_TRUE(getJSON("/big").reply()->result.isSuccess());
}

TEST_F(SessionManagerTest, EveryHandlerRunsOnceWhenAddedBeforeOrAfterTheReplyWithAReplyOfItsOwn) {
  server.reply("GET", "/data", 200, "[1]");
  CapturedJSON early;
  Captured<DataResponse<Bytes>> bytes;
  auto request = session->request(server.url("/data"));
  // A handler that takes its reply apart (moves the value out) leaves the others theirs.
  std::optional<json> taken;
  request->takeResponseJSON([&](DataResponse<json>&& reply) { taken = std::move(*reply.result.value()); });
  request->responseJSON(early.handler());
  request->responseData(bytes.handler());
  waitFor([&] { return taken && early.done() && bytes.done(); });
  EXPECT_EQ(*taken, json::array({1}));
  EXPECT_EQ(*early.reply()->result.value(), json::array({1}));
  CapturedJSON late;
  request->validate().responseJSON(late.handler());
  waitFor([&] { return late.done(); });
  EXPECT_EQ(*late.reply()->result.value(), json::array({1}));
  EXPECT_EQ(text(bytes.reply()->data), "[1]");
  EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(SessionManagerTest, CancellingOrEndingTheSessionReportsCancelledOnce) {
  server.on("GET", "/hang", [&](const httplib::Request&, httplib::Response& res) {
    server.waitForStop(std::chrono::seconds(5));
    res.set_content("{}", "application/json");
  });
  CapturedJSON cancelled;
  auto request = session->request(server.url("/hang"));
  request->responseJSON(cancelled.handler());
  while (server.requestCount() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  request->cancel();
  waitFor([&] { return cancelled.done(); });

  CapturedJSON ended;
  session->request(server.url("/hang"))->responseJSON(ended.handler());
  while (server.requestCount() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  session.reset();
  waitFor([&] { return ended.done(); });
  for (auto* captured : {&cancelled, &ended}) EXPECT_EQ(captured->reply()->result.error()->code, URLError::cancelled);
}

TEST_F(SessionManagerTest, ACancelLandingJustBeforeTheRequestIsWrittenKeepsItOffTheWire) {
  // The second hop goes to a listener that never answers: whatever the client writes stays in its socket.
  int port = 0;
  const int listener = loopbackListener(port);
  ASSERT_GE(listener, 0);
  testkit::routeHttpHost("unsent.talvaren.test", "127.0.0.1", port);
  server.on("GET", "/start", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("http://unsent.talvaren.test/page");
  });
  std::mutex mutex;
  std::shared_ptr<DataRequest> request;
  std::atomic<int> lastMoments{0};
  // Connected, nothing sent yet: the caller cancels now, while the transfer thread is about to write.
  testkit::beforeHttpRequestIsWritten("unsent.talvaren.test", [&] {
    ++lastMoments;
    std::lock_guard lock(mutex);
    request->cancel();
  });
  CapturedJSON cancelled;
  {
    std::lock_guard lock(mutex);
    request = session->request(server.url("/start"));
  }
  request->responseJSON(cancelled.handler());
  waitFor([&] { return cancelled.done(); });
  EXPECT_EQ(cancelled.reply()->result.error()->code, URLError::cancelled);
  EXPECT_EQ(lastMoments.load(), 1);

  session.reset();  // closes every connection it holds
  const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(connection, 0);
  std::string written;
  pollfd readable{connection, POLLIN, 0};
  char buffer[4096];
  while (::poll(&readable, 1, 60000) > 0) {
    const auto got = ::recv(connection, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    written.append(buffer, static_cast<std::size_t>(got));
  }
  EXPECT_EQ(written, "");
  ::close(connection);
  ::close(listener);
}

TEST_F(SessionManagerTest, RequestsFromManyThreadsEachReportOnceWhetherCancelledOrNot) {
  server.on("GET", "/item", [](const httplib::Request& req, httplib::Response& res) {
    if (req.has_param("slow")) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    res.set_content(R"({"ok":true})", "application/json");
  });
  constexpr int threads = 4;
  constexpr int perThread = 12;
  std::vector<CapturedJSON> replies(threads * perThread);
  std::vector<std::function<void(const DataResponse<json>&)>> handlers;
  for (auto& reply : replies) handlers.push_back(reply.handler());

  std::vector<std::thread> senders;
  for (int t = 0; t < threads; ++t) {
    senders.emplace_back([&, t] {
      for (int i = 0; i < perThread; ++i) {
        const int n = t * perThread + i;
        auto request = session->request(server.url(n % 2 ? "/item?slow=1" : "/item"));
        // Some are cancelled at once, some while their reply may be arriving, some never.
        if (n % 3 == 0) request->cancel();
        request->validate().responseJSON(handlers[n]);
        if (n % 3 == 1) {
          std::this_thread::sleep_for(std::chrono::milliseconds(n % 7));
          request->cancel();
        }
      }
    });
  }
  for (auto& sender : senders) sender.join();
  waitFor([&] { return std::all_of(replies.begin(), replies.end(), [](auto& r) { return r.done(); }); });
  for (int n = 0; n < threads * perThread; ++n) {
    const auto& result = replies[n].reply()->result;
    if (result.isFailure()) {
      EXPECT_EQ(result.error()->code, URLError::cancelled) << n;
      EXPECT_NE(n % 3, 2) << n;  // only cancelled requests fail
    } else {
      EXPECT_EQ(*result.value(), json({{"ok", true}})) << n;
    }
  }
}

TEST(SessionManagerDefaultsTest, DefaultSessionIsSharedAndAddsNoHeaders) {
  EXPECT_EQ(SessionManager::defaultManager(), SessionManager::defaultManager());
  EXPECT_TRUE(SessionManager::defaultHTTPHeaders().empty());
  EXPECT_EQ(SessionManager::defaultManager()->configuration().httpCookieStorage, HTTPCookieStorage::shared());
}

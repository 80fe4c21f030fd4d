#include <gtest/gtest.h>

#include "support/Text.hpp"
#include "talvaren/platform/http/MultipartFormData.hpp"
#include "talvaren/platform/http/ParameterEncoding.hpp"
#include "talvaren/platform/http/URLError.hpp"

using namespace talvaren;
using namespace talvaren::platform::http;
using nlohmann::json;

namespace {

URLRequest requestFor(const std::string& url, HTTPMethod method = HTTPMethod::GET) {
  auto made = URLRequest::make(url, method);
  EXPECT_TRUE(made.isSuccess()) << url;
  return *made.value();
}

using testkit::text;

}  // namespace

TEST(URLTest, AcceptsOnlyAbsoluteURLs) {
  for (const char* good : {"https://api.example.com/auth/login/", "http://127.0.0.1:8080/x?y=1#frag", "https://h/a%20b",
                           "http://[::1]:9/", "mailto:someone@example.com"}) {
    EXPECT_TRUE(URL::fromString(good).has_value()) << good;
  }
  for (const char* bad : {"",
                          "auth/login/",
                          "/relative",
                          "http://",
                          "https:///path",
                          "http:host/x",
                          "http://exa mple.com/",
                          "http://example.com/a b",
                          "http://example.com/%zz",
                          "http://example.com/\"q\"",
                          "http://example.com/\xC3\xA9",
                          "://nohost",
                          "1http://x",
                          "http://x/\r\nHost: y",
                          "http://h:65536/",
                          "http://h:8a/",
                          "http://h:-1/",
                          "http://a:1:2/",
                          "http://user@/",
                          "http://ex!ample.com/",
                          "http://[::1/",
                          "http://[zz::1]/",
                          "http://[::1]x/"}) {
    EXPECT_FALSE(URL::fromString(bad).has_value()) << bad;
  }
  auto url = URL::fromString("HTTPS://Api.Example.com:8443/v1/items?b=2&a=1#top");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->absoluteString(), "HTTPS://Api.Example.com:8443/v1/items?b=2&a=1#top");
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_EQ(url->host(), "Api.Example.com");
  EXPECT_EQ(url->port(), 8443);
  EXPECT_EQ(url->path(), "/v1/items");
  EXPECT_EQ(url->query(), "b=2&a=1");
  EXPECT_EQ(URL::fromString("http://[::1]/")->host(), "::1");
  EXPECT_EQ(URL::fromString("http://[fe80::1%25eth0]:80/")->host(), "fe80::1%25eth0");
  auto withUser = URL::fromString("https://user:secret@api.example.com:443?x#y");
  ASSERT_TRUE(withUser);
  EXPECT_EQ(withUser->host(), "api.example.com");
  EXPECT_EQ(withUser->port(), 443);
  EXPECT_EQ(withUser->path(), "/");
  EXPECT_EQ(withUser->query(), "x");
  EXPECT_FALSE(URL::fromString("http://h:/p")->port());
  URL moved = *URL::fromString("http://h/a");
  URL target = std::move(moved);
  EXPECT_EQ(moved.absoluteString(), "http://h/a");  // NOLINT(bugprone-use-after-move): stays readable
  EXPECT_EQ(target, moved);
  EXPECT_EQ(URL::fromString("http://h")->path(), "/");
}

TEST(URLRequestTest, BuildsFromTextAndKeepsHeaderNamesCaseInsensitive) {
  auto bad = URLRequest::make("not a url", HTTPMethod::POST);
  ASSERT_TRUE(bad.isFailure());
  EXPECT_EQ(bad.error()->domain, "NSURLErrorDomain");
  EXPECT_EQ(bad.error()->code, -1000);

  auto made = URLRequest::make("https://h/x", HTTPMethod::PATCH, HTTPHeaders{{"Content-type", "application/json"}});
  ASSERT_TRUE(made.isSuccess());
  URLRequest request = *made.value();
  EXPECT_EQ(request.httpMethod(), HTTPMethod::PATCH);
  EXPECT_EQ(request.timeoutInterval(), 60);
  EXPECT_EQ(request.cachePolicy(), URLRequestCachePolicy::useProtocolCachePolicy);
  EXPECT_EQ(request.value("CONTENT-TYPE"), "application/json");
  request.setValue("multipart/form-data; boundary=b", "Content-Type");
  ASSERT_EQ(request.headerFields().size(), 1u);
  EXPECT_EQ(request.headerFields()[0].first, "Content-type");
  EXPECT_EQ(request.headerFields()[0].second, "multipart/form-data; boundary=b");
  request.setValue(std::nullopt, "content-TYPE");
  EXPECT_TRUE(request.headerFields().empty());
  EXPECT_EQ(rawValue(HTTPMethod::DELETE), "DELETE");
  EXPECT_EQ(httpMethodFromRawValue("PATCH"), HTTPMethod::PATCH);
  EXPECT_FALSE(httpMethodFromRawValue("get"));
}

TEST(ParameterEncodingTest, JSONBodySetsContentTypeOnlyWhenMissing) {
  auto request = requestFor("https://h/p", HTTPMethod::POST);
  ASSERT_FALSE(JSONEncoding::defaultEncoding().encode(request, json{{"b", 2}, {"a", "x"}}));
  EXPECT_EQ(text(*request.httpBody()), R"({"a":"x","b":2})");
  EXPECT_EQ(request.value("Content-Type"), "application/json");

  auto labelled = requestFor("https://h/p", HTTPMethod::POST);
  labelled.setValue("application/json; charset=UTF-8", "Content-Type");
  ASSERT_FALSE(JSONEncoding::defaultEncoding().encode(labelled, json::object()));
  EXPECT_EQ(text(*labelled.httpBody()), "{}");
  EXPECT_EQ(labelled.value("content-type"), "application/json; charset=UTF-8");

  auto none = requestFor("https://h/p");
  ASSERT_FALSE(JSONEncoding::defaultEncoding().encode(none, std::nullopt));
  EXPECT_FALSE(none.httpBody());
  EXPECT_FALSE(none.value("Content-Type"));

  auto invalid = requestFor("https://h/p", HTTPMethod::POST);
  auto error = JSONEncoding::defaultEncoding().encode(invalid, json{{"name", std::string("\xFF\xFE")}});
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain, HTTPRequestErrorDomain);
  EXPECT_EQ(error->code, HTTPRequestError::jsonEncodingFailed);
  EXPECT_FALSE(invalid.httpBody());
}

TEST(ParameterEncodingTest, PathSegmentsKeepOnlyUnreservedCharacters) {
  EXPECT_EQ(escapePathSegment("AZaz09-._~"), "AZaz09-._~");
  EXPECT_EQ(escapePathSegment("my id/../x?y#z%&="), "my%20id%2F..%2Fx%3Fy%23z%25%26%3D");
  EXPECT_EQ(escapePathSegment("\xC3\xA9"), "%C3%A9");
  EXPECT_EQ(escapePathSegment(".."), "%2E%2E");
  EXPECT_EQ(escapePathSegment("."), "%2E");
  EXPECT_EQ(escapePathSegment("..."), "...");
  // A query component also keeps "/" and "?" (RFC 3986 3.4); "#", "&" and "=" would end or split it.
  EXPECT_EQ(escapeQueryComponent("a/b?c~d e#&="), "a/b?c~d%20e%23%26%3D");
  EXPECT_EQ(escapePathSegment(""), "");
}

TEST(ParameterEncodingTest, URLQueryIsSortedEscapedAndAppended) {
  auto request = requestFor("https://h/firmwares/");
  json parameters = {{"version_number", "1.2 beta&x=y"},
                     {"limit", 10},
                     {"device", "kelo"},
                     {"flag", true},
                     {"off", false},
                     {"ratio", 2.5},
                     {"neg", -3},
                     {"big", 18446744073709551615ull},
                     {"tags", {"a", "b"}},
                     {"nested", {{"z", 1}, {"a", "ü"}}},
                     {"nothing", nullptr}};
  ASSERT_FALSE(URLEncoding::queryString().encode(request, parameters));
  EXPECT_EQ(request.url().absoluteString(),
            "https://h/firmwares/?big=18446744073709551615&device=kelo&flag=1&limit=10&neg=-3"
            "&nested%5Ba%5D=%C3%BC&nested%5Bz%5D=1&nothing=&off=0&ratio=2.5&tags%5B%5D=a&tags%5B%5D=b"
            "&version_number=1.2%20beta%26x%3Dy");
  EXPECT_FALSE(request.httpBody());

  auto numbers = requestFor("https://h/p");
  ASSERT_FALSE(URLEncoding::queryString().encode(numbers, json{{"big", 1e20}, {"small", 1e-7}, {"third", 1.0 / 3}}));
  EXPECT_EQ(numbers.url().query(), "big=100000000000000000000&small=0.0000001&third=0.3333333333333333");

  auto withQuery = requestFor("https://h/p?x=1#part");
  ASSERT_FALSE(URLEncoding::defaultEncoding().encode(withQuery, json{{"path", "/a?b"}}));
  EXPECT_EQ(withQuery.url().absoluteString(), "https://h/p?x=1&path=/a?b#part");

  for (const std::optional<Parameters>& nothing :
       {std::optional<Parameters>(), std::optional<Parameters>(json::object())}) {
    auto untouched = requestFor("https://h/p");
    ASSERT_FALSE(URLEncoding::queryString().encode(untouched, nothing));
    EXPECT_EQ(untouched.url().absoluteString(), "https://h/p");
  }

  auto notObject = requestFor("https://h/p");
  auto error = URLEncoding::queryString().encode(notObject, json::array({1, 2}));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, HTTPRequestError::queryEncodingFailed);
}

TEST(MultipartFormDataTest, EncodesPartsAndEscapesNames) {
  MultipartFormData form("B0UND");
  form.append(Bytes{'h', 'i'}, "note");
  form.append(Bytes{0x89, 'P', 'N', 'G'}, "profile.mugshot", "ic_user_photo.png", "image/png");
  form.append(Bytes{'x'}, "we\"ird\r\nname");
  auto body = form.encode();
  ASSERT_TRUE(body.isSuccess());
  EXPECT_EQ(form.contentType(), "multipart/form-data; boundary=B0UND");
  EXPECT_EQ(text(*body.value()),
            "--B0UND\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nhi\r\n"
            "--B0UND\r\nContent-Disposition: form-data; name=\"profile.mugshot\"; filename=\"ic_user_photo.png\"\r\n"
            "Content-Type: image/png\r\n\r\n\x89PNG\r\n"
            "--B0UND\r\nContent-Disposition: form-data; name=\"we%22ird%0D%0Aname\"\r\n\r\nx\r\n"
            "--B0UND--\r\n");

  MultipartFormData colliding("same");
  const std::string payload = "text with --same inside";
  colliding.append(Bytes(payload.begin(), payload.end()), "f");
  auto encoded = colliding.encode();
  ASSERT_TRUE(encoded.isSuccess());
  EXPECT_NE(colliding.boundary(), "same");
  EXPECT_NE(text(*encoded.value()).find("--" + colliding.boundary() + "--\r\n"), std::string::npos);

  MultipartFormData unsafe;
  unsafe.append(Bytes{'x'}, "f", "f.txt", "text/plain\r\nX-Injected: 1");
  EXPECT_TRUE(unsafe.encode().isFailure());
}

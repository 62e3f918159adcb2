// A real HTTP and HTTPS server on 127.0.0.1 for tests (and benchmarks),
// started by the constructor on free ports and stopped by the destructor.
// Link `pellumbra_test_server`; needs openssl on PATH.
//
// At start it makes a test CA and certificates with openssl in a fresh
// temporary folder (removed again at the end):
//   HttpsUrl      a certificate for 127.0.0.1 / localhost from CaFile()
//   UnknownCaUrl  a certificate for 127.0.0.1 from a CA nobody trusts
//   WrongNameUrl  a certificate from CaFile() for another host name
//   RefusedUrl    a port on which nothing listens
// A client trusts the test CA by CaFile() (PELLUMBRA_CA_FILE for the setup
// program).
//
// Fixed paths, on every listener:
//   /file.cab            kFileSize bytes of Body(), with Content-Length
//   /no-length.cab       kFileSize bytes, no length, ended by closing
//   /chunked.cab         kFileSize bytes, chunked
//   /empty.cab           empty, application/octet-stream
//   /empty.html          empty, text/html
//   /block.cab           exactly 10240 bytes
//   /large.cab           kLargeSize (50 MB), made while sending
//   /status/404/html, /status/500/html, ...: /status/CODE/KIND with KIND
//       html ("text/html"), html-upper ("TEXT/HTML; charset=UTF-8"),
//       html-mixed ("Text/Html;charset=iso-8859-1") or plain ("text/plain");
//       the body is ErrorPage(CODE)
//   /page.html           200 with ErrorPage(200) as text/html
//   /page-as-plain.cab   200 with ErrorPage(200) as text/plain
//   /long-type.cab       kFileSize bytes with a 300-character content type
//   /cut-short.cab       Content-Length kFileSize, the connection closed
//                        after kCutAfter bytes
//   /cut-chunked.cab     chunked, closed after kCutAfter bytes
//   /agent               the request's User-Agent as text/plain
//   /slow.cab            Content-Length kSlowSize, 1024 bytes per
//                        kSlowInterval, until done or the server stops
// and any path given to Serve().
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace pellumbra::testing {

class TestServer {
 public:
  static constexpr size_t kFileSize = 100000;
  static constexpr size_t kCutAfter = 40000;
  static constexpr size_t kLargeSize = 50u * 1000 * 1000;
  static constexpr size_t kSlowSize = 4u * 1024 * 1024;
  static constexpr std::chrono::milliseconds kSlowInterval{5};

  TestServer();
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // path begins with "/".
  std::string HttpUrl(const std::string& path) const;
  std::string HttpsUrl(const std::string& path) const;
  std::string UnknownCaUrl(const std::string& path) const;
  std::string WrongNameUrl(const std::string& path) const;
  std::string RefusedUrl(const std::string& path) const;
  uint16_t HttpPort() const;
  const std::string& CaFile() const;

  // Adds (or replaces) a file that every listener serves from now on.
  void Serve(const std::string& path, std::string body,
             std::string contentType = "application/octet-stream");

  // Byte offset of the served test bodies: Body(i) is the byte at offset i.
  static char Body(uint64_t offset);
  static std::string BodyText(size_t size);
  static std::string ErrorPage(int status);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace pellumbra::testing

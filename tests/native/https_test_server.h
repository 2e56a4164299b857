#pragma once
// A loopback HTTPS server for tests: a throwaway CA and server certificate
// made with openssl when first needed, and a cpp-httplib server on a free
// port of 127.0.0.1 that trusts nothing but that CA.
#include <httplib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace vantly::testing {

// Where the test CA (PEM) lives; created once per test process.
const std::filesystem::path& test_ca_file();

class HttpsTestServer {
 public:
  HttpsTestServer();
  ~HttpsTestServer();

  httplib::Server& routes() { return *server_; }
  // Starts serving; add routes first.
  void start();
  // "https://127.0.0.1:<port>" followed by the path.
  std::string url(const std::string& path) const;

 private:
  std::unique_ptr<httplib::SSLServer> server_;
  int port_ = 0;
  std::thread thread_;
};

// Runs a command line through the shell; fails the test when it does not exit 0.
void run_or_fail(const std::string& command);

// A fresh folder under the system temporary folder, removed by the destructor.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace vantly::testing

/*
 * Gives tests a throwaway certificate authority, a TLS server signed by it and self-removing
 * temporary folders. The first HttpsTestServer or the first test_ca_file() call builds the
 * certificates through shell commands, and later servers in the process share them. A test adds
 * routes, calls start() to bind a port and launch the accept thread, then asks url() for
 * addresses, which need the bound port.
 */
#include "https_test_server.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <chrono>
#include <fstream>

namespace vantly::testing {
namespace fs = std::filesystem;

// ASSERT_EQ ends only this function, so the caller carries on with its next line after a failed
// command.
void run_or_fail(const std::string& command) {
  int status = std::system(command.c_str());
  ASSERT_EQ(status, 0) << command;
}

TempFolder::TempFolder() {
  std::string pattern = (fs::temp_directory_path() / "vantly-test-XXXXXX").string();
  // mkdtemp replaces the X's inside the buffer itself, so pattern afterwards holds the real folder
  // name.
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // A folder without its owner's permissions could not be emptied, so they are added back first.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

namespace {

struct TestPki {
  TempFolder folder;
  fs::path ca, server_cert, server_key;

  TestPki() {
    const fs::path& d = folder.path();
    ca = d / "ca.pem";
    server_cert = d / "server.pem";
    server_key = d / "server.key";
    std::ofstream(d / "server.ext") << "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                                       "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
    // Opens a single quote that each use closes after the file name: q + "ca.key'" becomes
    // '/tmp/vantly-test-abc123/ca.key'.
    const std::string q = "'" + d.string() + "/";
    run_or_fail("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
                " -subj '/CN=Vantly Test CA' -keyout " + q + "ca.key' -out " + q + "ca.pem'"
                " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign"
                " 2>/dev/null");
    run_or_fail("openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
                " -subj '/CN=127.0.0.1' -keyout " + q + "server.key' -out " + q + "server.csr' 2>/dev/null");
    run_or_fail("openssl x509 -req -days 2 -in " + q + "server.csr' -CA " + q + "ca.pem' -CAkey " + q +
                "ca.key' -CAcreateserial -extfile " + q + "server.ext' -out " + q + "server.pem' 2>/dev/null");
  }
};

const TestPki& pki() {
  // Built on the first call and kept until the process exits, when its folder is removed.
  static TestPki instance;
  return instance;
}

}  // namespace

const fs::path& test_ca_file() { return pki().ca; }

HttpsTestServer::HttpsTestServer()
    : server_(std::make_unique<httplib::SSLServer>(pki().server_cert.c_str(), pki().server_key.c_str())) {
  // The client keeps connections for its next request; stopping waits out
  // each kept one, so keep them briefly.
  server_->set_keep_alive_timeout(1);
}

HttpsTestServer::~HttpsTestServer() {
  // stop() only reaches a running accept loop, so wait until it runs.
  while (thread_.joinable() && !server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

void HttpsTestServer::start() {
  // Binding happens before the thread starts, so url() has the port once start() returns.
  port_ = server_->bind_to_any_port("127.0.0.1");
  ASSERT_GT(port_, 0);
  // The socket already listens; the accept loop may start a little later.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
}

std::string HttpsTestServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace vantly::testing

// lumaro_demo_backend: the backend of the demonstration and of the end-to-end roads, on
// 127.0.0.1 only. It makes a certificate authority at start, serves TLS with a
// certificate it signs, and writes the authority's certificate where --ca-file says, so
// that the client can trust it. Mailed codes are printed on the console (this program's
// console is the demonstration's mailbox); passwords and tokens never are.
//
//   lumaro_demo_backend --ca-file PATH [--port N] [--media-dir DIR]...
//
// Prints "BACKEND_BASE_URL=https://127.0.0.1:<port>" once it listens, then one line per
// request (method, path, status) and per mailed code. Ends on SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/demo_backend/backend_model.h"
#include "tools/demo_backend/certificate_authority.h"
#include "tools/demo_backend/fake_backend.h"

namespace {

int Usage(const char* message) {
  std::fprintf(stderr,
               "lumaro_demo_backend: %s\nusage: lumaro_demo_backend --ca-file PATH [--port N] [--media-dir DIR]...\n",
               message);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path caFile;
  std::vector<std::filesystem::path> mediaDirs;
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (i + 1 >= argc) return Usage(("a value is missing after " + argument).c_str());
    const std::string value = argv[++i];
    if (argument == "--ca-file") {
      caFile = value;
    } else if (argument == "--media-dir") {
      if (!std::filesystem::is_directory(value)) return Usage(("no media folder at " + value).c_str());
      mediaDirs.push_back(value);
    } else if (argument == "--port") {
      try {
        std::size_t used = 0;
        port = std::stoi(value, &used);
        if (used != value.size() || port < 0 || port > 65535) throw std::out_of_range("port");
      } catch (const std::exception&) {
        return Usage("--port takes a number from 0 to 65535");
      }
    } else {
      return Usage(("unknown argument " + argument).c_str());
    }
  }
  if (caFile.empty()) return Usage("--ca-file is needed");

  // SIGINT and SIGTERM are taken by sigwait below, in the main thread only.
  sigset_t endSignals;
  sigemptyset(&endSignals);
  sigaddset(&endSignals, SIGINT);
  sigaddset(&endSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);

  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  auto console = std::make_shared<std::mutex>();
  auto print = [console](const std::string& line) {
    std::lock_guard lock(*console);
    std::fprintf(stdout, "%s\n", line.c_str());
  };

  try {
    lumaro::test::TestCertificateAuthority authority("Lumaro demonstration CA");
    std::error_code error;
    std::filesystem::copy_file(authority.CaFile(), caFile, std::filesystem::copy_options::overwrite_existing, error);
    if (error) {
      std::fprintf(stderr, "lumaro_demo_backend: cannot write %s: %s\n", caFile.c_str(), error.message().c_str());
      return 1;
    }
    auto model = std::make_shared<lumaro::test::BackendModel>(lumaro::test::BackendModel::Options{
        .mail =
            [print](const std::string& email, const std::string& purpose, int code) {
              print("MAIL to " + email + ": your " +
                    (purpose == "confirm" ? std::string("confirmation") : std::string("password reset")) + " code is " +
                    std::to_string(code));
            },
        .console = print,
        .mediaDirs = mediaDirs,
    });
    lumaro::test::FakeBackend backend(authority, model, port);
    print("BACKEND_BASE_URL=" + backend.BaseUrl());
    int received = 0;
    sigwait(&endSignals, &received);
    print(std::string("Stopping (") + strsignal(received) + ")");
  } catch (const std::exception& error) {
    std::fprintf(stderr, "lumaro_demo_backend: %s\n", error.what());
    return 1;
  }
  return 0;
}

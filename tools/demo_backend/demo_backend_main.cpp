// lumaro_demo_backend: the backend of the demonstration and of the end-to-end roads, on
// 127.0.0.1 only. It makes a certificate authority at start, serves TLS with a
// certificate it signs, and writes the authority's certificate where --ca-file says, so
// that the client can trust it. Mailed codes are printed on the console (this program's
// console is the demonstration's mailbox); tokens never are, and the only password it
// prints is the one of the ready account it made itself.
//
//   lumaro_demo_backend --ca-file PATH [--port N] [--media-dir DIR]... [--ready-account EMAIL]
//
// --ready-account makes a confirmed account with a full profile at start, with a
// password drawn at random for this run, and prints "READY_ACCOUNT <email> <password>".
// Prints "BACKEND_BASE_URL=https://127.0.0.1:<port>" once it listens, then one line per
// request (method, path, status) and per mailed code. Ends on SIGINT or SIGTERM.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "tools/demo_backend/backend_model.h"
#include "tools/demo_backend/certificate_authority.h"
#include "tools/demo_backend/fake_backend.h"

namespace {

int Usage(const char* message) {
  std::fprintf(stderr,
               "lumaro_demo_backend: %s\nusage: lumaro_demo_backend --ca-file PATH [--port N] [--media-dir DIR]... "
               "[--ready-account EMAIL]\n",
               message);
  return 2;
}

// A password for this run only: 16 letters and digits from the system's random source.
std::string RandomPassword() {
  static constexpr char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
  std::random_device source;
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
  std::string password;
  for (int i = 0; i < 16; ++i) password += kAlphabet[pick(source)];
  return password;
}

using Json = lumaro::test::BackendModel::Json;

Json Post(lumaro::test::BackendModel& model, const std::string& path, const Json& body) {
  const auto reply =
      model.Answer({.method = "POST", .path = path, .query = "", .body = body.dump(), .authorization = ""});
  if (reply.status != 200) throw std::runtime_error(path + " answered " + std::to_string(reply.status));
  return Json::parse(reply.body.value_or(""), nullptr, false);
}

std::string FirstUuid(lumaro::test::BackendModel& model, const std::string& path) {
  const auto reply = model.Answer({.method = "GET", .path = path, .query = "", .body = "", .authorization = ""});
  const Json list = Json::parse(reply.body.value_or(""), nullptr, false);
  if (reply.status != 200 || !list.contains("list") || list["list"].empty())
    throw std::runtime_error(path + " has no entries");
  return list["list"][0].value("uuid", "");
}

// Signs up `email` with a full profile and confirms it, as the registration screens do.
void MakeReadyAccount(lumaro::test::BackendModel& model, const std::string& email, const std::string& password) {
  Post(model, "/auth/v2/signup",
       {{"email", email},
        {"password", password},
        {"firstName", "Demo"},
        {"lastName", "User"},
        {"genderUuid", FirstUuid(model, "/auth/genders")},
        {"ageGroupUuid", FirstUuid(model, "/auth/age-groups")},
        {"countryUuid", FirstUuid(model, "/auth/countries")}});
  const auto code = model.OpenCode(email);
  if (!code) throw std::runtime_error("no confirmation code for " + email);
  Post(model, "/auth/email-confirm", {{"email", email}, {"code", *code}});
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path caFile;
  std::vector<std::filesystem::path> mediaDirs;
  std::string readyAccount;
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
    } else if (argument == "--ready-account") {
      if (value.find('@') == std::string::npos) return Usage("--ready-account takes an e-mail address");
      readyAccount = value;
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
    // The ready account's own confirmation is not mailed.
    auto mailing = std::make_shared<std::atomic<bool>>(false);
    auto model = std::make_shared<lumaro::test::BackendModel>(lumaro::test::BackendModel::Options{
        .mail =
            [print, mailing](const std::string& email, const std::string& purpose, int code) {
              if (!*mailing) return;
              print("MAIL to " + email + ": your " +
                    (purpose == "confirm" ? std::string("confirmation") : std::string("password reset")) + " code is " +
                    std::to_string(code));
            },
        .console = print,
        .mediaDirs = mediaDirs,
    });
    std::string password;
    if (!readyAccount.empty()) {
      password = RandomPassword();
      MakeReadyAccount(*model, readyAccount, password);
    }
    *mailing = true;
    lumaro::test::FakeBackend backend(authority, model, port);
    if (!readyAccount.empty()) print("READY_ACCOUNT " + readyAccount + " " + password);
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

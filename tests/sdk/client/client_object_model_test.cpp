/*
 * Checks the parts of the client's object model that need no running server: exception texts, the
 * single-handler event delegates and the ownership of a Client handle. The delegate tests record
 * calls in a list and compare it whole, so a missing, extra or misplaced call fails.
 */
#include <gtest/gtest.h>

#include "client/client.h"
#include "client/client_exceptions.h"
#include "client/client_private.h"
#include "client/core_private.h"
#include "client/device_locator.h"
#include "support/temp_dir.h"

namespace kestrel::client {
namespace {

TEST(ClientExceptions, WhatTexts) {
  const ClientException plain("boom");
  EXPECT_STREQ(plain.what(), "Client exception: boom");
  // The qualified call bypasses the override and shows that the base keeps the bare message, while
  // the virtual what() adds the prefix.
  EXPECT_STREQ(static_cast<const std::runtime_error&>(plain).std::runtime_error::what(), "boom");
  const InvalidApiException invalid("Session has been detached", "Session");
  EXPECT_STREQ(invalid.what(), "Client exception: Session has been detached\nInvalid source: Session");
  const InvalidApiException copy = invalid;
  EXPECT_STREQ(copy.what(), invalid.what());
}

TEST(Delegates, OneHandlerAndTheHooksInOrder) {
  Delegate<void(int)> plain;
  plain(1);  // no handler: nothing
  std::vector<int> calls;
  plain = [&](int v) { calls.push_back(v); };
  // Assignment replaces the first handler, so the call with 2 yields 20 alone and not 2 and 20.
  plain = [&](int v) { calls.push_back(10 * v); };
  plain(2);
  EXPECT_EQ(calls, std::vector<int>{20});

  std::vector<std::string> steps;
  PrePostDelegate<void(int)> stream;
  stream.SetHooks([&] { steps.push_back("install"); }, [&] { steps.push_back("remove"); });
  stream = [&](int) { steps.push_back("handler"); };
  stream(1);
  stream.Remove();
  stream(2);
  EXPECT_EQ(steps, (std::vector<std::string>{"install", "handler", "remove"}));
}

TEST(ClientHandle, AMovedFromClientIsDetached) {
  lumaro::test::TempDir data;
  Client client(data.path());
  Client other(std::move(client));
  // On a moved-from handle these calls do nothing and the queries return false; Connect is the one
  // that throws.
  client.Update();
  client.Disconnect();
  EXPECT_FALSE(client.IsConnected());
  EXPECT_FALSE(client.IsConnecting());
  try {
    client.Connect("inproc://kestrel", "");
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "This client has been detached");
  }
  // The implementation's back pointer must follow the move, or events would be handed the old
  // handle.
  EXPECT_EQ(other.GetImpl()->GetHandle(), &other);
  EXPECT_EQ(other.GetKestrelVersion(), "unknown");
  EXPECT_THROW(other.ChooseDeviceType(device::DeviceType::SinWave), std::runtime_error);
}

TEST(ClientHandle, TheClassInterfaceGetterReplacesAFlatHandler) {
  lumaro::test::TempDir data;
  Client client(data.path());
  std::vector<std::string> calls;
  client.GetImpl()->onErrorPrivate = [&](ClientPrivate&, Error) { calls.push_back("flat"); };
  client.GetOnErrorEvent() = [&](Client&, Error) { calls.push_back("handle"); };
  // An address that only begins like the in-process one is external: no keys here, so error 0.
  client.Connect("inproc://kestrel2", "");
  EXPECT_EQ(calls, std::vector<std::string>{"handle"});
}

}  // namespace
}  // namespace kestrel::client

/*
 * Checks that motion blocks from the event bus reach the client as FlatBuffers tables once command
 * zero has started the streaming. Block builds samples with known axis values, Fire passes them to
 * the proxy and ClientReceives collects what it sent. The tests cover the order and time
 * conversion of blocks, axes that are zero, unknown commands, and a proxy destroyed while a block
 * still waits in the queue.
 */
#include "Source/Processors/mems_data_proxy.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "processor_fixture.h"

namespace kestrel::core::processor {
namespace {

namespace mems = transport::MEMS;
using transport::InterfaceID;

// Whether a vector table carries the field in its buffer.
bool Present(const mems::Vector3Data* vector, flatbuffers::voffset_t field) {
  // Generated table types hide their flatbuffers::Table base, hence the cast. CheckField looks in
  // the buffer itself, while the accessor returns 0 both for a stored zero and for a missing
  // field.
  return reinterpret_cast<const flatbuffers::Table*>(vector)->CheckField(field);
}

// Sample i has accelerometer (x, 0.5 + i, 0) and gyroscope (0, -2, 3 + i), so a swapped index or
// axis shows in the values. An empty tick list gives a block without samples.
event::MEMSTimeData Block(std::vector<std::int64_t> ticks, float accelerometerX = 1.0F) {
  event::MEMSTimeData block;
  for (std::size_t i = 0; i < ticks.size(); ++i) {
    const float n = static_cast<float>(i);
    block.samples.push_back({{accelerometerX, 0.5F + n, 0.0F}, {0.0F, -2.0F, 3.0F + n}});
  }
  block.timePoints = std::move(ticks);
  return block;
}

class MEMSProxyTest : public test::ProcessorTest {
 protected:
  MEMSProxyTest() {
    proxy_ = std::make_unique<MEMSDataProxy>(session_, provider_, Queue());
    SettleBus();
  }
  ~MEMSProxyTest() override {
    proxy_.reset();
    SettleBus();
  }

  void StartStreaming() {
    ClientSends(InterfaceID::MEMS, MEMSDataProxy::kStartStreaming);
    Deliver();
    EXPECT_TRUE(ClientReceives().empty());  // no reply
  }

  std::unique_ptr<MEMSDataProxy> proxy_;
};

TEST_F(MEMSProxyTest, ForwardsEveryBlockInOrderOnlyAfterCommandZero) {
  Fire<event::Event::MotionData>(Block({100, 200}));
  EXPECT_TRUE(ClientReceives().empty());

  StartStreaming();
  StartStreaming();  // a repeat changes nothing
  Fire<event::Event::MotionData>(Block({1'000, 1'015}, 1.0F));
  Fire<event::Event::MotionData>(Block({-15, 7}, 2.0F));  // truncated toward zero
  Fire<event::Event::MotionData>(Block({}));              // still sent, with two empty lists
  const auto sent = ClientReceives();
  ASSERT_EQ(sent.size(), 3u);
  // A tick is 100 ns, ten to the microsecond: 1015 gives 101 and -15 gives -1, where rounding down
  // would give -2.
  const std::vector<std::vector<std::int64_t>> micros = {{100, 101}, {-1, 0}, {}};
  const float firstX[] = {1.0F, 2.0F};
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].id, InterfaceID::MEMS);
    EXPECT_EQ(sent[i].command, MEMSDataProxy::kMotionBlock);
    const auto* table = Read<mems::MEMSTimedData>(sent[i]);
    ASSERT_NE(table, nullptr);
    ASSERT_NE(table->samples(), nullptr);
    ASSERT_NE(table->timePoints(), nullptr);
    EXPECT_EQ(std::vector<std::int64_t>(table->timePoints()->begin(), table->timePoints()->end()), micros[i]);
    ASSERT_EQ(table->samples()->size(), micros[i].size());
    // The third block is empty, so it has no sample 0 to read and firstX has no entry for it.
    if (i < 2) {
      EXPECT_EQ(table->samples()->Get(0)->accelerometer()->x(), firstX[i]);
    }
  }
  const auto* second = Read<mems::MEMSTimedData>(sent[0])->samples()->Get(1);
  EXPECT_EQ(second->accelerometer()->y(), 1.5F);
  EXPECT_EQ(second->gyroscope()->y(), -2.0F);
  EXPECT_EQ(second->gyroscope()->z(), 4.0F);
}

TEST_F(MEMSProxyTest, ZeroAxesAreLeftOutAndReadAsZero) {
  StartStreaming();
  Fire<event::Event::MotionData>(Block({10}));
  const auto sent = ClientReceives();
  ASSERT_EQ(sent.size(), 1u);
  const auto* sample = Read<mems::MEMSTimedData>(sent[0])->samples()->Get(0);
  EXPECT_FALSE(Present(sample->accelerometer(), mems::Vector3Data::VT_Z));
  EXPECT_EQ(sample->accelerometer()->z(), 0.0F);
  EXPECT_FALSE(Present(sample->gyroscope(), mems::Vector3Data::VT_X));
  EXPECT_EQ(sample->gyroscope()->x(), 0.0F);
  EXPECT_TRUE(Present(sample->gyroscope(), mems::Vector3Data::VT_Y));
}

TEST_F(MEMSProxyTest, UnknownCommandsAreLoggedAndChangeNothing) {
  ClientSends(InterfaceID::MEMS, 1);
  ClientSends(InterfaceID::MEMS, 7);
  Deliver();
  EXPECT_EQ(log_.Count("error MEMS Data Proxy received unknown message type!"), 2u);
  EXPECT_FALSE(proxy_->IsStreaming());
  Fire<event::Event::MotionData>(Block({10}));
  EXPECT_TRUE(ClientReceives().empty());
}

TEST_F(MEMSProxyTest, ADestroyedProxyForwardsNothingMore) {
  StartStreaming();
  // The event goes straight to the bus and its job is left waiting, so the proxy is already gone
  // when RunPending runs it. The job must then neither touch the proxy nor send.
  bus_.FireEvent<event::Event::MotionData>(std::make_shared<const event::MEMSTimeData>(Block({10})));
  ASSERT_TRUE(Queue().WaitForPending(lumaro::test::kQueueWaitLimit));
  proxy_.reset();
  Queue().RunPending();
  Fire<event::Event::MotionData>(Block({20}));
  EXPECT_TRUE(ClientReceives().empty());
}

}  // namespace
}  // namespace kestrel::core::processor

#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumaro::test {

using Bytes = std::vector<std::uint8_t>;

// A pseudo-terminal pair whose slave end is the serial port under test and
// whose master end belongs to a scripted peer running on a thread of its own.
//
// The peer keeps its own descriptor of the slave open for its whole life, so
// the master never sees end-of-file or EIO while the port under test closes
// and opens again. The slave starts in raw mode (no echo, no line editing).
//
// Script: every `requestSize` bytes that arrive form one request; the reply
// function turns it into reply parts. The parts are written in order; when
// `gateParts` is set, the peer writes the first part at once and each later
// part only after one `releasePart` call, so a test decides when the rest of a
// reply arrives. An empty reply is silence.
class PtyPeer {
 public:
  using ReplyScript = std::function<std::vector<Bytes>(const Bytes& request)>;

  // Throws std::system_error when no pair can be made.
  PtyPeer();
  ~PtyPeer();
  PtyPeer(const PtyPeer&) = delete;
  PtyPeer& operator=(const PtyPeer&) = delete;

  // The slave's device path, such as "/dev/pts/3".
  const std::string& slavePath() const { return slavePath_; }

  void setScript(std::size_t requestSize, ReplyScript reply, bool gateParts = false);
  // Lets the next gated reply part go out.
  void releasePart();
  // Writes bytes towards the port under test, from the peer's thread.
  void send(const Bytes& data);
  // As `send`, returning once the peer has written them into the pty.
  void sendAndWait(const Bytes& data);
  // While stalled the peer reads nothing, so once the pty's buffer is full a
  // writer on the port side blocks. Leaving the stall drains what is buffered.
  void setStalled(bool stalled);

  // Everything that has arrived from the port (requests included).
  Bytes received();
  // Blocks until at least `count` bytes have arrived in total.
  void waitReceived(std::size_t count);
  // Forgets what has arrived so far.
  void clearReceived();

 private:
  void run();
  void wake();

  int master_ = -1;
  int slave_ = -1;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  std::string slavePath_;

  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  bool stalled_ = false;
  std::size_t requestSize_ = 0;
  ReplyScript reply_;
  bool gateParts_ = false;
  int releases_ = 0;
  Bytes pendingRequest_;
  Bytes received_;
  struct Part {
    Bytes data;
    bool gated;
  };
  std::vector<Part> outgoing_;  // parts still to write, oldest first
  Bytes sendQueue_;
  std::uint64_t sendsQueued_ = 0;   // `send` calls so far
  std::uint64_t sendsWritten_ = 0;  // of which the peer has written
  std::thread thread_;
};

}  // namespace lumaro::test

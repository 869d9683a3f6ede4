#pragma once

// The input format of the message-reader fuzz target, shared with its replay test.
//
//   byte 0        which reader: 0 request, 1 reply, 2 broadcast, 3 session data
//   byte 1        frame count (taken modulo 5)
//   then          every frame but the last as a 2-byte little-endian length
//                 and that many bytes (cut at the end of the input); the last
//                 frame takes what is left.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <zmq_addon.hpp>

namespace kestrel::fuzz {

enum class Reader : std::uint8_t { Request = 0, Reply = 1, Broadcast = 2, SessionData = 3 };
inline constexpr int kReaderCount = 4;
inline constexpr int kMaxFrames = 5;

inline zmq::multipart_t DecodeFrames(std::span<const std::uint8_t> input, int frames) {
  zmq::multipart_t message;
  for (int i = 0; i < frames; ++i) {
    std::size_t length = input.size();
    if (i + 1 < frames) {
      length = 0;
      if (input.size() >= 2) {
        length = static_cast<std::size_t>(input[0]) | (static_cast<std::size_t>(input[1]) << 8);
        input = input.subspan(2);
      } else {
        input = {};
      }
      length = std::min(length, input.size());
    }
    message.addmem(input.data(), length);
    input = input.subspan(length);
  }
  return message;
}

inline std::vector<std::uint8_t> EncodeFrames(Reader reader, const zmq::multipart_t& message) {
  std::vector<std::uint8_t> input{static_cast<std::uint8_t>(reader), static_cast<std::uint8_t>(message.size())};
  for (std::size_t i = 0; i < message.size(); ++i) {
    const auto* bytes = static_cast<const std::uint8_t*>(message[i].data());
    const std::size_t size = message[i].size();
    if (i + 1 < message.size()) {
      input.push_back(static_cast<std::uint8_t>(size & 0xFF));
      input.push_back(static_cast<std::uint8_t>(size >> 8));
    }
    input.insert(input.end(), bytes, bytes + size);
  }
  return input;
}

}  // namespace kestrel::fuzz

/*
 * Turns an instant into version-1 UUID text: the time becomes a tick count, which is cut into
 * three fields and joined with a clock sequence and node. One static generator supplies the last
 * two and remembers the latest tick count, which keeps successive ids distinct.
 */
#include "app/utils/time_uuid.h"

#include <QRandomGenerator>

#include <array>
#include <cstdint>

namespace app {

namespace {

// 100 ns intervals between 1582-10-15 and 1970-01-01.
constexpr std::uint64_t kGregorianOffset = 0x01B21DD213814000ULL;

struct Generator {
  std::array<std::uint8_t, 6> node{};
  std::uint16_t clockSequence = 0;
  std::uint64_t last = 0;

  Generator() {
    auto* random = QRandomGenerator::system();
    for (auto& byte : node) byte = static_cast<std::uint8_t>(random->bounded(256));
    node[0] |= 0x01;  // a random node id is marked as a multicast address
    clockSequence = static_cast<std::uint16_t>(random->bounded(0x4000));
  }
};

}  // namespace

QString newTimeUuid(Instant now) {
  static Generator generator;
  const auto micros = now.time_since_epoch().count();
  // Ten ticks make a microsecond, so a count of 3 gives the offset plus 30.
  std::uint64_t ticks = static_cast<std::uint64_t>(micros) * 10 + kGregorianOffset;
  // An equal or earlier instant also lands here, so ticks keep rising when the clock is set back.
  if (ticks <= generator.last) ticks = generator.last + 1;  // never the same value twice
  generator.last = ticks;

  const auto timeLow = static_cast<std::uint32_t>(ticks & 0xFFFFFFFFULL);
  const auto timeMid = static_cast<std::uint16_t>((ticks >> 32) & 0xFFFF);
  // The version sits in the top four bits, so this group starts with 1.
  const auto timeHigh = static_cast<std::uint16_t>(((ticks >> 48) & 0x0FFF) | 0x1000);
  // The top two bits become 10, the UUID variant, so this group starts with 8, 9, a or b.
  const auto clock = static_cast<std::uint16_t>((generator.clockSequence & 0x3FFF) | 0x8000);
  QString node;
  for (auto byte : generator.node) node += QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0'));
  return QStringLiteral("%1-%2-%3-%4-%5")
      .arg(timeLow, 8, 16, QLatin1Char('0'))
      .arg(timeMid, 4, 16, QLatin1Char('0'))
      .arg(timeHigh, 4, 16, QLatin1Char('0'))
      .arg(clock, 4, 16, QLatin1Char('0'))
      .arg(node);
}

}  // namespace app

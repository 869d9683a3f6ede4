#pragma once

#include <cstddef>
#include <cstdint>

// The records of the emotions processor, shared with the client's emotions classifier.
namespace kestrel::emotions {

enum class Emotion : std::int32_t { Focus = 0, Chill = 1, Stress = 2, Anger = 3, SelfControl = 4 };

inline constexpr std::size_t kEmotionCount = 5;

// The five scores of a complete step, each times 100, in Emotion order.
struct EmotionalStates {
  float focus = 0.0F;
  float chill = 0.0F;
  float stress = 0.0F;
  float anger = 0.0F;
  float selfControl = 0.0F;
};

}  // namespace kestrel::emotions

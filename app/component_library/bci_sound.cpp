/*
 * Picks the cover images for a sound, the plain ones by table index and the noise-mixed ones by a
 * switch with a fallback.
 */
#include "app/component_library/bci_sound.h"

namespace BciSoundExtension {

const AssetGenImage& getCoverImage(BciSound sound) {
  using namespace Assets::image;
  // The enum's value is the index, so order and count here must follow BciSound whenever it
  // changes.
  static const AssetGenImage* const covers[] = {&soundBirds,  &soundHarp,   &soundSea,      &soundClock1,
                                                &soundClock2, &soundClock3, &soundClock3Nb, &soundTick};
  return *covers[static_cast<int>(sound)];
}

const AssetGenImage& getNoiseMixedCoverImage(BciSound sound) {
  using namespace Assets::image;
  switch (sound) {
    case BciSound::birds: return soundBirdsAndCity;
    case BciSound::harp: return soundHarpAndCrowd;
    case BciSound::sea: return soundSeeAndPort;
    default: return soundBirds;
  }
}

}  // namespace BciSoundExtension

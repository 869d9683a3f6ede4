/*
 * Turns a built-in sound into its name, screen texts and audio assets, and a name back into the
 * sound. The name and main asset come from tables indexed by the enum position, while titles and
 * noise-mixed samples are chosen by switch.
 */
#include "app/models/sound/bci_sound.h"

#include "app/generated/l10n.h"

namespace {
// Must follow the order of BciSound, since soundName indexes it by the enum value without a range
// check.
constexpr const char* kSoundNames[] = {"birds", "harp", "sea", "clock1", "clock2", "clock3", "clock3Nb", "tick"};
}  // namespace

QString soundName(BciSound sound) { return QString::fromLatin1(kSoundNames[static_cast<int>(sound)]); }

QString toString(BciSound sound) { return QStringLiteral("BciSound.") + soundName(sound); }

std::optional<BciSound> bciSoundFromName(const QString& name) {
  // A sound missing from kAllBciSounds would never be found here, even with a name in the table.
  for (BciSound sound : kAllBciSounds)
    if (soundName(sound) == name) return sound;
  return std::nullopt;
}

namespace BciSoundExtension {

QString getTitle(BciSound sound, const S& texts) {
  switch (sound) {
    case BciSound::birds: return texts.expSettings_slots_soundBirds();
    case BciSound::harp: return texts.expSettings_slots_soundHarp();
    case BciSound::sea: return texts.expSettings_slots_soundSea();
    // The clocks and tick have no translated title and show their plain name, such as "clock1".
    default: return soundName(sound);
  }
}

QString getPlaylistDescription(BciSound sound, const S& texts) {
  return sound == BciSound::birds ? texts.playlist_birds_desc() : soundName(sound);
}

const AudioAssetSource& getAudioSource(BciSound sound) {
  // Same order as BciSound again: clock3Nb is position 6 and gives audioClock3NoBeat.
  static const AudioAssetSource* const sources[] = {
      &Images::sourceBirdsPos,    &Images::harpPos,     &Images::seaPos,
      &Images::audioClock1,       &Images::audioClock2, &Images::audioClock3,
      &Images::audioClock3NoBeat, &Images::audioTick};
  return *sources[static_cast<int>(sound)];
}

const AudioAssetSource& getNoiseMixedAudioSample(BciSound sound) {
  switch (sound) {
    case BciSound::birds: return Images::birdsSamplePosNeg;
    case BciSound::harp: return Images::harpSamplePosNeg;
    case BciSound::sea: return Images::seaSamplePosNeg;
    default: return Images::birdsSamplePos;
  }
}

}  // namespace BciSoundExtension

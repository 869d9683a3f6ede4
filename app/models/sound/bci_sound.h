#pragma once

// The built-in background sounds in their fixed order: other parts of the application
// store a sound by its position, so the order never changes. The text form of a value
// is "BciSound." and its name; its JSON form (a playlist's "bciSound") is its name.
// A plain value for records and holders; the covers that the kit shows for a sound are
// in component_library/bci_sound.h.

#include <QString>

#include <array>
#include <optional>

#include "app/constants/sounds.h"

class S;

enum class BciSound { birds, harp, sea, clock1, clock2, clock3, clock3Nb, tick };

inline constexpr std::array<BciSound, 8> kAllBciSounds = {BciSound::birds,    BciSound::harp,   BciSound::sea,
                                                          BciSound::clock1,   BciSound::clock2, BciSound::clock3,
                                                          BciSound::clock3Nb, BciSound::tick};

QString soundName(BciSound sound);
QString toString(BciSound sound);
// The value of a JSON name; none for an unknown name.
std::optional<BciSound> bciSoundFromName(const QString& name);

namespace BciSoundExtension {
QString getTitle(BciSound sound, const S& texts);
QString getPlaylistDescription(BciSound sound, const S& texts);
// The playable asset; the same shared object on every call.
const AudioAssetSource& getAudioSource(BciSound sound);
// The noise-mixed sample of the nature sounds; the birds sample for the others.
const AudioAssetSource& getNoiseMixedAudioSample(BciSound sound);
}  // namespace BciSoundExtension

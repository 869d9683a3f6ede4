#pragma once

// The covers that the kit shows for a built-in background sound; the sound itself, its
// names, titles and playable assets are the model's (models/sound/bci_sound.h).

#include "app/gui/asset_gen_image.h"
#include "app/gui/images.h"
#include "app/models/sound/bci_sound.h"

namespace BciSoundExtension {
const AssetGenImage& getCoverImage(BciSound sound);
// The noise-mixed cover of the nature sounds; the plain birds cover for the others.
const AssetGenImage& getNoiseMixedCoverImage(BciSound sound);
}  // namespace BciSoundExtension

#pragma once

// Fakes of the playlists' and the signed-in user's holders as the sound cards use them.
// The playlist fake follows the cache-key rules over a file cache: the cover under
// "cover_" + key, the sample under "sample_" + key; it answers at once from the cache and
// fails what the cache does not hold (tests put covers and samples in beforehand).

#include "app/bloc/auth/auth_cubit.h"
#include "app/bloc/playlist/playlist_cubit.h"
#include "app/utils/file_cache.h"
#include "app/utils/logic_utils.h"

namespace lumaro::test {

class FakePlaylistCubit final : public PlaylistCubit {
 public:
  explicit FakePlaylistCubit(std::shared_ptr<FileCache> cache) : cache_(std::move(cache)) {}

  void downloadCover(const Playlist& playlist, std::function<void(CoverResult)> done) override {
    ++coverCalls;
    const auto key = QStringLiteral("cover_") + app::StringToUnderscore::toUnderscore(playlist.name);
    if (auto entry = cache_->getFileFromCache(key)) return done(entry->filePath);
    done(std::unexpected(QStringLiteral("No cover cached")));
  }
  void downloadSample(const Playlist& playlist, std::function<void(SampleResult)> done) override {
    ++sampleCalls;
    if (!playlist.sampleUrl) return done(std::optional<QString>());
    const auto key = QStringLiteral("sample_") + app::StringToUnderscore::toUnderscore(playlist.name);
    if (auto entry = cache_->getFileFromCache(key)) return done(std::optional(entry->filePath));
    done(std::unexpected(QStringLiteral("No sample cached")));
  }

  int coverCalls = 0;
  int sampleCalls = 0;

 private:
  std::shared_ptr<FileCache> cache_;
};

class FakeAuthCubit final : public AuthCubit {
 public:
  Onboarding onboarding() const override { return value; }
  Onboarding value;
};

}  // namespace lumaro::test
